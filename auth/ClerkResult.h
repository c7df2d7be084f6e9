#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace auth {

// Why a request to the Frontend API failed. `description` is what a person is shown: the
// service's first error's long_message, else its message, else a transport description.
struct ClerkError
{
    explicit ClerkError(QString description, int httpStatus = 0, QString code = {})
        : description(std::move(description)), code(std::move(code)), httpStatus(httpStatus)
    {
    }

    QString description;
    QString code;        // the service's error code, empty for transport failures
    int httpStatus = 0;  // 0 when no HTTP answer arrived
};

// What an operation without a result gives on success. (Not std::monostate: QCoro's task promise
// keeps its own std::monostate for "no value yet" and would swallow ours.)
struct Done
{
};

// The value of a finished operation, or the reason it failed.
template <typename T = Done>
class ClerkResult
{
public:
    ClerkResult() = default; // an empty value; awaiting helpers need one
    ClerkResult(T value) : m_state(std::move(value)) {}
    ClerkResult(ClerkError error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }

    const T &value() const { return std::get<T>(m_state); }
    T &value() { return std::get<T>(m_state); }
    const ClerkError &error() const { return std::get<ClerkError>(m_state); }
    // Empty on success.
    QString errorDescription() const { return ok() ? QString() : error().description; }

private:
    std::variant<T, ClerkError> m_state;
};

} // namespace auth
