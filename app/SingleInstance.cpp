#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

SingleInstance::SingleInstance(const QString &appId, QObject *parent)
    : QObject(parent)
{
    const QString directory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    m_unguardedReason = runtimeDirectoryProblem(directory);
    if (!m_unguardedReason.isEmpty())
        return;
    m_socketPath = directory + u'/' + appId + QStringLiteral(".instance");
    m_lock = std::make_unique<QLockFile>(m_socketPath + QStringLiteral(".lock"));
}

QString SingleInstance::runtimeDirectoryProblem(const QString &directory)
{
    if (directory.isEmpty())
        return QStringLiteral("XDG_RUNTIME_DIR is not set");
    if (!QDir::isAbsolutePath(directory))
        return QStringLiteral("XDG_RUNTIME_DIR is not an absolute path");
    struct stat info{};
    // lstat: a link could lead anywhere, a shared directory included.
    if (lstat(QFile::encodeName(directory).constData(), &info) != 0)
        return QStringLiteral("the runtime directory ") + directory + QStringLiteral(" does not exist");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("the runtime directory ") + directory + QStringLiteral(" is not a directory");
    if (info.st_uid != geteuid())
        return QStringLiteral("the runtime directory ") + directory + QStringLiteral(" belongs to another user");
    if ((info.st_mode & 07777) != 0700)
        return QStringLiteral("the runtime directory ") + directory + QStringLiteral(" is open to other users (mode ")
            + QString::number(info.st_mode & 07777, 8) + QStringLiteral(", not 700)");
    return {};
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
    if (!m_lock)
        return true; // no guard: see unguardedReason()
    // A lock left by a process that no longer runs counts as free.
    if (!m_lock->tryLock(0))
        return false;
    return listen();
}

bool SingleInstance::listen()
{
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

// A peer says its addresses and hangs up. One that takes longer than peerTimeoutMs or sends
// more than maxMessageBytes is dropped unheard: a local program cannot hold the instance's
// attention or memory.
void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        auto received = std::make_shared<QByteArray>();
        auto dropped = std::make_shared<bool>(false);
        const auto drop = [socket, dropped] {
            if (*dropped)
                return;
            *dropped = true;
            socket->abort();
            socket->deleteLater();
        };
        const auto read = [socket, received, drop] {
            received->append(socket->read(maxMessageBytes + 1 - received->size()));
            if (received->size() > maxMessageBytes)
                drop();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        QTimer::singleShot(peerTimeoutMs, socket, drop);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, received, dropped, read] {
            if (*dropped)
                return;
            read();
            if (*dropped)
                return;
            *dropped = true;
            socket->deleteLater();
            QStringList addresses;
            WindowActivation activation;
            bool takeOver = false;
            decodeMessage(*received, &addresses, &activation, &takeOver);
            if (takeOver)
                emit takeOverRequested();
            else
                emit openRequested(addresses, activation);
        });
        if (socket->state() != QLocalSocket::ConnectedState)
            emit socket->disconnected();
    }
}

namespace {
const QString tokenPrefix = QStringLiteral("activation-token=");
const QString startupIdPrefix = QStringLiteral("startup-id=");
const QString takeOverLine = QStringLiteral("take-over");
} // namespace

QByteArray SingleInstance::takeOverMessage()
{
    return takeOverLine.toUtf8();
}

QByteArray SingleInstance::encodeMessage(const QStringList &addresses, const WindowActivation &activation)
{
    QStringList lines;
    for (const QString &address : addresses)
        if (!address.contains(u'\n') && !address.contains(u'\r'))
            lines << address;
    if (WindowActivation::acceptable(activation.token))
        lines << tokenPrefix + activation.token;
    if (WindowActivation::acceptable(activation.startupId))
        lines << startupIdPrefix + activation.startupId;
    return lines.join(u'\n').toUtf8();
}

void SingleInstance::decodeMessage(const QByteArray &message, QStringList *addresses, WindowActivation *activation,
                                   bool *takeOver)
{
    for (const QString &line : QString::fromUtf8(message).split(u'\n', Qt::SkipEmptyParts)) {
        if (line == takeOverLine) {
            if (takeOver)
                *takeOver = true;
        } else if (line.startsWith(tokenPrefix)) {
            const QString token = line.mid(tokenPrefix.size());
            activation->token = WindowActivation::acceptable(token) ? token : QString();
        } else if (line.startsWith(startupIdPrefix)) {
            const QString id = line.mid(startupIdPrefix.size());
            activation->startupId = WindowActivation::acceptable(id) ? id : QString();
        } else {
            *addresses << line;
        }
    }
}

bool SingleInstance::forwardToPrimary(const QStringList &addresses, const WindowActivation &activation)
{
    return sendToPrimary(encodeMessage(addresses, activation));
}

bool SingleInstance::takeOverFromPrimary(int waitMs)
{
    if (becomePrimary())
        return true;
    if (!sendToPrimary(takeOverMessage()))
        return false;
    // The lock is free once the running instance has ended (a lock whose process is gone counts
    // as free).
    if (!m_lock->tryLock(waitMs))
        return false;
    return listen();
}

bool SingleInstance::sendToPrimary(const QByteArray &message)
{
    if (m_socketPath.isEmpty())
        return false;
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
    socket.write(message);
    socket.flush();
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(2000);
    return true;
}
