#pragma once

#include <QString>

#include <functional>

// Ends the application through its event loop, in order: every monitor still on is stopped (its
// record context freed and its log told), keyring jobs still running may finish (for at most
// keyringGraceMs, with a line to say Vireot is waiting), then the event loop quits, so that
// main() returns and the views, windows and tray icon are taken down in order. Used by the
// tray menu's "Quit Vireot" and by the signals that ask the process to end.
namespace quitInOrder {

constexpr int keyringGraceMs = 5000;

// print: one line of standard output.
void now(const std::function<void(const QString &)> &print);

} // namespace quitInOrder
