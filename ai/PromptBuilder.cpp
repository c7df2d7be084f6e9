#include "ai/PromptBuilder.h"

namespace ai {

QString buildPrompt(const QString &mode, const QString &context, const QString &userInput)
{
    static const QString keepItShort = QStringLiteral("\nKeep it under 280 characters, engaging and relevant.");

    if (mode == u"reply")
        return QStringLiteral("Generate a helpful and contextual reply to: ") + userInput;
    if (mode == u"email")
        return QStringLiteral("Generate a professional email response for: ") + userInput;
    if (mode == u"twitter") {
        if (!context.isEmpty())
            return QStringLiteral("Generate a Twitter reply to this tweet: ") + context
                + QStringLiteral("\nUser context: ") + userInput + keepItShort;
        return QStringLiteral("Generate a Twitter-style response for: ") + userInput + keepItShort;
    }
    if (mode == u"linkedin")
        return QStringLiteral("Generate a professional LinkedIn response for: ") + userInput;
    return QStringLiteral("Generate a response for: ") + userInput;
}

} // namespace ai
