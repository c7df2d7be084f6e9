// One Qt text field holding a given text, in a process of its own: the Qt counterpart of
// gtk_text.py, with the same arguments and lines in and out ("line" is a QLineEdit, "plain" a
// QPlainTextEdit). Caret offsets are in characters (code points), as GTK counts them.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextCursor>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {
void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

QByteArray json(const QString &text)
{
    const QByteArray array = QJsonDocument::fromVariant(QVariantList{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Where the caret goes for an offset in code points.
int unitsBefore(const QString &text, int codePoints)
{
    int units = 0;
    for (int seen = 0; seen < codePoints && units < text.size(); ++seen)
        units += text[units].isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return units;
}

template<class Field>
class Focused : public Field
{
protected:
    void focusInEvent(QFocusEvent *event) override
    {
        Field::focusInEvent(event);
        say("focus field");
    }
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString kind = QString::fromUtf8(argv[1]);
    const QString text = QJsonDocument::fromJson("[" + QByteArray(argv[2]) + "]").array().at(0).toString();
    const int caret = QByteArray(argv[3]).toInt();

    QWidget *field = nullptr;
    std::function<void(int)> place;
    if (kind == u"line") {
        auto *edit = new Focused<QLineEdit>;
        edit->setText(text);
        QObject::connect(edit, &QLineEdit::textChanged, [](const QString &now) { say("text " + json(now)); });
        place = [edit](int offset) { edit->setCursorPosition(unitsBefore(edit->text(), offset)); };
        field = edit;
    } else {
        auto *edit = new Focused<QPlainTextEdit>;
        edit->setPlainText(text);
        QObject::connect(edit, &QPlainTextEdit::textChanged, [edit] { say("text " + json(edit->toPlainText())); });
        place = [edit](int offset) {
            QTextCursor cursor = edit->textCursor();
            cursor.setPosition(unitsBefore(edit->toPlainText(), offset));
            edit->setTextCursor(cursor);
        };
        field = edit;
    }
    field->setWindowTitle(QStringLiteral("Qt text"));
    field->resize(500, 200);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        const QByteArray line = QByteArray(buffer, n).trimmed();
        if (line.startsWith("caret ")) {
            place(line.mid(6).toInt());
            say(line);
        }
    });
    field->show();
    field->setFocus();
    place(caret);
    say("window " + QByteArray::number(field->winId()));
    const int status = app.exec();
    delete field;
    return status;
}
