// One Vireot input source per keyboard layout the user has, named so that IBus and GNOME accept
// it, and the engine list the daemon reads at start saying the same.
#include "platform/ibus/IBusComponentFile.h"
#include "platform/ibus/IBusLayouts.h"

#include <QTest>
#include <QXmlStreamReader>

using namespace platform::ibus;

class TestIBusLayouts : public QObject
{
    Q_OBJECT

private slots:
    void layouts_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("engines");
        QTest::addColumn<QStringList>("layouts");

        QTest::newRow("none configured: US") << QStringList{} << QStringList{u"vireot-us"_qs} << QStringList{u"us"_qs};
        QTest::newRow("one layout") << QStringList{u"de"_qs} << QStringList{u"vireot-de"_qs} << QStringList{u"de"_qs};
        QTest::newRow("layout with variant, in the user's order")
            << QStringList{u"fr+oss"_qs, u"us"_qs} << QStringList{u"vireot-fr-oss"_qs, u"vireot-us"_qs}
            << QStringList{u"fr:oss"_qs, u"us:"_qs};
        QTest::newRow("a layout listed twice is one source")
            << QStringList{u"us"_qs, u"us"_qs} << QStringList{u"vireot-us"_qs} << QStringList{u"us:"_qs};
        QTest::newRow("names IBus would not accept are left out")
            << QStringList{u"us\"><engine>"_qs, u"de"_qs} << QStringList{u"vireot-de"_qs} << QStringList{u"de:"_qs};
    }
    void layouts()
    {
        QFETCH(QStringList, sources);
        QFETCH(QStringList, engines);
        QFETCH(QStringList, layouts);

        const QList<EngineLayout> result = engineLayouts(sources);
        QStringList names;
        QStringList written;
        for (const EngineLayout &layout : result) {
            names << layout.engineName;
            written << (layouts.front().contains(u':') ? layout.layout + u':' + layout.variant : layout.layout);
            QVERIFY(isVireotEngine(layout.engineName));
        }
        QCOMPARE(names, engines);
        QCOMPARE(written, layouts);

        // The daemon's engine list names the same engines with the same layouts.
        QXmlStreamReader xml(enginesXml(result));
        QStringList listed;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"name")
                listed << xml.readElementText();
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(listed, engines);
    }

    void plainLayoutEnginesAreNotVireots()
    {
        QVERIFY(!isVireotEngine(u"xkb:us::eng"_qs));
        QVERIFY(!isVireotEngine(QString()));
    }
};

QTEST_GUILESS_MAIN(TestIBusLayouts)
#include "tst_ibuslayouts.moc"
