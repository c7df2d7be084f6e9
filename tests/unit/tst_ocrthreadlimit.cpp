#include <QProcess>
#include <QtTest>

// The probe program calls ensureOcrThreadLimit() first thing and reports what OpenMP sees.
class TestOcrThreadLimit : public QObject
{
    Q_OBJECT

private slots:
    void startsWithTheLimit_data()
    {
        QTest::addColumn<QString>("given"); // empty: unset
        QTest::addColumn<int>("starts");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<int>("openmp");
        QTest::newRow("missing: set, and the program starts again") << QString() << 2 << u"1"_qs << 1;
        QTest::newRow("already 1: started once") << u"1"_qs << 1 << u"1"_qs << 1;
        QTest::newRow("set otherwise: kept") << u"2"_qs << 1 << u"2"_qs << 2;
    }
    void startsWithTheLimit()
    {
        QFETCH(QString, given);
        QFETCH(int, starts);
        QFETCH(QString, variable);
        QFETCH(int, openmp);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"OMP_THREAD_LIMIT"_qs);
        if (!given.isEmpty())
            environment.insert(u"OMP_THREAD_LIMIT"_qs, given);

        const QStringList arguments{u"plain"_qs, u"with space"_qs, u"ünïcödé"_qs, QString()};
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(OCR_THREAD_LIMIT_PROBE), arguments);
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);

        QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n');
        QCOMPARE(lines.takeLast(), QString()); // after the last line break
        QStringList expected;
        for (int i = 0; i < starts; ++i)
            expected << u"started"_qs;
        expected << u"variable="_qs + variable << u"openmp=%1"_qs.arg(openmp);
        for (const QString &argument : arguments)
            expected << u"argument="_qs + argument;
        QCOMPARE(lines, expected);
    }
};

QTEST_GUILESS_MAIN(TestOcrThreadLimit)
#include "tst_ocrthreadlimit.moc"
