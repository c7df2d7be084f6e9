#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// An address handed to the application, read the way the shell compares it: scheme and host
// exactly as written (QUrl lower-cases both, and "VireotMac://main" must not count as ours).
struct AppUrl
{
    QString text;
    QString scheme;              // empty when the address has none
    std::optional<QString> host; // absent when there is no authority or it names no host

    static AppUrl parse(const QString &text);
    QUrl toUrl() const { return QUrl(text); }
};

// The standard textual form of a list of addresses: "[a, b]", "[]" when empty.
QString describeUrlList(const QList<AppUrl> &urls);
