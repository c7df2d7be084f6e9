#include <QProcess>
#include <QtTest>

// The probe program limits OpenMP on a recognition thread as recognition does, and reports what
// OpenMP, the process and a program the process starts see.
class TestOcrThreadLimit : public QObject
{
    Q_OBJECT

private slots:
    void limitsRecognitionAndLeavesTheEnvironmentAlone_data()
    {
        QTest::addColumn<QString>("given"); // empty: unset
        QTest::addColumn<QString>("variable");
        QTest::addColumn<int>("team");
        QTest::newRow("unset: one thread, and children see it unset") << QString() << u"(unset)"_qs << 1;
        QTest::newRow("the user's 1: one thread, children see 1") << u"1"_qs << u"1"_qs << 1;
        QTest::newRow("the user's 2: their limit stands") << u"2"_qs << u"2"_qs << 2;
    }
    void limitsRecognitionAndLeavesTheEnvironmentAlone()
    {
        QFETCH(QString, given);
        QFETCH(QString, variable);
        QFETCH(int, team);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"OMP_THREAD_LIMIT"_qs);
        if (!given.isEmpty())
            environment.insert(u"OMP_THREAD_LIMIT"_qs, given);

        const QStringList arguments{u"plain"_qs, u"with space"_qs, u"ünïcödé"_qs, QString()};
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(OCR_THREAD_LIMIT_PROBE), arguments);
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);

        QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n');
        QCOMPARE(lines.takeLast(), QString()); // after the last line break
        // Started once: nothing starts the program again to change its environment.
        QStringList expected{u"started"_qs, u"variable="_qs + variable, u"team=%1"_qs.arg(team),
                             u"child="_qs + variable};
        for (const QString &argument : arguments)
            expected << u"argument="_qs + argument;
        QCOMPARE(lines, expected);
    }
};

QTEST_GUILESS_MAIN(TestOcrThreadLimit)
#include "tst_ocrthreadlimit.moc"
