// Light or dark: the rule (the portal's preference, else the palette), the portal's answer read
// whatever it holds, and the live object following the application palette and, on a private
// session bus, a stand-in portal's Settings (its first answer and a change announced later).
#include "ui/Appearance.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using Scheme = Appearance::PortalScheme;

namespace {

QPalette paletteWith(QColor window, QColor text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

QVariant wrapped(const QVariant &value, int times)
{
    QVariant result = value;
    for (int i = 0; i < times; ++i)
        result = QVariant::fromValue(QDBusVariant(result));
    return result;
}

} // namespace

class TestAppearance : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QGuiApplication::setPalette(QPalette()); }

    void rule_data()
    {
        QTest::addColumn<Scheme>("portal");
        QTest::addColumn<bool>("paletteDark");
        QTest::addColumn<bool>("dark");
        QTest::newRow("portal dark over a light palette") << Scheme::PreferDark << false << true;
        QTest::newRow("portal light over a dark palette") << Scheme::PreferLight << true << false;
        QTest::newRow("no preference: a dark palette") << Scheme::NoPreference << true << true;
        QTest::newRow("no preference: a light palette") << Scheme::NoPreference << false << false;
    }
    void rule()
    {
        QFETCH(Scheme, portal);
        QFETCH(bool, paletteDark);
        QFETCH(bool, dark);
        QCOMPARE(Appearance::isDark(portal, paletteDark), dark);
    }

    void portalAnswer_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<Scheme>("scheme");
        QTest::newRow("Read: twice wrapped") << wrapped(1u, 2) << Scheme::PreferDark;
        QTest::newRow("ReadOne, or a change: once") << wrapped(2u, 1) << Scheme::PreferLight;
        QTest::newRow("bare") << QVariant(1u) << Scheme::PreferDark;
        QTest::newRow("signed") << wrapped(1, 1) << Scheme::PreferDark;
        QTest::newRow("no preference") << wrapped(0u, 2) << Scheme::NoPreference;
        QTest::newRow("out of range") << wrapped(7u, 2) << Scheme::NoPreference;
        QTest::newRow("a string") << wrapped(QStringLiteral("1"), 2) << Scheme::NoPreference;
        QTest::newRow("a boolean") << wrapped(true, 1) << Scheme::NoPreference;
        QTest::newRow("nested deeper than any portal does") << wrapped(1u, 9) << Scheme::NoPreference;
        QTest::newRow("nothing") << QVariant() << Scheme::NoPreference;
    }
    void portalAnswer()
    {
        QFETCH(QVariant, value);
        QFETCH(Scheme, scheme);
        QCOMPARE(Appearance::schemeFromPortal(value), scheme);
    }

    // Without a portal, the palette decides, and a change of palette is followed.
    void followsThePalette()
    {
        QGuiApplication::setPalette(paletteWith(QColor("#f0f0f0"), Qt::black));
        Appearance appearance;
        QVERIFY(!appearance.dark());
        QSignalSpy changed(&appearance, &Appearance::darkChanged);
        QGuiApplication::setPalette(paletteWith(QColor("#202124"), QColor("#e8eaed")));
        QTRY_VERIFY(appearance.dark());
        QCOMPARE(changed.count(), 1);
        QGuiApplication::setPalette(paletteWith(QColor("#f0f0f0"), Qt::black));
        QTRY_VERIFY(!appearance.dark());
    }

    // The portal's preference wins over a light palette, and its change is followed.
    void followsThePortal()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (ctest runs this under dbus-run-session)");
        QProcess portal;
        portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        portal.start(QStringLiteral(SYSTEM_PYTHON), {QStringLiteral(PORTAL_SETTINGS), QStringLiteral("1")});
        QVERIFY(portal.waitForReadyRead(10000));
        QCOMPARE(portal.readLine().trimmed(), QByteArray("ready"));
        const auto stop = qScopeGuard([&] {
            portal.closeWriteChannel();
            if (!portal.waitForFinished(3000))
                portal.kill();
        });

        QGuiApplication::setPalette(paletteWith(QColor("#f0f0f0"), Qt::black));
        Appearance appearance;
        QTRY_VERIFY(appearance.dark());
        portal.write("2\n");
        QTRY_VERIFY(!appearance.dark());
        // no preference: back to the palette, dark now
        QGuiApplication::setPalette(paletteWith(QColor("#202124"), QColor("#e8eaed")));
        portal.write("0\n");
        QTRY_VERIFY(appearance.dark());
    }
};

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
