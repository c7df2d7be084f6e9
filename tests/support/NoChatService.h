#pragma once

#include "ai/ChatClient.h"

#include <memory>

// A chat client whose service refuses every connection at once (nothing listens on port 9 of
// the loopback address): for tests of what keys do, which must never reach a real service.
inline std::shared_ptr<ai::ChatClient> unreachableChatService()
{
    return std::make_shared<ai::ChatClient>(QStringLiteral("http://127.0.0.1:9/v1/chat/completions"),
                                            QStringLiteral("test-key"), QStringLiteral("none"));
}

// The messages the keys themselves cause (detections and clearing keys), without the reports
// of the commands they start.
inline QStringList keyMessages(QStringList messages)
{
    messages.removeIf([](const QString &m) {
        return !m.startsWith(QStringLiteral("✅ Keyword")) && !m.endsWith(QStringLiteral("clearing buffer"))
            && m != QStringLiteral("ℹ️ Buffer trimmed to prevent overflow");
    });
    return messages;
}
