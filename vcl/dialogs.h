#pragma once

#include <functional>
#include <optional>
#include <string>

namespace morvane::vcl {

// The system's file dialogs. Filter is written "Description|*.ext", entries one after another
// ("Text files|*.txt|All files|*"); DefaultExt is added to a chosen name that has no extension
// (when opening, only where no file has the name as chosen); FileName is where the dialog opens
// and, after a successful Execute, the full path chosen (bytes, as the file system has them).
class TFileDialog {
 public:
  enum class Kind { kSave, kOpen };

  virtual ~TFileDialog() = default;
  std::string Filter;
  std::string DefaultExt;
  std::string FileName;

  Kind DialogKind() const { return kind_; }

  // Shows the dialog modally; false when the user cancels.
  bool Execute();

 protected:
  explicit TFileDialog(Kind kind) : kind_(kind) {}

 private:
  Kind kind_;
};

// Asks no question when the file exists and does not demand that the folder or file exist.
class TSaveDialog : public TFileDialog {
 public:
  TSaveDialog() : TFileDialog(Kind::kSave) {}
};

// Accepts the name of a file that does not exist: reading it is where that fails.
class TOpenDialog : public TFileDialog {
 public:
  TOpenDialog() : TFileDialog(Kind::kOpen) {}
};

// Answers file dialogs in place of the user (tests): the name chosen, or nullopt to cancel.
// An empty answerer restores the real dialogs.
using FileDialogAnswerer = std::function<std::optional<std::string>(const TFileDialog&)>;
void SetFileDialogAnswerer(FileDialogAnswerer answerer);

// "Text files|*.txt" as Qt writes it: "Text files (*.txt)".
std::string QtFilter(const std::string& filter);

// name with ".ext" added when its file name has no extension.
std::string WithDefaultExt(const std::string& name, const std::string& ext);

}  // namespace morvane::vcl
