// A Qt 6 window with one line edit, for tests that type into a real Qt application: prints
// "focus" when the field has the keyboard focus and "text <json string>" on every change; ends
// when its standard input closes.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

class Field : public QLineEdit
{
protected:
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        std::printf("focus\n");
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Field field;
    field.setWindowTitle(QStringLiteral("Qt field"));
    field.resize(600, 60);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString &text) {
        const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        std::printf("text %s\n", json.mid(1, json.size() - 2).constData()); // the string alone
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] { QApplication::quit(); });
    field.show();
    field.activateWindow();
    field.setFocus();
    return app.exec();
}
