#include "log/KeysLogging.h"

// Warnings and above only unless turned on by a logging rule.
Q_LOGGING_CATEGORY(vireotKeys, "vireot.keys", QtWarningMsg)
