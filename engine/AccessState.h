#pragma once

#include "log/EventLogger.h"
#include "platform/AccessChecks.h"
#include "platform/AccessibilityService.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <memory>

// The access Vireot has (input, screen) and the desktop's accessibility service, as flags the
// views show. Every check runs off the UI thread (the access checks and the service are asked
// through tasks); the flags and the log lines are written here, on the main thread, in the order
// a request takes. Nothing here switches the accessibility service on without the user's press:
// the setting is desktop-wide and lasting.
class AccessState : public QObject
{
    Q_OBJECT

public:
    AccessState(std::shared_ptr<platform::AccessChecks> access,
                std::shared_ptr<platform::AccessibilityService> accessibility, QObject *parent = nullptr);

    void setLogger(EventLogger *logger) { m_logger = logger; }
    // Starts the first access check and the first look at the accessibility service. The flags
    // stay false until they answer.
    void checkNow();

    bool hasInputAccess() const { return m_hasInput; }
    bool hasScreenAccess() const { return m_hasScreen; }
    bool accessibilityServiceOff() const { return m_accessibilityServiceOff; }
    // While input access is missing: what the user does once on this desktop to grant it (see
    // platform::InputAccess::steps); empty otherwise.
    QString inputAccessSteps() const { return m_inputSteps; }
    // The flags hold a check's answer (not just their initial false) once one has finished.
    bool known() const { return m_known; }

    // Asks for input and screen access, logging what each says, and checks once more a second
    // after the request.
    void request();
    // Checks the access again. Refreshes may overlap: only one newer than the last applied
    // changes the flags.
    QCoro::Task<> refresh();
    // Turns the desktop's accessibility service on, on the user's word; logs the applications
    // that started before it and so report no roles.
    void turnOnAccessibilityService();

signals:
    void hasInputAccessChanged();
    void hasScreenAccessChanged();
    void accessibilityServiceOffChanged();
    void inputAccessStepsChanged();
    // A check has finished and the two access flags hold its answer.
    void checked();

private:
    QCoro::Task<> requestInputAccess();
    QCoro::Task<> requestScreenAccess();
    QCoro::Task<> finalCheck();
    QCoro::Task<> checkAccessibilityService();
    QCoro::Task<> switchAccessibilityServiceOn();
    void setAccessibilityServiceOff(bool off);
    void log(const LogText &message, EventLogger::EventType type = EventLogger::EventType::Info);

    std::shared_ptr<platform::AccessChecks> m_access;
    std::shared_ptr<platform::AccessibilityService> m_accessibility;
    QPointer<EventLogger> m_logger;
    bool m_hasInput = false;
    bool m_hasScreen = false;
    bool m_accessibilityServiceOff = false;
    QString m_inputSteps;
    bool m_accessibilitySwitching = false;
    bool m_known = false;
    quint64 m_refreshesStarted = 0;
    quint64 m_refreshApplied = 0;
};
