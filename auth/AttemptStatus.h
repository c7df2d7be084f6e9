#pragma once

#include <QString>

#include <optional>

namespace auth {

// Sign-in and sign-up attempts that the service answers without an error may still be
// unfinished: the account needs a step Vireot does not offer. These say, in a sentence a person
// can act on, what the account needs; nothing when the attempt is complete.
std::optional<QString> unfinishedSignInReason(const QString &status);
std::optional<QString> unfinishedSignUpReason(const QString &status);

} // namespace auth
