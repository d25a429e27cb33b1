#include "vcl/application.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QProxyStyle>
#include <QResource>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <tuple>
#include <vector>

#include "rtl/errors.h"
#include "vcl/accessibility.h"
#include "vcl/busy.h"
#include "vcl/form.h"
#include "vcl/hint_manager.h"
#include "vcl/text.h"

namespace morvane::vcl {
namespace {

TApplication* theApplication = nullptr;

// While Qt opens the display, its messages wait here: when no display can be opened, Qt ends the
// program with several lines about platform plugins and an abort; here one line says what is
// wrong and where to turn, and the program ends with status 1.
QtMessageHandler outerHandler = nullptr;
std::vector<std::tuple<QtMsgType, QString>>* heldMessages = nullptr;

void HoldWhileOpening(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr,
                 "%s: no display to open the window on (is DISPLAY or WAYLAND_DISPLAY set?); "
                 "morvane-cli makes the same passwords in a terminal\n",
                 qPrintable(QCoreApplication::applicationName()));
    std::_Exit(1);
  }
  if (heldMessages == nullptr) {
    outerHandler(type, context, text);
    return;
  }
  heldMessages->emplace_back(type, text);
}

// Makes the QApplication, turning "no display" into one line and status 1.
std::unique_ptr<QApplication> OpenDisplay(int& argc, char** argv) {
  std::vector<std::tuple<QtMsgType, QString>> held;
  heldMessages = &held;
  outerHandler = qInstallMessageHandler(HoldWhileOpening);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(outerHandler);
  heldMessages = nullptr;
  for (const auto& [type, text] : held)
    outerHandler(type, QMessageLogContext(), text);
  return application;
}

// The desktop's style, with the small gap between a check box and its caption that the windows
// were designed with: the captions are laid out for it, and a wider gap cuts their last letter.
class DesignStyle : public QProxyStyle {
 public:
  static constexpr int kCheckBoxLabelSpacing = 2;

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_CheckBoxLabelSpacing)
      return kCheckBoxLabelSpacing;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

  // A field shows its text cursor only while it has the focus: Qt shows it beside selected
  // text even in a field the focus has left (a field keeps its selection there, unseen).
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    const int value = QProxyStyle::styleHint(hint, option, widget, returned);
    if (hint == SH_BlinkCursorWhenTextSelected && widget != nullptr && !widget->hasFocus())
      return 0;
    return value;
  }
};

std::string MessageOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown exception";
  }
}

void ShowErrorBox(const ErrorBox& box) {
  QMessageBox message(QMessageBox::Critical, QString::fromStdString(box.caption),
                      ToDisplay(box.text), QMessageBox::Ok, DialogOwner());
  message.setTextFormat(Qt::PlainText);  // a file name with "<" in it is text, not markup
  message.setWindowModality(Qt::ApplicationModal);
  message.exec();
}

}  // namespace

QFont DesignFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);  // 8 points at the 96 pixels per inch the windows are drawn for
  return font;
}

TApplication* Application() {
  return theApplication;
}

QWidget* DialogOwner() {
  if (QWidget* modal = QApplication::activeModalWidget())
    return modal;
  if (theApplication != nullptr && theApplication->MainForm() != nullptr)
    return theApplication->MainForm()->Handle();
  return QApplication::activeWindow();
}

std::string TitleFromFileName(std::string_view path) {
  const QString name =
      QFileInfo(QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size()))))
          .fileName();
  QString title = name.left(name.indexOf(u'.'));
  if (title.size() > 1)
    title = title.left(1) + title.mid(1).toLower();
  return title.toStdString();
}

TApplication::TApplication(int& argc, char** argv) {
  // (Qt names the application after argv[0] before it opens the display, so the one line about
  // a missing display can say who failed.)
  if (QApplication::instance() == nullptr)
    ownApplication_ = OpenDisplay(argc, argv);
  // The windows are designed in "MS Sans Serif"; Liberation Sans, carried inside the program,
  // stands in for it, so captions fit alike everywhere; the others only should it fail to load.
  // Handed over as the bytes inside the program (the resource is stored uncompressed): given the
  // resource's name, Qt would copy the whole file out to register it and again to draw with it.
  QFontDatabase::addApplicationFontFromData(
      QResource(QStringLiteral(":/fonts/LiberationSans-Regular.ttf")).uncompressedData());
  QApplication::setStyle(new DesignStyle);  // the application owns it
  QFont::insertSubstitutions(
      QStringLiteral("MS Sans Serif"),
      {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
       QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")});
  // The design font is the application's font too: a field lays out its text once in the
  // application's font before it takes the window's, which would load the desktop's font at
  // start-up only for that. Message boxes, file dialogs, menus and tooltips keep the desktop's.
  // (The application's font goes first: setting it forgets the fonts set for kinds of widget.)
  const QFont desktop = QApplication::font();
  QApplication::setFont(DesignFont());
  for (const char* kind : {"QMessageBox", "QFileDialog", "QMenu", "QTipLabel"})
    QApplication::setFont(desktop, kind);
  QString file = QCoreApplication::applicationFilePath();
  if (file.isEmpty() && argc > 0)
    file = QFile::decodeName(argv[0]);
  const QByteArray encoded = QFile::encodeName(file);
  title_ = TitleFromFileName(std::string_view(encoded.constData(), encoded.size()));
  QCoreApplication::setApplicationName(QString::fromStdString(title_));
  icon_ = std::make_unique<QPixmap>();
  largeIcon_ = std::make_unique<QPixmap>();
  hints_ = std::make_unique<HintManager>();
  InstallAccessibility();
  theApplication = this;
}

TApplication::~TApplication() {
  hints_.reset();
  if (theApplication == this)
    theApplication = nullptr;
}

void TApplication::SetDesktopFileName(const std::string& name) {
  QGuiApplication::setDesktopFileName(QString::fromStdString(name));
}

void TApplication::SetIcon(const char* const* xpm, const char* const* largeXpm) {
  *icon_ = QPixmap::fromImage(QImage(xpm));
  *largeIcon_ = largeXpm != nullptr ? QPixmap::fromImage(QImage(largeXpm)) : *icon_;
  QIcon icon(*icon_);
  icon.addPixmap(*largeIcon_);
  QApplication::setWindowIcon(icon);
}

const QPixmap& TApplication::Icon() const {
  return *icon_;
}

const QPixmap& TApplication::LargeIcon() const {
  return *largeIcon_;
}

int TApplication::Run() {
  if (terminated_)
    return 0;
  const int status = QApplication::exec();
  // The windows are closed; the process only lets go of Qt from here on. Qt 6.4's Wayland client
  // now and then never returns from that (its event thread waits for a read that never comes),
  // which would leave an invisible process behind holding the clipboard's last password: it ends
  // with the loop's status when the rest has not ended it in a few seconds.
  std::thread([status] {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::_Exit(status);
  }).detach();
  return status;
}

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::exit(0);
}

void TApplication::HandleException(std::exception_ptr failure) {
  const ErrorBox box{title_, rtl::WithFullStop(MessageOf(std::move(failure)))};
  try {
    if (presenter_) {
      presenter_(box);
    } else {
      ShowErrorBox(box);
    }
  } catch (...) {
    // The box itself failed (no memory): say so where it can still be seen.
    std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
  }
}

void TApplication::SetErrorPresenter(ErrorPresenter presenter) {
  presenter_ = std::move(presenter);
}

void TApplication::FormCreated(TForm& form) {
  if (mainForm_ == nullptr)
    mainForm_ = &form;
}

void TApplication::FormDestroyed(TForm& form) {
  if (mainForm_ == &form)
    mainForm_ = nullptr;
}

void Dispatch(const std::function<void()>& handler) noexcept {
  if (!handler)
    return;
  try {
    handler();
  } catch (const Closing&) {
    // The program is closing: the handler has stopped, and there is nothing to report.
  } catch (...) {
    if (theApplication != nullptr) {
      theApplication->HandleException(std::current_exception());
    } else {
      std::fprintf(stderr, "%s\n", MessageOf(std::current_exception()).c_str());
    }
  }
}

}  // namespace morvane::vcl
