#pragma once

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
class ScreenTextCapture;
}

// The engine object the views see: switches the global key monitor on and off, keeps the typed
// buffer, detects trigger keywords, and publishes the monitoring and access flags.
class KeyboardMonitor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isMonitoring READ isMonitoring NOTIFY isMonitoringChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY hasAccessibilityPermissionChanged)
    Q_PROPERTY(bool hasScreenPermission READ hasScreenPermission NOTIFY hasScreenPermissionChanged)
    Q_PROPERTY(EventLogger *logger READ logger WRITE setLogger NOTIFY loggerChanged)
    Q_PROPERTY(QVariantMap keywords READ keywordModes CONSTANT)

public:
    // Uses the process's default platform services and the built-in API key.
    explicit KeyboardMonitor(QObject *parent = nullptr);
    KeyboardMonitor(platform::Services services, QString apiKey, QObject *parent = nullptr);
    ~KeyboardMonitor() override;

    bool isMonitoring() const { return m_isMonitoring; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    bool hasScreenPermission() const { return m_hasScreenPermission; }

    EventLogger *logger() const { return m_logger; }
    void setLogger(EventLogger *logger);

    const QString &apiKey() const { return m_apiKey; }
    // Keyword to mode, for the views.
    static QVariantMap keywordModes();
    // The characters typed since the last clearing key; for diagnostics and tests.
    const TypedBuffer &typedBuffer() const { return m_typedBuffer; }

    // Switches monitoring on. Before the first access check has finished this waits for it (the
    // check runs off the UI thread) and then starts, or refuses as the check says.
    Q_INVOKABLE void startMonitoring();
    Q_INVOKABLE void stopMonitoring();
    Q_INVOKABLE void requestPermissions();

    // Turns one detected trigger into a reply pasted over the focused field: resolves smart mode
    // from the application in front, reads the screen for Twitter replies, asks the chat service
    // and replaces the text. Started once per trigger; runs may overlap.
    QCoro::Task<> processCommand(QString mode, QString input, QString keyword, int deleteLength);

    // The chat service the pipeline asks; by default the built-in one with this monitor's key.
    void setChatClient(std::shared_ptr<ai::ChatClient> client);

    // Puts the response on the clipboard and pastes it over the whole content of the focused
    // field with select-all and paste shortcuts, paced by fixed pauses.
    QCoro::Task<> replaceTextWithResponse(QString response);
    // Replaces the focused field's text with the response through the session's input method;
    // false when the field was left as it was (the response then waits on the clipboard).
    QCoro::Task<bool> replaceThroughInputMethod(QString response, QString keyword, int typedLength);
    // Posts one key-down and key-up of the virtual key carrying exactly the given modifier flags.
    QCoro::Task<> sendKeyComboFast(quint16 virtualKey, quint64 modifiers);

signals:
    void isMonitoringChanged();
    void hasAccessibilityPermissionChanged();
    void hasScreenPermissionChanged();
    void loggerChanged();
    // An access check has finished and the two permission flags hold its answer.
    void permissionsChecked();
    // A trigger keyword was typed. Emitted while the key is handled, before the command runs.
    void commandDetected(const QString &mode, const QString &input, const QString &keyword, int deleteLength);

private:
    void handleKeyEvent(const KeyEvent &event);
    void clearBuffer(const QString &message);
    bool detectKeyword();
    void startNow();
    QCoro::Task<> requestInputPermission();
    QCoro::Task<> requestScreenRecordingPermission();
    QCoro::Task<> finalPermissionCheck();
    QCoro::Task<> refreshPermissions();
    void setMonitoring(bool on);
    void log(const QString &message, EventLogger::EventType type = EventLogger::EventType::Info);

    platform::Services m_services;
    QString m_apiKey;
    // Shared with the window-system worker while a smart-mode query runs on it.
    std::unique_ptr<capture::ScreenTextCapture> m_screenCapture;
    std::shared_ptr<ai::ChatClient> m_chat;
    QPointer<EventLogger> m_logger;
    std::unique_ptr<platform::KeyMonitorHandle> m_eventMonitor;
    TypedBuffer m_typedBuffer;
    bool m_isMonitoring = false;
    bool m_hasAccessibilityPermission = false;
    bool m_hasScreenPermission = false;
    // The flags hold a check's answer (not just their initial false) once one has finished.
    bool m_accessKnown = false;
    // A switch-on that came before the first check finished; it goes on when the check does.
    bool m_startPending = false;
    // Refreshes may overlap: only a newer one than the last applied may change the flags.
    quint64 m_refreshesStarted = 0;
    quint64 m_refreshApplied = 0;
};
