#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;

// One running Vireot per user: the first process holds a lock and listens on a local socket in
// the runtime directory; a later one (what xdg-open starts for a vireotmac:// address) hands its
// addresses to the first and exits.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(const QString &appId, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance and listens for others.
    bool becomePrimary();
    // Hands the addresses to the running instance; false when it could not be reached.
    bool forwardToPrimary(const QStringList &addresses);

    const QString &socketPath() const { return m_socketPath; }

    // The addresses given on a command line: the arguments after the program's name that carry a
    // scheme (what xdg-open passes); anything else is not an address to open.
    static QStringList addressArguments(const QStringList &arguments);

signals:
    void openRequested(const QStringList &addresses);

private:
    void acceptConnection();

    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
