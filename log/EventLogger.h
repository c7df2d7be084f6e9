#pragma once

#include "log/LogText.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

// The activity log: one console line per event at once, and a bounded, observable list of the
// newest events for the views. log() may be called from any thread; the list lives on the
// logger's thread and is only touched there. What the user typed, what a field or the screen
// holds and the replies are private pieces of a line (LogText::Private): the views show them,
// the console shows them only on a terminal (see LogText).
class EventLogger : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ rowCount NOTIFY eventsChanged)

public:
    enum class EventType { Info, Success, Error, Warning };
    Q_ENUM(EventType)

    using Clock = std::chrono::system_clock;

    struct Event
    {
        using EventType = EventLogger::EventType;

        QString message;
        EventType type = EventType::Info;
        Clock::time_point timestamp;
        std::optional<double> timeDelta; // seconds since the previously stored event

        QString formattedTimeDelta() const;
    };

    enum Role {
        MessageRole = Qt::UserRole + 1,
        TypeRole,
        FormattedTimeDeltaRole,
        TimestampRole,
    };

    static constexpr qsizetype maxEvents = 100;

    using Private = LogText::Private;
    using Console = LogText::Console;

    explicit EventLogger(QObject *parent = nullptr);

    // Prints the console line on the calling thread, then stores the event on the logger's
    // thread through a queued call (also when called from that thread).
    Q_INVOKABLE void log(const QString &message, EventLogger::EventType type = EventType::Info);
    void log(const LogText &message, EventLogger::EventType type = EventType::Info);
    // Empties the list on the logger's thread, after every store queued before it.
    Q_INVOKABLE void clearEvents();

    // Newest first.
    const QList<Event> &events() const { return m_events; }

    static QString glyph(EventType type);
    // "[" + localized time with seconds + "] " + glyph + " " + message
    static QString consoleLine(const QString &message, EventType type, Clock::time_point when);
    // The same with the message's console form for where the line goes.
    static QString consoleLine(const LogText &message, EventType type, Clock::time_point when, Console console);
    // Where standard output goes now: a terminal or somewhere that keeps it (a pipe to the
    // journal, a file).
    static Console standardOutput();
    // Decides where this logger's console lines go instead of standardOutput() (tests); set
    // before the first line.
    void setConsole(std::optional<Console> console) { m_console = console; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void eventsChanged();

private:
    void store(const QString &message, EventType type, Clock::time_point timestamp);

    QList<Event> m_events;
    std::optional<Clock::time_point> m_lastEventTime;
    std::optional<Console> m_console;
};
