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

#include <array>
#include <memory>
#include <vector>

namespace ai {
class ChatClient;
}
namespace capture {
class ScreenTextCapture;
class TextRecognitionHold;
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
    // The desktop's accessibility service is known to be off: password fields cannot be told.
    Q_PROPERTY(bool accessibilityServiceOff READ accessibilityServiceOff NOTIFY accessibilityServiceOffChanged)
    // Why password fields cannot be told apart while monitoring (no accessibility bus); empty
    // when they can.
    Q_PROPERTY(QString passwordFieldsUnrecognised READ passwordFieldsUnrecognised NOTIFY passwordFieldsUnrecognisedChanged)
    Q_PROPERTY(EventLogger *logger READ logger WRITE setLogger NOTIFY loggerChanged)
    Q_PROPERTY(QVariantMap keywords READ keywordModes CONSTANT)
    // Where this monitor's view is ("the main window", "the popover"): the other views' logs
    // name it when monitoring moves here.
    Q_PROPERTY(QString place READ place WRITE setPlace NOTIFY placeChanged)

public:
    // Uses the process's default platform services and the built-in API key.
    explicit KeyboardMonitor(QObject *parent = nullptr);
    KeyboardMonitor(platform::Services services, QString apiKey, QObject *parent = nullptr);
    ~KeyboardMonitor() override;

    bool isMonitoring() const { return m_isMonitoring; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    bool hasScreenPermission() const { return m_hasScreenPermission; }
    bool accessibilityServiceOff() const { return m_accessibilityServiceOff; }
    const QString &passwordFieldsUnrecognised() const { return m_passwordFieldsUnrecognised; }

    EventLogger *logger() const { return m_logger; }
    void setLogger(EventLogger *logger);
    const QString &place() const { return m_place; }
    void setPlace(const QString &place);

    const QString &apiKey() const { return m_apiKey; }
    // Keyword to mode, for the views.
    static QVariantMap keywordModes();
    // The characters typed since the last clearing key; for diagnostics and tests.
    const TypedBuffer &typedBuffer() const { return m_typedBuffer; }

    // Switches monitoring on. Before the first access check has finished this waits for it (the
    // check runs off the UI thread) and then starts, or refuses as the check says. One monitor
    // of the process is on at a time: once this one is on, any other is switched off (and a
    // start another one has pending is dropped), and that one's log says where monitoring went.
    Q_INVOKABLE void startMonitoring();
    // Switches monitoring off. Runs in flight that have not yet written the clipboard end
    // without writing it or sending a key; a run that has begun its replacement finishes it.
    Q_INVOKABLE void stopMonitoring();
    // Stops every monitor of this process, whichever view owns it: a signed-out Vireot
    // watches nothing.
    Q_INVOKABLE void stopEveryMonitor();
    Q_INVOKABLE void requestPermissions();
    // Turns the desktop's accessibility service on, a lasting desktop-wide setting: only ever on
    // the user's word. Logs the applications that started before it and so report no roles.
    Q_INVOKABLE void turnOnAccessibilityService();

    // Turns one detected trigger into a reply put in place of what was typed: resolves smart
    // mode from the application in front, reads the screen for Twitter replies, asks the chat
    // service and replaces the text in the window that was active at the trigger, the way its
    // kind of client takes it. Started once per trigger; runs may overlap. Called directly, the
    // target is the window active now and what was typed is not known exactly.
    QCoro::Task<> processCommand(QString mode, QString input, QString keyword, int deleteLength);

    // The chat service the pipeline asks; by default the built-in one with this monitor's key.
    void setChatClient(std::shared_ptr<ai::ChatClient> client);

    // Puts the response on the clipboard and pastes it over the whole content of the focused
    // field with select-all and paste shortcuts, paced by fixed pauses.
    QCoro::Task<> replaceTextWithResponse(QString response);
    // Posts one key-down and key-up of the virtual key carrying exactly the given modifier flags.
    QCoro::Task<> sendKeyComboFast(quint16 virtualKey, quint64 modifiers);

    // The window a run's reply is for and what the user typed there.
    struct Trigger
    {
        platform::FocusState target; // the window active when the keyword was detected
        quint64 typedBefore = 0;     // the buffer's appended count at the trigger
        quint64 fieldChanges = 0;    // the monitor's count of field changes at the trigger
        int erase = -1;              // code points typed since the buffer was emptied; -1 when not exactly known
        QString keyword;             // the trigger word, which an input method finds before the caret
        // What the reply replaces: the buffer's text at the trigger, keyword included, which
        // ends at the caret. Empty when the buffer does not know it exactly.
        QString request;
    };
    // How one replacement ended.
    enum class Placement {
        Taken,       // the target's own client asked for the reply after the paste key (or its field
                     // reported the reply back to the input method)
        NotTaken,    // the keys were sent (or the text committed) but the target has not shown that it took the reply
        OnClipboard, // no key was sent: the reply waits on the clipboard, and the log says why
        Cancelled,   // monitoring was switched off before the clipboard was written
    };

signals:
    void isMonitoringChanged();
    void hasAccessibilityPermissionChanged();
    void hasScreenPermissionChanged();
    void accessibilityServiceOffChanged();
    void passwordFieldsUnrecognisedChanged();
    void loggerChanged();
    void placeChanged();
    // An access check has finished and the two permission flags hold its answer.
    void permissionsChecked();
    // A trigger keyword was typed. Emitted while the key is handled, before the command runs.
    void commandDetected(const QString &mode, const QString &input, const QString &keyword, int deleteLength);

private:
    QCoro::Task<> runCommand(QString mode, QString input, Trigger trigger);
    // Writes the reply and sends the keys of the method the target takes, after checking
    // that it is still where the user is and that nothing was typed since the trigger.
    QCoro::Task<Placement> placeReply(QString reply, Trigger trigger, quint64 generation);
    Trigger triggerNow(int erase) const;
    bool isCancelled(quint64 generation) const { return generation != m_generation; }
    void handleKeyEvent(const KeyEvent &event);
    void focusMoved(const platform::FocusState &state);
    void clearBuffer(const QString &message, const QString &change);
    // The field may no longer hold what the buffer says, or another field has the focus: a
    // reply on its way is not pasted. `change` says what happened, for the log.
    void fieldChanged(const QString &change);
    void holdKey(const KeyEvent &event);
    void setPasswordFieldsUnrecognised(const QString &why);
    bool detectKeyword();
    void startNow();
    // Another monitor has just switched on: this one stops and says where monitoring went.
    void monitoringMovedTo(const QString &place);
    QCoro::Task<> requestInputPermission();
    QCoro::Task<> requestScreenRecordingPermission();
    QCoro::Task<> finalPermissionCheck();
    QCoro::Task<> refreshPermissions();
    QCoro::Task<> checkAccessibilityService();
    QCoro::Task<> switchAccessibilityServiceOn();
    void setAccessibilityServiceOff(bool off);
    void setMonitoring(bool on);
    void log(const LogText &message, EventLogger::EventType type = EventLogger::EventType::Info);

    platform::Services m_services;
    QString m_apiKey;
    // Shared with the window-system worker while a smart-mode query runs on it.
    std::unique_ptr<capture::ScreenTextCapture> m_screenCapture;
    std::shared_ptr<ai::ChatClient> m_chat;
    QPointer<EventLogger> m_logger;
    QString m_place;
    std::unique_ptr<platform::KeyMonitorHandle> m_eventMonitor;
    std::unique_ptr<platform::FocusSubscription> m_focusSubscription;
    // The focus is in a password field or a window of Vireot's own: keys are not read.
    bool m_keysHidden = false;
    // The role of the field that has the focus is not known yet: its keys wait here, dropped if
    // it turns out to be a password field and handled in order otherwise.
    bool m_holdingKeys = false;
    quint64 m_focusField = 0;
    std::vector<KeyEvent> m_heldKeys;
    bool m_heldKeysOverflowed = false;
    QString m_passwordFieldsUnrecognised;
    // Raised by everything after which the focused field may not hold what the buffer says
    // (a click, Enter, Escape, Tab, a deletion, a focus move), with what the last few were.
    quint64 m_fieldChanges = 0;
    std::array<QString, 16> m_recentFieldChanges;
    // What happened first since the given count of field changes, for the log.
    QString fieldChangeAfter(quint64 count) const;
    // Recognition engines stay loaded while any monitor is on (a trigger may read the screen).
    std::unique_ptr<capture::TextRecognitionHold> m_recognitionEngines;
    TypedBuffer m_typedBuffer;
    // Switching monitoring off starts a new generation; runs of an earlier one are cancelled.
    quint64 m_generation = 0;
    bool m_isMonitoring = false;
    bool m_hasAccessibilityPermission = false;
    bool m_hasScreenPermission = false;
    bool m_accessibilityServiceOff = false;
    bool m_accessibilitySwitching = false;
    // The flags hold a check's answer (not just their initial false) once one has finished.
    bool m_accessKnown = false;
    // A switch-on that came before the first check finished; it goes on when the check does.
    bool m_startPending = false;
    // Refreshes may overlap: only a newer one than the last applied may change the flags.
    quint64 m_refreshesStarted = 0;
    quint64 m_refreshApplied = 0;
};
