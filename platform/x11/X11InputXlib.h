#pragma once

// The Xlib headers the keyboard services use. Include after every Qt and project header: Xlib
// defines macros (None, Bool, Status, KeyPress...) that clash with names used there, and its
// KeyCode type clashes with the engine's KeyCode namespace, so here it is called XKeyCode.
#define KeyCode XKeyCode
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#undef KeyCode
