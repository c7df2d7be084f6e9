#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Ends the application in order (see QuitInOrder.h) when the process is asked to end (SIGTERM
// from the session or `kill`, SIGINT from Ctrl+C in a terminal, SIGHUP when the terminal goes).
// A signal only writes its number to a pipe (all a signal handler may safely do); the rest runs
// on the main thread. One instance per process.
class QuitOnSignals : public QObject
{
    Q_OBJECT

public:
    // print: one line of standard output.
    explicit QuitOnSignals(std::function<void(const QString &)> print, QObject *parent = nullptr);
    ~QuitOnSignals() override;

    // False when the signals could not be routed here (they then end the process at once).
    bool isInstalled() const { return m_notifier != nullptr; }

private:
    void handleSignal();

    std::function<void(const QString &)> m_print;
    QSocketNotifier *m_notifier = nullptr;
    bool m_quitting = false;
};
