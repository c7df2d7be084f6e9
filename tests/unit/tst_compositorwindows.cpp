// What a compositor's report of the window in front becomes: sway's tree and its nodes, the
// application identity of a window, and which process ids are believed.
#include "platform/wayland/CompositorWindows.h"
#include "platform/wayland/SwayWindows.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <unistd.h>

using namespace platform::wayland;

namespace {


// A pid no process has: above the kernel's largest.
constexpr qint64 nobody = 1ll << 23;

} // namespace

class CompositorWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void focusedNode_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<qint64>("focused"); // the node's id, -1 for none
        const QString workspace = QStringLiteral(
            R"({"type":"root","nodes":[{"type":"output","nodes":[{"type":"workspace","focused":%1,"nodes":[
                 {"id":7,"type":"con","focused":false,"nodes":[
                   {"id":8,"type":"con","focused":%2,"pid":100,"app_id":"a"},
                   {"id":9,"type":"con","focused":false,"pid":101,"app_id":"b"}]}],
               "floating_nodes":[{"id":10,"type":"floating_con","focused":%3,"pid":102,"app_id":"c"}]}]}]})");
        QTest::newRow("tiled window") << workspace.arg("false", "true", "false") << qint64(8);
        QTest::newRow("floating window") << workspace.arg("false", "false", "true") << qint64(10);
        QTest::newRow("empty workspace") << workspace.arg("true", "false", "false") << qint64(-1);
        // A split container that took the focus is no window.
        QTest::newRow("container") << QStringLiteral(
            R"({"type":"root","nodes":[{"type":"workspace","nodes":[{"id":7,"type":"con","focused":true,"nodes":[]}]}]})")
                                   << qint64(-1);
    }
    void focusedNode()
    {
        QFETCH(QString, tree);
        QFETCH(qint64, focused);
        const auto node = SwayWindows::focusedNode(QJsonDocument::fromJson(tree.toUtf8()).object());
        QCOMPARE(node ? node->value(u"id").toInteger() : -1, focused);
    }

    void window_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<bool>("pidsShared");
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("pid");
        const qint64 self = ::getpid();
        const QString native = QStringLiteral(R"({"app_id":"org.gnome.Evolution","name":"Inbox","pid":%1})");
        QTest::newRow("Wayland app id") << native.arg(self) << true << "org.gnome.Evolution"
                                        << "org.gnome.Evolution" << "Inbox" << self;
        QTest::newRow("program name, aliased") << QStringLiteral(R"({"app_id":"thunderbird","name":"Mail","pid":%1})").arg(self)
                                               << true << "com.mozilla.thunderbird" << "thunderbird" << "Mail" << self;
        QTest::newRow("Xwayland class") << QStringLiteral(
            R"({"app_id":null,"name":"Page","pid":%1,"window_properties":{"class":"Firefox-esr","instance":"Navigator"}})")
                                                .arg(self)
                                        << true << "org.mozilla.firefox" << "Firefox-esr" << "Page" << self;
        // Numbers of another PID namespace, or of no process, name nobody here.
        QTest::newRow("other namespace") << native.arg(self) << false << "org.gnome.Evolution"
                                         << "org.gnome.Evolution" << "Inbox" << qint64(-1);
        QTest::newRow("no such process") << native.arg(nobody) << true << "org.gnome.Evolution"
                                         << "org.gnome.Evolution" << "Inbox" << qint64(-1);
        QTest::newRow("no pid") << QStringLiteral(R"({"app_id":"a.b.C","name":"T"})") << true << "a.b.C" << "a.b.C"
                                << "T" << qint64(-1);
    }
    void window()
    {
        QFETCH(QString, node);
        QFETCH(bool, pidsShared);
        QFETCH(QString, appId);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(qint64, pid);
        const CompositorWindow window = SwayWindows::windowOf(QJsonDocument::fromJson(node.toUtf8()).object(), pidsShared);
        const platform::FrontmostApplication application = applicationOf(window);
        QCOMPARE(application.appId.value_or(QString()), appId);
        QCOMPARE(application.localizedName.value_or(QString()), name);
        QCOMPARE(window.title, title);
        QCOMPARE(application.processIdentifier, pid);
    }

    void pidNamespace()
    {
        QVERIFY(sharesPidNamespace(::getpid()));
        QVERIFY(sharesPidNamespace(::getppid()));
        QVERIFY(!sharesPidNamespace(0));
        QVERIFY(!sharesPidNamespace(nobody));
    }
};

QTEST_GUILESS_MAIN(CompositorWindowsTest)
#include "tst_compositorwindows.moc"
