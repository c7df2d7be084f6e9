#include "app/AppUrl.h"

#include <QRegularExpression>
#include <QStringList>

AppUrl AppUrl::parse(const QString &text)
{
    AppUrl url;
    url.text = text;
    static const QRegularExpression schemePattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const auto scheme = schemePattern.match(text);
    if (!scheme.hasMatch())
        return url;
    url.scheme = scheme.captured(1);

    const QString rest = text.mid(scheme.capturedLength());
    if (!rest.startsWith(QLatin1String("//")))
        return url;
    QString authority = rest.mid(2);
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        authority.truncate(end);
    authority = authority.mid(authority.lastIndexOf(u'@') + 1); // user info is not the host
    QString host;
    if (authority.startsWith(u'[')) {
        host = authority.left(authority.indexOf(u']') + 1);
    } else {
        const qsizetype colon = authority.indexOf(u':');
        host = colon < 0 ? authority : authority.left(colon);
    }
    if (!host.isEmpty())
        url.host = host;
    return url;
}

QString describeUrlList(const QList<AppUrl> &urls)
{
    QStringList texts;
    for (const auto &url : urls)
        texts << url.text;
    return u'[' + texts.join(QLatin1String(", ")) + u']';
}
