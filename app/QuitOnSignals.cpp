#include "app/QuitOnSignals.h"

#include "app/QuitInOrder.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array handledSignals{SIGTERM, SIGINT, SIGHUP};

// The pipe from the handler to the main thread: [0] read, [1] write.
int signalPipe[2] = {-1, -1};

extern "C" void writeSignalNumber(int signal)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to quit: nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &number, 1);
    errno = savedErrno;
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

} // namespace

QuitOnSignals::QuitOnSignals(std::function<void(const QString &)> print, QObject *parent)
    : QObject(parent)
    , m_print(std::move(print))
{
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : handledSignals)
        sigaction(signal, &action, nullptr);
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignals::handleSignal);
}

QuitOnSignals::~QuitOnSignals()
{
    if (!m_notifier)
        return;
    // From here on the signals end the process at once again, as nothing is left to tidy.
    for (int signal : handledSignals)
        std::signal(signal, SIG_DFL);
    delete m_notifier;
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void QuitOnSignals::handleSignal()
{
    unsigned char number = 0;
    int last = 0;
    while (read(signalPipe[0], &number, 1) == 1)
        last = number;
    if (last == 0 || m_quitting)
        return;
    m_quitting = true;
    m_print(QStringLiteral("👋 %1 received: quitting Vireot").arg(signalName(last)));
    quitInOrder::now(m_print);
}
