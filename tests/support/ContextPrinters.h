#pragma once

// Readable test failures for the context types.

#include "context/AppContext.h"

#include <QTest>

Q_DECLARE_METATYPE(context::AppContext)
Q_DECLARE_METATYPE(context::ContextType)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace QTest {
template<>
inline char *toString(const context::AppContext &c)
{
    return qstrdup(qPrintable(context::describe(c)));
}
template<>
inline char *toString(const context::ContextType &type)
{
    return qstrdup(qPrintable(context::describe(type)));
}
} // namespace QTest
