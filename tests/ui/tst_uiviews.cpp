// Runs the QML test cases under qml/ with the engine set up as the application sets it up:
// the Vireot.UI module, the engine types, and the `clerk` and `shell` context properties (here
// empty: each case hands its views stand-ins of its own).
#include "app/Application.h"

#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine) { exposeToQml(*engine, nullptr, nullptr); }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_uiviews, Setup)

#include "tst_uiviews.moc"
