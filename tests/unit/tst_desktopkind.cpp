// Which desktop's set-up steps and interfaces apply, from the session's XDG_CURRENT_DESKTOP as
// the desktops and distributions set it.
#include "platform/desktop/DesktopKind.h"

#include <QTest>

using platform::desktop::DesktopKind;
using platform::desktop::desktopKindFor;

class TestDesktopKind : public QObject
{
    Q_OBJECT

private slots:
    void kind_data()
    {
        QTest::addColumn<QString>("currentDesktop");
        QTest::addColumn<bool>("swaySocket");
        QTest::addColumn<DesktopKind>("kind");
        QTest::newRow("GNOME") << QStringLiteral("GNOME") << false << DesktopKind::Gnome;
        QTest::newRow("Ubuntu's GNOME") << QStringLiteral("ubuntu:GNOME") << false << DesktopKind::Gnome;
        QTest::newRow("KDE Plasma") << QStringLiteral("KDE") << false << DesktopKind::Kde;
        QTest::newRow("sway") << QStringLiteral("sway") << false << DesktopKind::Sway;
        QTest::newRow("wlroots in lower case") << QStringLiteral("wlroots") << false << DesktopKind::Sway;
        QTest::newRow("sway started without the variable") << QString() << true << DesktopKind::Sway;
        QTest::newRow("an empty entry first") << QStringLiteral(":KDE") << false << DesktopKind::Kde;
        QTest::newRow("XFCE") << QStringLiteral("XFCE") << false << DesktopKind::Other;
        QTest::newRow("nothing") << QString() << false << DesktopKind::Other;
        QTest::newRow("a name containing GNOME is not GNOME") << QStringLiteral("NotGNOME") << false << DesktopKind::Other;
    }

    void kind()
    {
        QFETCH(QString, currentDesktop);
        QFETCH(bool, swaySocket);
        QFETCH(DesktopKind, kind);
        QCOMPARE(desktopKindFor(currentDesktop, swaySocket), kind);
    }
};

QTEST_GUILESS_MAIN(TestDesktopKind)
#include "tst_desktopkind.moc"
