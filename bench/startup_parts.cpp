// The window program's start-up taken apart, to see where it spends more than a bare window:
// each argument adds one step of morvane's start, in this order, to a bare window of the same
// size (which the main window replaces once "form1" is given):
//   app     the toolkit's application (embedded font, style, accessibility, tooltips)
//   icon    the application icon
//   form1   the main window with all its controls, in place of the bare window
//   form2   the About window, hidden
// e.g. startup_bench "bench/startup_parts" "bench/startup_parts app" "bench/startup_parts app icon"
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>
#include <memory>
#include <optional>

#include "forms/about_u.h"
#include "forms/icon.h"
#include "forms/morvane_u.h"
#include "vcl/application.h"

int main(int argc, char** argv) {
  bool app = false, icon = false, form1 = false, form2 = false;
  for (int i = 1; i < argc; ++i) {
    app = app || std::strcmp(argv[i], "app") == 0;
    icon = icon || std::strcmp(argv[i], "icon") == 0;
    form1 = form1 || std::strcmp(argv[i], "form1") == 0;
    form2 = form2 || std::strcmp(argv[i], "form2") == 0;
  }
  int qtArgc = 1;
  QApplication qt(qtArgc, argv);
  std::optional<morvane::vcl::TApplication> application;
  if (app)
    application.emplace(qtArgc, argv);
  if (app && icon)
    application->SetIcon(morvane::forms::ProgramIcon());
  std::unique_ptr<morvane::forms::TForm1> main;
  std::unique_ptr<morvane::forms::TForm2> about;
  QWidget bare;
  if (form1 && app) {
    main = std::make_unique<morvane::forms::TForm1>();
    if (form2)
      about = std::make_unique<morvane::forms::TForm2>();
    main->Show();
  } else {
    bare.setFixedSize(519, 214);
    auto* label = new QLabel(QStringLiteral("Length"), &bare);
    label->move(137, 18);
    bare.show();
  }
  return QApplication::exec();
}
