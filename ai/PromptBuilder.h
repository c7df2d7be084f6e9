#pragma once

#include <QString>

namespace ai {

// The instruction sent to the model as the user message: the mode picks the tone (contextual
// reply, professional email, short social post, LinkedIn response). Modes are compared exactly
// and case-sensitively; the context (text read from the screen) is used by "twitter" only.
// Plain concatenation: nothing is trimmed or escaped.
QString buildPrompt(const QString &mode, const QString &context, const QString &userInput);

} // namespace ai
