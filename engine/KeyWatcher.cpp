#include "engine/KeyWatcher.h"

using EventType = EventLogger::EventType;

namespace {

bool isMovingKey(quint16 keyCode)
{
    switch (keyCode) {
    case KeyCode::LeftArrow:
    case KeyCode::RightArrow:
    case KeyCode::UpArrow:
    case KeyCode::DownArrow:
    case KeyCode::Home:
    case KeyCode::End:
    case KeyCode::PageUp:
    case KeyCode::PageDown:
        return true;
    default:
        return false;
    }
}

} // namespace

KeyWatcher::KeyWatcher(std::shared_ptr<platform::KeySource> keySource, std::shared_ptr<platform::FocusTracker> focus,
                       QObject *parent)
    : QObject(parent)
    , m_keySource(std::move(keySource))
    , m_focus(std::move(focus))
{
}

// The installed handler points at this object: it goes first.
KeyWatcher::~KeyWatcher() = default;

void KeyWatcher::log(const LogText &message, EventType type)
{
    if (m_logger)
        m_logger->log(message, type);
}

bool KeyWatcher::start()
{
    // The focus is followed before the first key can arrive; a key that comes before the report
    // of its field's focus is a short window, closed by emptying the buffer when the report lands.
    if (m_focus) {
        m_focusSubscription = m_focus->subscribe([this](const platform::FocusState &state) { focusMoved(state); });
        const platform::FocusState now = m_focus->current();
        m_keysHidden = now.passwordField || now.ownWindow;
        m_holdingKeys = !now.roleKnown;
        m_focusField = now.field;
    }
    m_keyHandle = m_keySource ? m_keySource->install([this](const KeyEvent &event) { handleKeyEvent(event); }) : nullptr;
    if (!m_keyHandle) {
        m_focusSubscription.reset();
        return false;
    }
    return true;
}

void KeyWatcher::stop()
{
    m_keyHandle.reset();
    m_focusSubscription.reset();
    m_keysHidden = false;
    m_holdingKeys = false;
    m_heldKeys.clear();
    m_buffer.clear();
}

Trigger KeyWatcher::triggerNow(int erase) const
{
    Trigger trigger;
    if (m_focus)
        trigger.target = m_focus->current();
    trigger.typedBefore = m_buffer.appendedCount();
    trigger.fieldChanges = m_fieldChanges;
    trigger.erase = erase;
    // Known exactly only where the erase count is (the buffer followed every key since it was emptied).
    if (erase >= 0)
        trigger.request = m_buffer.text();
    return trigger;
}

QString KeyWatcher::changeSince(const Trigger &trigger) const
{
    if (m_buffer.appendedCount() != trigger.typedBefore)
        return QStringLiteral("⚠️ Text was typed after the trigger");
    if (m_fieldChanges != trigger.fieldChanges)
        return QStringLiteral("⚠️ ") + fieldChangeAfter(trigger.fieldChanges) + QStringLiteral(" after the trigger");
    return {};
}

void KeyWatcher::fieldChanged(const QString &change)
{
    ++m_fieldChanges;
    m_recentFieldChanges[m_fieldChanges % m_recentFieldChanges.size()] = change;
}

QString KeyWatcher::fieldChangeAfter(quint64 count) const
{
    const quint64 first = m_fieldChanges - count <= m_recentFieldChanges.size() ? count + 1 : m_fieldChanges;
    return m_recentFieldChanges[first % m_recentFieldChanges.size()];
}

void KeyWatcher::clearBuffer(const QString &message, const QString &change)
{
    log(message);
    m_buffer.clear();
    fieldChanged(change);
}

// Text never travels from one field to another: whatever takes the focus, the buffer starts
// afresh. Focus moves are frequent and say nothing of the text, so they are not logged.
void KeyWatcher::focusMoved(const platform::FocusState &state)
{
    if (m_onRoles)
        m_onRoles(state.rolesUnavailable);
    // The report that only completes what is known of the field whose keys are held aside.
    const bool sameHeldField = m_holdingKeys && state.field == m_focusField;
    std::vector<KeyEvent> held = std::exchange(m_heldKeys, {});
    const bool overflowed = std::exchange(m_heldKeysOverflowed, false);
    m_focusField = state.field;
    m_keysHidden = state.passwordField || state.ownWindow;
    m_holdingKeys = !state.roleKnown;
    if (!sameHeldField) {
        // Keys held for a field that lost the focus before its role was known are dropped.
        held.clear();
        m_buffer.clear();
        fieldChanged(QStringLiteral("Focus moved to another field"));
    }
    if (m_holdingKeys) {
        m_heldKeys = std::move(held);
        m_heldKeysOverflowed = overflowed;
        return;
    }
    if (m_keysHidden)
        return; // a password field's keys go nowhere
    for (const KeyEvent &event : held)
        handleKeyEvent(event);
    if (overflowed)
        m_buffer.markEdited();
}

void KeyWatcher::holdKey(const KeyEvent &event)
{
    // Enough for a buffer's worth of text: beyond it the buffer would have been trimmed anyway.
    constexpr std::size_t maxHeld = 2 * TypedBuffer::capacity;
    if (m_heldKeys.size() >= maxHeld) {
        m_heldKeys.erase(m_heldKeys.begin());
        m_heldKeysOverflowed = true;
    }
    m_heldKeys.push_back(event);
}

void KeyWatcher::handleKeyEvent(const KeyEvent &event)
{
    if (event.type != KeyEvent::MouseDown && event.type != KeyEvent::KeyDown)
        return;
    if (m_holdingKeys)
        return holdKey(event);
    if (event.type == KeyEvent::MouseDown) {
        // The caret may now be anywhere; not logged, clicks are frequent.
        m_buffer.clear();
        fieldChanged(QStringLiteral("Clicked"));
        return;
    }
    // Keys typed into a password field or into Vireot's own windows are not the buffer's, nor
    // the log's: nothing of them goes further.
    if (m_keysHidden)
        return;
    const quint64 flags = event.modifierFlags;

    if (flags & ModifierFlag::Control) {
        struct Shortcut { quint16 keyCode; char letter; };
        static constexpr std::array<Shortcut, 6> clearing{{
            {KeyCode::A, 'A'}, {KeyCode::X, 'X'}, {KeyCode::C, 'C'},
            {KeyCode::V, 'V'}, {KeyCode::R, 'R'}, {KeyCode::T, 'T'},
        }};
        for (const Shortcut &shortcut : clearing) {
            if (shortcut.keyCode == event.keyCode) {
                const QChar letter = QChar::fromLatin1(shortcut.letter);
                clearBuffer(QStringLiteral("ℹ️ Ctrl+") + letter + QStringLiteral(" detected - clearing buffer"),
                            QStringLiteral("Ctrl+") + letter + QStringLiteral(" pressed"));
                return;
            }
        }
    }

    switch (event.keyCode) {
    case KeyCode::Return:
    case KeyCode::KeypadEnter:
        return clearBuffer(QStringLiteral("ℹ️ Enter detected - clearing buffer"), QStringLiteral("Enter pressed"));
    case KeyCode::Tab:
        return clearBuffer(QStringLiteral("ℹ️ Tab detected - clearing buffer"), QStringLiteral("Tab pressed"));
    case KeyCode::BackSpace:
        // One character, whatever the modifiers: the buffer does not know word boundaries. A
        // word or line deletion leaves it no longer matching the field.
        if (flags & (ModifierFlag::Control | ModifierFlag::Super | ModifierFlag::Alt))
            m_buffer.markEdited();
        m_buffer.removeLast();
        fieldChanged(QStringLiteral("Text deleted"));
        return;
    case KeyCode::Escape:
        return clearBuffer(QStringLiteral("ℹ️ Escape detected - clearing buffer"), QStringLiteral("Escape pressed"));
    case KeyCode::Delete:
        return clearBuffer(QStringLiteral("ℹ️ Forward delete detected - clearing buffer"), QStringLiteral("Text deleted"));
    }

    // Shift+Insert pastes on X11 (and is the terminals' paste key): like Ctrl+V, what it
    // inserts is unknown.
    if (event.keyCode == KeyCode::Insert && (flags & ModifierFlag::Shift))
        return clearBuffer(QStringLiteral("ℹ️ Shift+Insert detected - clearing buffer"), QStringLiteral("Shift+Insert pressed"));
    if (isMovingKey(event.keyCode)) {
        m_buffer.markEdited();
        fieldChanged(QStringLiteral("The caret moved"));
    }
    // Any other Ctrl or Alt key may edit the field in ways the buffer cannot follow (a shell's
    // Ctrl+W, Ctrl+U and Ctrl+H, Alt+D): what stands before the caret is no longer known exactly.
    if (flags & (ModifierFlag::Control | ModifierFlag::Alt)) {
        m_buffer.markEdited();
        fieldChanged(QStringLiteral("A shortcut was used"));
        return;
    }

    if (!event.characters)
        return;
    if (flags & ModifierFlag::Super)
        return;

    m_buffer.append(*event.characters);
    if (detectKeyword())
        return;
    if (m_buffer.trimIfOverflowing())
        log(QStringLiteral("ℹ️ Buffer trimmed to prevent overflow"));
}

bool KeyWatcher::detectKeyword()
{
    for (const Keyword &keyword : keywordTable) {
        if (!m_buffer.endsWithWord(keyword.word))
            continue;
        const QString word = keyword.word;
        const QString input = m_buffer.textBeforeLast(word.size()).trimmed();
        const int deleteLength = int(m_buffer.size());
        // What a BackSpace-driven replacement erases: known exactly only when the buffer
        // followed every key since it was emptied.
        Trigger trigger = triggerNow(m_buffer.isExact() ? int(m_buffer.codePointCount()) : -1);
        trigger.keyword = word;
        m_buffer.clear();
        // Concatenated, not arg()-formatted: the input is the user's text and may hold "%1".
        log(QStringLiteral("✅ Keyword '") + word + QStringLiteral("' detected. Input: ") + EventLogger::Private{input, u"'"_qs, u"'"_qs} + QStringLiteral(" (total: ")
                + QString::number(deleteLength) + QStringLiteral(" chars)"),
            EventType::Success);
        // The command runs on its own: the handler returns at the run's first wait (the window
        // system, the screen, the chat service), and key handling goes on meanwhile.
        if (m_onTrigger)
            m_onTrigger(keyword, input, deleteLength, std::move(trigger));
        return true;
    }
    return false;
}
