#include "auth/AttemptStatus.h"

namespace auth {

std::optional<QString> unfinishedSignInReason(const QString &status)
{
    if (status == QLatin1String("complete"))
        return std::nullopt;
    if (status == QLatin1String("needs_second_factor"))
        return QStringLiteral("This account uses two-step verification, which Vireot cannot complete yet.");
    if (status == QLatin1String("needs_first_factor"))
        return QStringLiteral("This account signs in with something other than a password, which Vireot "
                              "cannot offer yet.");
    if (status == QLatin1String("needs_identifier"))
        return QStringLiteral("The service needs the account's email address to sign in.");
    if (status == QLatin1String("needs_new_password"))
        return QStringLiteral("This account needs a new password. Set one on the web, then sign in again.");
    if (status == QLatin1String("needs_client_trust"))
        return QStringLiteral("This account must confirm a new device with a code, which Vireot cannot "
                              "complete yet.");
    if (status == QLatin1String("needs_protect_check"))
        return QStringLiteral("The service asks for an extra check before signing in, which Vireot cannot "
                              "complete yet.");
    if (status == QLatin1String("abandoned"))
        return QStringLiteral("The sign-in attempt expired. Please try again.");
    return QStringLiteral("The service did not finish the sign-in (status \"%1\").").arg(status.left(64));
}

std::optional<QString> unfinishedSignUpReason(const QString &status)
{
    if (status == QLatin1String("complete"))
        return std::nullopt;
    if (status == QLatin1String("missing_requirements"))
        return QStringLiteral("The account needs more details than an email address and a password, which "
                              "Vireot cannot collect yet.");
    if (status == QLatin1String("abandoned"))
        return QStringLiteral("The sign-up expired. Please create the account again.");
    return QStringLiteral("The service did not finish the sign-up (status \"%1\").").arg(status.left(64));
}

} // namespace auth
