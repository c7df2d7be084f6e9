#include "engine/KeyboardMonitor.h"

#include "engine/AccessState.h"
#include "engine/CommandRunner.h"
#include "engine/KeyWatcher.h"
#include "engine/Keywords.h"
#include "engine/MonitorFactory.h"

#include "capture/TextRecognition.h"

using EventType = EventLogger::EventType;

KeyboardMonitor::KeyboardMonitor(QObject *parent)
    : KeyboardMonitor(platform::Services{}, QString(), parent)
{
}

KeyboardMonitor::KeyboardMonitor(platform::Services services, QString apiKey, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_apiKey(std::move(apiKey))
    , m_keys(new KeyWatcher(m_services.keySource, m_services.focus, this))
    , m_runner(new CommandRunner(m_services, m_apiKey, this))
    , m_access(new AccessState(m_services.access, m_services.accessibility, this))
{
    m_keys->onTrigger([this](const Keyword &keyword, const QString &input, int deleteLength, Trigger trigger) {
        this->trigger(keyword.mode, input, keyword.word, deleteLength, std::move(trigger));
    });
    m_keys->onRolesReport([this](const QString &why) { setPasswordFieldsUnrecognised(why); });
    // A reply is placed only where nothing was done in the field since the trigger; once the
    // watcher is gone (with this monitor) only the focus is asked.
    m_runner->setFieldChange([keys = QPointer<KeyWatcher>(m_keys)](const Trigger &trigger) {
        return keys ? keys->changeSince(trigger) : QString();
    });
    connect(m_access, &AccessState::hasInputAccessChanged, this, &KeyboardMonitor::hasAccessibilityPermissionChanged);
    connect(m_access, &AccessState::hasScreenAccessChanged, this, &KeyboardMonitor::hasScreenPermissionChanged);
    connect(m_access, &AccessState::accessibilityServiceOffChanged, this, &KeyboardMonitor::accessibilityServiceOffChanged);
    connect(m_access, &AccessState::inputAccessStepsChanged, this, &KeyboardMonitor::inputAccessStepsChanged);
    connect(m_access, &AccessState::checked, this, &KeyboardMonitor::accessChecked);
    // The initial flags come from the checks, which answer later: the flags stay false until then.
    m_access->checkNow();
}

KeyboardMonitor::~KeyboardMonitor()
{
    // The installed handler points at this object: remove it before going away.
    if (m_keys->isWatching())
        stopMonitoring();
}

bool KeyboardMonitor::hasAccessibilityPermission() const
{
    return m_access->hasInputAccess();
}

bool KeyboardMonitor::hasScreenPermission() const
{
    return m_access->hasScreenAccess();
}

bool KeyboardMonitor::accessibilityServiceOff() const
{
    return m_access->accessibilityServiceOff();
}

QString KeyboardMonitor::inputAccessSteps() const
{
    return m_access->inputAccessSteps();
}

const TypedBuffer &KeyboardMonitor::typedBuffer() const
{
    return m_keys->buffer();
}

void KeyboardMonitor::setLogger(EventLogger *logger)
{
    if (m_logger == logger)
        return;
    m_logger = logger;
    m_keys->setLogger(logger);
    m_runner->setLogger(logger);
    m_access->setLogger(logger);
    emit loggerChanged();
}

void KeyboardMonitor::setFactory(MonitorFactory *factory)
{
    m_factory = factory;
}

void KeyboardMonitor::setPlace(const QString &place)
{
    if (m_place == place)
        return;
    m_place = place;
    emit placeChanged();
}

void KeyboardMonitor::setChatClient(std::shared_ptr<ai::ChatClient> client)
{
    m_runner->setChatClient(std::move(client));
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

void KeyboardMonitor::requestPermissions()
{
    m_access->request();
}

void KeyboardMonitor::turnOnAccessibilityService()
{
    m_access->turnOnAccessibilityService();
}

void KeyboardMonitor::accessChecked()
{
    emit permissionsChecked();
    if (m_startPending)
        startNow();
}

void KeyboardMonitor::startMonitoring()
{
    if (!m_access->known()) {
        // Refusing now would blame a permission that is only still being checked.
        m_startPending = true;
        return;
    }
    if (!m_access->hasInputAccess()) {
        // Access may have come since the last check (an input source chosen, a service turned
        // on): look again before refusing.
        m_startPending = true;
        m_access->refresh();
        return;
    }
    startNow();
}

void KeyboardMonitor::startNow()
{
    m_startPending = false;
    if (!m_access->hasInputAccess()) {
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

    if (!m_keys->start()) {
        // Access looked fine but the system refused the monitor: say so rather than claim success.
        log(QStringLiteral("❌ Cannot start: keyboard monitor could not be installed"), EventType::Error);
        return;
    }
    // Two monitors on at once would each act on every trigger (two requests, two pastes).
    if (m_factory)
        m_factory->monitorStarted(this);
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
    m_runner->cancelRuns();
    m_keys->stop();
    m_recognitionEngines.reset();
    setMonitoring(false);
    setPasswordFieldsUnrecognised(QString());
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
    if (m_factory)
        m_factory->stopEveryMonitor();
    else
        stopMonitoring();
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

void KeyboardMonitor::trigger(const QString &mode, const QString &input, const QString &keyword, int deleteLength,
                              Trigger trigger)
{
    emit commandDetected(mode, input, keyword, deleteLength);
    // The command runs on its own: this returns at its first wait (the window system, the
    // screen, the chat service), and key handling goes on meanwhile.
    m_runner->run(mode, input, std::move(trigger));
}

QCoro::Task<> KeyboardMonitor::processCommand(QString mode, QString input, QString keyword, int deleteLength)
{
    // The delete length counts user-perceived characters, not what a BackSpace removes, and a
    // run started from outside the key handler cannot know whether the buffer followed the
    // field exactly: such a run never erases by count.
    Q_UNUSED(deleteLength);
    Trigger trigger = m_keys->triggerNow(-1);
    trigger.keyword = std::move(keyword);
    return m_runner->run(std::move(mode), std::move(input), std::move(trigger));
}

QCoro::Task<> KeyboardMonitor::replaceTextWithResponse(QString response)
{
    return m_runner->placer().replaceWholeField(std::move(response), m_keys->triggerNow(-1));
}

QCoro::Task<> KeyboardMonitor::sendKeyComboFast(quint16 virtualKey, quint64 modifiers)
{
    return m_runner->placer().sendKeyCombo(virtualKey, modifiers);
}
