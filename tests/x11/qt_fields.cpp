// A Qt window with two ordinary line edits ("field", "other") and one in password echo mode
// ("password"),
// in a process of its own: the Qt counterpart of gtk_fields.py, with the same lines in and out.
#include <QApplication>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {
void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

class Field : public QLineEdit
{
public:
    Field(const QString &name, QWidget *parent) : QLineEdit(parent), m_name(name)
    {
        setObjectName(name);
        connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
            const QByteArray json = QJsonDocument::fromVariant(QVariantList{text}).toJson(QJsonDocument::Compact);
            say("text " + m_name.toUtf8() + ' ' + json.mid(1, json.size() - 2));
        });
    }

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        say("focus " + m_name.toUtf8());
    }

private:
    QString m_name;
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Qt fields"));
    auto *layout = new QVBoxLayout(&window);
    auto *field = new Field(QStringLiteral("field"), &window);
    auto *other = new Field(QStringLiteral("other"), &window);
    auto *password = new Field(QStringLiteral("password"), &window);
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(field);
    layout->addWidget(other);
    layout->addWidget(password);
    window.resize(500, 100);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        const QByteArray line = QByteArray(buffer, n).trimmed();
        if (line == "focus field")
            field->setFocus();
        else if (line == "focus other")
            other->setFocus();
        else if (line == "focus password")
            password->setFocus();
    });
    window.show();
    field->setFocus();
    say("window " + QByteArray::number(window.winId()));
    return app.exec();
}
