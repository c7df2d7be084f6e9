#include "engine/KeyboardMonitor.h"

#include "engine/Keywords.h"

#include "ai/ChatClient.h"
#include "capture/ScreenTextCapture.h"

#include <config/BuildConfig.h>

#include <array>

using EventType = EventLogger::EventType;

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
}

KeyboardMonitor::~KeyboardMonitor()
{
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

QVariantMap KeyboardMonitor::keywordModes()
{
    QVariantMap map;
    for (const Keyword &keyword : keywordTable)
        map.insert(keyword.word, QString(keyword.mode));
    return map;
}

void KeyboardMonitor::log(const QString &message, EventType type)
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
    stopMonitoring();

    auto handle = m_services.keySource
        ? m_services.keySource->install([this](const KeyEvent &event) { handleKeyEvent(event); })
        : nullptr;
    if (!handle) {
        // Access looked fine but the system refused the monitor: say so rather than claim success.
        log(QStringLiteral("❌ Cannot start: keyboard monitor could not be installed"), EventType::Error);
        return;
    }
    m_eventMonitor = std::move(handle);
    setMonitoring(true);
    log(QStringLiteral("✅ Keyboard monitoring started with built-in API key"), EventType::Success);
}

void KeyboardMonitor::stopMonitoring()
{
    m_startPending = false;
    m_eventMonitor.reset();
    setMonitoring(false);
    m_typedBuffer.clear();
    log(QStringLiteral("ℹ️ Keyboard monitoring stopped"));
}

void KeyboardMonitor::clearBuffer(const QString &message)
{
    log(message);
    m_typedBuffer.clear();
}

void KeyboardMonitor::handleKeyEvent(const KeyEvent &event)
{
    if (event.type != KeyEvent::KeyDown)
        return;
    const quint64 flags = event.modifierFlags;

    if (flags & ModifierFlag::Command) {
        struct Shortcut { quint16 keyCode; char letter; };
        static constexpr std::array<Shortcut, 6> clearing{{
            {KeyCode::A, 'A'}, {KeyCode::X, 'X'}, {KeyCode::C, 'C'},
            {KeyCode::V, 'V'}, {KeyCode::R, 'R'}, {KeyCode::T, 'T'},
        }};
        for (const Shortcut &shortcut : clearing) {
            if (shortcut.keyCode == event.keyCode) {
                clearBuffer(QStringLiteral("ℹ️ Cmd+") + QChar::fromLatin1(shortcut.letter) + QStringLiteral(" detected - clearing buffer"));
                return;
            }
        }
    }

    switch (event.keyCode) {
    case KeyCode::Return:
        return clearBuffer(QStringLiteral("ℹ️ Enter detected - clearing buffer"));
    case KeyCode::Tab:
        return clearBuffer(QStringLiteral("ℹ️ Tab detected - clearing buffer"));
    case KeyCode::Delete:
        // One character, whatever the modifiers: the buffer does not know word boundaries.
        m_typedBuffer.removeLast();
        return;
    case KeyCode::Escape:
        return clearBuffer(QStringLiteral("ℹ️ Escape detected - clearing buffer"));
    case KeyCode::ForwardDelete:
        return clearBuffer(QStringLiteral("ℹ️ Forward delete detected - clearing buffer"));
    }

    if (!event.characters)
        return;
    if (flags & (ModifierFlag::Command | ModifierFlag::Control | ModifierFlag::Option))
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
        m_typedBuffer.clear();
        // Concatenated, not arg()-formatted: the input is the user's text and may hold "%1".
        log(QStringLiteral("✅ Keyword '") + word + QStringLiteral("' detected. Input: '") + input + QStringLiteral("' (total: ")
                + QString::number(deleteLength) + QStringLiteral(" chars)"),
            EventType::Success);
        const QString mode = keyword.mode;
        emit commandDetected(mode, input, word, deleteLength);
        // The command runs on its own: this returns at its first wait (the window system, the
        // screen, the chat service), and key handling goes on meanwhile.
        processCommand(mode, input, word, deleteLength);
        return true;
    }
    return false;
}
