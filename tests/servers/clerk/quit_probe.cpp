// Quits the way Vireot's main() does (QuitOnSignals, quitInOrder, the teardown within what is
// left of the time quitting may take) while a keyring write is in progress: for the quit tests
// against a keyring that never answers. Prints "🔐 storing" once the write has started.
//   quit_probe [--stuck-teardown]
// --stuck-teardown: a thread that waits on a bus call to the keyring for a minute is joined
// after the event loop, as a platform service's thread would be.
#include "app/QuitInOrder.h"
#include "app/QuitOnSignals.h"
#include "auth/TokenStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>

#include <cstdio>
#include <thread>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const auto print = [](const QString &line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    };
    quitInOrder::endProcessWithinBudget();
    const QuitOnSignals quitOnSignals(print);
    if (!quitOnSignals.isInstalled())
        return 2;

    std::thread stuck;
    if (app.arguments().contains(QStringLiteral("--stuck-teardown"))) {
        stuck = std::thread([] {
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stuck"));
            const QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
            bus.call(call, QDBus::Block, 60'000);
        });
    }

    auth::KeychainTokenStore store(QStringLiteral("app.vireot.Test.quit"));
    QCoro::Task<bool> writing = store.write(QStringLiteral("token-for-the-quit-test"));
    print(QStringLiteral("🔐 storing"));
    const int exitCode = app.exec();
    quitInOrder::teardownWithinBudget();
    if (stuck.joinable())
        stuck.join();
    return exitCode;
}
