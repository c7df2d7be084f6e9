#include "app/BuildKeys.h"

#include "auth/PublishableKey.h"

#include <QStringList>
#include <config/BuildConfig.h>

namespace {

BuildKeys::PublishableKeyState stateOf(const QString &key)
{
    if (key.trimmed().isEmpty())
        return BuildKeys::PublishableKeyState::Missing;
    return auth::parsePublishableKey(key) ? BuildKeys::PublishableKeyState::Present
                                          : BuildKeys::PublishableKeyState::Invalid;
}

} // namespace

BuildKeys::BuildKeys(const QString &publishableKey, const QString &chatApiKey, QObject *parent)
    : QObject(parent)
    , m_publishableKey(stateOf(publishableKey))
    , m_chatAvailable(!chatApiKey.isEmpty())
{
    QStringList sentences;
    if (m_publishableKey == PublishableKeyState::Missing)
        sentences << QStringLiteral("This build has no Clerk publishable key, so signing in cannot work.");
    else if (m_publishableKey == PublishableKeyState::Invalid)
        sentences << QStringLiteral("This build's Clerk publishable key is not valid, so signing in cannot work.");
    if (!m_chatAvailable)
        sentences << QStringLiteral("This build has no chat API key, so monitoring cannot start.");
    if (sentences.isEmpty())
        return;
    const QString how = QStringLiteral("The \u201CConfiguration\u201D section of README.md tells how to build with ");
    if (sentences.size() > 1)
        sentences << how + QStringLiteral("them.");
    else if (m_publishableKey == PublishableKeyState::Invalid)
        sentences << how + QStringLiteral("a valid one.");
    else
        sentences << how + QStringLiteral("one.");
    m_notice = sentences.join(u' ');
}

BuildKeys *BuildKeys::fromBuildConfig(QObject *parent)
{
    return new BuildKeys(QString::fromUtf8(config::clerkPublishableKey), QString::fromUtf8(config::chatApiKey), parent);
}
