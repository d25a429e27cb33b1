#include "vcl/dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>

#include "vcl/application.h"

namespace morvane::vcl {
namespace {

FileDialogAnswerer& Answerer() {
  static FileDialogAnswerer answerer;
  return answerer;
}

QString FromPath(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string ToPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

}  // namespace

void SetFileDialogAnswerer(FileDialogAnswerer answerer) {
  Answerer() = std::move(answerer);
}

std::string QtFilter(const std::string& filter) {
  // "Description|pattern|Description|pattern..." becomes "Description (pattern);;..."
  std::string result;
  std::size_t at = 0;
  while (at <= filter.size()) {
    const std::size_t bar = filter.find('|', at);
    if (bar == std::string::npos)
      break;
    std::size_t end = filter.find('|', bar + 1);
    if (end == std::string::npos)
      end = filter.size();
    if (!result.empty())
      result += ";;";
    result += filter.substr(at, bar - at) + " (" + filter.substr(bar + 1, end - bar - 1) + ")";
    at = end + 1;
  }
  return result;
}

std::string WithDefaultExt(const std::string& name, const std::string& ext) {
  if (ext.empty() || name.empty())
    return name;
  const std::size_t slash = name.rfind('/');
  const std::size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
  if (fileStart >= name.size() || name.find('.', fileStart) != std::string::npos)
    return name;
  return name + "." + ext;
}

bool TFileDialog::Execute() {
  std::optional<std::string> chosen;
  if (Answerer()) {
    chosen = Answerer()(*this);
  } else {
    QFileDialog dialog(DialogOwner());
    dialog.setAcceptMode(kind_ == Kind::kSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Any name will do: saving creates the file; a missing file fails when it is read.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // Qt's own dialog on every desktop: a desktop's native open dialog may refuse a name that
    // does not exist yet, which this program leaves to the reading to report.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setNameFilter(QString::fromStdString(QtFilter(Filter)));
    if (!FileName.empty())
      dialog.selectFile(FromPath(FileName));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      chosen = ToPath(dialog.selectedFiles().constFirst());
    }
  }
  if (!chosen || chosen->empty())
    return false;
  FileName = WithDefaultExt(*chosen, DefaultExt);
  return true;
}

}  // namespace morvane::vcl
