// The main window's actions on the real window, driven through Qt events: Start and what it
// shows, picking a row, Copy, CharSet, the mask buttons, Save to file and User list. Files live
// in a temporary folder; the file dialogs and the error box are answered by the test.
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/character_draw.h"
#include "forms/morvane_u.h"
#include "rtl/utf8.h"
#include "tests/support/scripts.h"

using namespace morvane;
using forms::Form1;
using Rows = std::vector<std::string>;

Q_DECLARE_METATYPE(Rows)

namespace {

QWidget* W(const vcl::TControl& control) {
  return control.Handle();
}

QString SelectedText(const vcl::TEdit& edit) {
  return static_cast<QLineEdit*>(W(edit))->selectedText();
}

std::string ReadBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return "<missing>";
  return file.readAll().toStdString();
}

void WriteBytes(const QString& path, const std::string& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
           static_cast<qint64>(bytes.size()));
}

// Types text into a widget as a keyboard would, one character (code point) per key event;
// QTest::keyClicks types only Latin-1.
void TypeText(QWidget* widget, const std::string& utf8) {
  for (const char32_t c : QString::fromStdString(utf8).toStdU32String()) {
    const QString character = QString::fromUcs4(&c, 1);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
    QApplication::sendEvent(widget, &release);
  }
}

// Every row matches pattern (anchored).
bool AllMatch(const Rows& rows, const QString& pattern) {
  const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
  for (const auto& row : rows) {
    if (!re.match(QString::fromStdString(row)).hasMatch()) {
      qWarning("row %s does not match %s", row.c_str(), qPrintable(pattern));
      return false;
    }
  }
  return true;
}

// Records, for each paint a widget gets, a value read at that moment.
// What the window says to a screen reader while it lasts: each notification as it appears.
class Announcements : public QObject {
 public:
  Announcements() { qApp->installEventFilter(this); }
  ~Announcements() override { qApp->removeEventFilter(this); }
  Announcements(const Announcements&) = delete;
  Announcements& operator=(const Announcements&) = delete;
  std::vector<QString> said;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(watched);
      if (accessible != nullptr && accessible->role() == QAccessible::Notification)
        said.push_back(static_cast<QWidget*>(watched)->accessibleName());
    }
    return false;
  }
};

class PaintWatch : public QObject {
 public:
  PaintWatch(QWidget* widget, std::function<int()> read) : read_(std::move(read)) {
    widget->installEventFilter(this);
  }
  std::vector<int> seen;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      seen.push_back(read_());
    return false;
  }

 private:
  std::function<int()> read_;
};

const std::string kDefaultSet(engine::kDefaultSpecialSet);

// What Start is given (the class check boxes as engine class bits, the fields' texts) and what it
// must leave: the rows and their shape, the error box, the special set shown afterwards. Every
// field has an initializer, so that a row names only what it sets.
struct StartCase {
  const char* name = "";
  int classes = 0;
  std::string length{};
  std::string num{};
  bool maskMode = false;
  std::string mask{};
  std::string special = kDefaultSet;
  int rows = 0;
  std::string rowPattern{};
  std::string error{};
  std::string specialAfter = kDefaultSet;
};

// A run Start may refuse as too large, or must let go ahead with the rows it makes.
struct SizeCase {
  const char* name = "";
  int classes = 0;
  std::string length{};
  std::string num{};
  bool refused = false;
  int rows = 0;
};

}  // namespace

Q_DECLARE_METATYPE(StartCase)
Q_DECLARE_METATYPE(SizeCase)

class ActionsTest : public QObject {
  Q_OBJECT

 private:
  std::vector<vcl::ErrorBox> boxes_;
  QTemporaryDir dir_;
  // What the next file dialogs answer, in order; each dialog's FileName and kind as it opened.
  std::deque<std::optional<std::string>> answers_;
  std::vector<std::string> openedWith_;
  std::vector<vcl::TFileDialog::Kind> kinds_;

  std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }

  void Start() { QTest::mouseClick(W(Form1->Button1), Qt::LeftButton); }

  // The one error box the last action showed.
  std::string TakeBox() {
    if (boxes_.size() != 1) {
      std::string count = "<boxes: ";
      count += std::to_string(boxes_.size());
      return count += ">";
    }
    const vcl::ErrorBox box = boxes_.front();
    boxes_.clear();
    if (box.caption != vcl::Application()->Title())
      return "<caption: " + box.caption;
    return box.text;
  }

  void LoadUserList(const std::string& path) {
    answers_.push_back(path);
    QTest::mouseClick(W(Form1->Button15), Qt::LeftButton);
  }

  void SaveTo(const std::optional<std::string>& path) {
    answers_.push_back(path);
    QTest::mouseClick(W(Form1->Button3), Qt::LeftButton);
  }

  // What the window shows of a control once the event loop has painted what was pending: its
  // area in the window as last flushed, against a fresh rendering of the control as it stands.
  // The window is settled first, by waiting until two grabs in a row agree; the control is
  // rendered afresh only once, as rendering may itself lay it out.
  static bool ShownAsItStands(QWidget* widget) {
    QWidget* window = widget->window();
    const auto flushedNow = [window] {
      return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
    };
    QImage flushed = flushedNow();
    for (int tries = 0; tries < 50; ++tries) {
      QTest::qWait(40);
      QImage again = flushedNow();
      const bool settled = again == flushed;
      flushed = std::move(again);
      if (settled && tries > 0)
        break;
    }
    // The bottom line is left out: the list's lies under the current-password field.
    const QRect own(QPoint(0, 0), widget->size() - QSize(0, 1));
    const QRect area(widget->mapTo(window, QPoint(0, 0)), own.size());
    const QImage shown = flushed.copy(area).convertToFormat(QImage::Format_RGB32);
    const QImage fresh = widget->grab(own).toImage().convertToFormat(QImage::Format_RGB32);
    if (!shown.isNull() && shown == fresh)
      return true;
    shown.save(QDir::temp().filePath(QStringLiteral("actions-shown.png")));
    fresh.save(QDir::temp().filePath(QStringLiteral("actions-fresh.png")));
    return false;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    vcl::Application()->SetErrorPresenter(
        [this](const vcl::ErrorBox& box) { boxes_.push_back(box); });
    vcl::SetFileDialogAnswerer([this](const vcl::TFileDialog& dialog) {
      openedWith_.push_back(dialog.FileName);
      kinds_.push_back(dialog.DialogKind());
      if (answers_.empty())
        return std::optional<std::string>();
      std::optional<std::string> answer = answers_.front();
      answers_.pop_front();
      return answer;
    });
    Form1->Show();
    QVERIFY(QTest::qWaitForWindowActive(Form1->Handle()));
  }

  void cleanup() {
    QVERIFY2(boxes_.empty(), boxes_.empty() ? "" : boxes_.front().text.c_str());
    QVERIFY(answers_.empty());
    boxes_.clear();
    answers_.clear();
    openedWith_.clear();
    kinds_.clear();
    Form1->Button6.Click();
    Form1->Button1.SetFocus();
  }

  // ---- Start

  void startWithTheDefaults() {
    forms::TForm1& f = *Form1;
    Start();
    const Rows rows = f.ListBox1.Items();
    QCOMPARE(rows.size(), std::size_t{10});
    QVERIFY(AllMatch(rows, "[a-z]{9}"));
    QCOMPARE(f.Edit3.Text(), rows.back());
    QCOMPARE(f.ProgressBar1.Position(), 0);
    QCOMPARE(f.ProgressBar1.Min(), 0);
    QCOMPARE(f.ProgressBar1.Max(), 10);
    // Each Start replaces the rows and draws afresh.
    Start();
    QCOMPARE(f.ListBox1.Count(), 10);
    QVERIFY(f.ListBox1.Items() != rows);
  }

  // The list and the progress bar are painted while the run goes on, not only at its end, and
  // what the window shows afterwards is the list as it stands.
  void startShowsProgressWhileRunning() {
    forms::TForm1& f = *Form1;
    auto* bar = static_cast<QProgressBar*>(W(f.ProgressBar1));
    auto* list = static_cast<QAbstractScrollArea*>(W(f.ListBox1));
    PaintWatch barPaints(bar, [&f] { return f.ProgressBar1.Position(); });
    PaintWatch listPaints(list->viewport(), [&f] { return f.ListBox1.Count(); });
    Start();
    // The first row is shown at once, with its step.
    const auto during = [](const std::vector<int>& seen) {
      return std::any_of(seen.begin(), seen.end(),
                         [](int value) { return value > 0 && value < 10; });
    };
    QVERIFY(during(barPaints.seen));
    QVERIFY(during(listPaints.seen));

    // Many rows: the first ones show, the scroll bar reaches the last; then a short list
    // replaces them and shows in full.
    f.Edit2.SetText("1000");
    Start();
    QVERIFY(ShownAsItStands(list));
    QVERIFY(ShownAsItStands(bar));
    QScrollBar* scroll = list->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    QCOMPARE(f.ListBox1.Item(999), f.Edit3.Text());
    QVERIFY(ShownAsItStands(list));
    f.Edit2.SetText("3");
    Start();
    QVERIFY(ShownAsItStands(list));
  }

  // As a run does: a row, a repaint, more rows within the visible part, then the event loop.
  void rowsAddedAfterARepaintShow() {
    forms::TForm1& f = *Form1;
    auto* list = static_cast<QAbstractScrollArea*>(W(f.ListBox1));
    for (const int more : {2, 4, 12}) {
      f.ListBox1.Clear();
      f.ListBox1.Add("first");
      f.Repaint();
      for (int k = 0; k < more; ++k)
        f.ListBox1.Add("more " + std::to_string(k));
      QVERIFY(ShownAsItStands(list));
      f.Repaint();
      f.ListBox1.Add("last");
      QVERIFY(ShownAsItStands(list));
    }
  }

  // Settings that make rows of a shape, no rows, or fail; every case starts from a list and a
  // current password left by an earlier action, which Start empties before it reads the numbers.
  void startOutcomes_data() {
    const int lower = engine::kLower;
    const int digits = engine::kDigit;
    const StartCase kCases[] = {
        {.name = "no class, mask off", .classes = 0, .length = "9", .num = "10"},
        {.name = "Num 0", .classes = lower, .length = "9", .num = "0"},
        {.name = "Length $10 is 16",
         .classes = lower,
         .length = "$10",
         .num = "3",
         .rows = 3,
         .rowPattern = "[a-z]{16}"},
        {.name = "Num with leading blanks",
         .classes = digits,
         .length = "4",
         .num = "  2",
         .rows = 2,
         .rowPattern = "[0-9]{4}"},
        {.name = "Length 0 still makes rows, empty ones",
         .classes = lower,
         .length = "0",
         .num = "2",
         .rows = 2},
        {.name = "empty special set becomes ?",
         .classes = engine::kSpecial,
         .length = "5",
         .num = "4",
         .special = "",
         .rows = 4,
         .rowPattern = "\\?{5}",
         .specialAfter = "?"},
        {.name = "mask N?N with no class",
         .classes = 0,
         .length = "9",
         .num = "6",
         .maskMode = true,
         .mask = "N?N",
         .rows = 6,
         .rowPattern = "[0-9]\\*[0-9]"},
        {.name = "mask with a literal",
         .classes = lower,
         .length = "9",
         .num = "2",
         .maskMode = true,
         .mask = "UL-",
         .rows = 2,
         .rowPattern = "[A-Z][a-z]-"},
        {.name = "mask mode still reads Length",
         .classes = lower,
         .length = "1x",
         .num = "2",
         .maskMode = true,
         .mask = "UL-",
         .error = "'1x' is not a valid integer value."},
        {.name = "empty mask makes no row",
         .classes = lower,
         .length = "9",
         .num = "5",
         .maskMode = true,
         .mask = ""},
        {.name = "Num $FFFFFFFF is -1",
         .classes = lower,
         .length = "9",
         .num = "$FFFFFFFF",
         .error = "TProgressBar property out of range."},
        {.name = "Length of letters",
         .classes = lower,
         .length = "abc",
         .num = "10",
         .special = "",
         .error = "'abc' is not a valid integer value.",
         .specialAfter = "?"},
        {.name = "Num with a trailing blank",
         .classes = lower,
         .length = "9",
         .num = "12 ",
         .error = "'12 ' is not a valid integer value."},
        {.name = "empty Num",
         .classes = lower,
         .length = "9",
         .num = "",
         .error = "'' is not a valid integer value."},
    };
    QTest::addColumn<StartCase>("c");
    for (const StartCase& c : kCases)
      QTest::newRow(c.name) << c;
  }
  void startOutcomes() {
    QFETCH(StartCase, c);
    forms::TForm1& f = *Form1;
    f.CheckBox1.SetChecked((c.classes & engine::kUpper) != 0);
    f.CheckBox2.SetChecked((c.classes & engine::kLower) != 0);
    f.CheckBox3.SetChecked((c.classes & engine::kDigit) != 0);
    f.CheckBox4.SetChecked((c.classes & engine::kSpecial) != 0);
    f.CheckBox6.SetChecked(c.maskMode);
    f.Edit4.SetText(c.mask);
    f.Edit5.SetText(c.special);
    f.Edit1.SetText(c.length);
    f.Edit2.SetText(c.num);
    f.ListBox1.Add("an earlier row");
    f.Edit3.SetText("an earlier password");

    Start();

    QCOMPARE(c.error.empty() ? std::string() : TakeBox(), c.error);
    QCOMPARE(f.ListBox1.Count(), c.rows);
    QVERIFY(AllMatch(f.ListBox1.Items(), QString::fromStdString(c.rowPattern)));
    QCOMPARE(f.Edit3.Text(), c.rows > 0 ? f.ListBox1.Item(c.rows - 1) : std::string());
    QCOMPARE(f.Edit5.Text(), c.specialAfter);
    QCOMPARE(f.ProgressBar1.Position(), 0);
  }

  // A run that could never finish or fit in memory is refused before anything changes; a run
  // that makes no rows, or one beyond the spinners' limits that fits, goes ahead.
  void tooLargeRuns_data() {
    const int lower = engine::kLower;
    const int digits = engine::kDigit;
    const SizeCase kCases[] = {
        {.name = "Length 2000000000",
         .classes = lower,
         .length = "2000000000",
         .num = "10",
         .refused = true},
        {.name = "Num 20000000",
         .classes = lower,
         .length = "9",
         .num = "20000000",
         .refused = true},
        {.name = "a billion characters and more",
         .classes = lower,
         .length = "1000000",
         .num = "1001",
         .refused = true},
        {.name = "no class: no rows, never too large",
         .classes = 0,
         .length = "2000000000",
         .num = "2000000000"},
        {.name = "Num 0: never too large", .classes = lower, .length = "2000000000", .num = "0"},
        {.name = "Length beyond the spinner",
         .classes = digits,
         .length = "3000",
         .num = "2",
         .rows = 2},
        {.name = "Num beyond the spinner",
         .classes = digits,
         .length = "1",
         .num = "12000",
         .rows = 12000},
    };
    QTest::addColumn<SizeCase>("c");
    for (const SizeCase& c : kCases)
      QTest::newRow(c.name) << c;
  }
  void tooLargeRuns() {
    QFETCH(SizeCase, c);
    forms::TForm1& f = *Form1;
    Start();  // ten rows, and the progress bar's maximum at 10
    const Rows before = f.ListBox1.Items();
    const std::string current = f.Edit3.Text();
    f.CheckBox2.SetChecked((c.classes & engine::kLower) != 0);
    f.CheckBox3.SetChecked((c.classes & engine::kDigit) != 0);
    f.Edit1.SetText(c.length);
    f.Edit2.SetText(c.num);
    f.Edit5.SetText("");  // would become "?" if Start went ahead

    Start();

    if (c.refused) {
      const std::string box = TakeBox();
      QVERIFY2(box.find("too large") != std::string::npos, box.c_str());
      QCOMPARE(f.ListBox1.Items(), before);
      QCOMPARE(f.Edit3.Text(), current);
      QCOMPARE(f.Edit5.Text(), std::string());
      QCOMPARE(f.ProgressBar1.Max(), 10);
    } else {
      QCOMPARE(f.ListBox1.Count(), c.rows);
      QCOMPARE(f.Edit5.Text(), std::string("?"));
      QCOMPARE(f.ProgressBar1.Max(), std::stoi(c.num));
      if (c.rows > 0) {
        QCOMPARE(f.ListBox1.Item(c.rows - 1).size(), static_cast<std::size_t>(std::stoi(c.length)));
        QCOMPARE(f.Edit3.Text(), f.ListBox1.Item(c.rows - 1));
      }
    }
    QCOMPARE(f.ProgressBar1.Position(), 0);
  }

  // ---- Picking a row

  void arrowKeysPickRowsAsTheMouseDoes() {
    forms::TForm1& f = *Form1;
    Start();
    f.Edit3.SetText("");
    f.ListBox1.SetFocus();
    QWidget* list = W(f.ListBox1);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(f.Edit3.Text(), f.ListBox1.Item(0));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(f.Edit3.Text(), f.ListBox1.Item(2));
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(f.Edit3.Text(), f.ListBox1.Item(1));
    QWidget* viewport = static_cast<QAbstractScrollArea*>(list)->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(20, 13 * 3 + 6));
    QCOMPARE(f.ListBox1.ItemIndex(), 3);
    QCOMPARE(f.Edit3.Text(), f.ListBox1.Item(3));
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(f.Edit3.Text(), f.ListBox1.Item(9));
  }

  // Backspace raises the list's click event even in an empty list: nothing to show, no error.
  void backspaceInAnEmptyList() {
    forms::TForm1& f = *Form1;
    QCOMPARE(f.ListBox1.Count(), 0);
    f.Edit3.SetText("kept");
    f.ListBox1.SetFocus();
    QTest::keyClick(W(f.ListBox1), Qt::Key_Backspace);
    QTest::qWait(vcl::TListBox::kTypeAheadPauseMs + 50);
    QTest::keyClick(W(f.ListBox1), Qt::Key_Backspace);
    QCOMPARE(f.Edit3.Text(), std::string("kept"));
  }

  // ---- Copy and CharSet

  void copyCopiesTheFieldAsEdited() {
    forms::TForm1& f = *Form1;
    Start();
    const std::string last = f.Edit3.Text();
    QTest::mouseClick(W(f.Edit3), Qt::LeftButton, {}, QPoint(5, 10));
    QTest::keyClick(W(f.Edit3), Qt::Key_End);
    QTest::keyClicks(W(f.Edit3), "-x");
    QCOMPARE(f.Edit3.Text(), last + "-x");

    QTest::mouseClick(W(f.Button2), Qt::LeftButton);

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data != nullptr);
    QCOMPARE(data->text(), QString::fromStdString(last + "-x"));
    QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    QCOMPARE(f.Edit3.Text(), last + "-x");
    QCOMPARE(SelectedText(f.Edit3), QString::fromStdString(last + "-x"));
    QVERIFY(f.Button2.Focused());
  }

  // An empty field empties the clipboard, so no earlier password is left to paste.
  void copyOfAnEmptyField() {
    forms::TForm1& f = *Form1;
    QGuiApplication::clipboard()->setText(QStringLiteral("an earlier password"));
    QCOMPARE(f.Edit3.Text(), std::string());
    QTest::mouseClick(W(f.Button2), Qt::LeftButton);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data != nullptr);
    QCOMPARE(data->text(), QString());
    QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    QVERIFY(f.Button2.Focused());
  }

  // Each action says once what it did, through the notification a screen reader speaks (the
  // focus stays on the button, so a reader hears of nothing else). The first activation restores
  // the defaults without a word.
  void actionsSayWhatTheyDid() {
    forms::TForm1& f = *Form1;
    const auto heard = [](const std::function<void()>& act) {
      Announcements announcements;
      act();
      return announcements.said;
    };
    using Said = std::vector<QString>;
    QCOMPARE(heard([&] { Start(); }), Said{"10 passwords made"});
    QCOMPARE(heard([&] { QTest::mouseClick(W(f.Button2), Qt::LeftButton); }), Said{"Copied"});
    QCOMPARE(heard([&] { SaveTo(Path("said.txt")); }), Said{"10 passwords saved to said.txt"});
    QCOMPARE(heard([&] { SaveTo(std::nullopt); }), Said{});
    f.Edit2.SetText("1");
    Start();
    QCOMPARE(heard([&] { SaveTo(Path("one")); }), Said{"1 password saved to one.txt"});
    WriteBytes(dir_.filePath("three.txt"), "x\ny\nz\n");
    QCOMPARE(heard([&] { LoadUserList(Path("three.txt")); }), Said{"3 names loaded"});
    WriteBytes(dir_.filePath("one.txt"), "x\n");
    QCOMPARE(heard([&] { LoadUserList(Path("one.txt")); }), Said{"1 name loaded"});
    QCOMPARE(heard([&] { QTest::mouseClick(W(f.Button6), Qt::LeftButton); }),
             Said{"Defaults restored"});
    QCOMPARE(heard([&] { QTest::mouseClick(W(f.Button2), Qt::LeftButton); }),
             Said{"Clipboard emptied"});
    QCOMPARE(heard([&] { f.FormActivate(); }), Said{});

    // A mask button says the mask as it now stands, one character at a time.
    QTest::mouseClick(W(f.CheckBox6), Qt::LeftButton);
    f.Edit4.SetText("\xC3\xA9");  // é
    const auto press = [&](vcl::TButton& button) {
      return heard([&] { QTest::mouseClick(W(button), Qt::LeftButton); });
    };
    QCOMPARE(press(f.Button7), Said{"Mask \u00E9 U"});
    QCOMPARE(press(f.Button9), Said{"Mask \u00E9 U N"});
    QCOMPARE(press(f.Button11), Said{"Mask \u00E9 U N ?"});
    QCOMPARE(press(f.Button12), Said{"Mask \u00E9 U N"});
    QCOMPARE(press(f.Button13), Said{"Mask empty"});
  }

  void charSetSelectsTheSpecialSet() {
    forms::TForm1& f = *Form1;
    f.Edit5.SetText("#$%");
    f.Edit5.SetSelStart(1);  // a caret somewhere inside
    f.Button1.SetFocus();
    QTest::mouseClick(W(f.Button14), Qt::LeftButton);
    QVERIFY(f.Edit5.Focused());
    QCOMPARE(SelectedText(f.Edit5), QStringLiteral("#$%"));
    QTest::keyClicks(W(f.Edit5), "!");
    QCOMPARE(f.Edit5.Text(), std::string("!"));
  }

  // ---- Text in every script

  // Characters typed into the special-set and mask fields are drawn as themselves; the list, the
  // current-password field, Copy and the saved file all carry the same UTF-8 text.
  void typedTextInEveryScriptComesOutAsItself() {
    forms::TForm1& f = *Form1;
    auto* list = static_cast<QAbstractItemView*>(W(f.ListBox1));
    for (const auto& script : testing::kScriptTexts) {
      const QString typed = QString::fromStdString(std::string(script.utf8));
      QTest::mouseClick(W(f.Button6), Qt::LeftButton);
      f.CheckBox2.SetChecked(false);
      f.CheckBox4.SetChecked(true);
      f.Edit1.SetText("8");
      f.Edit2.SetText("6");
      QTest::mouseClick(W(f.Button14), Qt::LeftButton);
      TypeText(W(f.Edit5), std::string(script.utf8));
      QCOMPARE(f.Edit5.Text(), std::string(script.utf8));
      Start();

      const Rows rows = f.ListBox1.Items();
      QCOMPARE(rows.size(), std::size_t{6});
      std::string saved;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto decoded = rtl::DecodeUtf8(rows[i]);
        QVERIFY2(decoded.has_value(), script.name);
        QCOMPARE(decoded->size(), std::size_t{8});
        QVERIFY2(decoded->find_first_not_of(script.codePoints) == std::u32string::npos,
                 rows[i].c_str());
        QCOMPARE(list->model()->index(static_cast<int>(i), 0).data().toString(),
                 QString::fromStdString(rows[i]));
        saved += rows[i] + "\r\n";
      }
      QCOMPARE(f.Edit3.Text(), rows.back());
      QCOMPARE(static_cast<QLineEdit*>(W(f.Edit3))->text(), QString::fromStdString(rows.back()));
      QTest::mouseClick(W(f.Button2), Qt::LeftButton);
      QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(rows.back()));
      SaveTo(Path("script.txt"));
      QCOMPARE(ReadBytes(QString::fromStdString(Path("script.txt"))), saved);

      // The same characters as mask literals stand for themselves.
      QTest::mouseClick(W(f.CheckBox6), Qt::LeftButton);
      TypeText(W(f.Edit4), std::string(script.utf8) + "N");
      Start();
      for (const auto& row : f.ListBox1.Items())
        QVERIFY(AllMatch({row}, typed + "[0-9]"));
    }
    f.SaveDialog1.FileName = "passwords";  // the save tests below start as a new window does
  }

  // A control character would break rows and files: Start refuses it before it changes anything.
  void startRefusesControlCharacters_data() {
    QTest::addColumn<bool>("maskMode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("tab in the special set")
        << false << "ab\tc"
        << "The special set holds the control character U+0009, which would break rows and files.";
    QTest::newRow("line break in the mask")
        << true << "NN\nN"
        << "The mask holds the control character U+000A, which would break rows and files.";
    QTest::newRow("C1 control in the mask")
        << true << QString(QChar(0x85))
        << "The mask holds the control character U+0085, which would break rows and files.";
  }
  void startRefusesControlCharacters() {
    QFETCH(bool, maskMode);
    QFETCH(QString, text);
    QFETCH(QString, message);
    forms::TForm1& f = *Form1;
    f.CheckBox4.SetChecked(true);
    Start();
    if (maskMode) {
      QTest::mouseClick(W(f.CheckBox6), Qt::LeftButton);
      f.Edit4.SetText(text.toStdString());
    } else {
      f.Edit5.SetText(text.toStdString());
    }
    const Rows before = f.ListBox1.Items();
    Start();
    QCOMPARE(TakeBox(), message.toStdString());
    QCOMPARE(f.ListBox1.Items(), before);
    QCOMPARE(f.Edit3.Text(), before.back());
  }

  // The special set is read only where a character is drawn from it: with lower-case letters
  // alone ticked, a tab pasted into it stops nothing.
  void startIgnoresASpecialSetNothingDrawsFrom() {
    forms::TForm1& f = *Form1;
    f.Edit5.SetText("ab\tc");
    Start();
    QCOMPARE(f.ListBox1.Count(), 10);
    QVERIFY(AllMatch(f.ListBox1.Items(), "[a-z]{9}"));
    QCOMPARE(f.Edit3.Text(), f.ListBox1.Items().back());
  }

  // ---- Mask buttons

  void maskButtons() {
    forms::TForm1& f = *Form1;
    QTest::mouseClick(W(f.CheckBox6), Qt::LeftButton);
    QCOMPARE(f.Edit4.Text(), std::string());
    auto press = [](vcl::TButton& button) {
      QTest::mouseClick(W(button), Qt::LeftButton);
      QVERIFY(button.Focused());
    };
    press(f.Button12);  // "<-" on an empty mask
    QCOMPARE(f.Edit4.Text(), std::string());
    press(f.Button7);
    press(f.Button9);
    press(f.Button9);
    QCOMPARE(f.Edit4.Text(), std::string("UNN"));
    press(f.Button12);
    QCOMPARE(f.Edit4.Text(), std::string("UN"));
    press(f.Button8);
    press(f.Button10);
    press(f.Button11);
    QCOMPARE(f.Edit4.Text(), std::string("UNLS?"));
    press(f.Button13);
    QCOMPARE(f.Edit4.Text(), std::string());

    // Typed text, a caret at the start: the button still appends at the end.
    f.Edit4.SetFocus();
    QTest::keyClicks(W(f.Edit4), "ab");
    QTest::keyClick(W(f.Edit4), Qt::Key_Home);
    QCOMPARE(f.Edit4.SelStart(), 0);
    press(f.Button7);
    QCOMPARE(f.Edit4.Text(), std::string("abU"));
    press(f.Button12);
    press(f.Button12);
    QCOMPARE(f.Edit4.Text(), std::string("a"));
  }

  // A mask position is one code point, whatever the script: "<-" takes off the last one, so a
  // letter with a combining mark loses the mark first.
  void maskBackspaceTakesOffOneCharacter() {
    forms::TForm1& f = *Form1;
    QTest::mouseClick(W(f.CheckBox6), Qt::LeftButton);
    for (const auto& script : testing::kScriptTexts) {
      std::string typed = "N";
      typed += script.utf8;
      QTest::mouseClick(W(f.Button13), Qt::LeftButton);
      f.Edit4.SetFocus();
      TypeText(W(f.Edit4), typed);
      QCOMPARE(f.Edit4.Text(), typed);
      QTest::mouseClick(W(f.Button7), Qt::LeftButton);
      QCOMPARE(f.Edit4.Text(), typed + "U");
      QTest::mouseClick(W(f.Button12), Qt::LeftButton);
      QTest::mouseClick(W(f.Button12), Qt::LeftButton);
      std::u32string left = U"N";
      left += script.codePoints.substr(0, script.codePoints.size() - 1);
      QCOMPARE(f.Edit4.Text(), rtl::EncodeUtf8(left));
    }
  }

  // ---- Save to file

  // The first save of this run: the dialog opens on "passwords".
  void saveRemembersTheFileAndOverwrites() {
    forms::TForm1& f = *Form1;
    Start();
    QCOMPARE(f.SaveDialog1.FileName, std::string("passwords"));
    const std::string chosen = Path("remembered");  // no extension: ".txt" is added
    WriteBytes(QString::fromStdString(chosen + ".txt"), "old contents, longer than one row\r\n");
    SaveTo(chosen);
    SaveTo(std::nullopt);  // cancelled: nothing written, the name kept
    QCOMPARE(openedWith_, (std::vector<std::string>{"passwords", chosen + ".txt"}));
    QCOMPARE(kinds_.front(), vcl::TFileDialog::Kind::kSave);
    QCOMPARE(f.SaveDialog1.FileName, chosen + ".txt");
    std::string expected;
    for (const auto& row : f.ListBox1.Items())
      expected += row + "\r\n";
    QCOMPARE(ReadBytes(QString::fromStdString(chosen + ".txt")), expected);

    Start();
    SaveTo(std::nullopt);
    QCOMPARE(ReadBytes(QString::fromStdString(chosen + ".txt")), expected);
  }

  void saveWritesTheRowsExactly_data() {
    QTest::addColumn<QString>("num");
    QTest::newRow("three rows") << "3";
    QTest::newRow("an empty list") << "0";
  }
  void saveWritesTheRowsExactly() {
    QFETCH(QString, num);
    forms::TForm1& f = *Form1;
    f.CheckBox5.SetChecked(true);
    f.Edit2.SetText(num.toStdString());
    Start();
    std::string expected;
    for (const auto& row : f.ListBox1.Items())
      expected += row + "\r\n";
    QCOMPARE(f.ListBox1.Count(), num.toInt());

    const std::string path = Path("rows.txt");
    SaveTo(path);
    QCOMPARE(ReadBytes(QString::fromStdString(path)), expected);
    struct stat info {};
    QCOMPARE(stat(path.c_str(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
  }

  void saveThatCannotCreateTheFile_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("folder missing") << "missing/rows.txt";
    QTest::newRow("a folder of that name") << "a-folder.txt";
  }
  void saveThatCannotCreateTheFile() {
    QFETCH(QString, name);
    forms::TForm1& f = *Form1;
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("a-folder.txt")));
    Start();
    const Rows rows = f.ListBox1.Items();
    const std::string path = Path(qPrintable(name));
    SaveTo(path);
    QCOMPARE(TakeBox(), "Cannot create file " + path + ".");
    QCOMPARE(f.ListBox1.Items(), rows);
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("missing"))));
    QVERIFY(QFileInfo(dir_.filePath(QStringLiteral("a-folder.txt"))).isDir());
  }

  // Saving over a file keeps what the user had: its mode, and its other names (written in place).
  void saveKeepsTheModeAndTheOtherNames() {
    forms::TForm1& f = *Form1;
    Start();
    std::string expected;
    for (const auto& row : f.ListBox1.Items())
      expected += row + "\r\n";
    const std::string path = Path("linked.txt");
    const std::string other = Path("other-name.txt");
    WriteBytes(QString::fromStdString(path), "old\r\n");
    QCOMPARE(::chmod(path.c_str(), 0640), 0);
    QCOMPARE(::link(path.c_str(), other.c_str()), 0);
    SaveTo(path);
    QVERIFY(boxes_.empty());
    QCOMPARE(ReadBytes(QString::fromStdString(other)), expected);
    struct stat info {};
    QCOMPARE(::stat(path.c_str(), &info), 0);
    QCOMPARE(info.st_mode & 07777, 0640u);
    QCOMPARE(info.st_nlink, nlink_t{2});
  }

  // A link that another user planted in a shared folder such as /tmp is not followed.
  void saveRefusesALinkAnotherUserPlanted() {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr)
      QSKIP("needs root and the user nobody, to plant a link as another user");
    Start();
    const std::string shared = Path("shared");
    const std::string mine = Path("mine.txt");
    const std::string link = shared + "/list.txt";
    QCOMPARE(::mkdir(shared.c_str(), 0700), 0);
    QCOMPARE(::chmod(shared.c_str(), 01777), 0);
    WriteBytes(QString::fromStdString(mine), "mine\r\n");
    QCOMPARE(::symlink(mine.c_str(), link.c_str()), 0);
    QCOMPARE(::lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    SaveTo(link);
    QCOMPARE(TakeBox(), "Cannot create file " + link + ".");
    QCOMPARE(ReadBytes(QString::fromStdString(mine)), std::string("mine\r\n"));
  }

  // ---- User list

  void userListFiles_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<Rows>("names");
    const auto bytes = [](const char* text, qsizetype size) { return QByteArray(text, size); };
    QTest::newRow("LF") << QByteArray("ann\nbob") << Rows{"ann", "bob"};
    QTest::newRow("CR LF") << QByteArray("ann\r\nbob") << Rows{"ann", "bob"};
    QTest::newRow("final break") << QByteArray("ann\r\nbob\r\n") << Rows{"ann", "bob"};
    QTest::newRow("final CR LF CR LF")
        << QByteArray("ann\r\nbob\r\n\r\n") << Rows{"ann", "bob", ""};
    QTest::newRow("lone CR, CR CR LF")
        << QByteArray("ann\rbob\r\r\ncy") << Rows{"ann", "bob", "", "cy"};
    QTest::newRow("blanks kept, a NUL ends the text")
        << bytes(" ann \n\x00zed\n", 11) << Rows{" ann "};
    QTest::newRow("UTF-8") << QByteArray("J\xC3\xBCrgen\n\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD")
                           << Rows{"J\xC3\xBCrgen", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"};
    QTest::newRow("UTF-8 with a byte-order mark")
        << QByteArray("\xEF\xBB\xBFJ\xC3\xBCrgen\n\xE2\x82\xAC")
        << Rows{"J\xC3\xBCrgen", "\xE2\x82\xAC"};
    QTest::newRow("ISO-8859-1 read as such")
        << QByteArray("J\xFCrgen\n\xA3\xE9") << Rows{"J\xC3\xBCrgen", "\xC2\xA3\xC3\xA9"};
    QTest::newRow("empty file") << QByteArray() << Rows{};
  }
  void userListFiles() {
    QFETCH(QByteArray, contents);
    QFETCH(Rows, names);
    forms::TForm1& f = *Form1;
    Start();
    const std::string path = Path("users.txt");
    WriteBytes(QString::fromStdString(path), contents.toStdString());

    LoadUserList(path);

    QCOMPARE(kinds_.back(), vcl::TFileDialog::Kind::kOpen);
    QCOMPARE(f.ListBox2.Items(), names);
    QCOMPARE(f.ListBox1.Items(), names);
    QCOMPARE(f.Edit3.Text(), std::string());
    QCOMPARE(f.Edit2.Text(), std::to_string(names.size()));
    QVERIFY(!f.Edit2.Enabled() && !f.UpDown2.Enabled());
    QVERIFY(forms::UserListActive);
    QCOMPARE(f.OpenDialog1.FileName, path);

    Start();
    const Rows rows = f.ListBox1.Items();
    QCOMPARE(rows.size(), names.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const std::string prefix = names[k] + "       ";
      QCOMPARE(rows[k].substr(0, prefix.size()), prefix);
      QVERIFY(AllMatch({rows[k].substr(prefix.size())}, "[a-z]{9}"));
    }
    QCOMPARE(f.Edit3.Text(), rows.empty() ? std::string() : rows.back());
  }

  void userListWithEnumeration() {
    forms::TForm1& f = *Form1;
    const std::string path = Path("pair.txt");
    WriteBytes(QString::fromStdString(path), "ann\nbob\n");
    LoadUserList(path);
    f.CheckBox5.SetChecked(true);
    Start();
    QCOMPARE(f.ListBox1.Count(), 2);
    QVERIFY(AllMatch({f.ListBox1.Item(0)}, "1 - ann       [a-z]{9}"));
    QVERIFY(AllMatch({f.ListBox1.Item(1)}, "2 - bob       [a-z]{9}"));
    // A second load opens where the first was chosen, and replaces names and count.
    const std::string other = Path("three.txt");
    WriteBytes(QString::fromStdString(other), "x\ny\nz");
    LoadUserList(other);
    QCOMPARE(openedWith_.back(), path);
    QCOMPARE(f.Edit2.Text(), std::string("3"));
    Start();
    QVERIFY(AllMatch({f.ListBox1.Item(2)}, "3 - z       [a-z]{9}"));
  }

  // A name list without an extension opens as it is named, as morvane-cli -u reads it.
  void userListWithoutAnExtension() {
    forms::TForm1& f = *Form1;
    const std::string path = Path("staff");
    WriteBytes(QString::fromStdString(path), "ann\nbob\ncy\n");
    LoadUserList(path);
    QCOMPARE(f.OpenDialog1.FileName, path);
    QCOMPARE(f.ListBox2.Items(), (Rows{"ann", "bob", "cy"}));
  }

  void defaultsEndTheUserList() {
    forms::TForm1& f = *Form1;
    const std::string path = Path("pair.txt");
    WriteBytes(QString::fromStdString(path), "ann\nbob\n");
    LoadUserList(path);
    QTest::mouseClick(W(f.Button6), Qt::LeftButton);
    QCOMPARE(f.Edit2.Text(), std::string("10"));
    QVERIFY(f.Edit2.Enabled() && f.UpDown2.Enabled());
    QVERIFY(!forms::UserListActive);
    QCOMPARE(f.ListBox2.Count(), 0);
    Start();
    QCOMPARE(f.ListBox1.Count(), 10);
    QVERIFY(AllMatch(f.ListBox1.Items(), "[a-z]{9}"));
  }

  // A file that cannot be read, or whose names hold a control character, changes nothing: with a
  // list in force, its names still pair with the rows of the next Start; without one, Num stays
  // free.
  void unreadableUserListChangesNothing_data() {
    QTest::addColumn<bool>("listInForce");
    QTest::newRow("a list in force") << true;
    QTest::newRow("no list in force") << false;
  }
  void unreadableUserListChangesNothing() {
    QFETCH(bool, listInForce);
    forms::TForm1& f = *Form1;
    if (listInForce) {
      const std::string path = Path("pair.txt");
      WriteBytes(QString::fromStdString(path), "ann\nbob\n");
      LoadUserList(path);
    }
    Start();
    const Rows rows = f.ListBox1.Items();
    const Rows names = f.ListBox2.Items();
    const std::string current = f.Edit3.Text();
    const std::string num = f.Edit2.Text();

    const std::string missing = Path("no-such-list.txt");
    LoadUserList(missing);
    QCOMPARE(TakeBox(), "Cannot open file " + missing + ".");
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("folder.txt")));
    LoadUserList(Path("folder.txt"));
    QCOMPARE(TakeBox(), "Cannot open file " + Path("folder.txt") + ".");
    answers_.push_back(std::nullopt);  // and a cancelled one
    QTest::mouseClick(W(f.Button15), Qt::LeftButton);
    const std::string escape = Path("escape.txt");
    WriteBytes(QString::fromStdString(escape), "carol\r\ndan\x1b[31mRED\r\n");
    LoadUserList(escape);
    QCOMPARE(TakeBox(), std::string("The user name on line 2 holds the control character U+001B, "
                                    "which would break rows and files."));
    const std::string c1 = Path("c1.txt");
    WriteBytes(QString::fromStdString(c1), "\x85");  // ISO-8859-1: a control character too
    LoadUserList(c1);
    QCOMPARE(TakeBox(), std::string("The user name on line 1 holds the control character U+0085, "
                                    "which would break rows and files."));
    // A list longer than a run may be, refused as the command line refuses it.
    const std::string huge = Path("huge.txt");
    std::string lines;
    for (int i = 0; i <= 10'000'000; ++i)
      lines += "a\n";
    WriteBytes(QString::fromStdString(huge), lines);
    LoadUserList(huge);
    QCOMPARE(TakeBox(), std::string("A count of 10000001 passwords is too large; the largest is "
                                    "10000000."));

    QCOMPARE(f.ListBox1.Items(), rows);
    QCOMPARE(f.ListBox2.Items(), names);
    QCOMPARE(f.Edit3.Text(), current);
    QCOMPARE(f.Edit2.Text(), num);
    QCOMPARE(f.Edit2.Enabled(), !listInForce);
    QCOMPARE(f.UpDown2.Enabled(), !listInForce);
    QCOMPARE(forms::UserListActive, listInForce);

    Start();
    QCOMPARE(f.ListBox1.Count(), listInForce ? 2 : 10);
    if (listInForce) {
      QVERIFY(AllMatch({f.ListBox1.Item(0)}, "ann       [a-z]{9}"));
      QVERIFY(AllMatch({f.ListBox1.Item(1)}, "bob       [a-z]{9}"));
    }
  }

  // Names replacing a list, shorter or longer, show at once, although the window was not
  // repainted between the emptying and the last name.
  void userListShowsItsNames_data() {
    QTest::addColumn<QString>("rowsBefore");
    QTest::newRow("six rows before") << "6";
    QTest::newRow("300 rows before") << "300";
  }
  void userListShowsItsNames() {
    QFETCH(QString, rowsBefore);
    forms::TForm1& f = *Form1;
    f.Edit2.SetText(rowsBefore.toStdString());
    Start();
    QCoreApplication::processEvents();
    std::string names;
    for (int k = 0; k < 40; ++k)
      names += "user" + std::to_string(k) + "\n";
    const std::string path = Path("forty.txt");
    WriteBytes(QString::fromStdString(path), names);
    LoadUserList(path);
    QCoreApplication::processEvents();
    QCOMPARE(f.ListBox1.Item(0), std::string("user0"));
    QVERIFY(ShownAsItStands(W(f.ListBox1)));
  }
};

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  vcl::TApplication application(argc, argv);
  forms::TForm1 form1;
  ActionsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "actions_tests.moc"
