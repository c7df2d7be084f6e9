#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>

// The desktop entry the desktop would start for addresses of `scheme`, as xdg-open finds it
// (`xdg-mime query default x-scheme-handler/SCHEME`: the mimeapps lists and the desktop
// database, or the desktop's own tools where xdg-open uses them); empty when none is
// registered, or when the query cannot run, fails or takes longer than `timeout`. The query is
// a child process the event loop waits for, so the UI thread never blocks on it.
QCoro::Task<QString> defaultSchemeHandler(QString scheme, std::chrono::milliseconds timeout);
