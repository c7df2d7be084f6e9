#pragma once

#include <QObject>
#include <QString>

// Which of the keys compiled into this build are missing, for the views: a build made without
// a Clerk publishable key (or with one that is not valid) cannot sign anyone in, and one without
// a chat API key cannot start monitoring. The views show `notice` where the user looks and turn
// the sign-in fields off while `signInAvailable` is false. Only the verdicts are kept, never a key.
class BuildKeys : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool signInAvailable READ signInAvailable CONSTANT)
    Q_PROPERTY(bool chatAvailable READ chatAvailable CONSTANT)
    Q_PROPERTY(QString notice READ notice CONSTANT)

public:
    enum class PublishableKeyState { Present, Missing, Invalid };

    BuildKeys(const QString &publishableKey, const QString &chatApiKey, QObject *parent = nullptr);
    // The keys this build was configured with.
    static BuildKeys *fromBuildConfig(QObject *parent = nullptr);

    PublishableKeyState publishableKeyState() const { return m_publishableKey; }
    bool signInAvailable() const { return m_publishableKey == PublishableKeyState::Present; }
    bool chatAvailable() const { return m_chatAvailable; }
    // What is missing and where to read how to build with it; empty when nothing is.
    QString notice() const { return m_notice; }

private:
    PublishableKeyState m_publishableKey;
    bool m_chatAvailable;
    QString m_notice;
};
