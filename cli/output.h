// Where and how morvane-cli writes its rows: as text, CSV, TSV, JSON Lines or chpasswd lines, to
// standard output or to a password-list file, each row as soon as it is made.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "engine/generation_run.h"
#include "rtl/list_file_writer.h"

namespace morvane::cli {

// One line at a time to standard output (path nullopt or "-") or to a password-list file that
// replaces the old one on Commit. A file and "-" end every line with CR LF, as the window saves;
// standard output otherwise with LF, except CSV, whose records end with CR LF by its RFC.
// chpasswd lines end with LF everywhere: chpasswd would keep a CR as part of the password.
// Lines held back (held) reach standard output only on Commit, all at once: so the chpasswd
// lines of an import reach chpasswd only once its hand-out list is saved.
class LineOutput {
 public:
  // showWaiting: a FIFO with no reader yet is waited for with a status line on standard error
  // that says so (where the progress would show); without, it is waited for silently.
  LineOutput(const std::optional<std::string>& path, Format format, bool showWaiting = false,
             bool held = false);
  ~LineOutput();
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;
  void Line(std::string_view line);
  void Commit();

 private:
  std::unique_ptr<rtl::PasswordListWriter> file_;
  std::string_view ending_;
  bool held_ = false;
  bool spreadsheet_ = false;
  std::string heldLines_;
};

// The columns a record has: the number with --enumerate, the name with a user list, always the
// password, and its hash with --hash.
struct Columns {
  bool number = false;
  bool name = false;
  bool hash = false;
};

// The columns of the run's rows.
Columns ColumnsOf(const engine::RunPlan& plan);

// The header row of CSV and TSV; nullopt for the formats without one.
std::optional<std::string> HeaderLine(Format format, Columns columns);

// One row in a format (no line ending): in text as the window lists it (the hash after the
// password and a blank), in chpasswd as name:password or name:hash, else as a record.
void AppendRecord(std::string& out, Format format, Columns columns, const engine::Row& row);

// TSV has no way to quote or escape: where a user name, or a password the plan can make, may
// hold a tab, a line break (CR, LF, U+2028, U+2029), a double quote or a backslash, this fails
// before any row is written, naming the character and where it comes from (the name's line, the
// special set, the mask, the separator, the word list).
void CheckFitsTsv(const engine::RunPlan& plan);

// The longest account name useradd makes, in bytes: the login records' room for one.
std::size_t LongestAccountName();

// Names for accounts (a chpasswd, hashed or hand-out run): a name that chpasswd or useradd would
// not take (empty, with a colon, which chpasswd takes for the end of the name, with a blank, with
// a leading hyphen, or longer than LongestAccountName) fails before any row is written, naming
// its line, so that the hashes and the hand-out list always hold the same accounts.
void CheckAccountNames(const engine::RunPlan& plan);

// A spreadsheet holds so many rows (kMostSpreadsheetRows): a run of more fails before any row.
void CheckFitsSpreadsheet(const engine::RunPlan& plan);

// Writes every row the run makes to out in format, the header row first where it has one.
class RowWriter : public engine::GenerationView {
 public:
  RowWriter(LineOutput& out, Format format, Columns columns);
  ~RowWriter() override;
  void RowReady(const engine::Row& row) override;

 private:
  LineOutput& out_;
  Format format_;
  Columns columns_;
  std::string record_;
};

// Hands every row to two views in turn: the rows of an import and its hand-out list.
class BothViews : public engine::GenerationView {
 public:
  BothViews(engine::GenerationView& first, engine::GenerationView& second)
      : first_(first), second_(second) {}
  void RowReady(const engine::Row& row) override {
    first_.RowReady(row);
    second_.RowReady(row);
  }

 private:
  engine::GenerationView& first_;
  engine::GenerationView& second_;
};

}  // namespace morvane::cli
