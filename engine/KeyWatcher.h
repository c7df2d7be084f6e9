#pragma once

#include "engine/Keywords.h"
#include "engine/Trigger.h"
#include "engine/TypedBuffer.h"
#include "log/EventLogger.h"
#include "platform/FocusTracker.h"
#include "platform/KeySource.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// Watches the keys typed while monitoring is on and keeps the typed buffer by the per-key
// rules: what clears it, what leaves it no longer matching the field, which keys are never
// read (a password field's, Vireot's own windows'), and which are held aside until the focused
// field's role is known. Reports each trigger keyword with what was typed before it.
class KeyWatcher : public QObject
{
    Q_OBJECT

public:
    // A trigger keyword ended the buffer: the keyword's mode, the text before it, the buffer's
    // length in characters, and where and what the user typed.
    using TriggerHandler = std::function<void(const Keyword &keyword, const QString &input, int deleteLength, Trigger trigger)>;
    // Each report of the focus says why password fields cannot be told apart (empty when they can).
    using RolesHandler = std::function<void(const QString &rolesUnavailable)>;

    KeyWatcher(std::shared_ptr<platform::KeySource> keySource, std::shared_ptr<platform::FocusTracker> focus,
               QObject *parent = nullptr);
    ~KeyWatcher() override;

    void setLogger(EventLogger *logger) { m_logger = logger; }
    void onTrigger(TriggerHandler handler) { m_onTrigger = std::move(handler); }
    void onRolesReport(RolesHandler handler) { m_onRoles = std::move(handler); }

    // Follows the focus and installs the key handler. False, following nothing, when the key
    // source refused the handler.
    bool start();
    // Removes the handler and the focus subscription; the buffer and the held keys are emptied.
    void stop();
    bool isWatching() const { return m_keyHandle != nullptr; }

    // The characters typed since the last clearing key.
    const TypedBuffer &buffer() const { return m_buffer; }
    // The trigger as of now, with the given count of code points to erase (-1: not exactly known).
    Trigger triggerNow(int erase) const;
    // What happened in the field since the trigger that leaves it no longer as the trigger found
    // it (text typed, a click, a deletion, a shortcut, a focus move), as a log line's start;
    // empty when nothing did.
    QString changeSince(const Trigger &trigger) const;

private:
    void handleKeyEvent(const KeyEvent &event);
    void focusMoved(const platform::FocusState &state);
    void clearBuffer(const QString &message, const QString &change);
    // The field may no longer hold what the buffer says, or another field has the focus: a
    // reply on its way is not pasted. `change` says what happened, for the log.
    void fieldChanged(const QString &change);
    // What happened first since the given count of field changes, for the log.
    QString fieldChangeAfter(quint64 count) const;
    void holdKey(const KeyEvent &event);
    bool detectKeyword();
    void log(const LogText &message, EventLogger::EventType type = EventLogger::EventType::Info);

    std::shared_ptr<platform::KeySource> m_keySource;
    std::shared_ptr<platform::FocusTracker> m_focus;
    QPointer<EventLogger> m_logger;
    TriggerHandler m_onTrigger;
    RolesHandler m_onRoles;
    std::unique_ptr<platform::KeyMonitorHandle> m_keyHandle;
    std::unique_ptr<platform::FocusSubscription> m_focusSubscription;
    // The focus is in a password field or a window of Vireot's own: keys are not read.
    bool m_keysHidden = false;
    // The role of the field that has the focus is not known yet: its keys wait here, dropped if
    // it turns out to be a password field and handled in order otherwise.
    bool m_holdingKeys = false;
    quint64 m_focusField = 0;
    std::vector<KeyEvent> m_heldKeys;
    bool m_heldKeysOverflowed = false;
    // Raised by everything after which the focused field may not hold what the buffer says
    // (a click, Enter, Escape, Tab, a deletion, a focus move), with what the last few were.
    quint64 m_fieldChanges = 0;
    std::array<QString, 16> m_recentFieldChanges;
    TypedBuffer m_buffer;
};
