// The real main and About windows driven through Qt events: the design, the defaults after the
// first activation and after Defaults, mask mode, focus, keys, tooltips and the About window.
#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "engine/character_draw.h"
#include "forms/about_u.h"
#include "forms/morvane_u.h"
#include "tests/forms/with_both_windows.h"
#include "vcl/graphics.h"

using namespace morvane;
using forms::Form1;
using forms::Form2;

namespace {

// Gives the Qt widget behind a vcl control, so the tests can pass it to QTest, to Qt's
// accessibility calls and to geometry checks.
QWidget* W(const vcl::TControl& control) {
  return control.Handle();
}

// Reads the field through its vcl wrapper as std::string, so the checks below compare with
// std::string literals and not with the QLineEdit's QString.
std::string FieldText(const vcl::TEdit& edit) {
  return edit.Text();
}

// The static_cast checks nothing and assumes the edit's widget is a QLineEdit. It is used on
// fields of the main window and of the About window.
QString SelectedText(const vcl::TEdit& edit) {
  return static_cast<QLineEdit*>(W(edit))->selectedText();
}

// The seven buttons, Button7 to Button13, that mask mode turns on and off as a group. The
// start-up, Defaults and mask-switch tests check them together.
std::vector<vcl::TButton*> MaskButtons() {
  return {&Form1->Button7,  &Form1->Button8,  &Form1->Button9, &Form1->Button10,
          &Form1->Button11, &Form1->Button12, &Form1->Button13};
}

}  // namespace

// QtTest runs these slots in the order they are declared, with cleanup after each one. All of them
// share the one Form1, so each test starts from the state that cleanup leaves, and
// exitEndsTheProgram has to come last.
class FormsTest : public QObject {
  Q_OBJECT

 private:
  // Every error box the application would show lands here in place of a window. cleanup requires
  // this to be empty, so any error raised during a test fails that test.
  std::vector<vcl::ErrorBox> boxes_;

  // Where the focus goes on each Tab, starting from the control that has it.
  std::vector<QWidget*> TabWalk(int presses) {
    // Each press goes to whichever widget has the focus at that moment, so the walk follows the
    // real focus chain. The result lists the widget focused after each press, in order.
    std::vector<QWidget*> visited;
    for (int i = 0; i < presses; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited.push_back(QApplication::focusWidget());
    }
    return visited;
  }

 private slots:
  // The presenter is set before the window is shown, so an error raised during the first
  // activation is also collected. Waiting until the window is active makes sure that first
  // activation, which applies the defaults, has happened before any test runs.
  void initTestCase() {
    vcl::Application()->SetErrorPresenter(
        [this](const vcl::ErrorBox& box) { boxes_.push_back(box); });
    Form1->Show();
    QVERIFY(QTest::qWaitForWindowActive(Form1->Handle()));
  }

  // Puts the form back into a known state for the next test. Defaults restores the settings but
  // leaves the focus where it is, so the focus is moved to Start separately. The mouse is then
  // parked at (260, 5) so that no tooltip stays open.
  void cleanup() {
    QVERIFY(boxes_.empty());
    Form1->Button6.Click();
    Form1->Button1.SetFocus();
    QTest::mouseMove(Form1->Handle(), QPoint(260, 5));  // away from any tooltip
  }

  // The first activation applies the defaults and puts the focus on Start.
  void defaultsAfterStartUp() {
    // This is the first test, so apart from the initial activation the form has not yet been
    // touched by any test.
    forms::TForm1& f = *Form1;
    QCOMPARE(f.Caption(), std::string("Tavrin (Morvane)"));
    QCOMPARE(f.Handle()->size(), QSize(519, 214));
    QVERIFY(!f.CheckBox1.Checked());
    QVERIFY(f.CheckBox2.Checked());
    QVERIFY(!f.CheckBox3.Checked());
    QVERIFY(!f.CheckBox4.Checked());
    QVERIFY(!f.CheckBox5.Checked());
    QVERIFY(!f.CheckBox6.Checked());
    QCOMPARE(FieldText(f.Edit1), std::string("9"));
    QCOMPARE(FieldText(f.Edit2), std::string("10"));
    QCOMPARE(FieldText(f.Edit3), std::string());
    QCOMPARE(FieldText(f.Edit4), std::string());
    // The expected special characters come from the engine's constant and not from a literal, so
    // this check follows any change to that set.
    QCOMPARE(FieldText(f.Edit5), std::string(engine::kDefaultSpecialSet));
    QCOMPARE(f.ListBox1.Count(), 0);
    QCOMPARE(f.ListBox2.Count(), 0);
    // UserListActive is a global flag in forms, which Defaults also clears, as
    // defaultsFromAChangedState shows.
    QVERIFY(!forms::UserListActive);
    QVERIFY(f.Button1.Focused());
    QVERIFY(!f.Edit4.Enabled());
    for (vcl::TButton* button : MaskButtons())
      QVERIFY(!button->Enabled());
    QVERIFY(f.Edit1.Enabled() && f.UpDown1.Enabled() && f.Label1.Enabled());
    QVERIFY(f.Edit2.Enabled() && f.UpDown2.Enabled());
    QVERIFY(!f.ListBox2.Visible());
    QCOMPARE(f.ProgressBar1.Min(), 0);
    QCOMPARE(f.ProgressBar1.Max(), 100);
    QCOMPARE(f.ProgressBar1.Position(), 0);
    // Length runs from 1 to 1024 and Num from 0 to 10000. spinnersAtTheirLimits tests both ends of
    // each range.
    QCOMPARE(f.UpDown1.Min(), 1);
    QCOMPARE(f.UpDown1.Max(), 1024);
    QCOMPARE(f.UpDown2.Min(), 0);
    QCOMPARE(f.UpDown2.Max(), 10000);
    QCOMPARE(f.SaveDialog1.FileName, std::string("passwords"));
    QCOMPARE(f.SaveDialog1.DefaultExt, std::string("txt"));
    QCOMPARE(f.OpenDialog1.FileName, std::string());
    QCOMPARE(f.OpenDialog1.Filter, std::string("Text files|*.txt|All files|*"));
    QCOMPARE(f.SaveDialog1.Filter, std::string("Text files|*.txt"));
  }

  // Where each control sits and what it says.
  void design_data() {
    // One row per control: its widget, its geometry within the form as x, y, width and height, its
    // caption text, and its tooltip hint.
    QTest::addColumn<QWidget*>("widget");
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    forms::TForm1& f = *Form1;
    // The row tag is the control's name, so a failure names the control directly.
    auto row = [](const char* name, const vcl::TControl& c, QRect r, QString text, QString hint) {
      QTest::newRow(name) << W(c) << r << text << hint;
    };
    row("CheckBox1", f.CheckBox1, {16, 16, 105, 17}, "Uppercase letters", "");
    row("CheckBox4", f.CheckBox4, {16, 88, 113, 17}, "Special characters", "");
    row("Button1", f.Button1, {432, 120, 75, 21}, "Start", "Start generate");
    row("UpDown1", f.UpDown1, {234, 16, 15, 21}, "", "");
    row("Edit1", f.Edit1, {177, 16, 57, 21}, "", "");
    row("UpDown2", f.UpDown2, {234, 40, 15, 21}, "", "");
    row("ProgressBar1", f.ProgressBar1, {0, 199, 519, 15}, "", "");
    row("ListBox1", f.ListBox1, {272, 16, 233, 73}, "", "");
    row("Edit3", f.Edit3, {272, 88, 233, 21}, "", "");
    row("Button2", f.Button2, {272, 120, 75, 21}, "Copy", "Copy current password to clipboard");
    row("Button3", f.Button3, {352, 120, 75, 21}, "Save to file",
        "Save generated passwords to file");
    row("Button4", f.Button4, {272, 144, 75, 21}, "About", "About program");
    row("Button5", f.Button5, {432, 144, 75, 21}, "Exit", "Exit program");
    row("CheckBox5", f.CheckBox5, {137, 64, 88, 17}, "Enumerate", "");
    row("Button6", f.Button6, {352, 144, 75, 21}, "Defaults", "Return to program default settings");
    row("CheckBox6", f.CheckBox6, {137, 88, 88, 17}, "Special mask", "");
    row("Edit4", f.Edit4, {16, 120, 217, 21}, "",
        "Syntax: U, L, N, S, ? for format char or another letter");
    row("Button7", f.Button7, {16, 144, 25, 21}, "U", "");
    row("Button12", f.Button12, {176, 144, 25, 21}, "<-", "");
    row("Button13", f.Button13, {208, 144, 25, 21}, "C", "");
    row("Button14", f.Button14, {16, 168, 57, 21}, "CharSet", "");
    row("Edit5", f.Edit5, {80, 168, 153, 21}, "", "");
    row("Button15", f.Button15, {272, 168, 75, 21}, "User list", "");
    row("ListBox2", f.ListBox2, {352, 168, 33, 17}, "", "");
  }
  void design() {
    QFETCH(QWidget*, widget);
    QFETCH(QRect, bounds);
    QFETCH(QString, text);
    QFETCH(QString, hint);
    // The geometry must match to the pixel. The text is compared only when the row gives one,
    // because fields, spinners and lists have no caption to check. The hint is read from the
    // dynamic property morvaneHint, and an empty expected hint passes only when that property is
    // missing or empty.
    QCOMPARE(widget->geometry(), bounds);
    if (!text.isEmpty())
      QCOMPARE(widget->property("text").toString(), text);
    QCOMPARE(widget->property("morvaneHint").toString(), hint);
  }

  void labelsAndTheirPlaces() {
    // The captions' positions are fixed, while their widths come from the text in the current
    // font, and that width is checked just below.
    QCOMPARE(W(Form1->Label1)->pos(), QPoint(137, 18));
    QCOMPARE(Form1->Label1.Caption(), std::string("Length"));
    QCOMPARE(W(Form1->Label2)->pos(), QPoint(137, 42));
    QCOMPARE(Form1->Label2.Caption(), std::string("Num"));
    // Sized to their text, and clear of the fields beside them.
    QVERIFY(W(Form1->Label1)->geometry().right() < W(Form1->Edit1)->x());
    QVERIFY(W(Form1->Label2)->geometry().right() < W(Form1->Edit2)->x());
  }

  // A screen reader finds every control with a role and a name it can speak, and the tooltips
  // as descriptions.
  void accessibleNames_data() {
    // The role is stored and compared as an int. Rows that give no description expect an empty
    // one, so a stray tooltip on such a control fails the test.
    QTest::addColumn<QObject*>("object");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    forms::TForm1& f = *Form1;
    auto row = [](const char* tag, QObject* o, QAccessible::Role role, QString name,
                  QString description = {}) {
      QTest::newRow(tag) << o << int(role) << name << description;
    };
    row("main window", f.Handle(), QAccessible::Window, "Tavrin (Morvane)");
    row("About window", Form2->Handle(), QAccessible::Dialog, "About Morvane");
    row("CheckBox1", W(f.CheckBox1), QAccessible::CheckBox, "Uppercase letters");
    row("Button1", W(f.Button1), QAccessible::Button, "Start", "Start generate");
    row("Button6", W(f.Button6), QAccessible::Button, "Defaults",
        "Return to program default settings");
    row("Button12", W(f.Button12), QAccessible::Button, "Delete the last character");
    row("Edit1", W(f.Edit1), QAccessible::SpinBox, "Length");
    row("Edit2", W(f.Edit2), QAccessible::SpinBox, "Num");
    row("Edit3", W(f.Edit3), QAccessible::EditableText, "Current password");
    row("Edit4", W(f.Edit4), QAccessible::EditableText, "Special mask",
        "Syntax: U, L, N, S, ? for format char or another letter");
    row("Edit5", W(f.Edit5), QAccessible::EditableText, "Special characters");
    // The spinner's arrows are child QToolButtons found by the object names up and down. Each has
    // a name of its own built from the field's label.
    row("UpDown1 up", W(f.UpDown1)->findChild<QToolButton*>(QStringLiteral("up")),
        QAccessible::Button, "Length up");
    row("UpDown2 down", W(f.UpDown2)->findChild<QToolButton*>(QStringLiteral("down")),
        QAccessible::Button, "Num down");
    row("ProgressBar1", W(f.ProgressBar1), QAccessible::ProgressBar, "Progress");
    row("ListBox1", W(f.ListBox1), QAccessible::List, "Passwords");
    row("Label1", W(f.Label1), QAccessible::StaticText, "Length");
  }
  void accessibleNames() {
    QFETCH(QObject*, object);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, description);
    // A null interface would mean the object has no accessible form at all, which is checked
    // before its role and texts are read.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
    QVERIFY(a != nullptr);
    QCOMPARE(int(a->role()), role);
    QCOMPARE(a->text(QAccessible::Name), name);
    QCOMPARE(a->text(QAccessible::Description), description);
  }

  // The result list is a list whose items are the rows, the selected one marked so.
  void accessibleList() {
    forms::TForm1& f = *Form1;
    // After cleanup, Num is the default 10, so Start gives exactly 10 rows. The click returns only
    // when the run has ended.
    QTest::mouseClick(W(f.Button1), Qt::LeftButton);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(W(f.ListBox1));
    QCOMPARE(list->childCount(), 10);
    f.ListBox1.SetItemIndex(3);
    for (int row = 0; row < 10; ++row) {
      QAccessibleInterface* item = list->child(row);
      QVERIFY(item != nullptr);
      QCOMPARE(item->role(), QAccessible::ListItem);
      QCOMPARE(item->text(QAccessible::Name).toStdString(), f.ListBox1.Item(row));
      // The description counts from 1: row 0 reads "1 of 10" and row 9 reads "10 of 10".
      QCOMPARE(item->text(QAccessible::Description), QStringLiteral("%1 of 10").arg(row + 1));
      QCOMPARE(item->parent(), list);
      QCOMPARE(list->indexOfChild(item), row);
      QCOMPARE(bool(item->state().selected), row == 3);
    }
    // The centre of the item's rectangle is used for the lookup, so childAt has to map that point
    // back to the same third item.
    QAccessibleInterface* third = list->child(2);
    const QPoint centre = third->rect().center();
    QCOMPARE(list->childAt(centre.x(), centre.y()), third);
    // Defaults empties the list. An item interface obtained earlier must then report itself as
    // invalid instead of pointing at a row that is gone.
    f.Button6.Click();
    QCOMPARE(list->childCount(), 0);
    QVERIFY(!third->isValid());
  }

  // The bar's value can be read while a run goes on: the run answers between its frames.
  void progressReadableDuringARun() {
    // A long run of 20000 rows of length 512 leaves time for the 1 ms timer to fire between
    // frames.
    forms::TForm1& f = *Form1;
    f.Edit1.SetText("512");
    f.Edit2.SetText("20000");
    std::vector<double> seen;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
      QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(W(f.ProgressBar1));
      seen.push_back(bar->valueInterface()->currentValue().toDouble());
    });
    reader.start(1);
    QTest::mouseClick(W(f.Button1), Qt::LeftButton);
    reader.stop();
    QCOMPARE(f.ListBox1.Count(), 20000);
    QVERIFY(!seen.empty());
    // A value strictly between 0 and 20000 can only be read in the middle of the run, so seeing
    // one proves the bar could be read while the run was going on.
    QVERIFY2(std::any_of(seen.begin(), seen.end(), [](double v) { return v > 0 && v < 20000; }),
             "no value from the middle of the run");
  }

  // Tab passes over the spinners, the progress bar, the hidden list and disabled controls.
  void tabOrder() {
    // In length mode the walk goes through 19 presses, from CheckBox1 all the way round and back
    // to it. The mask field and its buttons are absent because they are disabled, and ListBox2 is
    // absent because it is hidden.
    forms::TForm1& f = *Form1;
    f.CheckBox1.SetFocus();
    const std::vector<QWidget*> lengthMode = {
        W(f.CheckBox2), W(f.CheckBox3), W(f.CheckBox4), W(f.Button1),  W(f.Edit1),
        W(f.Edit2),     W(f.ListBox1),  W(f.Edit3),     W(f.Button2),  W(f.Button3),
        W(f.Button4),   W(f.Button5),   W(f.CheckBox5), W(f.Button6),  W(f.CheckBox6),
        W(f.Button14),  W(f.Edit5),     W(f.Button15),  W(f.CheckBox1)};
    QCOMPARE(TabWalk(static_cast<int>(lengthMode.size())), lengthMode);

    // Mask mode disables Length, so Tab from CheckBox4 skips Edit1 and reaches Edit2 after Start.
    // The mask field and all seven mask buttons now join the chain, and these 20 presses end on
    // CharSet.
    f.CheckBox6.SetChecked(true);
    f.CheckBox4.SetFocus();
    const std::vector<QWidget*> maskMode = {
        W(f.Button1),   W(f.Edit2),    W(f.ListBox1), W(f.Edit3),     W(f.Button2),
        W(f.Button3),   W(f.Button4),  W(f.Button5),  W(f.CheckBox5), W(f.Button6),
        W(f.CheckBox6), W(f.Edit4),    W(f.Button7),  W(f.Button8),   W(f.Button9),
        W(f.Button10),  W(f.Button11), W(f.Button12), W(f.Button13),  W(f.Button14)};
    QCOMPARE(TabWalk(static_cast<int>(maskMode.size())), maskMode);
  }

  // Defaults from a state where everything differs: mask mode, boxes, fields, lists, user list.
  void defaultsFromAChangedState() {
    // Each change is made by mouse click where a handler matters, so mask mode, for example, is
    // switched on by its own handler. Every check box is flipped away from its default.
    forms::TForm1& f = *Form1;
    QTest::mouseClick(W(f.CheckBox6), Qt::LeftButton);
    QVERIFY(f.CheckBox6.Checked());
    f.Edit4.SetText("LLNN");
    for (vcl::TCheckBox* box :
         {&f.CheckBox1, &f.CheckBox2, &f.CheckBox3, &f.CheckBox4, &f.CheckBox5}) {
      QTest::mouseClick(W(*box), Qt::LeftButton);
    }
    f.Edit1.SetText("33");
    f.Edit2.SetText("4");
    // Num and its spinner are disabled by hand, to show that Defaults turns them on again.
    f.Edit2.SetEnabled(false);
    f.UpDown2.SetEnabled(false);
    f.Edit3.SetText("current");
    f.Edit5.SetText("");
    f.ListBox1.Add("row 1");
    f.ListBox2.Add("name");
    forms::UserListActive = true;
    // The bar is given a position of 4 out of 10, a state Defaults has to leave as it is, as
    // checked at the end.
    f.ProgressBar1.SetMax(10);
    f.ProgressBar1.SetPosition(4);

    // Pressing Defaults with the mouse also gives it the focus, which is why Button6 is the
    // focused control afterwards.
    QTest::mouseClick(W(f.Button6), Qt::LeftButton);

    QVERIFY(!forms::UserListActive);
    QCOMPARE(f.ListBox1.Count(), 0);
    QCOMPARE(f.ListBox2.Count(), 0);
    QVERIFY(f.Edit2.Enabled() && f.UpDown2.Enabled());
    QVERIFY(!f.CheckBox1.Checked() && f.CheckBox2.Checked() && !f.CheckBox3.Checked() &&
            !f.CheckBox4.Checked() && !f.CheckBox5.Checked() && !f.CheckBox6.Checked());
    QCOMPARE(FieldText(f.Edit1), std::string("9"));
    QCOMPARE(FieldText(f.Edit2), std::string("10"));
    QCOMPARE(FieldText(f.Edit3), std::string());
    QCOMPARE(FieldText(f.Edit4), std::string());
    QCOMPARE(FieldText(f.Edit5), std::string(engine::kDefaultSpecialSet));
    QVERIFY(!f.Edit4.Enabled());
    for (vcl::TButton* button : MaskButtons())
      QVERIFY(!button->Enabled());
    QVERIFY(f.Edit1.Enabled() && f.UpDown1.Enabled() && f.Label1.Enabled());
    // Defaults leaves the progress bar and the focus alone.
    QCOMPARE(f.ProgressBar1.Position(), 4);
    QVERIFY(f.Button6.Focused());
  }

  // Ticking "Special mask" moves the focus into the mask with its text selected; unticking
  // keeps the focus and the mask text.
  void specialMaskSwitch() {
    forms::TForm1& f = *Form1;
    // Switching mask mode on and then off by program leaves it off, so the mouse click below is
    // the one that turns it on and moves the focus.
    f.CheckBox6.SetChecked(true);
    f.CheckBox6.SetChecked(false);
    f.Edit4.SetText("ULN?");
    QTest::mouseClick(W(f.CheckBox6), Qt::LeftButton);
    QVERIFY(f.Edit4.Enabled());
    QVERIFY(f.Edit4.Focused());
    // All four characters of the mask text come out selected, so typing would replace the whole
    // mask.
    QCOMPARE(SelectedText(f.Edit4), QStringLiteral("ULN?"));
    for (vcl::TButton* button : MaskButtons())
      QVERIFY(button->Enabled());
    // Mask mode disables the Length field, its spinner and its label, while Num stays usable
    // because it still sets the row count.
    QVERIFY(!f.Edit1.Enabled() && !f.UpDown1.Enabled() && !f.Label1.Enabled());
    QVERIFY(f.Edit2.Enabled() && f.UpDown2.Enabled() && f.Label2.Enabled());

    QTest::mouseClick(W(f.CheckBox6), Qt::LeftButton);
    QVERIFY(!f.Edit4.Enabled());
    for (vcl::TButton* button : MaskButtons())
      QVERIFY(!button->Enabled());
    QVERIFY(f.Edit1.Enabled() && f.UpDown1.Enabled() && f.Label1.Enabled());
    // The focus stays on the check box, and the mask text is kept for the next time mask mode is
    // turned on.
    QVERIFY(f.CheckBox6.Focused());
    QCOMPARE(FieldText(f.Edit4), std::string("ULN?"));
  }

  // The rows test the clamping at 1, 1024, 0 and 10000, one ordinary step up from 9, and the step
  // from 999 to 1000. That last one must read "1000" exactly, with no group separator.
  void spinnersAtTheirLimits_data() {
    QTest::addColumn<int>("field");  // 1: Length, 2: Num
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");
    QTest::newRow("Length up at 1024") << 1 << "1024" << int(Qt::Key_Up) << "1024";
    QTest::newRow("Length down at 1") << 1 << "1" << int(Qt::Key_Down) << "1";
    QTest::newRow("Length up from the default") << 1 << "9" << int(Qt::Key_Up) << "10";
    QTest::newRow("Num down at 0") << 2 << "0" << int(Qt::Key_Down) << "0";
    QTest::newRow("Num up from 999") << 2 << "999" << int(Qt::Key_Up) << "1000";
    QTest::newRow("Num up at 10000") << 2 << "10000" << int(Qt::Key_Up) << "10000";
  }
  void spinnersAtTheirLimits() {
    QFETCH(int, field);
    QFETCH(QString, before);
    QFETCH(int, key);
    QFETCH(QString, after);
    // Field 1 selects Length and field 2 selects Num. The key is kept as an int in the row and
    // cast back to Qt::Key.
    vcl::TEdit& edit = field == 1 ? Form1->Edit1 : Form1->Edit2;
    edit.SetText(before.toStdString());
    edit.SetFocus();
    QTest::keyClick(W(edit), static_cast<Qt::Key>(key));
    QCOMPARE(QString::fromStdString(edit.Text()), after);
  }

  // The same step from 999 to 1000, taken with the up arrow by mouse instead of the keyboard.
  void numArrowFrom999() {
    Form1->Edit2.SetText("999");
    auto* up = W(Form1->UpDown2)->findChild<QToolButton*>(QStringLiteral("up"));
    QVERIFY(up != nullptr);
    QTest::mouseClick(up, Qt::LeftButton);
    QCOMPARE(Form1->Edit2.Text(), std::string("1000"));
  }

  // Tab and focus by program select a field's text; a mouse click does not.
  void fieldFocusAndSelection() {
    forms::TForm1& f = *Form1;
    // Tab from Start reaches Edit1 first, as in the tab order, and selects its default text "9".
    f.Button1.SetFocus();
    QTest::keyClick(W(f.Button1), Qt::Key_Tab);
    QVERIFY(f.Edit1.Focused());
    QCOMPARE(SelectedText(f.Edit1), QStringLiteral("9"));
    // The focus is moved away from the field first, so the click itself is what focuses Edit5. The
    // point (20, 10) lies inside the field.
    f.Button14.SetFocus();
    QTest::mouseClick(W(f.Edit5), Qt::LeftButton, {}, QPoint(20, 10));
    QVERIFY(f.Edit5.Focused());
    QCOMPARE(SelectedText(f.Edit5), QString());
    f.Edit3.SetText("pw");
    f.Edit3.SetFocus();
    QCOMPARE(SelectedText(f.Edit3), QStringLiteral("pw"));
  }

  // Enter presses only the focused button; Esc does nothing.
  void enterAndEscape() {
    // Edit1 still reading "77" shows that Defaults was not pressed, and the window still being
    // visible shows that Exit was not pressed.
    forms::TForm1& f = *Form1;
    f.Edit1.SetText("77");
    f.Edit1.SetFocus();
    QTest::keyClick(W(f.Edit1), Qt::Key_Return);
    QTest::keyClick(W(f.Edit1), Qt::Key_Escape);
    QCOMPARE(f.Edit1.Text(), std::string("77"));  // no button pressed
    QVERIFY(f.Visible());
    f.Button6.SetFocus();
    QTest::keyClick(W(f.Button6), Qt::Key_Return);
    QCOMPARE(f.Edit1.Text(), std::string("9"));  // Defaults pressed
    f.Edit1.SetText("77");
    // Esc on the focused Defaults button must not press it, so the "77" set just before remains.
    QTest::keyClick(W(f.Button6), Qt::Key_Escape);
    QCOMPARE(f.Edit1.Text(), std::string("77"));
    QVERIFY(f.Visible());
  }

  // Tooltips only where the design has them, and the mask field's only in mask mode.
  void tooltips_data() {
    // Each row gives the widget to hover over, whether mask mode is on, and the tooltip expected
    // there, or an empty one for none.
    QTest::addColumn<QWidget*>("widget");
    QTest::addColumn<bool>("maskMode");
    QTest::addColumn<QString>("tip");
    QTest::newRow("Start") << W(Form1->Button1) << false << "Start generate";
    QTest::newRow("Defaults") << W(Form1->Button6) << false << "Return to program default settings";
    QTest::newRow("no tooltip: CharSet") << W(Form1->Button14) << false << "";
    QTest::newRow("no tooltip: Length field") << W(Form1->Edit1) << false << "";
    QTest::newRow("mask field, disabled") << W(Form1->Edit4) << false << "";
    QTest::newRow("mask field in mask mode")
        << W(Form1->Edit4) << true << "Syntax: U, L, N, S, ? for format char or another letter";
  }
  void tooltips() {
    QFETCH(QWidget*, widget);
    QFETCH(bool, maskMode);
    QFETCH(QString, tip);
    // The mouse is moved away and the test waits until any earlier tooltip has closed, so a tip
    // left over from the previous row is not read as this row's.
    Form1->CheckBox6.SetChecked(maskMode);
    QTest::mouseMove(Form1->Handle(), QPoint(260, 5));
    QTRY_VERIFY(!QToolTip::isVisible());
    QTest::mouseMove(widget);
    if (tip.isEmpty()) {
      // With no tooltip expected, the test waits a fixed 800 ms, after which none may be visible.
      QTest::qWait(800);
      QVERIFY(!QToolTip::isVisible());
    } else {
      // QTRY_VERIFY polls until the tooltip appears or QtTest's timeout runs out.
      QTRY_VERIFY(QToolTip::isVisible());
      QCOMPARE(QToolTip::text(), tip);
    }
  }

  // The windows draw in the design font, which is the application's own; message boxes, file
  // dialogs, menus and tooltips keep the desktop's.
  void fonts() {
    // The design font has to be the application-wide font, and also the font of the window and of
    // a field in it.
    const QFont design = vcl::DesignFont();
    QCOMPARE(QApplication::font(), design);
    QCOMPARE(Form1->Handle()->font(), design);
    QCOMPARE(W(Form1->Edit1)->font(), design);
    QMessageBox box(Form1->Handle());
    QFileDialog dialog(Form1->Handle());
    QMenu menu(Form1->Handle());
    // Polishing applies the style and font rules before the font is read. The dialog, box and menu
    // are created as children of the main window, yet they must not inherit the design font.
    for (QWidget* other : std::initializer_list<QWidget*>{&box, &dialog, &menu}) {
      other->ensurePolished();
      QVERIFY2(other->font() != design, other->metaObject()->className());
    }
    // The class-specific font for QTipLabel is the one tooltips use.
    QVERIFY(QApplication::font("QTipLabel") != design);
  }

  // The icon compiled into the program is the SVG drawing in its flat colours, pixel for pixel.
  void programIcon() {
    // The SVG is drawn at 32 pixels, and both images are converted to ARGB32 so that a difference
    // in pixel format alone cannot fail the comparison.
    const QImage drawn = vcl::RenderFlatIcon(QStringLiteral(MORVANE_ICON_SVG), 32);
    QVERIFY(!drawn.isNull());
    QCOMPARE(vcl::Application()->Icon().toImage().convertToFormat(QImage::Format_ARGB32),
             drawn.convertToFormat(QImage::Format_ARGB32));
  }

 private:
  // Runs inside the modal loop of About. A failed QVERIFY here returns only from this function, so
  // the caller still closes the window afterwards.
  void CheckAboutWhileShown() {
    forms::TForm2& a = *Form2;
    QVERIFY(QTest::qWaitForWindowActive(a.Handle()));
    QVERIFY(a.Visible());
    QVERIFY(a.Modal());
    QCOMPARE(QApplication::activeModalWidget(), a.Handle());
    QCOMPARE(a.Caption(), std::string("About Morvane"));
    QCOMPARE(a.Handle()->size(), QSize(281, 179));
    // The release's major and minor version, as in "Morvane ver 2.2" for 2.2.0.
    const std::string version = MORVANE_VERSION;
    // The text is cut just before the second dot. For "4.10.2", the first dot is at 1, the next at
    // 4, and substr(0, 4) gives "4.10". With no second dot, find returns npos and the whole string
    // is kept.
    const std::string majorMinor = version.substr(0, version.find('.', version.find('.') + 1));
    QCOMPARE(a.Label1.Caption(), "Morvane ver " + majorMinor);
    QCOMPARE(a.Label3.Caption(), std::string("Autor: Morvane developers"));
    QCOMPARE(a.Label2.Caption(), std::string("mailto:"));
    QCOMPARE(a.Label4.Caption(), std::string("http://"));
    // Each label ends where designed, leaving the designed gap before its field whatever the
    // width of its text in this font.
    for (const auto& [label, field, right, top] :
         {std::tuple(&a.Label2, &a.Edit1, 134, 76), std::tuple(&a.Label4, &a.Edit2, 135, 100)}) {
      const QRect bounds = W(*label)->geometry();
      QCOMPARE(bounds.x() + bounds.width(), right);
      QCOMPARE(bounds.y(), top);
      QVERIFY(static_cast<QLabel*>(W(*label))->alignment() & Qt::AlignRight);
      QCOMPARE(W(*field)->x(), 136);
    }
    // The picture shows at 32 by 32 pixels, placed at (128, 24).
    QVERIFY(a.Image1.HasPicture());
    QCOMPARE(W(a.Image1)->geometry(), QRect(128, 24, 32, 32));
    QCOMPARE(a.Edit1.Text(), std::string("morvane@example.org"));
    QCOMPARE(a.Edit2.Text(), std::string("morvane.example.org"));
    QVERIFY(static_cast<QLineEdit*>(W(a.Edit1))->isReadOnly());
    // QTRY is used because the focus may arrive only after the window has become active.
    QTRY_VERIFY(a.Button1.Focused());  // the first in tab order
    // Unlike the main window's fields, a click in this field selects all of its text.
    QTest::mouseClick(W(a.Edit2), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(SelectedText(a.Edit2), QStringLiteral("morvane.example.org"));
    // Esc leaves About open. Only Ok, pressed here with Return, closes it.
    QTest::keyClick(W(a.Edit2), Qt::Key_Escape);
    QVERIFY(a.Visible());
    a.Button1.SetFocus();
    QTest::keyClick(W(a.Button1), Qt::Key_Return);
    QVERIFY(!a.Visible());
  }

 private slots:
  // About: modal, as designed, Esc does nothing, Ok closes it, and the main window's activation
  // does not run again afterwards.
  void aboutWindow() {
    // The zero-delay timer fires inside the modal loop that the click starts, because the click
    // returns only once About has closed.
    forms::TForm1& f = *Form1;
    // CheckBox1 is off by default, so if it is still ticked after About closes, the main window's
    // activation did not apply the defaults again.
    f.CheckBox1.SetChecked(true);  // would be undone if the activation ran again
    bool checked = false;
    QTimer::singleShot(0, [&] {
      CheckAboutWhileShown();
      checked = true;
      Form2->Close();  // whatever the checks found, end the modal display
    });
    QTest::mouseClick(W(f.Button4), Qt::LeftButton);  // returns when About closes
    QVERIFY(checked);
    QVERIFY(!Form2->Visible());
    QVERIFY(QTest::qWaitForWindowActive(f.Handle()));
    QVERIFY(f.CheckBox1.Checked());

    // The close box ends it as Ok does.
    QTimer::singleShot(0, [] { Form2->Handle()->close(); });
    // Click by program also shows About modally, and the queued close box ends that display.
    f.Button4.Click();
    QVERIFY(!Form2->Visible());
  }

  // The About window, the file dialogs and the error boxes belong to the main window: no
  // task-bar entry of their own, above it, and About opens centred over it.
  void ownedByTheMainWindow() {
    // About is a Qt::Dialog whose parent is the main window. DialogOwner gives the main window
    // normally, and the About window while About is modal, so a box opened then belongs to About.
    QWidget* main = Form1->Handle();
    QWidget* about = Form2->Handle();
    QCOMPARE(about->parentWidget(), main);
    QCOMPARE(about->windowType(), Qt::Dialog);
    QCOMPARE(main->windowType(), Qt::Window);
    QCOMPARE(vcl::DialogOwner(), main);
    QPoint centre;
    QWidget* ownerWhileModal = nullptr;
    QTimer::singleShot(0, [&] {
      centre = about->frameGeometry().center();
      ownerWhileModal = vcl::DialogOwner();
      Form2->Close();
    });
    Form1->Button4.Click();
    QCOMPARE(ownerWhileModal, about);
    // A tolerance of 2 pixels, measured as a Manhattan distance, allows for rounding when the
    // centre position is worked out.
    QVERIFY2((centre - main->frameGeometry().center()).manhattanLength() <= 2,
             "About is not centred over the main window");
  }

  // Exit closes the main window, which ends the program (last: the window stays closed).
  void exitEndsTheProgram() {
    // This test closes the main window and ends the program, so it must be declared after every
    // other slot.
    QVERIFY(!vcl::Application()->Terminated());
    QTest::mouseClick(W(Form1->Button5), Qt::LeftButton);
    QVERIFY(!Form1->Visible());
    QVERIFY(vcl::Application()->Terminated());
  }
};

// The exit code of the process is whatever RunWithBothWindows returns for this test class.
int main(int argc, char** argv) {
  return morvane::testing::RunWithBothWindows<FormsTest>(argc, argv);
}

#include "forms_tests.moc"
