#pragma once

#include <QLoggingCategory>

// Debug output that carries key values or text (the keys an engine receives, a field's text, what
// is committed) goes to this category only. It is off unless the user turns it on for a session
// with QT_LOGGING_RULES="vireot.keys.debug=true" (see README): standard error is kept on disk by
// the desktop session, so what the user types must not reach it by default.
Q_DECLARE_LOGGING_CATEGORY(vireotKeys)
