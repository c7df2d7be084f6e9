#pragma once

#include "log/EventLogger.h"

#include <QCoreApplication>
#include <QStringList>

// The stored messages of a logger, oldest first, once every queued store has run.
inline QStringList loggedMessages(EventLogger &logger)
{
    QCoreApplication::processEvents();
    QStringList messages;
    const auto &events = logger.events();
    for (auto it = events.crbegin(); it != events.crend(); ++it)
        messages << it->message;
    return messages;
}
