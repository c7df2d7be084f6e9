#pragma once

namespace platform::waylandim {

// The connection a compositor hands the input method it starts (KWin: the program its Virtual
// Keyboard setting names), passed as a socket in WAYLAND_SOCKET. It must be taken out of the
// environment before anything else connects to Wayland: Qt's Wayland platform would take it as
// its own display connection, and every program Vireot starts would inherit it. Call once at
// the start of main(), before the application object exists; the socket is kept, closed on exec,
// until the input method service takes it.
void takeCompositorConnection();

// Whether this process was started with such a connection.
bool startedWithCompositorConnection();

// The socket, handed over once (-1 when there is none or it was taken already); the caller owns it.
int releaseCompositorConnection();

} // namespace platform::waylandim
