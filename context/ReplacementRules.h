#pragma once

#include "platform/ClientToolkit.h"
#include "platform/ReplacementMethod.h"

#include <QString>

// Which way a reply takes the place of the typed text, by the kind of client the user typed in.
namespace context {

// What is known of the window the trigger was typed in, from already-tracked state.
struct ReplacementClient
{
    QString windowClass;    // WM_CLASS class ("XTerm"), empty when unknown
    QString windowInstance; // WM_CLASS instance ("xterm")
    bool inputMethod = false; // an input method that can commit text serves its focused field
    platform::ClientToolkit toolkit = platform::ClientToolkit::Unknown; // from the client's own process
};

// Terminals get the shell's way (erase what was typed, the terminal's paste key), Tk and Emacs
// their own paste keys, every other client the select-all and paste of a text field. In order:
// - an input method that serves the field: it needs no keys at all;
// - what the client's process is: Emacs, Tk and VTE terminals whatever their window class
//   (Tk names the class after the application); an editor with a terminal panel maps VTE too
//   and stays an editor;
// - the window class: terminals of any toolkit (Konsole is Qt, xterm none), and, where the
//   process could not be read (a client on another machine), Tk and Emacs by their usual
//   classes. A process known to be GTK or Qt is no Tk program whatever its class says;
// - a text field.
platform::ReplacementMethod replacementMethodFor(const ReplacementClient &client);

// The keys and clipboard steps of a method.
platform::ReplacementSteps stepsOf(platform::ReplacementMethod method);

// The reply as a terminal method pastes it: its lines joined by single spaces, each line
// trimmed and empty lines dropped.
QString joinedIntoOneLine(const QString &reply);

// The reply as it may be put anywhere: a chat reply is untrusted input, and a terminal acts on
// control characters it is handed (an escape sequence that ends a bracketed paste, Ctrl+C, Ctrl+O
// that runs the line). Drops every C0 control but tab and line breaks, DEL, every C1 control,
// the bidirectional embedding, override and isolate controls (which make text read otherwise
// than it runs) and unpaired surrogates; line breaks become "\n". For a one-line method tabs
// become spaces and the lines are joined as joinedIntoOneLine does.
QString cleanedReply(const QString &reply, bool oneLine);

} // namespace context
