#include "app/SchemeHandler.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <qcoro/qcoroprocess.h>

#include <algorithm>

QCoro::Task<QString> defaultSchemeHandler(QString scheme, std::chrono::milliseconds timeout)
{
    static const QRegularExpression schemePattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    if (!schemePattern.match(scheme).hasMatch())
        co_return QString();

    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.setStandardInputFile(QProcess::nullDevice());
    const QStringList arguments{QStringLiteral("query"), QStringLiteral("default"),
                                QStringLiteral("x-scheme-handler/") + scheme.toLower()};
    QElapsedTimer elapsed;
    elapsed.start();
    if (!co_await qCoro(query).start(QStringLiteral("xdg-mime"), arguments, QIODevice::ReadOnly, timeout))
        co_return QString(); // no xdg-utils: xdg-open is missing too
    const auto left = std::max(timeout - std::chrono::milliseconds(elapsed.elapsed()), std::chrono::milliseconds(1));
    if (!co_await qCoro(query).waitForFinished(left)) {
        query.kill();
        query.waitForFinished(1000);
        co_return QString();
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        co_return QString();
    // one desktop file id on the first line; nothing when there is no handler
    const QByteArray output = query.readAllStandardOutput().left(4096);
    const QString id = QString::fromUtf8(output.left(output.indexOf('\n'))).trimmed();
    static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9_.+-]+\\.desktop$"));
    co_return idPattern.match(id).hasMatch() ? id : QString();
}
