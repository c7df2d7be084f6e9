// Replacement through an input method: the engine claims completion only when the field
// reported the reply back, leaves the field alone and the reply on the clipboard when the input
// method cannot place it, and never posts a key or touches the clipboard when it can.
#include "engine/KeyboardMonitor.h"
#include "fakes/FakePlatform.h"
#include "support/LogMessages.h"

#include <QtTest>

using Replacement = platform::InputMethodReplacement;

namespace {

class FakeInputMethod : public platform::InputMethodText
{
public:
    bool hasField() const override { return answer.outcome != Replacement::NoField; }
    QCoro::Task<Replacement> replaceFieldText(QString reply, QString keyword, int typedLength) override
    {
        asked.append({reply, keyword, typedLength});
        co_return answer;
    }

    struct Asked
    {
        QString reply;
        QString keyword;
        int typedLength = 0;
    };
    Replacement answer;
    QList<Asked> asked;
};

const QString start = QStringLiteral("⚡ Starting input method text replacement...");
const QString deletedAround = QStringLiteral("⌫ Deleted the field's text around the cursor (31 chars)");
const QString committed = QStringLiteral("📝 Committed AI response (overwrites the field's text)");

} // namespace

class TestInputMethodReplacement : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("deleted");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("clipboard");

        const QString reply = QStringLiteral("See you at 5 👍");
        QTest::newRow("confirmed by the field")
            << int(Replacement::Confirmed) << 31 << QString() << true
            << QStringList{start, deletedAround, committed, u"✅ Input method text replacement completed (14 chars)"_qs}
            << u"what the user copied"_qs;
        QTest::newRow("never reported back: a warning, no completion")
            << int(Replacement::Unconfirmed) << 31 << QString() << true
            << QStringList{start, deletedAround, committed, u"⚠️ The application did not report the reply back: check the field"_qs}
            << u"what the user copied"_qs;
        QTest::newRow("a field without text: typed characters erased")
            << int(Replacement::Committed) << 12 << QString() << true
            << QStringList{start, u"⌫ Deleted the 12 typed chars"_qs, u"📝 Committed AI response after the field's earlier text"_qs,
                           u"⚠️ The application reports no text, so the reply could not be checked"_qs}
            << u"what the user copied"_qs;
        QTest::newRow("no field: the reply waits on the clipboard")
            << int(Replacement::NoField) << 0 << u"no field of the Vireot input source has the focus"_qs << false
            << QStringList{start, u"📋 Response copied to clipboard"_qs,
                           u"⚠️ Reply not placed in the field: no field of the Vireot input source has the focus. Paste it with Ctrl+V where you want it."_qs}
            << reply;
        QTest::newRow("the field moved on: left alone")
            << int(Replacement::Refused) << 0 << u"the field's text does not end with the trigger at the cursor"_qs << false
            << QStringList{start, u"📋 Response copied to clipboard"_qs,
                           u"⚠️ Reply not placed in the field: the field's text does not end with the trigger at the cursor. Paste it with Ctrl+V where you want it."_qs}
            << reply;
    }
    void outcomes()
    {
        QFETCH(int, outcome);
        QFETCH(int, deleted);
        QFETCH(QString, reason);
        QFETCH(bool, replaced);
        QFETCH(QStringList, messages);
        QFETCH(QString, clipboard);

        FakePlatform fake;
        fake.clipboard->content = u"what the user copied"_qs;
        auto inputMethod = std::make_shared<FakeInputMethod>();
        inputMethod->answer = {Replacement::Outcome(outcome), deleted, reason};
        platform::Services services = fake.services();
        services.inputMethod = inputMethod;
        EventLogger logger;
        KeyboardMonitor monitor(services, u"k"_qs);
        monitor.setLogger(&logger);

        const QString reply = QStringLiteral("See you at 5 👍");
        QCOMPARE(QCoro::waitFor(monitor.replaceThroughInputMethod(reply, u"vireot"_qs, 12)), replaced);

        QCOMPARE(inputMethod->asked.size(), 1);
        QCOMPARE(inputMethod->asked.front().reply, reply);
        QCOMPARE(inputMethod->asked.front().keyword, u"vireot"_qs);
        QCOMPARE(inputMethod->asked.front().typedLength, 12);
        QCOMPARE(loggedMessages(logger), messages);
        QCOMPARE(fake.clipboard->content, clipboard);
        QVERIFY(fake.injector->posted.empty()); // no synthetic keys, ever
    }
};

QTEST_GUILESS_MAIN(TestInputMethodReplacement)
#include "tst_inputmethodreplacement.moc"
