#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

SingleInstance::SingleInstance(const QString &appId, QObject *parent)
    : QObject(parent)
{
    QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (directory.isEmpty())
        directory = QDir::tempPath();
    m_socketPath = directory + u'/' + appId + QStringLiteral(".instance");
    m_lock = std::make_unique<QLockFile>(m_socketPath + QStringLiteral(".lock"));
}

SingleInstance::~SingleInstance() = default;

QStringList SingleInstance::addressArguments(const QStringList &arguments)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    QStringList addresses;
    for (const QString &argument : arguments.mid(1))
        if (scheme.match(argument).hasMatch())
            addresses << argument;
    return addresses;
}

bool SingleInstance::becomePrimary()
{
    // A lock left by a process that no longer runs counts as free.
    if (!m_lock->tryLock(0))
        return false;
    QLocalServer::removeServer(m_socketPath); // a socket left by a crashed instance
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        qWarning("Vireot: cannot listen for other instances: %s", qPrintable(m_server->errorString()));
        return true; // still the running instance, only unreachable
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return true;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            const QString text = QString::fromUtf8(socket->readAll());
            socket->deleteLater();
            QStringList addresses = text.split(u'\n', Qt::SkipEmptyParts);
            emit openRequested(addresses);
        });
        if (socket->state() != QLocalSocket::ConnectedState)
            emit socket->disconnected();
    }
}

bool SingleInstance::forwardToPrimary(const QStringList &addresses)
{
    // The running instance may still be starting: it holds the lock before it listens.
    const QDeadlineTimer deadline(5000);
    QLocalSocket socket;
    do {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(500))
            break;
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    if (socket.state() != QLocalSocket::ConnectedState)
        return false;
    socket.write(addresses.join(u'\n').toUtf8());
    socket.flush();
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(2000);
    return true;
}
