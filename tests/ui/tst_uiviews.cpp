// Runs the QML test cases under qml/ with the engine set up as the application sets it up:
// the Vireot.UI module, the engine types, and the `clerk` and `shell` context properties (here
// empty: each case hands its views stand-ins of its own). The shell's verdicts on a build's keys
// are the real BuildKeys, one per kind of build, as "keyCases".
#include "app/Application.h"
#include "app/BuildKeys.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        exposeToQml(*engine, nullptr, nullptr);
        const QString valid = QStringLiteral("pk_test_Y2xlcmsuZXhhbXBsZS5jb20k");
        const QString chat = QStringLiteral("chat-key");
        engine->rootContext()->setContextProperty(
            QStringLiteral("keyCases"),
            QVariantMap{{QStringLiteral("bothPresent"), QVariant::fromValue<QObject *>(new BuildKeys(valid, chat, this))},
                        {QStringLiteral("noPublishableKey"), QVariant::fromValue<QObject *>(new BuildKeys({}, chat, this))},
                        {QStringLiteral("invalidPublishableKey"),
                         QVariant::fromValue<QObject *>(new BuildKeys(QStringLiteral("pk_live_%%%"), chat, this))},
                        {QStringLiteral("noChatKey"), QVariant::fromValue<QObject *>(new BuildKeys(valid, {}, this))}});
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_uiviews, Setup)

#include "tst_uiviews.moc"
