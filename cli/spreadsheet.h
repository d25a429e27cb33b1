// The OpenDocument spreadsheet morvane-cli writes for --format ods: one sheet, a header row, and
// every name, password and hash in a cell typed as text, so that a spreadsheet shows each as it
// was written (a password that begins with "=" is no formula, "0042" is no number). The rows are
// table rows of content.xml, made one at a time; the package around them (a ZIP archive whose
// entries are stored as they are) is made once the last row is in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvane::cli {

// The most rows a spreadsheet holds (LibreOffice Calc and Excel alike), the header row included.
inline constexpr std::int64_t kMostSpreadsheetRows = 1'048'576;

// A row of content.xml is these cells between OdsRowStart and OdsRowEnd.
void OdsRowStart(std::string& out);
void OdsRowEnd(std::string& out);
// A cell typed as text; fails on the two code points XML cannot hold that reach this far
// (U+FFFE and U+FFFF: control characters are refused before any row).
void AppendOdsTextCell(std::string& out, std::string_view text);
// A cell holding a whole number.
void AppendOdsNumberCell(std::string& out, std::string_view digits);

// The whole .ods file around rows, the table rows of the sheet.
std::string OdsPackage(std::string_view rows);

}  // namespace morvane::cli
