// The install step (scripts/install-desktop-entry) puts the IBus component of a build where the
// IBus daemon of the invoking user finds it, and nowhere else: also run as root, as a person
// running scripts/run as root does, with only HOME naming the user's folders.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr const char *systemComponent = "/usr/share/ibus/component/vireot.xml";

// What the system's component folder holds for Vireot: nothing, or a package's file as it was.
QByteArray systemState()
{
    QFile file(QString::fromLatin1(systemComponent));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
        + QFileInfo(file).lastModified().toString(Qt::ISODateWithMs).toUtf8();
}

} // namespace

class TestInstallComponent : public QObject
{
    Q_OBJECT

private slots:
    void componentIsTheInvokingUsersOnly();
};

void TestInstallComponent::componentIsTheInvokingUsersOnly()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "IBUS_COMPONENT_PATH", "IBUS_ADDRESS"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    const QByteArray systemBefore = systemState();
    QProcess install;
    install.setProcessEnvironment(environment);
    install.setProcessChannelMode(QProcess::ForwardedChannels);
    install.start(QStringLiteral(VIREOT_SOURCE_DIR "/scripts/install-desktop-entry"), {QStringLiteral(VIREOT_BINARY)});
    QVERIFY(install.waitForFinished(60000));
    QCOMPARE(install.exitCode(), 0);

    const QByteArray systemAfter = systemState();
    if (systemAfter != systemBefore && systemBefore.isEmpty())
        QFile::remove(QString::fromLatin1(systemComponent)); // not left for every user's daemon
    QCOMPARE(systemAfter, systemBefore);

    QFile component(home.filePath(QStringLiteral(".local/share/ibus/component/vireot.xml")));
    QVERIFY(component.open(QIODevice::ReadOnly));
    QVERIFY(component.readAll().contains("<exec>'" VIREOT_BINARY "' --ibus</exec>"));
    QFile login(home.filePath(QStringLiteral(".config/environment.d/60-vireot-ibus.conf")));
    QVERIFY(login.open(QIODevice::ReadOnly));
    QCOMPARE(login.readAll(),
             "IBUS_COMPONENT_PATH=" + QFile::encodeName(home.filePath(QStringLiteral(".local/share/ibus/component")))
                 + ":/usr/share/ibus/component\n");
}

QTEST_GUILESS_MAIN(TestInstallComponent)
#include "tst_installcomponent.moc"
