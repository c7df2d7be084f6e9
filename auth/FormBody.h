#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace auth {

using FormFields = QList<QPair<QString, QString>>;

// application/x-www-form-urlencoded: UTF-8, every byte but the unreserved ones percent-encoded
// (so "+", "&", "=" and spaces in a password arrive as typed).
QByteArray formUrlEncoded(const FormFields &fields);

} // namespace auth
