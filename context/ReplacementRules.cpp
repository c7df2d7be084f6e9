#include "context/ReplacementRules.h"

#include "platform/KeyEvent.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <optional>

namespace context {

using platform::ReplacementMethod;

namespace {

struct Rule
{
    const char *name; // lower-cased WM_CLASS class or instance
    ReplacementMethod method;
};

// xterm and URxvt paste PRIMARY with Shift+Insert and have no clipboard paste key by default;
// the others paste CLIPBOARD with Ctrl+Shift+V.
constexpr std::array rules{
    Rule{"xterm", ReplacementMethod::TerminalPastePrimary},
    Rule{"urxvt", ReplacementMethod::TerminalPastePrimary},
    Rule{"rxvt", ReplacementMethod::TerminalPastePrimary},
    Rule{"urxvt-unicode", ReplacementMethod::TerminalPastePrimary},
    Rule{"gnome-terminal", ReplacementMethod::TerminalPaste},
    Rule{"gnome-terminal-server", ReplacementMethod::TerminalPaste},
    Rule{"kgx", ReplacementMethod::TerminalPaste},
    Rule{"org.gnome.console", ReplacementMethod::TerminalPaste},
    Rule{"org.gnome.ptyxis", ReplacementMethod::TerminalPaste},
    Rule{"ptyxis", ReplacementMethod::TerminalPaste},
    Rule{"konsole", ReplacementMethod::TerminalPaste},
    Rule{"yakuake", ReplacementMethod::TerminalPaste},
    Rule{"xfce4-terminal", ReplacementMethod::TerminalPaste},
    Rule{"lxterminal", ReplacementMethod::TerminalPaste},
    Rule{"qterminal", ReplacementMethod::TerminalPaste},
    Rule{"mate-terminal", ReplacementMethod::TerminalPaste},
    Rule{"tilix", ReplacementMethod::TerminalPaste},
    Rule{"terminator", ReplacementMethod::TerminalPaste},
    Rule{"alacritty", ReplacementMethod::TerminalPaste},
    Rule{"kitty", ReplacementMethod::TerminalPaste},
    Rule{"org.wezfurlong.wezterm", ReplacementMethod::TerminalPaste},
    Rule{"wezterm", ReplacementMethod::TerminalPaste},
    Rule{"st", ReplacementMethod::TerminalPaste},
    Rule{"st-256color", ReplacementMethod::TerminalPaste},
    Rule{"sakura", ReplacementMethod::TerminalPaste},
    Rule{"terminology", ReplacementMethod::TerminalPaste},
    Rule{"guake", ReplacementMethod::TerminalPaste},
    Rule{"tilda", ReplacementMethod::TerminalPaste},
    Rule{"foot", ReplacementMethod::TerminalPaste},
    Rule{"cool-retro-term", ReplacementMethod::TerminalPaste},
    Rule{"deepin-terminal", ReplacementMethod::TerminalPaste},
    Rule{"tk", ReplacementMethod::TkPaste},
    Rule{"wish", ReplacementMethod::TkPaste},
    Rule{"emacs", ReplacementMethod::EmacsYank},
};

// Applications with a VTE terminal panel beside their editor: mapping VTE does not make their
// windows terminals, most of what is typed there goes to the editor.
constexpr std::array terminalPanelHosts{
    "geany", "gnome-builder", "org.gnome.builder", "anjuta", "gedit", "org.gnome.gedit", "pluma", "xed",
};

bool isOneOf(const QString &name, const auto &names)
{
    const QString lower = name.toLower();
    return std::any_of(names.begin(), names.end(), [&](const char *n) { return lower == QLatin1StringView(n); });
}

std::optional<ReplacementMethod> ruleFor(const QString &name, bool tkRules)
{
    const QString lower = name.toLower();
    for (const Rule &rule : rules) {
        if (lower == QLatin1StringView(rule.name) && (tkRules || rule.method != ReplacementMethod::TkPaste))
            return rule.method;
    }
    return std::nullopt;
}

} // namespace

ReplacementMethod replacementMethodFor(const ReplacementClient &client)
{
    using platform::ClientToolkit;
    if (client.inputMethod)
        return ReplacementMethod::InputMethodCommit;
    switch (client.toolkit) {
    case ClientToolkit::Emacs:
        return ReplacementMethod::EmacsYank;
    case ClientToolkit::Tk:
        return ReplacementMethod::TkPaste;
    case ClientToolkit::Vte:
        if (!isOneOf(client.windowClass, terminalPanelHosts) && !isOneOf(client.windowInstance, terminalPanelHosts))
            return ReplacementMethod::TerminalPaste;
        break;
    case ClientToolkit::Unknown:
    case ClientToolkit::Other: // Tk linked into the program itself maps no library of its own
    case ClientToolkit::Gtk:
    case ClientToolkit::Qt:
        break;
    }
    // Tk by its class only where the process told no toolkit: a GTK or Qt program is not Tk.
    const bool tkRules = client.toolkit == ClientToolkit::Unknown || client.toolkit == ClientToolkit::Other;
    // The class names the program; the instance helps where a program sets an odd class.
    if (const auto method = ruleFor(client.windowClass, tkRules))
        return *method;
    if (const auto method = ruleFor(client.windowInstance, tkRules))
        return *method;
    return ReplacementMethod::SelectAllAndPaste;
}

platform::ReplacementSteps stepsOf(ReplacementMethod method)
{
    using platform::ReplacementSteps;
    switch (method) {
    case ReplacementMethod::SelectAllAndPaste:
        return ReplacementSteps{.selectAll = true, .pasteKey = KeyCode::V, .pasteModifiers = ModifierFlag::Control};
    case ReplacementMethod::TerminalPaste:
        return ReplacementSteps{.erase = true, .pasteKey = KeyCode::V,
                                .pasteModifiers = ModifierFlag::Control | ModifierFlag::Shift, .oneLine = true};
    case ReplacementMethod::TerminalPastePrimary:
        return ReplacementSteps{.erase = true, .pasteKey = KeyCode::Insert, .pasteModifiers = ModifierFlag::Shift,
                                .primaryToo = true, .oneLine = true};
    case ReplacementMethod::TkPaste:
        return ReplacementSteps{.erase = true, .pasteKey = KeyCode::V, .pasteModifiers = ModifierFlag::Control};
    case ReplacementMethod::EmacsYank:
        return ReplacementSteps{.erase = true, .pasteKey = KeyCode::Y, .pasteModifiers = ModifierFlag::Control};
    case ReplacementMethod::InputMethodCommit:
        // The request before the caret is replaced where the field reports its text; the input
        // method erases the typed characters itself where a field reports none.
        return ReplacementSteps{.selectAll = true, .keys = false};
    }
    return {};
}

QString joinedIntoOneLine(const QString &reply)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|[\\n\\r\\x{0085}\\x{2028}\\x{2029}\\v\\f]"));
    QStringList lines;
    for (const QString &line : reply.split(lineBreak)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    return lines.join(u' ');
}

namespace {

bool isLineBreak(char32_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85;
}

bool isDropped(char32_t c)
{
    const bool c0 = c < 0x20 && c != u'\t';
    const bool c1 = c >= 0x7F && c <= 0x9F; // DEL, then C1
    const bool bidi = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF; // only an unpaired one reaches here
    return c0 || c1 || bidi || surrogate;
}

} // namespace

QString cleanedReply(const QString &reply, bool oneLine)
{
    QString cleaned;
    cleaned.reserve(reply.size());
    for (qsizetype i = 0; i < reply.size(); ++i) {
        const QChar c = reply[i];
        if (c.isHighSurrogate() && i + 1 < reply.size() && reply[i + 1].isLowSurrogate()) {
            cleaned += c;
            cleaned += reply[++i];
            continue;
        }
        const char32_t u = c.unicode();
        if (isLineBreak(u)) {
            if (u == u'\r' && i + 1 < reply.size() && reply[i + 1] == u'\n')
                ++i;
            cleaned += u'\n';
        } else if (u == u'\t' && oneLine) {
            cleaned += u' ';
        } else if (!isDropped(u)) {
            cleaned += c;
        }
    }
    return oneLine ? joinedIntoOneLine(cleaned) : cleaned;
}

} // namespace context
