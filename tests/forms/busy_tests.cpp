// The window during a run: a close (Exit, the close box) stops the run before its next row and
// ends the program; every other key and click waits for the run and is then handled, in order.
// The input comes through the window, as the platform hands it over. A close ends the program,
// so ctest runs each close case in a process of its own.
#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cctype>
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

// An action as a screen reader asks for it, through the control's accessible interface.
void DoAction(const vcl::TControl& control, const QString& action) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control.Handle());
  QVERIFY(accessible != nullptr && accessible->actionInterface() != nullptr);
  accessible->actionInterface()->doAction(action);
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

  // A screen reader's "press" on Exit during a run ends the program as a click does.
  void assistiveExitDuringARun() {
    constexpr int kCount = 400000;
    RunAndActDuringIt(kCount, [] {
      DoAction(Form1->Button5, QAccessibleActionInterface::pressAction());
      QTest::qWait(300);  // the press's click comes meanwhile
    });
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

  // A screen reader's actions come through no input hold: Qt's "toggle" ticks a check box without
  // the click that runs its handler, its "press" clicks a button 100 ms later, and a new value
  // goes straight into a field. During a run each waits for its end as a click does, and is then
  // handled in order with its handler: mask mode goes on whole, the new Num is set, and Start
  // makes a run of the mask with that many rows.
  void assistiveActionsWaitForTheRun() {
    forms::TForm1& f = *Form1;
    f.Button6.Click();  // Defaults: mask mode off
    f.Edit4.SetText("UN");
    constexpr int kCount = 5000;
    bool handledDuringTheRun = true;
    RunAndActDuringIt(kCount, [&] {
      DoAction(f.CheckBox6, QAccessibleActionInterface::toggleAction());
      QAccessible::queryAccessibleInterface(f.Edit2.Handle())->valueInterface()->setCurrentValue(7);
      DoAction(f.Button1, QAccessibleActionInterface::pressAction());
      QTest::qWait(300);  // the press's click comes meanwhile, still during the run
      handledDuringTheRun = f.CheckBox6.Checked() || f.Edit4.Enabled() || f.Edit2.Text() == "7";
    });
    QVERIFY(!handledDuringTheRun);
    QTRY_COMPARE(f.ListBox1.Count(), 7);
    QVERIFY(f.CheckBox6.Checked());
    QVERIFY(f.Edit4.Enabled());
    QVERIFY(f.Button7.Enabled());
    QVERIFY(!f.Edit1.Enabled());
    for (int row = 0; row < f.ListBox1.Count(); ++row) {
      const std::string password = f.ListBox1.Item(row);
      QVERIFY2(
          password.size() == 2 && std::isupper(password[0]) != 0 && std::isdigit(password[1]) != 0,
          password.c_str());
    }
    QVERIFY(!vcl::Application()->Terminated());
    QVERIFY(boxes_.empty());
  }

  // A click on a field during a run gives it the focus once the run is over, as the click would
  // have then, and the keys that followed type into it.
  void clickOnAFieldFocusesItAfterTheRun() {
    forms::TForm1& f = *Form1;
    f.Button6.Click();
    const std::string special = f.Edit5.Text();
    RunAndActDuringIt(5000, [&] {
      QTest::mouseClick(MainWindow(), Qt::LeftButton, {}, CentreOf(f.Edit5));
      QTest::keyClick(MainWindow(), Qt::Key_End);
      QTest::keyClick(MainWindow(), 'x');
    });
    QTRY_COMPARE(f.Edit5.Text(), special + "x");
    QVERIFY(f.Edit5.Focused());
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
