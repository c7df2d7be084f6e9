#pragma once

#include "app/WindowActivation.h"

#include <QObject>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;

// One running Vireot per user: the first process holds a lock and listens on a local socket in
// the user's own runtime directory; a later one (what xdg-open starts for a vireotmac:// address)
// hands its addresses, and the activation its launcher gave it, to the first and exits. The socket is never put anywhere another user could
// reach or take it first: without a usable runtime directory there is no guard at all.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // What a peer may send, and how long it may take, before it is dropped unheard.
    static constexpr qint64 maxMessageBytes = 64 * 1024;
    static constexpr int peerTimeoutMs = 2000;

    // The runtime directory comes from XDG_RUNTIME_DIR.
    explicit SingleInstance(const QString &appId, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Why the directory cannot hold the socket (not a real directory, not the user's own, open
    // to others); empty when it can.
    static QString runtimeDirectoryProblem(const QString &directory);
    // Empty when the guard is in place; otherwise why this process runs without it.
    const QString &unguardedReason() const { return m_unguardedReason; }

    // True when this process is now the running instance and listens for others, and when it
    // runs without the guard.
    bool becomePrimary();
    // Hands the addresses and the activation to the running instance; false when it could not be
    // reached. Addresses with line breaks are left out (one line is one address).
    bool forwardToPrimary(const QStringList &addresses, const WindowActivation &activation = {});
    // For a process that must be the running instance (the one the desktop started as its input
    // method, which alone holds that connection): asks the running instance to quit in order,
    // waits at most `waitMs` until it is gone, and becomes the running instance itself. True when
    // this process is now the running instance (at once when there is none, or no guard).
    bool takeOverFromPrimary(int waitMs);

    // The message a peer sends: one address per line, then the activation's token and id on
    // lines of their own, which no address can be taken for (an address starts with its scheme
    // and a colon).
    static QByteArray encodeMessage(const QStringList &addresses, const WindowActivation &activation);
    static void decodeMessage(const QByteArray &message, QStringList *addresses, WindowActivation *activation,
                              bool *takeOver = nullptr);
    // The message of a process taking over: a line of its own, which no address can be taken for.
    static QByteArray takeOverMessage();

    const QString &socketPath() const { return m_socketPath; }

    // The addresses given on a command line: the arguments after the program's name that carry a
    // scheme (what xdg-open passes); anything else is not an address to open.
    static QStringList addressArguments(const QStringList &arguments);

signals:
    // Another start: its addresses (none for a plain start) and its launcher's activation.
    void openRequested(const QStringList &addresses, const WindowActivation &activation);
    // A process that must be the running instance asks this one to quit (see takeOverFromPrimary).
    void takeOverRequested();

private:
    void acceptConnection();
    bool listen();
    bool sendToPrimary(const QByteArray &message);

    QString m_unguardedReason;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
