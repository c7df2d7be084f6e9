#include "engine/KeyboardMonitor.h"
#include "fakes/FakePlatform.h"
#include "support/LogMessages.h"

#include <QtTest>

using Posted = FakeKeyInjector::Posted;

namespace {

const QString startMessage = QStringLiteral("⚡ Starting FAST text replacement...");
const QString copiedMessage = QStringLiteral("📋 Response copied to clipboard");
const QString selectedMessage = QStringLiteral("📋 Selected all text with Ctrl+A");
const QString pastedMessage = QStringLiteral("📋 Pasted AI response (overwrites selection)");

QString completedMessage(int count)
{
    return QStringLiteral("✅ FAST text replacement completed (%1 chars)").arg(count);
}
const QString notTakenMessage = QStringLiteral("⚠️ The application has not taken the reply yet - it stays on the clipboard");

// "A+" is a key-down of A, "A-" its key-up; every event must carry Control and nothing else.
QStringList describe(const std::vector<Posted> &events)
{
    QStringList out;
    for (const Posted &event : events) {
        QString name = event.virtualKey == KeyCode::A   ? QStringLiteral("A")
                       : event.virtualKey == KeyCode::V ? QStringLiteral("V")
                                                        : QString::number(event.virtualKey);
        name += event.down ? u'+' : u'-';
        if (event.modifiers != ModifierFlag::Control)
            name += QStringLiteral("(flags %1)").arg(event.modifiers, 0, 16);
        out << name;
    }
    return out;
}

} // namespace

class TestTextReplacement : public QObject
{
    Q_OBJECT

private slots:
    void replacement_data()
    {
        QTest::addColumn<QString>("response");
        QTest::addColumn<QString>("otherProgramWrites"); // put on the clipboard right after the paste
        QTest::addColumn<QList<int>>("unpostable");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("clipboardAfter");
        QTest::addColumn<int>("count");

        const QStringList both{u"A+"_qs, u"A-"_qs, u"V+"_qs, u"V-"_qs};
        QTest::newRow("plain reply") << u"Thanks, see you at 5."_qs << QString() << QList<int>{} << both
                                     << u"Thanks, see you at 5."_qs << 21;
        // e + combining acute, a toned thumb, a flag, a line break: 11 characters, 17 code units
        const QString rich = u"Cafe\u0301 \U0001F44D\U0001F3FD \U0001F1E9\U0001F1EA\nok"_qs;
        QTest::newRow("counted in user-perceived characters") << rich << QString() << QList<int>{} << both << rich << 11;
        // The target cannot have asked for the reply: the clipboard no longer held it. Success is
        // not claimed, whatever the clipboard holds now (count -1: the warning instead).
        QTest::newRow("another program took the clipboard")
            << u"the reply"_qs << u"someone else's text"_qs << QList<int>{} << both << u"someone else's text"_qs << -1;
        QTest::newRow("select-all cannot be made: skipped, the rest goes on")
            << u"reply"_qs << QString() << QList<int>{int(KeyCode::A)} << QStringList{u"V+"_qs, u"V-"_qs} << u"reply"_qs << 5;
        QTest::newRow("no key can be made") << u"reply"_qs << QString() << QList<int>{int(KeyCode::A), int(KeyCode::V)}
                                            << QStringList{} << u"reply"_qs << 5;
    }
    void replacement()
    {
        QFETCH(QString, response);
        QFETCH(QString, otherProgramWrites);
        QFETCH(QList<int>, unpostable);
        QFETCH(QStringList, events);
        QFETCH(QString, clipboardAfter);
        QFETCH(int, count);

        FakePlatform fake;
        fake.clipboard->content = u"what the user had copied"_qs;
        for (int key : unpostable)
            fake.injector->unpostable.insert(quint16(key));
        QString clipboardAtSelectAll;
        fake.injector->onPost = [&](const Posted &event) {
            if (event.down && event.virtualKey == KeyCode::A)
                clipboardAtSelectAll = fake.clipboard->content;
            if (!event.down && event.virtualKey == KeyCode::V && !otherProgramWrites.isEmpty())
                fake.clipboard->content = otherProgramWrites;
        };
        EventLogger logger;
        KeyboardMonitor monitor(fake.services(), u"k"_qs);
        monitor.setLogger(&logger);

        QCoro::waitFor(monitor.replaceTextWithResponse(response));

        QCOMPARE(describe(fake.injector->posted), events);
        if (!unpostable.contains(KeyCode::A))
            QCOMPARE(clipboardAtSelectAll, response);
        QCOMPARE(fake.clipboard->writes, 1);
        QCOMPARE(fake.clipboard->reads, 0); // the count comes from what was offered, not read back
        QCOMPARE(fake.clipboard->content, clipboardAfter);
        QCOMPARE(loggedMessages(logger), (QStringList{startMessage, copiedMessage, selectedMessage, pastedMessage,
                                                      count < 0 ? notTakenMessage : completedMessage(count)}));
        QCOMPARE(logger.events().front().type,
                 count < 0 ? EventLogger::EventType::Warning : EventLogger::EventType::Success);
    }

    // The pauses are lower bounds on the gaps between the steps: the application gets at least
    // that long to act on each step before the next one.
    void pacing()
    {
        FakePlatform fake;
        KeyboardMonitor monitor(fake.services(), u"k"_qs);
        QCoro::waitFor(monitor.replaceTextWithResponse(u"reply"_qs));

        const auto &p = fake.injector->posted;
        QCOMPARE(p.size(), size_t(4));
        const auto ms = [](qint64 from, qint64 to) { return double(to - from) / 1e6; };
        QCOMPARE_GE(ms(fake.clipboard->lastWriteNs, p[0].atNs), 20.0);
        QCOMPARE_GE(ms(p[0].atNs, p[1].atNs), 2.0);
        QCOMPARE_GE(ms(p[1].atNs, p[2].atNs), 10.0);
        QCOMPARE_GE(ms(p[2].atNs, p[3].atNs), 2.0);
        QCOMPARE_GE(ms(p[3].atNs, fake.clipboard->lastAskNs), 10.0);
    }

    void sendKeyComboFast_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<quint64>("modifiers");

        QTest::newRow("Control-S") << int(KeyCode::S) << quint64(ModifierFlag::Control);
        QTest::newRow("Shift-Alt-Tab") << int(KeyCode::Tab) << quint64(ModifierFlag::Shift | ModifierFlag::Alt);
        QTest::newRow("Escape alone") << int(KeyCode::Escape) << quint64(0);
    }
    void sendKeyComboFast()
    {
        QFETCH(int, key);
        QFETCH(quint64, modifiers);

        FakePlatform fake;
        KeyboardMonitor monitor(fake.services(), u"k"_qs);
        QCoro::waitFor(monitor.sendKeyComboFast(quint16(key), modifiers));

        const auto &p = fake.injector->posted;
        QCOMPARE(p.size(), size_t(2));
        QVERIFY(p[0].down);
        QVERIFY(!p[1].down);
        for (const Posted &event : p) {
            QCOMPARE(event.virtualKey, quint16(key));
            QCOMPARE(event.modifiers, modifiers);
        }
    }

    // The owning view may be closed while a reply is being put in place. Once the clipboard
    // holds the reply the replacement runs to its end: a field selected by Ctrl+A always gets
    // the paste, never stays selected with nothing pasted.
    void monitorDestroyedMidway_data()
    {
        QTest::addColumn<QString>("destroyWhen");

        QTest::newRow("during the pause after copying") << u"copied"_qs;
        QTest::newRow("between select-all's key-down and key-up") << u"A+"_qs;
        QTest::newRow("between select-all and paste") << u"A-"_qs;
        QTest::newRow("during the pause after pasting") << u"V-"_qs;
    }
    void monitorDestroyedMidway()
    {
        QFETCH(QString, destroyWhen);
        const QStringList events{u"A+"_qs, u"A-"_qs, u"V+"_qs, u"V-"_qs};
        const QStringList messages{startMessage, copiedMessage, selectedMessage, pastedMessage, completedMessage(5)};

        FakePlatform fake;
        EventLogger logger;
        auto monitor = std::make_unique<KeyboardMonitor>(fake.services(), u"k"_qs);
        monitor->setLogger(&logger);
        const auto destroyLater = [&] { QTimer::singleShot(0, [&] { monitor.reset(); }); };
        fake.injector->onPost = [&](const Posted &event) {
            if (describe({event}).constFirst() == destroyWhen)
                destroyLater();
        };
        if (destroyWhen == u"copied")
            destroyLater();

        QCoro::Task<> replacement = monitor->replaceTextWithResponse(u"reply"_qs);
        QTRY_VERIFY(!monitor);
        QCoro::waitFor(replacement);

        QCOMPARE(describe(fake.injector->posted), events);
        QCOMPARE(fake.clipboard->content, u"reply"_qs);
        QCOMPARE(loggedMessages(logger), messages);
    }
};

QTEST_GUILESS_MAIN(TestTextReplacement)
#include "tst_textreplacement.moc"
