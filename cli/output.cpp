#include "cli/output.h"

#include <unistd.h>
#include <utmpx.h>

#include "cli/spreadsheet.h"
#include "engine/mask_template.h"
#include "rtl/errors.h"
#include "rtl/numbers.h"
#include "rtl/status_line.h"
#include "rtl/utf8.h"
#include "rtl/wipe.h"

namespace morvane::cli {

namespace {

constexpr std::string_view kHex = "0123456789abcdef";

[[noreturn]] void ThrowCannotWrite() {
  throw rtl::Error("Cannot write to standard output");
}

// RFC 4180: a field that holds a comma, a double quote or a line break is quoted, and its double
// quotes are doubled.
void AppendCsvField(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
}

// RFC 8259: the quotation mark, the reverse solidus and the control characters are escaped.
// So are U+2028 and U+2029, the line and paragraph separators, at which readers that split
// lines the Unicode way would split a record.
void AppendJsonString(std::string& out, std::string_view text) {
  constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
  constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\xE2' && (text.substr(i).starts_with(kLineSeparator) ||
                        text.substr(i).starts_with(kParagraphSeparator))) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// TSV has neither quotes nor escapes: a tab or a line break would split a field or a record,
// and readers take a double quote for a quote (Excel, Python's csv) and a backslash for an
// escape (the TSV imports of PostgreSQL and MySQL). Unicode's line and paragraph separators
// break lines too, in the readers that follow Unicode's line breaking (Python's splitlines,
// JavaScript, many editors).
void CheckTsvCharacter(char32_t c, std::string_view what) {
  std::string_view named;
  if (c == U'\t')
    named = "a tab";
  else if (c == U'"')
    named = "a double quote (\")";
  else if (c == U'\\')
    named = "a backslash (\\)";
  else if (c == U'\r' || c == U'\n')
    named = "a line break";
  else if (c == U'\u2028')
    named = "a line separator (U+2028)";
  else if (c == U'\u2029')
    named = "a paragraph separator (U+2029)";
  else
    return;
  throw rtl::Error(std::string(what) + " holds " + std::string(named) +
                   ", which TSV cannot hold; use --format csv or json");
}

void CheckTsvText(std::string_view text, std::string_view what) {
  for (const char32_t c : rtl::CodePointsOf(text, what))
    CheckTsvCharacter(c, what);
}

}  // namespace

LineOutput::LineOutput(const std::optional<std::string>& path, Format format, bool showWaiting,
                       bool held) {
  ending_ = format == Format::Chpasswd ? "\n" : (path || format == Format::Csv) ? "\r\n" : "\n";
  // A spreadsheet's rows are held and packed into its file on Commit.
  spreadsheet_ = format == Format::Ods;
  if (spreadsheet_)
    ending_ = "";
  if (!path || *path == "-") {
    held_ = held;
    return;
  }
  // As `> FIFO` in a shell would, the rows wait for a reader; the line says what the wait is
  // for, and is blanked out once a reader came.
  std::unique_ptr<rtl::StatusLine> line;
  file_ = std::make_unique<rtl::PasswordListWriter>(*path, ending_, [&] {
    if (!showWaiting)
      return;
    std::string text = "Waiting for a reader of " + *path;
    for (char& c : text) {
      if (c < ' ' || c > '~')
        c = '?';  // the line is ASCII
    }
    line = std::make_unique<rtl::StatusLine>(STDERR_FILENO);
    line->Show(text);
  });
}

LineOutput::~LineOutput() {
  rtl::Wipe(heldLines_);
}

void LineOutput::Line(std::string_view line) {
  if (file_ && !spreadsheet_) {
    file_->Add(line);
    return;
  }
  if (held_ || spreadsheet_) {
    heldLines_.append(line).append(ending_);
    return;
  }
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
      std::fwrite(ending_.data(), 1, ending_.size(), stdout) != ending_.size()) {
    ThrowCannotWrite();
  }
}

void LineOutput::Commit() {
  if (spreadsheet_) {
    std::string package = OdsPackage(heldLines_);
    file_->Add(package);
    rtl::Wipe(package);
  }
  if (file_) {
    file_->Commit();
    return;
  }
  if (std::fwrite(heldLines_.data(), 1, heldLines_.size(), stdout) != heldLines_.size() ||
      std::fflush(stdout) != 0) {
    ThrowCannotWrite();
  }
}

namespace {

// One column of a record: its name in the header, its text in the row, and whether that text is
// a number (which JSON writes bare).
struct Column {
  std::string_view name;
  std::string_view text;
  bool number = false;
};

// The columns a record has, in their one order: the number, the name, the password, the hash.
template <class Visit>
void ForEachColumn(Columns columns, const engine::Row& row, std::string_view numberText,
                   Visit visit) {
  if (columns.number)
    visit(Column{"number", numberText, true});
  if (columns.name)
    visit(Column{"name", row.name != nullptr ? std::string_view(*row.name) : "", false});
  visit(Column{"password", row.password, false});
  if (columns.hash)
    visit(Column{"hash", row.hash, false});
}

}  // namespace

Columns ColumnsOf(const engine::RunPlan& plan) {
  return {plan.enumerate, plan.userListActive, plan.hash.has_value()};
}

std::optional<std::string> HeaderLine(Format format, Columns columns) {
  if (format == Format::Ods) {
    std::string header;
    OdsRowStart(header);
    ForEachColumn(columns, engine::Row{}, "",
                  [&](const Column& column) { AppendOdsTextCell(header, column.name); });
    OdsRowEnd(header);
    return header;
  }
  if (format != Format::Csv && format != Format::Tsv)
    return std::nullopt;
  const std::string_view separator = format == Format::Csv ? "," : "\t";
  std::string header;
  ForEachColumn(columns, engine::Row{}, "", [&](const Column& column) {
    if (!header.empty())
      header += separator;
    header += column.name;
  });
  return header;
}

void AppendRecord(std::string& out, Format format, Columns columns, const engine::Row& row) {
  const std::string numberText = rtl::IntToStr(row.number);
  switch (format) {
    case Format::Text: {
      // The hand-out list of a hashed run has no hash column.
      engine::Row shown = row;
      if (!columns.hash)
        shown.hash = {};
      engine::AppendTextRow(out, shown, columns.number);
      break;
    }
    case Format::Csv:
    case Format::Tsv: {
      bool first = true;
      ForEachColumn(columns, row, numberText, [&](const Column& column) {
        if (!first)
          out += format == Format::Csv ? ',' : '\t';
        first = false;
        if (format == Format::Csv && !column.number)
          AppendCsvField(out, column.text);
        else
          out += column.text;
      });
      break;
    }
    case Format::Json: {
      out += '{';
      bool first = true;
      ForEachColumn(columns, row, numberText, [&](const Column& column) {
        if (!first)
          out += ',';
        first = false;
        out.append("\"").append(column.name).append("\":");
        if (column.number)
          out += column.text;
        else
          AppendJsonString(out, column.text);
      });
      out += '}';
      break;
    }
    case Format::Ods:
      OdsRowStart(out);
      ForEachColumn(columns, row, numberText, [&](const Column& column) {
        if (column.number)
          AppendOdsNumberCell(out, column.text);
        else
          AppendOdsTextCell(out, column.text);
      });
      OdsRowEnd(out);
      break;
    case Format::Chpasswd:
      if (row.name != nullptr)
        out += *row.name;
      out += ':';
      out += columns.hash ? row.hash : row.password;
      break;
  }
}

void CheckFitsTsv(const engine::RunPlan& plan) {
  for (std::size_t i = 0; i < plan.userNames.size(); ++i) {
    CheckTsvText(plan.userNames[i],
                 "The user name on line " + rtl::IntToStr(static_cast<long long>(i) + 1));
  }
  if (const engine::WordRules* words = plan.Words()) {
    for (std::size_t i = 0; words->separators && i < words->separators->Size(); ++i)
      CheckTsvText((*words->separators)[i], "The separator");
    for (std::size_t i = 0; words->symbols && i < words->symbols->Size(); ++i)
      CheckTsvText((*words->symbols)[i], "The special set");
    for (std::size_t i = 0; words->list && i < words->list->Size(); ++i)
      CheckTsvText((*words->list)[i], "A word of " + words->list->NameInSentence());
    return;
  }
  // Letters and digits fit; a password may also hold the mask's literals, and the special set
  // wherever a rule draws from it (the plan holds it only then).
  const engine::CharacterRules& characters = *plan.Characters();
  for (const engine::Stretch& stretch : characters.stretches) {
    if (stretch.rule.kind == engine::RuleKind::Literal)
      CheckTsvCharacter(static_cast<char32_t>(stretch.rule.value), "The mask");
  }
  for (const char32_t c : characters.specialSet)
    CheckTsvCharacter(c, "The special set");
}

void CheckFitsSpreadsheet(const engine::RunPlan& plan) {
  if (plan.rows + 1 > kMostSpreadsheetRows) {
    throw rtl::Error("A spreadsheet holds at most " + rtl::IntToStr(kMostSpreadsheetRows - 1) +
                     " rows below its header, and this run makes " + rtl::IntToStr(plan.rows));
  }
}

std::size_t LongestAccountName() {
  return sizeof(utmpx{}.ut_user);
}

void CheckAccountNames(const engine::RunPlan& plan) {
  for (std::size_t i = 0; i < plan.userNames.size(); ++i) {
    const std::string& name = plan.userNames[i];
    const std::string theName =
        "The user name on line " + rtl::IntToStr(static_cast<long long>(i) + 1);
    if (name.empty())
      throw rtl::Error(theName + " is empty, which chpasswd cannot take");
    if (name.find(':') != std::string::npos)
      throw rtl::Error(theName +
                       " holds a colon (:), which chpasswd takes for the end of the name");
    if (name.find(' ') != std::string::npos)
      throw rtl::Error(theName + " holds a blank, which an account name cannot hold");
    if (name.front() == '-')
      throw rtl::Error(theName + " begins with a hyphen (-), which useradd takes for an option");
    if (name.size() > LongestAccountName()) {
      throw rtl::Error(theName + " is longer than the " +
                       rtl::IntToStr(static_cast<long long>(LongestAccountName())) +
                       " bytes an account name may have");
    }
  }
}

RowWriter::RowWriter(LineOutput& out, Format format, Columns columns)
    : out_(out), format_(format), columns_(columns) {
  if (const auto header = HeaderLine(format, columns_))
    out_.Line(*header);
}

RowWriter::~RowWriter() {
  rtl::Wipe(record_);
}

void RowWriter::RowReady(const engine::Row& row) {
  record_.clear();
  AppendRecord(record_, format_, columns_, row);
  out_.Line(record_);
}

}  // namespace morvane::cli
