#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QApplication;
class QFont;
class QPixmap;
class QWidget;

namespace morvane::vcl {

class TForm;
class HintManager;

// What the default exception handler shows: the application's title as the caption and the
// message with its full stop.
struct ErrorBox {
  std::string caption;
  std::string text;
};
using ErrorPresenter = std::function<void(const ErrorBox&)>;

// The application: owns the Qt application object, the title, the icon and the tooltips, and is
// the one place where a failure of any handler ends up (HandleException).
class TApplication {
 public:
  // Uses the QApplication that already exists (as in tests), or makes one.
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  const std::string& Title() const { return title_; }

  // The desktop entry this program is started from ("org.example.morvane"), by which Wayland
  // compositors and task bars match its windows to the entry's name and icon.
  void SetDesktopFileName(const std::string& name);

  // Makes an XPM image compiled into the program the application icon, the title-bar icon of
  // every window. Qt reads the array directly, without looking through its image plugins. A
  // larger rendering, where given, serves screens with a scale factor.
  void SetIcon(const char* const* xpm, const char* const* largeXpm = nullptr);
  const QPixmap& Icon() const;
  // The larger rendering, or the icon itself without one.
  const QPixmap& LargeIcon() const;

  // Runs the event loop until the main window closes (or Terminate).
  int Run();
  void Terminate();
  bool Terminated() const { return terminated_; }

  // The first form created; closing it ends the program.
  TForm* MainForm() const { return mainForm_; }

  // The default exception handler: an error box captioned with the title; the program goes on.
  void HandleException(std::exception_ptr failure);

  // Replaces the error box (tests read the box instead of waiting on a modal window); an empty
  // presenter restores the real one.
  void SetErrorPresenter(ErrorPresenter presenter);

 private:
  friend class TForm;
  void FormCreated(TForm& form);
  void FormDestroyed(TForm& form);

  std::unique_ptr<QApplication> ownApplication_;
  std::string title_;
  std::unique_ptr<QPixmap> icon_;
  std::unique_ptr<QPixmap> largeIcon_;
  std::unique_ptr<HintManager> hints_;
  ErrorPresenter presenter_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
};

// The font the windows are designed in: "MS Sans Serif" at 8 points of 96 pixels per inch, drawn
// in the Liberation Sans the program carries (or a like face, should that fail to load).
QFont DesignFont();

// The application object of this run, or null before it exists.
TApplication* Application();

// The window a message box or a file dialog belongs to: the modal window on show, else the main
// window (so it opens centred over it, stays above it and has no task-bar entry of its own).
QWidget* DialogOwner();

// The one dispatch point: every handler that Qt's events reach runs through here, and whatever
// it throws goes to the application's exception handler. A handler called by program (a
// Click(), a check box set by program) is not wrapped: its failure goes to its caller. A handler
// stopped because the program is closing (Closing, busy.h) ends quietly.
void Dispatch(const std::function<void()>& handler) noexcept;

// The title rule: the file name without its folder, cut at its first full stop, the first
// character kept and the rest in lower case ("Morvane.bin" gives "Morvane").
std::string TitleFromFileName(std::string_view path);

}  // namespace morvane::vcl
