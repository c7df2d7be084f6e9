#include "engine/KeyboardMonitor.h"

#include "engine/Keywords.h"

#include "ai/ChatClient.h"
#include "capture/ScreenTextCapture.h"
#include "capture/TextRecognition.h"

#include <config/BuildConfig.h>

#include <array>

using EventType = EventLogger::EventType;

namespace {

// Every monitor of the process, for signing out; touched on the main thread only.
QList<KeyboardMonitor *> &allMonitors()
{
    static QList<KeyboardMonitor *> monitors;
    return monitors;
}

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

KeyboardMonitor::KeyboardMonitor(QObject *parent)
    : KeyboardMonitor(platform::defaultServices(), QString::fromUtf8(config::chatApiKey), parent)
{
}

KeyboardMonitor::KeyboardMonitor(platform::Services services, QString apiKey, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_apiKey(std::move(apiKey))
    , m_screenCapture(std::make_unique<capture::ScreenTextCapture>(m_services))
    , m_chat(std::make_shared<ai::ChatClient>(QString::fromUtf8(config::chatEndpoint), m_apiKey,
                                              QString::fromUtf8(config::chatModel)))
{
    // The initial flags come from the checks, which answer later: the flags stay false until then.
    refreshPermissions();
    checkAccessibilityService();
    allMonitors().append(this);
}

KeyboardMonitor::~KeyboardMonitor()
{
    allMonitors().removeOne(this);
    // The installed handler points at this object: remove it before going away.
    if (m_eventMonitor)
        stopMonitoring();
}

void KeyboardMonitor::setLogger(EventLogger *logger)
{
    if (m_logger == logger)
        return;
    m_logger = logger;
    m_screenCapture->setLogger(logger);
    emit loggerChanged();
}

void KeyboardMonitor::setPlace(const QString &place)
{
    if (m_place == place)
        return;
    m_place = place;
    emit placeChanged();
}

QVariantMap KeyboardMonitor::keywordModes()
{
    QVariantMap map;
    for (const Keyword &keyword : keywordTable)
        map.insert(keyword.word, QString(keyword.mode));
    return map;
}

void KeyboardMonitor::log(const LogText &message, EventType type)
{
    if (m_logger)
        m_logger->log(message, type);
}

void KeyboardMonitor::setMonitoring(bool on)
{
    if (m_isMonitoring == on)
        return;
    m_isMonitoring = on;
    emit isMonitoringChanged();
}

void KeyboardMonitor::startMonitoring()
{
    if (!m_accessKnown) {
        // Refusing now would blame a permission that is only still being checked.
        m_startPending = true;
        return;
    }
    if (!m_hasAccessibilityPermission) {
        // Access may have come since the last check (an input source chosen, a service turned
        // on): look again before refusing.
        m_startPending = true;
        refreshPermissions();
        return;
    }
    startNow();
}

void KeyboardMonitor::startNow()
{
    m_startPending = false;
    if (!m_hasAccessibilityPermission) {
        log(QStringLiteral("❌ Cannot start: Accessibility permission required"), EventType::Error);
        requestPermissions();
        return;
    }
    if (m_apiKey.isEmpty()) {
        log(QStringLiteral("❌ Cannot start: API key not configured"), EventType::Error);
        return;
    }
    // A restart keeps the engines loaded.
    std::unique_ptr<capture::TextRecognitionHold> engines = std::move(m_recognitionEngines);
    stopMonitoring();

    // The focus is followed before the first key can arrive; a key that comes before the report
    // of its field's focus is a short window, closed by emptying the buffer when the report lands.
    if (m_services.focus) {
        m_focusSubscription = m_services.focus->subscribe([this](const platform::FocusState &state) { focusMoved(state); });
        const platform::FocusState now = m_services.focus->current();
        m_keysHidden = now.passwordField || now.ownWindow;
        m_holdingKeys = !now.roleKnown;
        m_focusField = now.field;
    }
    auto handle = m_services.keySource
        ? m_services.keySource->install([this](const KeyEvent &event) { handleKeyEvent(event); })
        : nullptr;
    if (!handle) {
        // Access looked fine but the system refused the monitor: say so rather than claim success.
        log(QStringLiteral("❌ Cannot start: keyboard monitor could not be installed"), EventType::Error);
        m_focusSubscription.reset();
        return;
    }
    m_eventMonitor = std::move(handle);
    // Two monitors on at once would each act on every trigger (two requests, two pastes).
    for (KeyboardMonitor *other : QList<KeyboardMonitor *>(allMonitors()))
        if (other != this)
            other->monitoringMovedTo(m_place);
    // The first hold loads an engine on a worker thread now, so that the first trigger reading the
    // screen finds it warm.
    m_recognitionEngines = engines ? std::move(engines) : std::make_unique<capture::TextRecognitionHold>();
    setMonitoring(true);
    log(QStringLiteral("✅ Keyboard monitoring started with built-in API key"), EventType::Success);
    // Said once at the start where password fields cannot be told apart; again when that changes.
    if (m_services.focus)
        setPasswordFieldsUnrecognised(m_services.focus->current().rolesUnavailable);
}

void KeyboardMonitor::stopMonitoring()
{
    m_startPending = false;
    ++m_generation;
    m_eventMonitor.reset();
    m_focusSubscription.reset();
    m_keysHidden = false;
    m_holdingKeys = false;
    m_heldKeys.clear();
    m_recognitionEngines.reset();
    setMonitoring(false);
    setPasswordFieldsUnrecognised(QString());
    m_typedBuffer.clear();
    log(QStringLiteral("ℹ️ Keyboard monitoring stopped"));
}

void KeyboardMonitor::monitoringMovedTo(const QString &place)
{
    if (!m_isMonitoring) {
        m_startPending = false;
        return;
    }
    stopMonitoring();
    log(QStringLiteral("ℹ️ Monitoring moved to ") + (place.isEmpty() ? QStringLiteral("another Vireot window") : place));
}

void KeyboardMonitor::stopEveryMonitor()
{
    for (KeyboardMonitor *monitor : QList<KeyboardMonitor *>(allMonitors()))
        monitor->stopMonitoring();
}

void KeyboardMonitor::fieldChanged(const QString &change)
{
    ++m_fieldChanges;
    m_recentFieldChanges[m_fieldChanges % m_recentFieldChanges.size()] = change;
}

QString KeyboardMonitor::fieldChangeAfter(quint64 count) const
{
    const quint64 first = m_fieldChanges - count <= m_recentFieldChanges.size() ? count + 1 : m_fieldChanges;
    return m_recentFieldChanges[first % m_recentFieldChanges.size()];
}

void KeyboardMonitor::clearBuffer(const QString &message, const QString &change)
{
    log(message);
    m_typedBuffer.clear();
    fieldChanged(change);
}

void KeyboardMonitor::setPasswordFieldsUnrecognised(const QString &why)
{
    if (m_passwordFieldsUnrecognised == why)
        return;
    m_passwordFieldsUnrecognised = why;
    emit passwordFieldsUnrecognisedChanged();
    if (!m_isMonitoring)
        return;
    if (why.isEmpty())
        log(QStringLiteral("✅ Password fields are recognised again"), EventType::Success);
    else
        log(QStringLiteral("⚠️ Password fields cannot be recognised (") + why
                + QStringLiteral("): what you type in them is not kept out"),
            EventType::Warning);
}

// Text never travels from one field to another: whatever takes the focus, the buffer starts
// afresh. Focus moves are frequent and say nothing of the text, so they are not logged.
void KeyboardMonitor::focusMoved(const platform::FocusState &state)
{
    setPasswordFieldsUnrecognised(state.rolesUnavailable);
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
        m_typedBuffer.clear();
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
        m_typedBuffer.markEdited();
}

void KeyboardMonitor::holdKey(const KeyEvent &event)
{
    // Enough for a buffer's worth of text: beyond it the buffer would have been trimmed anyway.
    constexpr std::size_t maxHeld = 2 * TypedBuffer::capacity;
    if (m_heldKeys.size() >= maxHeld) {
        m_heldKeys.erase(m_heldKeys.begin());
        m_heldKeysOverflowed = true;
    }
    m_heldKeys.push_back(event);
}

void KeyboardMonitor::handleKeyEvent(const KeyEvent &event)
{
    if (event.type != KeyEvent::MouseDown && event.type != KeyEvent::KeyDown)
        return;
    if (m_holdingKeys)
        return holdKey(event);
    if (event.type == KeyEvent::MouseDown) {
        // The caret may now be anywhere; not logged, clicks are frequent.
        m_typedBuffer.clear();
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
            m_typedBuffer.markEdited();
        m_typedBuffer.removeLast();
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
        m_typedBuffer.markEdited();
        fieldChanged(QStringLiteral("The caret moved"));
    }
    // Any other Ctrl or Alt key may edit the field in ways the buffer cannot follow (a shell's
    // Ctrl+W, Ctrl+U and Ctrl+H, Alt+D): what stands before the caret is no longer known exactly.
    if (flags & (ModifierFlag::Control | ModifierFlag::Alt)) {
        m_typedBuffer.markEdited();
        fieldChanged(QStringLiteral("A shortcut was used"));
        return;
    }

    if (!event.characters)
        return;
    if (flags & ModifierFlag::Super)
        return;

    m_typedBuffer.append(*event.characters);
    if (detectKeyword())
        return;
    if (m_typedBuffer.trimIfOverflowing())
        log(QStringLiteral("ℹ️ Buffer trimmed to prevent overflow"));
}

bool KeyboardMonitor::detectKeyword()
{
    for (const Keyword &keyword : keywordTable) {
        if (!m_typedBuffer.endsWithWord(keyword.word))
            continue;
        const QString word = keyword.word;
        const QString input = m_typedBuffer.textBeforeLast(word.size()).trimmed();
        const int deleteLength = int(m_typedBuffer.size());
        // What a BackSpace-driven replacement erases: known exactly only when the buffer
        // followed every key since it was emptied.
        Trigger trigger = triggerNow(m_typedBuffer.isExact() ? int(m_typedBuffer.codePointCount()) : -1);
        trigger.keyword = word;
        m_typedBuffer.clear();
        // Concatenated, not arg()-formatted: the input is the user's text and may hold "%1".
        log(QStringLiteral("✅ Keyword '") + word + QStringLiteral("' detected. Input: ") + EventLogger::Private{input, u"'"_qs, u"'"_qs} + QStringLiteral(" (total: ")
                + QString::number(deleteLength) + QStringLiteral(" chars)"),
            EventType::Success);
        const QString mode = keyword.mode;
        emit commandDetected(mode, input, word, deleteLength);
        // The command runs on its own: this returns at its first wait (the window system, the
        // screen, the chat service), and key handling goes on meanwhile.
        runCommand(mode, input, trigger);
        return true;
    }
    return false;
}
