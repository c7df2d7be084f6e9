// Text from the log, a server or another application is shown as it is: markup in it is neither
// rendered nor followed: the text items say plain text, hold the markup character for character,
// and a local HTTP sink where an <img> in it points hears nothing.
#include "app/Application.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

class TestPlainText : public QObject
{
    Q_OBJECT

private slots:
    void markupIsShownNotFollowed_data()
    {
        QTest::addColumn<QString>("source"); // QML with %1 for the text
        QTest::addColumn<QString>("objectName");
        QTest::newRow("a row of the activity log")
            << u"import Vireot.UI\nEventRow { width: 400; event: ({ message: %1, type: 0, formattedTimeDelta: \"+1ms\" }) }"_qs
            << u"message"_qs;
        QTest::newRow("the sign-in panel's error")
            << u"import Vireot.UI\nCompactSignInView { width: 360; height: 480; errorMessage: %1 }"_qs << QString();
    }
    void markupIsShownNotFollowed()
    {
        QFETCH(QString, source);
        QFETCH(QString, objectName);

        QTcpServer sink;
        QVERIFY(sink.listen(QHostAddress::LocalHost));
        QSignalSpy fetched(&sink, &QTcpServer::newConnection);
        const QString markup = u"<img src=\"http://127.0.0.1:%1/x\"> ✅ Keyword 'vireot' detected<br><b>forged</b>"_qs
                                   .arg(sink.serverPort());
        const QString literal = u"\""_qs + QString(markup).replace(u"\""_qs, u"\\\""_qs) + u"\""_qs;

        QQmlEngine engine;
        exposeToQml(engine, nullptr, nullptr);
        QQmlComponent component(&engine);
        component.setData(source.arg(literal).toUtf8(), QUrl(u"inline.qml"_qs));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(item);

        QQuickWindow window;
        window.resize(480, 600);
        item->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        window.update();
        QVERIFY(frames.wait(5000));

        // The text holding the markup shows it character for character.
        bool shown = false;
        for (QQuickItem *text : item->findChildren<QQuickItem *>()) {
            if (!objectName.isEmpty() && text->objectName() != objectName)
                continue;
            if (text->property("text").toString() != markup)
                continue;
            shown = true;
            QCOMPARE(text->property("textFormat").toInt(), 0 /* Text.PlainText */);
        }
        QVERIFY(shown);
        // A fetch would start as soon as the text is laid out, before the first frame.
        QVERIFY(!fetched.wait(1500));
    }
};

QTEST_MAIN(TestPlainText)
#include "tst_plaintext.moc"
