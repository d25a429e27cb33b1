#pragma once

// Runs a Qt Test object against both of the program's windows, set up as the program sets them
// up: the application with its icon, the main window, then the About window hidden.

#include <QApplication>
#include <QTest>

#include "forms/about_u.h"
#include "forms/icon.h"
#include "forms/morvane_u.h"
#include "vcl/application.h"

namespace morvane::testing {

template <class Test>
int RunWithBothWindows(int argc, char** argv) {
  QApplication qt(argc, argv);
  vcl::TApplication application(argc, argv);
  application.SetIcon(morvane::forms::ProgramIcon(), morvane::forms::ProgramIconLarge());
  forms::TForm1 form1;
  forms::TForm2 form2;
  Test test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace morvane::testing
