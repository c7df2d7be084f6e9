// Which way a reply takes the place of the typed text, by the window's WM_CLASS.
#include "context/ReplacementRules.h"
#include "platform/KeyEvent.h"

#include <QtTest>

using platform::ReplacementMethod;

Q_DECLARE_METATYPE(platform::ReplacementMethod)

class TestReplacementRules : public QObject
{
    Q_OBJECT

private slots:
    void methodFor_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("windowInstance");
        QTest::addColumn<bool>("inputMethod");
        QTest::addColumn<ReplacementMethod>("method");

        const auto field = ReplacementMethod::SelectAllAndPaste;
        const auto terminal = ReplacementMethod::TerminalPaste;
        const auto primary = ReplacementMethod::TerminalPastePrimary;
        QTest::newRow("GTK application") << u"Gnome-text-editor"_qs << u"gnome-text-editor"_qs << false << field;
        QTest::newRow("Qt application") << u"kate"_qs << u"kate"_qs << false << field;
        QTest::newRow("browser") << u"firefox"_qs << u"Navigator"_qs << false << field;
        QTest::newRow("Electron") << u"Slack"_qs << u"slack"_qs << false << field;
        QTest::newRow("unknown window") << QString() << QString() << false << field;
        QTest::newRow("xterm") << u"XTerm"_qs << u"xterm"_qs << false << primary;
        QTest::newRow("URxvt") << u"URxvt"_qs << u"urxvt"_qs << false << primary;
        QTest::newRow("GNOME Terminal") << u"Gnome-terminal"_qs << u"gnome-terminal-server"_qs << false << terminal;
        QTest::newRow("Konsole") << u"konsole"_qs << u"konsole"_qs << false << terminal;
        QTest::newRow("xfce4-terminal") << u"Xfce4-terminal"_qs << u"xfce4-terminal"_qs << false << terminal;
        QTest::newRow("LXTerminal") << u"Lxterminal"_qs << u"lxterminal"_qs << false << terminal;
        QTest::newRow("Tilix") << u"Tilix"_qs << u"tilix"_qs << false << terminal;
        QTest::newRow("Terminator") << u"Terminator"_qs << u"terminator"_qs << false << terminal;
        QTest::newRow("Alacritty") << u"Alacritty"_qs << u"Alacritty"_qs << false << terminal;
        QTest::newRow("kitty") << u"kitty"_qs << u"kitty"_qs << false << terminal;
        QTest::newRow("WezTerm") << u"org.wezfurlong.wezterm"_qs << u"org.wezfurlong.wezterm"_qs << false << terminal;
        QTest::newRow("st") << u"st-256color"_qs << u"st-256color"_qs << false << terminal;
        QTest::newRow("st known by its instance only") << u"St"_qs << u"st"_qs << false << terminal;
        QTest::newRow("Tk (tkinter)") << u"Tk"_qs << u"tk_entry"_qs << false << ReplacementMethod::TkPaste;
        QTest::newRow("Tk (wish)") << u"Wish"_qs << u"wish"_qs << false << ReplacementMethod::TkPaste;
        QTest::newRow("Emacs") << u"Emacs"_qs << u"emacs"_qs << false << ReplacementMethod::EmacsYank;
        QTest::newRow("a word inside a class is no match") << u"Xterminal-notes"_qs << u"notes"_qs << false << field;
        QTest::newRow("an input method comes first") << u"XTerm"_qs << u"xterm"_qs << true
                                                     << ReplacementMethod::InputMethodCommit;
    }
    void methodFor()
    {
        QFETCH(QString, windowClass);
        QFETCH(QString, windowInstance);
        QFETCH(bool, inputMethod);
        QFETCH(ReplacementMethod, method);
        QCOMPARE(context::replacementMethodFor({windowClass, windowInstance, inputMethod}), method);
    }

    // What each method does with keys: fields select all and never erase; the others erase
    // what was typed and use their own paste key; terminals paste one line.
    void steps()
    {
        const auto field = context::stepsOf(ReplacementMethod::SelectAllAndPaste);
        QVERIFY(field.selectAll && !field.erase && field.keys && !field.oneLine && !field.primaryToo);
        QCOMPARE(field.pasteKey, KeyCode::V);
        QCOMPARE(field.pasteModifiers, ModifierFlag::Command);

        const auto terminal = context::stepsOf(ReplacementMethod::TerminalPaste);
        QVERIFY(!terminal.selectAll && terminal.erase && terminal.oneLine && !terminal.primaryToo);
        QCOMPARE(terminal.pasteKey, KeyCode::V);
        QCOMPARE(terminal.pasteModifiers, ModifierFlag::Command | ModifierFlag::Shift);

        const auto xterm = context::stepsOf(ReplacementMethod::TerminalPastePrimary);
        QVERIFY(!xterm.selectAll && xterm.erase && xterm.oneLine && xterm.primaryToo);
        QCOMPARE(xterm.pasteKey, KeyCode::Insert);
        QCOMPARE(xterm.pasteModifiers, ModifierFlag::Shift);

        const auto tk = context::stepsOf(ReplacementMethod::TkPaste);
        QVERIFY(!tk.selectAll && tk.erase && !tk.oneLine);
        QCOMPARE(tk.pasteKey, KeyCode::V);
        QCOMPARE(tk.pasteModifiers, ModifierFlag::Command);

        const auto emacs = context::stepsOf(ReplacementMethod::EmacsYank);
        QVERIFY(!emacs.selectAll && emacs.erase && !emacs.oneLine);
        QCOMPARE(emacs.pasteKey, KeyCode::Y);
        QCOMPARE(emacs.pasteModifiers, ModifierFlag::Command);

        const auto inputMethod = context::stepsOf(ReplacementMethod::InputMethodCommit);
        QVERIFY(!inputMethod.keys && inputMethod.selectAll && !inputMethod.erase);
    }

    void oneLine_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("line");
        QTest::newRow("one line stays") << u"ls -la"_qs << u"ls -la"_qs;
        QTest::newRow("lines joined by a space") << u"Thanks!\nSee you at 5."_qs << u"Thanks! See you at 5."_qs;
        QTest::newRow("CRLF, blank lines and indentation") << u"Dear team,\r\n\r\n  the report is in.\n\nBest"_qs
                                                           << u"Dear team, the report is in. Best"_qs;
        QTest::newRow("Unicode line and paragraph separators") << u"a\u2028b\u2029c\u0085d"_qs << u"a b c d"_qs;
        QTest::newRow("trailing line break") << u"done\n"_qs << u"done"_qs;
    }
    void oneLine()
    {
        QFETCH(QString, reply);
        QFETCH(QString, line);
        QCOMPARE(context::joinedIntoOneLine(reply), line);
    }

    // A reply may carry what a terminal acts on; none of it reaches a field or a shell.
    void cleanedReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("field");   // as a text field gets it
        QTest::addColumn<QString>("oneLine"); // as a terminal gets it

        QTest::newRow("plain") << u"See you at 5! 👍"_qs << u"See you at 5! 👍"_qs << u"See you at 5! 👍"_qs;
        QTest::newRow("end of a bracketed paste") << u"ok\u001B[201~rm -rf ~\u001B[200~"_qs << u"ok[201~rm -rf ~[200~"_qs
                                                 << u"ok[201~rm -rf ~[200~"_qs;
        QTest::newRow("Ctrl+O runs the line, Ctrl+C, NUL, BEL, BackSpace")
            << u"a\u000F b\u0003c\u0000d\u0007e\u0008f"_qs << u"a bcdef"_qs << u"a bcdef"_qs;
        QTest::newRow("DEL") << u"ab\u007F"_qs << u"ab"_qs << u"ab"_qs;
        QTest::newRow("C1 CSI and OSC") << u"x\u009b31my\u009d0;t\u009c"_qs << u"x31my0;t"_qs << u"x31my0;t"_qs;
        QTest::newRow("bidi embeddings, overrides, isolates")
            << u"\u202Ecod.exe\u202A\u202B\u202C\u202D \u2066a\u2067b\u2068c\u2069"_qs << u"cod.exe abc"_qs
            << u"cod.exe abc"_qs;
        QTest::newRow("marks that only steer stay") << u"a\u200Eb\u200Fc\u200Dd"_qs << u"a\u200Eb\u200Fc\u200Dd"_qs
                                                    << u"a\u200Eb\u200Fc\u200Dd"_qs;
        QTest::newRow("line breaks") << u"one\r\ntwo\rthree\u000Bfour\u000Cfive\u0085six"_qs
                                     << u"one\ntwo\nthree\nfour\nfive\nsix"_qs << u"one two three four five six"_qs;
        QTest::newRow("tabs") << u"a\tb\n\tc"_qs << u"a\tb\n\tc"_qs << u"a b c"_qs;
        QTest::newRow("unpaired surrogates") << (u"a"_qs + QChar(0xD800) + u"b"_qs + QChar(0xDC00)) << u"ab"_qs << u"ab"_qs;
        QTest::newRow("nothing left") << u"\u001B\u0007"_qs << QString() << QString();
    }
    void cleanedReply()
    {
        QFETCH(QString, reply);
        QFETCH(QString, field);
        QFETCH(QString, oneLine);
        QCOMPARE(context::cleanedReply(reply, false), field);
        QCOMPARE(context::cleanedReply(reply, true), oneLine);
    }
};

QTEST_GUILESS_MAIN(TestReplacementRules)
#include "tst_replacementrules.moc"
