// The window program: --help and --version answered before any display is opened; else the
// application, then the main window (which so becomes the main form), shown at once, then the
// About window, hidden until asked for, made while the window manager frames the main one; the
// event loop runs until the main window closes.
#include "forms/about_u.h"
#include "forms/icon.h"
#include "forms/morvane_u.h"
#include "rtl/list_file_writer.h"
#include "rtl/process_hardening.h"
#include "vcl/application.h"
#include "vcl/command_line.h"

int main(int argc, char** argv) {
  morvane::rtl::HardenProcess();
  morvane::rtl::RemoveTemporaryFileOnSignals();
  const morvane::vcl::ProgramInfo info{
      "morvane", MORVANE_VERSION,
      "A password generator: makes lists of random passwords by character classes or by a mask,\n"
      "in a window. morvane-cli makes the same passwords in a terminal.\n"
      "Qt's own options (-platform, -display, ...) are taken as well."};
  if (const auto status = morvane::vcl::AnswerHelpOrVersion(argc, argv, info))
    return *status;
  morvane::vcl::TApplication application(argc, argv);
  if (const auto status = morvane::vcl::RefuseLeftoverArguments(info))
    return *status;
  application.SetDesktopFileName("org.example.morvane");
  application.SetIcon(morvane::forms::ProgramIcon(), morvane::forms::ProgramIconLarge());
  morvane::forms::TForm1 form1;
  form1.Show();
  morvane::forms::TForm2 form2;
  return application.Run();
}
