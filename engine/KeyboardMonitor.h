#pragma once

#include "engine/Trigger.h"
#include "engine/TypedBuffer.h"
#include "log/EventLogger.h"
#include "platform/Services.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <memory>

namespace ai {
class ChatClient;
}
namespace capture {
class TextRecognitionHold;
}
class AccessState;
class CommandRunner;
class KeyWatcher;
class MonitorFactory;

// The engine object the views see: switches monitoring on and off and publishes the monitoring
// and access flags. It wires the engine's parts: the key watcher (the typed buffer, the
// trigger keywords), the command runner (one trigger's road to a reply, placed by the reply
// placer) and the access state (access checks, the accessibility service). Views get theirs
// from a MonitorFactory, which keeps one monitor of its views on at a time.
class KeyboardMonitor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isMonitoring READ isMonitoring NOTIFY isMonitoringChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY hasAccessibilityPermissionChanged)
    Q_PROPERTY(bool hasScreenPermission READ hasScreenPermission NOTIFY hasScreenPermissionChanged)
    // The desktop's accessibility service is known to be off: password fields cannot be told.
    Q_PROPERTY(bool accessibilityServiceOff READ accessibilityServiceOff NOTIFY accessibilityServiceOffChanged)
    // While input access is missing, the desktop's own step that grants it; empty otherwise.
    Q_PROPERTY(QString inputAccessSteps READ inputAccessSteps NOTIFY inputAccessStepsChanged)
    // Why password fields cannot be told apart while monitoring (no accessibility bus); empty
    // when they can.
    Q_PROPERTY(QString passwordFieldsUnrecognised READ passwordFieldsUnrecognised NOTIFY passwordFieldsUnrecognisedChanged)
    Q_PROPERTY(EventLogger *logger READ logger WRITE setLogger NOTIFY loggerChanged)
    Q_PROPERTY(QVariantMap keywords READ keywordModes CONSTANT)
    // Where this monitor's view is ("the main window", "the popover"): the other views' logs
    // name it when monitoring moves here.
    Q_PROPERTY(QString place READ place WRITE setPlace NOTIFY placeChanged)

public:
    // A monitor with no platform services and no key: it never starts. Views get working
    // monitors from a MonitorFactory.
    explicit KeyboardMonitor(QObject *parent = nullptr);
    KeyboardMonitor(platform::Services services, QString apiKey, QObject *parent = nullptr);
    ~KeyboardMonitor() override;

    bool isMonitoring() const { return m_isMonitoring; }
    bool hasAccessibilityPermission() const;
    bool hasScreenPermission() const;
    bool accessibilityServiceOff() const;
    QString inputAccessSteps() const;
    const QString &passwordFieldsUnrecognised() const { return m_passwordFieldsUnrecognised; }

    EventLogger *logger() const { return m_logger; }
    void setLogger(EventLogger *logger);
    const QString &place() const { return m_place; }
    void setPlace(const QString &place);

    const QString &apiKey() const { return m_apiKey; }
    // Keyword to mode, for the views.
    static QVariantMap keywordModes();
    // The characters typed since the last clearing key; for diagnostics and tests.
    const TypedBuffer &typedBuffer() const;

    // Switches monitoring on. Before the first access check has finished this waits for it (the
    // check runs off the UI thread) and then starts, or refuses as the check says. One monitor
    // of a factory's is on at a time: once this one is on, any other is switched off (and a
    // start another one has pending is dropped), and that one's log says where monitoring went.
    Q_INVOKABLE void startMonitoring();
    // Switches monitoring off. Runs in flight that have not yet written the clipboard end
    // without writing it or sending a key; a run that has begun its replacement finishes it.
    Q_INVOKABLE void stopMonitoring();
    // Stops every monitor of the factory that made this one, whichever view owns it: a
    // signed-out Vireot watches nothing. A monitor made on its own stops itself.
    Q_INVOKABLE void stopEveryMonitor();
    Q_INVOKABLE void requestPermissions();
    // Turns the desktop's accessibility service on, a lasting desktop-wide setting: only ever on
    // the user's word. Logs the applications that started before it and so report no roles.
    Q_INVOKABLE void turnOnAccessibilityService();

    // Runs one command as a trigger would (see CommandRunner): the target is the window active
    // now and what was typed is not known exactly.
    QCoro::Task<> processCommand(QString mode, QString input, QString keyword, int deleteLength);

    // The chat service the pipeline asks; by default the built-in one with this monitor's key.
    void setChatClient(std::shared_ptr<ai::ChatClient> client);

    // Puts the response on the clipboard and pastes it over the whole content of the focused
    // field with select-all and paste shortcuts, paced by fixed pauses.
    QCoro::Task<> replaceTextWithResponse(QString response);
    // Posts one key-down and key-up of the virtual key carrying exactly the given modifier flags.
    QCoro::Task<> sendKeyComboFast(quint16 virtualKey, quint64 modifiers);

signals:
    void isMonitoringChanged();
    void hasAccessibilityPermissionChanged();
    void hasScreenPermissionChanged();
    void accessibilityServiceOffChanged();
    void inputAccessStepsChanged();
    void passwordFieldsUnrecognisedChanged();
    void loggerChanged();
    void placeChanged();
    // An access check has finished and the two permission flags hold its answer.
    void permissionsChecked();
    // A trigger keyword was typed. Emitted while the key is handled, before the command runs.
    void commandDetected(const QString &mode, const QString &input, const QString &keyword, int deleteLength);

private:
    friend class MonitorFactory;
    void setFactory(MonitorFactory *factory);
    void trigger(const QString &mode, const QString &input, const QString &keyword, int deleteLength, Trigger trigger);
    void accessChecked();
    void setPasswordFieldsUnrecognised(const QString &why);
    void startNow();
    // Another monitor has just switched on: this one stops and says where monitoring went.
    void monitoringMovedTo(const QString &place);
    void setMonitoring(bool on);
    void log(const LogText &message, EventLogger::EventType type = EventLogger::EventType::Info);

    platform::Services m_services;
    QString m_apiKey;
    QPointer<EventLogger> m_logger;
    QString m_place;
    QPointer<MonitorFactory> m_factory;
    // The parts, children of this object.
    KeyWatcher *m_keys;
    CommandRunner *m_runner;
    AccessState *m_access;
    QString m_passwordFieldsUnrecognised;
    // Recognition engines stay loaded while any monitor is on (a trigger may read the screen).
    std::unique_ptr<capture::TextRecognitionHold> m_recognitionEngines;
    bool m_isMonitoring = false;
    // A switch-on that came before the first check finished; it goes on when the check does.
    bool m_startPending = false;
};
