#pragma once

#include "platform/FocusTracker.h"

#include <QString>
#include <QtGlobal>

// The window a run's reply is for and what the user typed there.
struct Trigger
{
    platform::FocusState target; // the window active when the keyword was detected
    quint64 typedBefore = 0;     // the buffer's appended count at the trigger
    quint64 fieldChanges = 0;    // the key watcher's count of field changes at the trigger
    int erase = -1;              // code points typed since the buffer was emptied; -1 when not exactly known
    QString keyword;             // the trigger word, which an input method finds before the caret
    // What the reply replaces: the buffer's text at the trigger, keyword included, which
    // ends at the caret. Empty when the buffer does not know it exactly.
    QString request;
};
