#include "platform/desktop/AppIdentity.h"
#include "platform/desktop/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using platform::desktop::DesktopEntries;
using platform::desktop::DesktopEntryInfo;
using platform::desktop::WindowIdentity;

Q_DECLARE_METATYPE(std::optional<DesktopEntryInfo>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace QTest {
template<>
char *toString(const std::optional<QString> &value)
{
    return qstrdup(value ? qPrintable(u'"' + *value + u'"') : "none");
}
} // namespace QTest

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class TestAppIdentity : public QObject
{
    Q_OBJECT

private slots:
    void appId_data()
    {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("gtkApplicationId");
        QTest::addColumn<QString>("flatpakId");
        QTest::addColumn<std::optional<DesktopEntryInfo>>("entry");
        QTest::addColumn<std::optional<QString>>("appId");
        QTest::addColumn<std::optional<QString>>("name");

        const std::optional<DesktopEntryInfo> none;
        auto entry = [](const char *id, const char *name) {
            return std::optional(DesktopEntryInfo{QString::fromUtf8(id), QString::fromUtf8(name)});
        };
        auto s = [](const char *text) { return std::optional(QString::fromUtf8(text)); };

        QTest::newRow("firefox-esr") << u"Navigator"_qs << u"firefox-esr"_qs << QString() << QString()
                                     << entry("firefox-esr", "Firefox ESR") << s("org.mozilla.firefox") << s("Firefox ESR");
        QTest::newRow("older Firefox class") << u"Navigator"_qs << u"Firefox"_qs << QString() << QString() << none
                                             << s("org.mozilla.firefox") << s("Firefox");
        QTest::newRow("Chrome") << u"google-chrome"_qs << u"Google-chrome"_qs << QString() << QString() << none
                                << s("com.google.Chrome") << s("Google-chrome");
        QTest::newRow("Chromium") << u"chromium"_qs << u"Chromium"_qs << QString() << QString()
                                  << entry("chromium", "Chromium") << s("org.chromium.Chromium") << s("Chromium");
        QTest::newRow("Brave") << u"brave-browser"_qs << u"Brave-browser"_qs << QString() << QString() << none
                               << s("com.brave.Browser") << s("Brave-browser");
        QTest::newRow("Edge") << u"microsoft-edge"_qs << u"Microsoft-edge"_qs << QString() << QString() << none
                              << s("com.microsoft.edgemac") << s("Microsoft-edge");
        QTest::newRow("Opera") << u"opera"_qs << u"Opera"_qs << QString() << QString() << none
                               << s("com.operasoftware.Opera") << s("Opera");
        QTest::newRow("Thunderbird") << u"Mail"_qs << u"thunderbird"_qs << QString() << QString() << none
                                     << s("com.mozilla.thunderbird") << s("thunderbird");
        QTest::newRow("alias found by instance") << u"google-chrome"_qs << u"Chrome-app"_qs << QString() << QString()
                                                 << none << s("com.google.Chrome") << s("Chrome-app");
        QTest::newRow("GTK application id first")
            << u"evolution"_qs << u"Evolution"_qs << u"org.gnome.Evolution"_qs << QString()
            << entry("evolution-alt", "Evolution") << s("org.gnome.Evolution") << s("Evolution");
        QTest::newRow("Flatpak id") << u"chromium-browser"_qs << u"Chromium-browser"_qs << QString()
                                    << u"org.chromium.Chromium"_qs << none << s("org.chromium.Chromium")
                                    << s("Chromium-browser");
        QTest::newRow("Flatpak id with a well-known alias")
            << u"msedge"_qs << u"Microsoft-edge"_qs << QString() << u"com.microsoft.Edge"_qs
            << entry("com.microsoft.Edge", "Microsoft Edge") << s("com.microsoft.edgemac") << s("Microsoft Edge");
        QTest::newRow("reverse-DNS desktop entry id") << u"notes-app"_qs << u"notes-app"_qs << QString() << QString()
                                                      << entry("org.example.Notes", "Notes") << s("org.example.Notes")
                                                      << s("Notes");
        QTest::newRow("plain desktop entry id is no app id")
            << u"gedit"_qs << u"Gedit"_qs << QString() << QString() << entry("gedit", "Text Editor") << s("Gedit")
            << s("Text Editor");
        QTest::newRow("two-part id is no app id") << u"foo"_qs << u"Foo"_qs << u"example.foo"_qs << QString() << none
                                                  << s("Foo") << s("Foo");
        QTest::newRow("class only in instance") << u"xterm"_qs << QString() << QString() << QString() << none
                                                << s("xterm") << s("xterm");
        QTest::newRow("no class at all") << QString() << QString() << QString() << QString() << none
                                         << std::optional<QString>() << std::optional<QString>();
    }
    void appId()
    {
        QFETCH(QString, instance);
        QFETCH(QString, windowClass);
        QFETCH(QString, gtkApplicationId);
        QFETCH(QString, flatpakId);
        QFETCH(std::optional<DesktopEntryInfo>, entry);
        QFETCH(std::optional<QString>, appId);
        QFETCH(std::optional<QString>, name);

        const WindowIdentity window{instance, windowClass, gtkApplicationId, flatpakId};
        QCOMPARE(platform::desktop::appIdFor(window, entry), appId);
        QCOMPARE(platform::desktop::applicationNameFor(window, entry), name);
    }

    void desktopEntries()
    {
        QTemporaryDir first;
        QTemporaryDir second;
        writeFile(first.filePath(u"org.example.Notes.desktop"_qs),
                  "[Desktop Entry]\nName=Notes\nName[de]=Notizen\nName[de_CH]=Notize\nStartupWMClass=Notes-App\n"
                  "[Desktop Action new]\nName=New note\n");
        writeFile(first.filePath(u"vendor/mail.desktop"_qs), "[Desktop Entry]\nName=Vendor Mail\n");
        writeFile(first.filePath(u"removed.desktop"_qs), "[Desktop Entry]\nName=Removed\nHidden=true\n");
        writeFile(first.filePath(u"helper.desktop"_qs), "[Desktop Entry]\nName=Helper\nNoDisplay=true\n");
        // The first folder wins over the second for the same id.
        writeFile(second.filePath(u"org.example.Notes.desktop"_qs), "[Desktop Entry]\nName=Other Notes\n");
        writeFile(second.filePath(u"evolution.desktop"_qs),
                  "# comment\n[Desktop Entry]\nType=Application\nName = Evolution\n");

        QLocale::setDefault(QLocale(u"de_CH"_qs));
        DesktopEntries entries({first.path(), second.path()});
        auto restoreLocale = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
        auto find = [&](QString instance, QString windowClass, QString appId = {}) {
            return entries.find({std::move(instance), std::move(windowClass), std::move(appId), {}});
        };
        auto is = [](const std::optional<DesktopEntryInfo> &entry, const char *id, const char *name) {
            return entry && entry->id == QString::fromUtf8(id) && entry->name == QString::fromUtf8(name);
        };
        // The most specific localized name; StartupWMClass compared without regard to case.
        QVERIFY(is(find(u"x"_qs, u"notes-app"_qs), "org.example.Notes", "Notize"));
        QVERIFY(is(find(u"x"_qs, u"y"_qs, u"org.example.Notes"_qs), "org.example.Notes", "Notize"));
        QVERIFY(is(find(u"vendor-mail"_qs, u"Unknown"_qs), "vendor-mail", "Vendor Mail"));
        QVERIFY(is(find(u"evolution"_qs, u"Evolution"_qs), "evolution", "Evolution"));
        QVERIFY(is(find(u"helper"_qs, u"Helper"_qs), "helper", "Helper"));
        QVERIFY(!find(u"removed"_qs, u"Removed"_qs));
        QVERIFY(!find(u"nothing"_qs, u"Nothing"_qs));
    }
};

QTEST_GUILESS_MAIN(TestAppIdentity)
#include "tst_appidentity.moc"
