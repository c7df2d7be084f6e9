#pragma once

#include <QString>

#include <chrono>
#include <functional>

// Ends the application through its event loop, in order: every monitor still on is stopped (its
// record context freed and its log told), keyring jobs still running may finish (for at most
// keyringGrace, with a line to say Vireot is waiting), then the event loop quits, so that main()
// returns and the views, windows and tray icon are taken down in order. Used by the tray menu's
// "Quit Vireot" and by the signals that ask the process to end.
//
// Quitting never waits on another service for long: from the request to the end of the process
// it takes at most `budget`. The keyring gets keyringGrace of it; the teardown after the event
// loop (the views, the platform services' threads, recognition workers, Qt's thread pool) the
// rest, each of those bounded in itself. In the application's process a quit still going when the
// budget is spent is ended there (see endProcessWithinBudget()).
namespace quitInOrder {

constexpr std::chrono::milliseconds budget{2000};
constexpr std::chrono::milliseconds keyringGrace{1000};

// print: one line of standard output.
void now(const std::function<void(const QString &)> &print);

// Called by main() before its event loop: quitting ends this process. From then on a quit request
// starts the clock: should the process still be there when the budget is spent (something it
// waits on does not answer), a line says so and the process ends at once with exit code 0.
void endProcessWithinBudget();
// Called by main() once the event loop has returned, before anything is torn down: when the loop
// ended without a quit request, the clock starts here.
void teardownWithinBudget();

} // namespace quitInOrder
