#pragma once

// Stands in for the shared authentication client where a view only needs to be signed in or
// out: the properties the views read, and a sign-out that answers at once.

#include <QObject>
#include <QString>
#include <QVariantMap>

class SignedInClient : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY sessionChanged)
    Q_PROPERTY(QString userDisplayText READ userDisplayText NOTIFY sessionChanged)

public:
    bool isSignedIn() const { return !m_user.isEmpty(); }
    QString userDisplayText() const { return m_user; }
    void setUser(const QString &displayText)
    {
        m_user = displayText;
        emit sessionChanged();
    }

signals:
    void sessionChanged();

private:
    QString m_user;
};
