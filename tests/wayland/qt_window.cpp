// A Qt 6 window for the compositor context tests: a line edit under a chosen title; Qt gives
// the compositor the program's name as its Wayland app id. Prints "shown" once the window is
// exposed; ends when its standard input closes.
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

class Field : public QLineEdit
{
protected:
    void showEvent(QShowEvent *event) override
    {
        QLineEdit::showEvent(event);
        std::printf("shown\n");
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Field field;
    field.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Qt window"));
    field.resize(400, 60);
    field.show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return app.exec();
}
