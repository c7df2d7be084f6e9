#include "ai/PromptBuilder.h"

#include <QtTest>

class TestPromptBuilder : public QObject
{
    Q_OBJECT

private slots:
    void buildPrompt_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("prompt");

        const QString keepItShort = u"Keep it under 280 characters, engaging and relevant."_qs;
        QTest::newRow("reply") << u"reply"_qs << QString() << u"see you at 5"_qs
                               << u"Generate a helpful and contextual reply to: see you at 5"_qs;
        QTest::newRow("email") << u"email"_qs << QString() << u"meeting moved"_qs
                               << u"Generate a professional email response for: meeting moved"_qs;
        QTest::newRow("email ignores the context") << u"email"_qs << u"screen text"_qs << u"meeting moved"_qs
                                                   << u"Generate a professional email response for: meeting moved"_qs;
        QTest::newRow("twitter with context: three lines")
            << u"twitter"_qs << u"Big launch today"_qs << u"congrats"_qs
            << u"Generate a Twitter reply to this tweet: Big launch today\nUser context: congrats\n"_qs + keepItShort;
        QTest::newRow("twitter without context: two lines")
            << u"twitter"_qs << QString() << u"new release"_qs
            << u"Generate a Twitter-style response for: new release\n"_qs + keepItShort;
        QTest::newRow("twitter with an error text as context")
            << u"twitter"_qs << u"Error: no display"_qs << u"hi"_qs
            << u"Generate a Twitter reply to this tweet: Error: no display\nUser context: hi\n"_qs + keepItShort;
        QTest::newRow("linkedin") << u"linkedin"_qs << u"ignored"_qs << u"great news"_qs
                                  << u"Generate a professional LinkedIn response for: great news"_qs;
        QTest::newRow("linkedin with empty input keeps the trailing space")
            << u"linkedin"_qs << QString() << QString() << u"Generate a professional LinkedIn response for: "_qs;
        QTest::newRow("Reply with a capital is another mode")
            << u"Reply"_qs << QString() << u"see you at 5"_qs << u"Generate a response for: see you at 5"_qs;
        QTest::newRow("smart falls to the last row")
            << u"smart"_qs << u"ignored"_qs << u"hello"_qs << u"Generate a response for: hello"_qs;
        QTest::newRow("empty mode") << QString() << QString() << u"hello"_qs << u"Generate a response for: hello"_qs;
        QTest::newRow("input kept as typed: spaces, quotes, line feeds, emoji")
            << u"reply"_qs << QString() << u"  \"ok\"\n👍 "_qs
            << u"Generate a helpful and contextual reply to:   \"ok\"\n👍 "_qs;
    }

    void buildPrompt()
    {
        QFETCH(QString, mode);
        QFETCH(QString, context);
        QFETCH(QString, input);
        QFETCH(QString, prompt);
        QCOMPARE(ai::buildPrompt(mode, context, input), prompt);
    }
};

QTEST_GUILESS_MAIN(TestPromptBuilder)
#include "tst_promptbuilder.moc"
