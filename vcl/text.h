#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace morvane::vcl {

// The program's text is UTF-8, as the screen's characters are. Text that is not valid UTF-8
// (which the program does not make) is shown byte for byte as ISO-8859-1 rather than lost.
QString ToDisplay(std::string_view bytes);

// What the user typed, as UTF-8: every character as itself.
std::string FromTyped(const QString& text);

// Overwrites the characters of text where they lie, in every QString that shares them: for text
// that may be a password and is about to be let go (Qt gives its memory back as it is).
void OverwriteText(const QString& text);

}  // namespace morvane::vcl
