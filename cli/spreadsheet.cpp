/*
 * Builds an OpenDocument spreadsheet in memory as a ZIP archive whose entries are stored
 * uncompressed. Callers build each table row's XML with OdsRowStart, the cell appenders and
 * OdsRowEnd. OdsPackage then wraps those rows in the content document and packs the mimetype,
 * content and manifest entries, each with its local header and central directory record, followed
 * by the end record. Every size and offset is kept in 32 bits, and a list larger than that fails
 * with an error.
 */
#include "cli/spreadsheet.h"

#include <array>
#include <limits>

#include "rtl/errors.h"
#include "rtl/wipe.h"

namespace morvane::cli {

namespace {

constexpr std::string_view kMimeType = "application/vnd.oasis.opendocument.spreadsheet";

constexpr std::string_view kContentStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content"
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " office:version=\"1.2\"><office:body><office:spreadsheet>"
    "<table:table table:name=\"Passwords\">";
constexpr std::string_view kContentEnd =
    "</table:table></office:spreadsheet></office:body></office:document-content>\n";

constexpr std::string_view kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest"
    " xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\""
    " manifest:version=\"1.2\">"
    "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\""
    " manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
    "</manifest:manifest>\n";

// CRC-32 as ZIP has it (the reflected polynomial 0xEDB88320).
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

// Starts from all ones and inverts the result, as ZIP's CRC-32 does; each byte indexes the table
// with the low byte of the running value.
std::uint32_t Crc32(std::string_view data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : data)
    crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Little-endian, as every ZIP field is: 0x1234 appends 0x34 and then 0x12.
void Append16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Append32(std::string& out, std::uint32_t value) {
  Append16(out, value & 0xFFFF);
  Append16(out, value >> 16);
}

// One stored (uncompressed) entry: its local header and data go to out, its central directory
// record to directory.
void AddEntry(std::string& out, std::string& directory, std::string_view name,
              std::string_view data) {
  // Sizes and the local header's offset must fit 32-bit fields, since no ZIP64 records are
  // written; out.size() is the offset at which this entry would start.
  if (data.size() > std::numeric_limits<std::uint32_t>::max() ||
      out.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw rtl::Error("The list is too large for a spreadsheet file");
  }
  const auto offset = static_cast<std::uint32_t>(out.size());
  const std::uint32_t crc = Crc32(data);
  const auto size = static_cast<std::uint32_t>(data.size());
  // Version 1.0 suffices to extract a stored entry; no flags; 1980-01-01 00:00, as no date of
  // making belongs in the file.
  constexpr std::uint32_t kVersion = 10;
  // Years since 1980 go in bits 9 and up, the month in bits 5 to 8, and the day in bits 0 to 4: 0,
  // 1 and 1 give 33.
  constexpr std::uint32_t kDosDate = (0 << 9) | (1 << 5) | 1;
  Append32(out, 0x04034B50);
  Append16(out, kVersion);
  Append16(out, 0);  // flags
  Append16(out, 0);  // stored
  Append16(out, 0);  // time
  Append16(out, kDosDate);
  Append32(out, crc);
  // Stored, so the compressed and uncompressed sizes are the same.
  Append32(out, size);
  Append32(out, size);
  Append16(out, static_cast<std::uint32_t>(name.size()));
  Append16(out, 0);  // no extra field: the mimetype must start at byte 38
  out += name;
  out += data;

  Append32(directory, 0x02014B50);
  Append16(directory, (3 << 8) | 20);  // made on Unix, by ZIP 2.0
  Append16(directory, kVersion);
  Append16(directory, 0);
  Append16(directory, 0);
  Append16(directory, 0);
  Append16(directory, kDosDate);
  Append32(directory, crc);
  Append32(directory, size);
  Append32(directory, size);
  Append16(directory, static_cast<std::uint32_t>(name.size()));
  Append16(directory, 0);               // extra field
  Append16(directory, 0);               // comment
  Append16(directory, 0);               // disk
  Append16(directory, 0);               // internal attributes
  // The Unix mode sits in the high 16 bits of the external attributes.
  Append32(directory, 0100600u << 16);  // a regular file, owner-only, as the list is
  // The offset of this entry's local header, where a reader goes from the directory.
  Append32(directory, offset);
  directory += name;
}

}  // namespace

void OdsRowStart(std::string& out) {
  out += "<table:table-row>";
}

void OdsRowEnd(std::string& out) {
  out += "</table:table-row>";
}

void AppendOdsTextCell(std::string& out, std::string_view text) {
  out += "<table:table-cell office:value-type=\"string\"><text:p>";
  // Only &, < and > are escaped, because the text is element content, where quotes need no
  // escaping.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case ' ':
        // ODF folds the blanks of a paragraph into one: each blank is a space element.
        out += "<text:s/>";
        break;
      default:
        // These bytes are the UTF-8 forms of the two code points the message names, which XML 1.0
        // does not allow in a document.
        if (c == '\xEF' && text.substr(i, 2) == "\xEF\xBF" && i + 2 < text.size() &&
            (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
          throw rtl::Error(std::string("A row holds U+FFF") + (text[i + 2] == '\xBE' ? "E" : "F") +
                           ", which a spreadsheet file cannot hold; use --format csv or json");
        }
        out += c;
    }
  }
  out += "</text:p></table:table-cell>";
}

// The digits go into both the attribute and the paragraph without escaping, so only plain digits
// may be passed, as the record number is.
void AppendOdsNumberCell(std::string& out, std::string_view digits) {
  out.append("<table:table-cell office:value-type=\"float\" office:value=\"")
      .append(digits)
      .append("\"><text:p>")
      .append(digits)
      .append("</text:p></table:table-cell>");
}

std::string OdsPackage(std::string_view rows) {
  std::string content;
  content.reserve(kContentStart.size() + rows.size() + kContentEnd.size());
  content.append(kContentStart).append(rows).append(kContentEnd);
  std::string out;
  std::string directory;
  // The mimetype first and stored, so that a reader knows the file by its first bytes.
  AddEntry(out, directory, "mimetype", kMimeType);
  AddEntry(out, directory, "content.xml", content);
  AddEntry(out, directory, "META-INF/manifest.xml", kManifest);
  // The content holds the passwords in clear. The returned package still holds them, and
  // LineOutput::Commit wipes it after writing.
  rtl::Wipe(content);
  // The directory's offset and the end record's sizes are 32-bit fields as well.
  if (out.size() + directory.size() > std::numeric_limits<std::uint32_t>::max())
    throw rtl::Error("The list is too large for a spreadsheet file");
  const auto directoryOffset = static_cast<std::uint32_t>(out.size());
  out += directory;
  // The end record holds disk numbers 0 and 0, then 3 entries on this disk and 3 in all, matching
  // the three AddEntry calls above, then the directory's size and offset.
  Append32(out, 0x06054B50);
  Append16(out, 0);
  Append16(out, 0);
  Append16(out, 3);
  Append16(out, 3);
  Append32(out, static_cast<std::uint32_t>(directory.size()));
  Append32(out, directoryOffset);
  Append16(out, 0);  // no comment
  return out;
}

}  // namespace morvane::cli
