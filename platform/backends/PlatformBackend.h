#pragma once

#include "platform/Services.h"

#include <QByteArray>
#include <QString>

namespace platform {

// The backend registry: the one place that decides, from the session, which desktop backend
// serves Vireot: an X11 session gets the X11 backend, a Wayland session the IBus engine (GNOME's
// input method route), anything else none, and monitoring then refuses with the reason. The
// application knows only this; a new backend is added here and nowhere above.
struct PlatformBackend
{
    QString name; // "x11", "ibus", "kwin" or empty
    Services services;
};

// `platformName` is the Qt platform plugin in use; `executable` the command that starts Vireot.
// A Wayland session whose compositor started this process as its input method (see
// takeInputMethodConnection) gets the compositor's input method route ("kwin"); every other
// Wayland session the IBus engine.
PlatformBackend choosePlatformBackend(const QString &platformName, const QString &executable);

// Called first in main(), before the application object exists: takes the connection a
// compositor hands the input method it starts (WAYLAND_SOCKET) out of the environment, before
// Qt's Wayland platform or any program Vireot starts could take it. `asked`: the command line
// says this process is the desktop's input method (--input-method).
void takeInputMethodConnection(bool asked);
// Whether this process was started as the desktop's input method: with the compositor's
// connection, or asked to on the command line.
bool startedAsInputMethod();

// The IBus daemon's questions, answered without starting the application: the engines for the
// user's keyboard layouts (--ibus-engines), and the component description that starts
// `executable` for them (--ibus-component). Both are XML for the daemon to read.
QByteArray ibusEnginesAnswer();
QByteArray ibusComponentAnswer(const QString &executable);

// Keeps this process's own windows off the input method whose engine this process serves (a
// Qt window talking to IBus would call back into the same process), without passing the
// setting on to the programs Vireot starts. Construct before the QGuiApplication, destroy after.
class OwnInputMethodGuard
{
public:
    OwnInputMethodGuard();
    ~OwnInputMethodGuard();
    OwnInputMethodGuard(const OwnInputMethodGuard &) = delete;
    OwnInputMethodGuard &operator=(const OwnInputMethodGuard &) = delete;

private:
    bool m_had = false;
    QByteArray m_previous;
};

} // namespace platform
