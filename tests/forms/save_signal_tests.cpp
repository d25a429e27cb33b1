// A signal from outside while the window saves a large list in place (over a file with two
// names): SIGTERM and SIGHUP land on whichever of the window's threads the kernel picks, and
// must still wait until the file is whole. Afterwards the file is either the old one, whole, or
// the new list, whole. Run in a real X server, so that the window has the threads it has there.
#include <QTest>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "forms/morvane_u.h"
#include "rtl/list_file_writer.h"
#include "vcl/application.h"
#include "vcl/dialogs.h"

using namespace morvane;

namespace {

constexpr std::size_t kRows = 500'000;
constexpr std::size_t kWidth = 100;

std::string Row(std::size_t i) {
  std::string row = std::to_string(i);
  row.resize(kWidth, static_cast<char>('a' + i % 26));
  return row;
}

std::string NewList() {
  std::string list;
  list.reserve(kRows * (kWidth + 2));
  for (std::size_t i = 0; i < kRows; ++i)
    list += Row(i) + "\r\n";
  return list;
}

std::string ReadBytes(const std::string& path, std::size_t limit = std::string::npos) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (limit == std::string::npos)
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  bytes.resize(limit);
  in.read(bytes.data(), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// The window, as the program starts it, saving kRows rows to path through Save to file.
[[noreturn]] void SaveFromTheWindow(const std::string& path) {
  rtl::RemoveTemporaryFileOnSignals();
  int argc = 1;
  char name[] = "morvane";
  char* argv[] = {name, nullptr};
  vcl::TApplication application(argc, argv);
  forms::TForm1 form;
  form.Show();
  QTest::qWait(100);
  for (std::size_t i = 0; i < kRows; ++i)
    form.ListBox1.Add(Row(i));
  vcl::SetFileDialogAnswerer([&](const vcl::TFileDialog&) { return std::optional(path); });
  QTest::mouseClick(form.Button3.Handle(), Qt::LeftButton);
  std::_Exit(0);
}

class SaveSignalTest : public QObject {
  Q_OBJECT

 private slots:
  void SignalDuringAnInPlaceSave_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
  }

  void SignalDuringAnInPlaceSave() {
    QFETCH(int, signal);
    char pattern[] = "/tmp/morvane-save-signal-XXXXXX";
    QVERIFY(::mkdtemp(pattern) != nullptr);
    const std::string folder = pattern;
    const std::string path = folder + "/passwords.txt";
    const std::string other = folder + "/other.txt";
    std::string old;
    for (int i = 0; i < 1000; ++i)
      old += "old row " + std::to_string(i) + "\r\n";
    std::ofstream(path, std::ios::binary) << old;
    QCOMPARE(::link(path.c_str(), other.c_str()), 0);

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0)
      SaveFromTheWindow(path);

    // The moment the old contents start to change, the signal goes out.
    const std::string start = old.substr(0, 64);
    bool changed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    pid_t ended = 0;
    while (!changed && std::chrono::steady_clock::now() < deadline) {
      changed = ReadBytes(path, start.size()) != start;
      if (!changed) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
          break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    if (changed)
      QCOMPARE(::kill(child, signal), 0);
    else if (ended != child)
      ::kill(child, SIGKILL);
    if (ended != child) {
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }
    QVERIFY2(changed, "the save never began");

    const std::string after = ReadBytes(path);
    const bool oldWhole = after == old;
    const bool newWhole = !oldWhole && after == NewList();
    QVERIFY2(oldWhole || newWhole,
             ("the file is neither list: " + std::to_string(after.size()) + " bytes").c_str());
    QVERIFY(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    if (WIFSIGNALED(status))
      QCOMPARE(WTERMSIG(status), signal);
    QCOMPARE(ReadBytes(other), after);
    std::remove(path.c_str());
    std::remove(other.c_str());
    ::rmdir(folder.c_str());
  }
};

}  // namespace

QTEST_APPLESS_MAIN(SaveSignalTest)
#include "save_signal_tests.moc"
