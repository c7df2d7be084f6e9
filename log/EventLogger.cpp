#include "log/EventLogger.h"

#include <QLocale>
#include <QMetaObject>
#include <QTime>

#include <cstdio>
#include <unistd.h>

namespace {

// The locale's long time format without its time-zone part: the time with seconds, no date.
const QString &timeFormat()
{
    static const QString format = [] {
        const QString full = QLocale::system().timeFormat(QLocale::LongFormat);
        QString result;
        bool quoted = false;
        for (QChar c : full) {
            if (c == u'\'')
                quoted = !quoted;
            if (!quoted && c == u't')
                continue;
            result.append(c);
        }
        return result.trimmed();
    }();
    return format;
}

} // namespace

QString EventLogger::Event::formattedTimeDelta() const
{
    if (!timeDelta)
        return QStringLiteral("---");
    const auto millis = static_cast<qint64>(*timeDelta * 1000.0);
    if (millis > 999)
        return QString::asprintf("+%.1fs", *timeDelta); // asprintf ignores the locale
    return u'+' + QString::number(millis) + QStringLiteral("ms");
}

EventLogger::EventLogger(QObject *parent)
    : QAbstractListModel(parent)
{
}

QString EventLogger::glyph(EventType type)
{
    switch (type) {
    case EventType::Info:
        return QStringLiteral("ℹ️");
    case EventType::Success:
        return QStringLiteral("✅");
    case EventType::Error:
        return QStringLiteral("❌");
    case EventType::Warning:
        return QStringLiteral("⚠️");
    }
    return {};
}

QString EventLogger::consoleLine(const QString &message, EventType type, Clock::time_point when)
{
    const auto msecs = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    const QTime time = QDateTime::fromMSecsSinceEpoch(msecs.count()).time();
    return u'[' + QLocale::system().toString(time, timeFormat()) + QStringLiteral("] ") + glyph(type) + u' ' + message;
}

QString EventLogger::consoleLine(const LogText &message, EventType type, Clock::time_point when, Console console)
{
    return consoleLine(message.consoleText(console), type, when);
}

EventLogger::Console EventLogger::standardOutput()
{
    return isatty(STDOUT_FILENO) ? Console::Terminal : Console::Kept;
}

void EventLogger::log(const QString &message, EventType type)
{
    log(LogText(message), type);
}

void EventLogger::log(const LogText &text, EventType type)
{
    const auto timestamp = Clock::now();
    // Asked each time: standard output may be redirected while Vireot runs.
    const Console console = m_console.value_or(text.hasPrivatePart() ? standardOutput() : Console::Kept);
    const QByteArray line = (consoleLine(text, type, timestamp, console) + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);

    const QString message = text.windowText();
    QMetaObject::invokeMethod(
        this, [this, message, type, timestamp] { store(message, type, timestamp); }, Qt::QueuedConnection);
}

void EventLogger::store(const QString &message, EventType type, Clock::time_point timestamp)
{
    Event event{message, type, timestamp, std::nullopt};
    if (m_lastEventTime)
        event.timeDelta = std::chrono::duration<double>(timestamp - *m_lastEventTime).count();

    beginInsertRows({}, 0, 0);
    m_events.prepend(std::move(event));
    endInsertRows();
    m_lastEventTime = timestamp;

    if (m_events.size() > maxEvents) {
        beginRemoveRows({}, int(maxEvents), int(m_events.size() - 1));
        m_events.resize(maxEvents);
        endRemoveRows();
    }
    emit eventsChanged();
}

void EventLogger::clearEvents()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            beginResetModel();
            m_events.clear();
            m_lastEventTime.reset();
            endResetModel();
            emit eventsChanged();
        },
        Qt::QueuedConnection);
}

int EventLogger::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_events.size());
}

QVariant EventLogger::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Event &event = m_events.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case MessageRole:
        return event.message;
    case TypeRole:
        return QVariant::fromValue(event.type);
    case FormattedTimeDeltaRole:
        return event.formattedTimeDelta();
    case TimestampRole: {
        const auto msecs = std::chrono::duration_cast<std::chrono::milliseconds>(event.timestamp.time_since_epoch());
        return QDateTime::fromMSecsSinceEpoch(msecs.count());
    }
    }
    return {};
}

QHash<int, QByteArray> EventLogger::roleNames() const
{
    return {
        {MessageRole, "message"},
        {TypeRole, "type"},
        {FormattedTimeDeltaRole, "formattedTimeDelta"},
        {TimestampRole, "timestamp"},
    };
}
