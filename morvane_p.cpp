// The window program: the application, then the main window (which so becomes the main form),
// shown at once, then the About window, hidden until asked for, made while the window manager
// frames the main one; the event loop runs until the main window closes.
#include "forms/about_u.h"
#include "forms/icon.h"
#include "forms/morvane_u.h"
#include "rtl/list_file_writer.h"
#include "rtl/process_hardening.h"
#include "vcl/application.h"

int main(int argc, char** argv) {
  morvane::rtl::HardenProcess();
  morvane::rtl::RemoveTemporaryFileOnSignals();
  morvane::vcl::TApplication application(argc, argv);
  application.SetDesktopFileName("org.example.morvane");
  application.SetIcon(morvane::forms::ProgramIcon());
  morvane::forms::TForm1 form1;
  form1.Show();
  morvane::forms::TForm2 form2;
  return application.Run();
}
