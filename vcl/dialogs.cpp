#include "vcl/dialogs.h"

#include <sys/stat.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

#include "vcl/application.h"
#include "vcl/form.h"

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

// A Wayland compositor draws a window's title bar and border itself without telling the program
// their size or where the window is, and places a dialog itself: sway centres the dialog's own
// area over its owner's, which it centres on the screen, and a dialog nearly as tall as the
// screen has its title bar above the screen's top. Room is kept there for a title bar a line of
// text high with its padding, below the dialog as above it, since the dialog is centred without
// it. Elsewhere a frame that is not known is none.
QMargins FrameNotTold(const QWidget& window) {
  if (QGuiApplication::platformName() != QLatin1String("wayland"))
    return {};
  const int titleBar = 2 * window.fontMetrics().height();
  const int border = std::max(2, titleBar / 8);
  return {border, titleBar, border, titleBar};
}

// The frame a window manager puts around a window: the dialog's own once it is framed, else
// the one its owner has (the same manager frames both alike), else the one it may draw unasked.
QMargins FrameOf(const QWidget& window, const QWidget* owner) {
  const auto margins = [](const QWidget& w) {
    const QRect frame = w.frameGeometry();
    const QRect inner = w.geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                    frame.right() - inner.right(), frame.bottom() - inner.bottom());
  };
  const QMargins own = margins(window);
  if (!own.isNull())
    return own;
  if (owner != nullptr) {
    const QMargins owners = margins(*owner);
    if (!owners.isNull())
      return owners;
  }
  return FrameNotTold(window);
}

// Keeps a dialog wholly inside its screen's available area, as the windows are kept, at any
// scale: no larger than the area (Qt sizes a file dialog for a larger screen than a small one
// at a large scale factor) and moved the least that makes it fit. Again as the window manager
// frames it, for a while after it shows: the frame is known only then, and arrives in steps.
class ScreenFit : public QObject {
 public:
  ScreenFit(QWidget& dialog, const QWidget* owner)
      : QObject(&dialog), dialog_(dialog), owner_(owner) {
    dialog.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &dialog_)
      return false;
    switch (event->type()) {
      case QEvent::Show:
        framing_ = true;
        QTimer::singleShot(kFramingMs, this, [this] { framing_ = false; });
        Fit();
        break;
      case QEvent::Move:
      case QEvent::Resize:
        if (framing_)
          Fit();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  static constexpr int kFramingMs = 2000;

  void Fit() {
    const QScreen* screen = dialog_.screen();
    if (screen == nullptr)
      return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = FrameOf(dialog_, owner_);
    const QSize room = area.size().shrunkBy(frame);
    if (dialog_.width() > room.width() || dialog_.height() > room.height()) {
      // Below the layout's minimum, if need be: a dialog cut short beats one off the screen.
      dialog_.setMinimumSize(dialog_.minimumSize().boundedTo(room));
      dialog_.resize(dialog_.size().boundedTo(room));
    }
    const QRect framed(dialog_.geometry().topLeft() - QPoint(frame.left(), frame.top()),
                       dialog_.size().grownBy(frame));
    const QPoint fitted = FittedPosition(framed, area);
    if (fitted != framed.topLeft())
      dialog_.move(fitted);  // a window's position is its frame's corner
  }

  QWidget& dialog_;
  const QWidget* owner_;
  bool framing_ = false;
};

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

namespace {

// Qt's dialog gives the detail columns (size, type, date) fixed widths that cut them short
// ("58...iB") even with free room beside them: once a folder is read, each is widened to its
// contents, as far as the room to the right of the last column and what the names' column has
// beyond its longest name allow.
void FitDetailColumns(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (view == nullptr || model == nullptr)
    return;
  const auto fit = [view] {
    QHeaderView* header = view->header();
    const auto wanted = [view, header](int column) {
      return std::max(static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column),
                      header->sectionSizeHint(column));
    };
    // The room beside the columns, and what the names' column has beyond its longest name.
    const int free = std::max(view->viewport()->width() - header->length(), 0);
    const int spare = std::max(header->sectionSize(0) - wanted(0), 0);
    int room = free + spare;
    for (int column = 1; column < header->count() && room > 0; ++column) {
      if (header->isSectionHidden(column))
        continue;
      const int more = std::min(wanted(column) - header->sectionSize(column), room);
      if (more > 0) {
        header->resizeSection(column, header->sectionSize(column) + more);
        room -= more;
      }
    }
    // The room beside the columns is used first; the rest comes out of the names' column.
    const int fromNames = spare - room;
    if (fromNames > 0)
      header->resizeSection(0, header->sectionSize(0) - fromNames);
  };
  QObject::connect(model, &QFileSystemModel::directoryLoaded, view, fit, Qt::QueuedConnection);
}

}  // namespace

bool TFileDialog::Execute() {
  std::optional<std::string> chosen;
  if (Answerer()) {
    chosen = Answerer()(*this);
  } else {
    QWidget* owner = DialogOwner();
    QFileDialog dialog(owner);
    new ScreenFit(dialog, owner);  // the dialog owns it
    dialog.setAcceptMode(kind_ == Kind::kSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Any name will do: saving creates the file; a missing file fails when it is read.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // Qt's own dialog on every desktop: a desktop's native open dialog may refuse a name that
    // does not exist yet, which this program leaves to the reading to report.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setNameFilter(QString::fromStdString(QtFilter(Filter)));
    FitDetailColumns(dialog);
    if (!FileName.empty())
      dialog.selectFile(FromPath(FileName));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      chosen = ToPath(dialog.selectedFiles().constFirst());
    }
  }
  if (!chosen || chosen->empty())
    return false;
  // A file to open that exists as typed is that file; the extension is for names that do not.
  struct stat info {};
  const bool existsAsTyped =
      kind_ == Kind::kOpen && ::stat(chosen->c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
  FileName = existsAsTyped ? *chosen : WithDefaultExt(*chosen, DefaultExt);
  return true;
}

}  // namespace morvane::vcl
