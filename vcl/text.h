#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace morvane::vcl {

// The program works on bytes; the screen shows characters. Valid UTF-8 is shown as UTF-8 (a user
// list written by any Linux editor reads right), anything else byte for byte as ISO-8859-1.
QString ToDisplay(std::string_view bytes);

// What the user typed, as single bytes: ISO-8859-1, a character outside it becomes "?".
std::string FromTyped(const QString& text);

}  // namespace morvane::vcl
