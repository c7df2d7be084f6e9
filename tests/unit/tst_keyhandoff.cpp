// An input method's keys reach the main thread in order, only the newest monitor's handler gets
// them (monitoring moving between views installs the new one before removing the old), and the
// field the trigger was typed in is the one the last text-typing key came from.
#include "platform/wayland/KeyHandOff.h"

#include <QTest>

#include <thread>

using platform::wayland::KeyHandOff;

namespace {

KeyEvent typed(const QString &text, quint64 flags = 0)
{
    KeyEvent event;
    event.characters = text;
    event.modifierFlags = flags;
    return event;
}

} // namespace

class TestKeyHandOff : public QObject
{
    Q_OBJECT

private slots:
    void keysGoToTheNewestHandler()
    {
        KeyHandOff keys;
        QString first, second;
        const quint64 a = keys.install([&](const KeyEvent &e) { first += *e.characters; });
        keys.deliver(typed(QStringLiteral("a")), 1);
        const quint64 b = keys.install([&](const KeyEvent &e) { second += *e.characters; });
        keys.remove(a); // the old view's monitor goes after the new one came
        // From another thread, as the input method's own thread hands them over.
        std::thread([&] {
            keys.deliver(typed(QStringLiteral("b")), 1);
            keys.deliver(typed(QStringLiteral("c")), 1);
        }).join();
        QTRY_COMPARE(second, QStringLiteral("bc"));
        // A key handed over before its handler was replaced does not reach the old one late.
        QCOMPARE(first, QString());
        keys.remove(b);
        keys.deliver(typed(QStringLiteral("d")), 1);
        QTest::qWait(20);
        QCOMPARE(second, QStringLiteral("bc"));
    }

    void typingFieldIsWhereTextWasLastTyped()
    {
        KeyHandOff keys;
        keys.install([](const KeyEvent &) {});
        keys.deliver(typed(QStringLiteral("x")), 3);
        keys.deliver(typed(QStringLiteral("v"), ModifierFlag::Control), 4); // a shortcut types nothing
        KeyEvent arrow;
        keys.deliver(arrow, 5); // nor does a key without characters
        QTRY_COMPARE(keys.typingField(), quint64(3));
        QTest::qWait(20);
        QCOMPARE(keys.typingField(), quint64(3));
    }
};

QTEST_GUILESS_MAIN(TestKeyHandOff)
#include "tst_keyhandoff.moc"
