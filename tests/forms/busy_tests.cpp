// The window during a run: a close (Exit, the close box) stops the run before its next row and
// ends the program; every other key and click waits for the run and is then handled, in order.
// The input comes through the window, as the platform hands it over. A close ends the program,
// so ctest runs each close case in a process of its own.
#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

#include "forms/morvane_u.h"
#include "tests/forms/with_both_windows.h"

using namespace morvane;
using forms::Form1;

namespace {

QWindow* MainWindow() {
  return Form1->Handle()->windowHandle();
}

QPoint CentreOf(const vcl::TControl& control) {
  return control.Handle()->geometry().center();
}

}  // namespace

class BusyTest : public QObject {
  Q_OBJECT

 private:
  std::vector<vcl::ErrorBox> boxes_;
  int rowsWhenActed_ = -1;

  // Starts a run of count rows and acts once during it, after its first rows are in the list.
  void RunAndActDuringIt(int count, const std::function<void()>& act) {
    forms::TForm1& f = *Form1;
    f.Edit1.SetText("64");
    f.Edit2.SetText(std::to_string(count));
    rowsWhenActed_ = -1;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
      if (rowsWhenActed_ >= 0 || f.ListBox1.Count() == 0)
        return;
      act();
      rowsWhenActed_ = f.ListBox1.Count();
    });
    during.start(1);
    QTest::mouseClick(f.Button1.Handle(), Qt::LeftButton);  // returns when the run ends
    during.stop();
    QVERIFY2(rowsWhenActed_ > 0, "the run ended before anything was done during it");
  }

  void CheckClosedBeforeTheNextRow(int count) {
    QVERIFY(vcl::Application()->Terminated());
    QVERIFY(!Form1->Visible());
    QCOMPARE(Form1->ListBox1.Count(), rowsWhenActed_);
    QVERIFY(rowsWhenActed_ < count);
    QVERIFY(boxes_.empty());
  }

 private slots:
  void initTestCase() {
    vcl::Application()->SetErrorPresenter(
        [this](const vcl::ErrorBox& box) { boxes_.push_back(box); });
    Form1->Show();
    QVERIFY(QTest::qWaitForWindowActive(Form1->Handle()));
  }

  // A click on Exit during a run.
  void exitDuringARun() {
    constexpr int kCount = 400000;
    RunAndActDuringIt(kCount, [] {
      QTest::mouseClick(MainWindow(), Qt::LeftButton, {}, CentreOf(Form1->Button5));
    });
    CheckClosedBeforeTheNextRow(kCount);
  }

  // The window's close box (or the window manager's close key) during a run.
  void closeBoxDuringARun() {
    constexpr int kCount = 400000;
    RunAndActDuringIt(kCount, [] { MainWindow()->close(); });
    CheckClosedBeforeTheNextRow(kCount);
  }

  // A press on Exit that leaves it before the release is no click: the run goes on.
  void exitPressedAndLeftDuringARun() {
    constexpr int kCount = 5000;
    RunAndActDuringIt(kCount, [] {
      QTest::mousePress(MainWindow(), Qt::LeftButton, {}, CentreOf(Form1->Button5));
      QTest::mouseRelease(MainWindow(), Qt::LeftButton, {}, QPoint(260, 5));
    });
    QCOMPARE(Form1->ListBox1.Count(), kCount);
    QVERIFY(!vcl::Application()->Terminated());
    QVERIFY(Form1->Visible());
  }

  // A screen reader's "press" on Start, Defaults or User list during a run passes no input hold:
  // it comes down to the button's click() (QAccessibleButton's press action, through
  // animateClick). It does nothing, instead of starting a run inside the run or emptying the
  // list under it.
  void assistivePressDuringARunDoesNothing() {
    forms::TForm1& f = *Form1;
    constexpr int kCount = 5000;
    RunAndActDuringIt(kCount, [&] {
      for (vcl::TButton* button : {&f.Button1, &f.Button6, &f.Button15})
        static_cast<QAbstractButton*>(button->Handle())->click();
    });
    QCOMPARE(f.ListBox1.Count(), kCount);
    QCOMPARE(f.Edit2.Text(), std::to_string(kCount));
    QVERIFY(!vcl::Application()->Terminated());
    QVERIFY(boxes_.empty());
  }

  // Clicks and keys during a run wait for its end and are then handled in their order: mask
  // mode goes on (which puts the focus in the mask field), then the keys type into that field.
  void otherInputWaitsForTheRun() {
    forms::TForm1& f = *Form1;
    constexpr int kCount = 5000;
    bool handledDuringTheRun = false;
    RunAndActDuringIt(kCount, [&] {
      QTest::mouseClick(MainWindow(), Qt::LeftButton, {}, CentreOf(f.CheckBox6));
      QTest::keyClick(MainWindow(), 'U');
      QTest::keyClick(MainWindow(), 'N');
      handledDuringTheRun = f.CheckBox6.Checked() || !f.Edit4.Text().empty();
    });
    QVERIFY(!handledDuringTheRun);
    QCOMPARE(f.ListBox1.Count(), kCount);
    QTRY_COMPARE(f.Edit4.Text(), std::string("UN"));
    QVERIFY(f.CheckBox6.Checked());
    QVERIFY(f.Edit4.Focused());
    QVERIFY(!vcl::Application()->Terminated());
    QVERIFY(boxes_.empty());
  }
};

int main(int argc, char** argv) {
  return morvane::testing::RunWithBothWindows<BusyTest>(argc, argv);
}

#include "busy_tests.moc"
