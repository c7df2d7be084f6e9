#pragma once

#include <QString>

namespace platform {

// The system clipboard's plain text.
class Clipboard
{
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's whole content with the text.
    virtual void setText(const QString &text) = 0;
    // The plain text on the clipboard now, empty when it holds none.
    virtual QString text() = 0;
};

} // namespace platform
