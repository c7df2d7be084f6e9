#pragma once

#include <QtGlobal>

namespace platform {

// The ways a reply can take the place of what the user typed, one per kind of client. Which
// one a target gets is decided from its identity by context::replacementMethodFor.
enum class ReplacementMethod {
    SelectAllAndPaste,  // text fields: the reply on the clipboard, the request selected (Ctrl+A where the
                        // field's text cannot be read), Ctrl+V
    TerminalPaste,      // terminals: BackSpace over the typed text, Ctrl+Shift+V; one line
    TerminalPastePrimary, // xterm, URxvt: BackSpace over the typed text, Shift+Insert; one line
    TkPaste,            // Tk: BackSpace over the typed text, Ctrl+V (its paste does not replace a selection)
    EmacsYank,          // Emacs: BackSpace over the typed text, Ctrl+Y
    InputMethodCommit,  // an input method deletes the request before the caret and commits the reply
};

// How a method that works through keys and the clipboard proceeds. Keys are virtual keys and
// modifier flags as in KeyEvent.h.
struct ReplacementSteps
{
    bool selectAll = false;   // the request selected before the paste key, through the field's text interface
                              // (FocusedText), else Ctrl+A: the reply replaces the whole field
    bool erase = false;       // one BackSpace per code point the user typed, before the paste key
    bool keys = true;         // false: a platform backend carries the method out (TextCommitter)
    quint16 pasteKey = 0;
    quint64 pasteModifiers = 0;
    bool primaryToo = false;  // the paste key reads PRIMARY, which holds the reply too
    bool oneLine = false;     // the reply is joined into one line: a shell would run each line
};

} // namespace platform
