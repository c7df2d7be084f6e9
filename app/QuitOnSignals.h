#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Ends the application through its event loop when the process is asked to end (SIGTERM from
// the session or `kill`, SIGINT from Ctrl+C in a terminal, SIGHUP when the terminal goes): every
// monitor still on is stopped (its record context freed and its log told), keyring jobs still
// running may finish (for at most keyringGrace), then the event loop quits, so that main()
// returns and the views, windows and tray icon are taken down in order. A signal only writes
// its number to a pipe (all a signal handler may safely do); the rest runs on the main thread.
// One instance per process.
class QuitOnSignals : public QObject
{
    Q_OBJECT

public:
    static constexpr int keyringGraceMs = 5000;

    // print: one line of standard output.
    explicit QuitOnSignals(std::function<void(const QString &)> print, QObject *parent = nullptr);
    ~QuitOnSignals() override;

    // False when the signals could not be routed here (they then end the process at once).
    bool isInstalled() const { return m_notifier != nullptr; }

private:
    void handleSignal();
    void quitWhenKeyringIsDone();

    std::function<void(const QString &)> m_print;
    QSocketNotifier *m_notifier = nullptr;
    bool m_quitting = false;
};
