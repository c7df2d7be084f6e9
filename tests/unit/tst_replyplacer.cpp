// The reply placer's refusals: a reply goes only into the field its trigger was typed in, as the
// trigger found it, and is asked once more right before the first key; otherwise no key is sent
// and the reply waits on the clipboard with one line saying why.
#include "engine/ReplyPlacer.h"
#include "fakes/FakePlatform.h"
#include "support/LogMessages.h"

#include <QtTest>

// Placement is a QFETCH column type, so it needs this registration.
Q_DECLARE_METATYPE(Placement)

class TestReplyPlacer : public QObject
{
    Q_OBJECT

private slots:
    void refusals_data()
    {
        QTest::addColumn<QString>("focusNow");       // where the focus is at placement
        QTest::addColumn<QString>("windowClass");    // the target's kind of client
        QTest::addColumn<int>("erase");              // what the trigger knows of the typed text
        QTest::addColumn<QStringList>("fieldChanges"); // what the field change says, call by call
        QTest::addColumn<Placement>("placement");
        QTest::addColumn<QString>("lastLine");

        // Every refusal ends its log line with this suffix; successful rows log a line without it.
        const QString suffix = u" - the reply is on the clipboard"_qs;
        // erase 9 matches the nine characters of the request refusals() sets, and "5 chars" is the
        // length of "reply".
        QTest::newRow("nothing happened: pasted") << u"same"_qs << u"Gedit"_qs << 9 << QStringList{} << Placement::Taken
                                                   << u"✅ FAST text replacement completed (5 chars)"_qs;
        QTest::newRow("another window") << u"window"_qs << u"Gedit"_qs << 9 << QStringList{} << Placement::OnClipboard
                                        << u"⚠️ Focus moved to another window"_qs + suffix;
        QTest::newRow("a Vireot window") << u"own"_qs << u"Gedit"_qs << 9 << QStringList{} << Placement::OnClipboard
                                         << u"⚠️ A Vireot window has the focus"_qs + suffix;
        QTest::newRow("a password field") << u"password"_qs << u"Gedit"_qs << 9 << QStringList{}
                                          << Placement::OnClipboard << u"⚠️ A password field may have the focus"_qs + suffix;
        // A field whose role is not yet known is refused with the same line as a password field.
        QTest::newRow("a field whose role is awaited") << u"pending"_qs << u"Gedit"_qs << 9 << QStringList{}
                                                       << Placement::OnClipboard
                                                       << u"⚠️ A password field may have the focus"_qs + suffix;
        QTest::newRow("the field changed") << u"same"_qs << u"Gedit"_qs << 9 << QStringList{u"⚠️ Clicked after the trigger"_qs}
                                           << Placement::OnClipboard << u"⚠️ Clicked after the trigger"_qs + suffix;
        // The first call reports no change and the second does: the placer asks again after
        // writing the clipboard and still refuses.
        QTest::newRow("the field changed once the clipboard was written")
            << u"same"_qs << u"Gedit"_qs << 9 << QStringList{QString(), u"⚠️ Text was typed after the trigger"_qs}
            << Placement::OnClipboard << u"⚠️ Text was typed after the trigger"_qs + suffix;
        QTest::newRow("a terminal, typed text known: erased and pasted")
            << u"same"_qs << u"XTerm"_qs << 9 << QStringList{} << Placement::Taken
            << u"✅ FAST text replacement completed (5 chars)"_qs;
        // erase -1 with an empty request means the typed text is unknown; a terminal then cannot
        // erase it, so the reply is not placed.
        QTest::newRow("a terminal, typed text not known exactly")
            << u"same"_qs << u"XTerm"_qs << -1 << QStringList{} << Placement::OnClipboard
            << u"⚠️ Cannot tell exactly what was typed here"_qs + suffix;
        // The focus check runs before the field-change check, so its line is the one logged.
        QTest::newRow("focus before the field: another window and a change")
            << u"window"_qs << u"Gedit"_qs << 9 << QStringList{u"⚠️ Clicked after the trigger"_qs} << Placement::OnClipboard
            << u"⚠️ Focus moved to another window"_qs + suffix;
    }
    void refusals()
    {
        QFETCH(QString, focusNow);
        QFETCH(QString, windowClass);
        QFETCH(int, erase);
        QFETCH(QStringList, fieldChanges);
        QFETCH(Placement, placement);
        QFETCH(QString, lastLine);

        FakePlatform fake;
        // Content from before, so the final check proves the reply replaced it.
        fake.clipboard->content = u"what the user had copied"_qs;
        fake.focus->state.window = 0x1e00007;
        fake.focus->state.windowClass = windowClass;
        fake.focus->state.windowInstance = windowClass.toLower();
        fake.focus->state.field = 3;
        Trigger trigger;
        // The trigger keeps the focus as it was; the state changed below is what the placer sees
        // at placement.
        trigger.target = fake.focus->state;
        trigger.erase = erase;
        trigger.keyword = u"vireot"_qs;
        // An unknown erase count goes with an empty request.
        trigger.request = erase < 0 ? QString() : u"hi vireot"_qs;
        platform::FocusState now = fake.focus->state;
        // A different window id is enough for a focus move.
        if (focusNow == u"window")
            ++now.window;
        now.ownWindow = focusNow == u"own";
        now.passwordField = focusNow == u"password";
        now.roleKnown = focusNow != u"pending";
        fake.focus->state = now;

        int asked = 0;
        const ReplyPlacer::FieldChange fieldChange = [&](const Trigger &of) {
            // QCOMPARE returns from its enclosing function on failure, which would not compile in
            // a lambda returning QString, so it runs inside a void lambda called at once.
            [&] { QCOMPARE(of.target, trigger.target); }();
            // value() returns an empty QString past the end of the list, meaning no change for any
            // call beyond those listed.
            return fieldChanges.value(asked++);
        };
        EventLogger logger;
        ReplyPlacer placer(fake.services());
        placer.setLogger(&logger);
        // waitFor runs the coroutine to its end before the checks.
        const Placement placed = QCoro::waitFor(placer.place(u"reply"_qs, trigger, fieldChange));

        QCOMPARE(placed, placement);
        // value() on size-1 yields an empty string instead of asserting when nothing was logged.
        QCOMPARE(loggedMessages(logger).value(loggedMessages(logger).size() - 1), lastLine);
        // Whatever the outcome, the reply is on the clipboard; refused, no key went out.
        QCOMPARE(fake.clipboard->content, u"reply"_qs);
        // A refusal must post no key event; a taken reply must post at least one.
        if (placement == Placement::OnClipboard)
            QCOMPARE(fake.injector->posted.size(), size_t(0));
        else
            QVERIFY(!fake.injector->posted.empty());
    }
};

QTEST_GUILESS_MAIN(TestReplyPlacer)

#include "tst_replyplacer.moc"
