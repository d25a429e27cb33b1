// The toolkit layer driven through real Qt events: what each control does for the forms, and
// where it deliberately differs from Qt's own behaviour.
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "rtl/errors.h"
#include "vcl/graphics.h"
#include "vcl/hint_manager.h"
#include "vcl/vcl.h"

using namespace morvane;

namespace {

// A window with one control of each kind, in tab order.
class TestForm : public vcl::TForm {
 public:
  TestForm() : vcl::TForm({"Test", 10, 10, 400, 200, true}) {
    box.SetBounds(8, 8, 100, 17);
    box.SetCaption("Box");
    first.SetBounds(8, 32, 75, 21);
    first.SetCaption("First");
    first.SetHint("First hint");
    second.SetBounds(88, 32, 75, 21);
    second.SetCaption("Second");
    second.SetHint("Second hint");
    edit.SetBounds(8, 60, 57, 21);
    upDown.SetBounds(65, 60, 15, 21);
    upDown.Associate(edit);
    other.SetBounds(8, 88, 120, 21);
    list.SetBounds(200, 8, 150, 100);
    bar.SetBounds(0, 185, 400, 15);
    plain.SetBounds(168, 32, 20, 21);
    SetTabOrder({&box, &first, &second, &edit, &upDown, &other, &list, &plain});
  }
  vcl::TCheckBox box{*this};
  vcl::TButton first{*this};
  vcl::TButton second{*this};
  vcl::TEdit edit{*this};
  vcl::TUpDown upDown{*this};
  vcl::TEdit other{*this};
  vcl::TListBox list{*this};
  vcl::TProgressBar bar{*this};
  vcl::TButton plain{*this};  // no hint
};

QWidget* W(const vcl::TControl& control) {
  return control.Handle();
}

}  // namespace

class VclTest : public QObject {
  Q_OBJECT

 private:
  std::vector<vcl::ErrorBox> boxes_;
  std::unique_ptr<TestForm> form_;

  void ShowForm() {
    form_ = std::make_unique<TestForm>();
    form_->Show();
    QVERIFY(QTest::qWaitForWindowActive(form_->Handle()));
  }

 private slots:
  void init() {
    boxes_.clear();
    vcl::Application()->SetErrorPresenter(
        [this](const vcl::ErrorBox& box) { boxes_.push_back(box); });
  }
  void cleanup() {
    form_.reset();
    vcl::SetFileDialogAnswerer({});
  }

  void titleFromFileName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain name") << "/usr/bin/morvane"
                                << "morvane";
    QTest::newRow("extension cut, first kept") << "/opt/Morvane.bin"
                                               << "Morvane";
    QTest::newRow("rest lower case") << "MORVANE.EXE"
                                     << "Morvane";
    QTest::newRow("cut at the first full stop") << "/x/tool.v2.exe"
                                                << "tool";
    QTest::newRow("folder with a full stop") << "/home/a.b/Gen"
                                             << "Gen";
    QTest::newRow("nothing before the full stop") << "/x/.hidden"
                                                  << "";
  }
  void titleFromFileName() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(QString::fromStdString(vcl::TitleFromFileName(path.toStdString())), title);
  }

  // Every failure reaching the dispatch point ends in one error box, captioned with the title,
  // with the full stop rule applied; the program goes on.
  void failureGoesToTheErrorBox_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("message gains a full stop") << 0 << "'abc' is not a valid integer value.";
    QTest::newRow("closing parenthesis keeps none") << 1 << "List index out of bounds (-1)";
    QTest::newRow("out of memory") << 2 << "Out of memory.";
    QTest::newRow("any standard failure") << 3 << "boom.";
  }
  void failureGoesToTheErrorBox() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    bool after = false;
    vcl::Dispatch([kind] {
      switch (kind) {
        case 0:
          rtl::ThrowNotAnInteger("abc");
        case 1:
          rtl::ThrowListIndexOutOfBounds(-1);
        case 2:
          throw std::bad_alloc();
        default:
          throw std::runtime_error("boom");
      }
    });
    after = true;
    QVERIFY(after);
    QCOMPARE(boxes_.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(boxes_[0].text), text);
    QCOMPARE(boxes_[0].caption, vcl::Application()->Title());
  }

  // A check box's handler runs on each change of state, by mouse, Space or program, never for
  // the state it already has; a failure in a change by program reaches the program.
  void checkBoxRunsItsHandlerOnEveryChange() {
    ShowForm();
    int runs = 0;
    form_->box.OnClick = [&] { ++runs; };
    QTest::mouseClick(W(form_->box), Qt::LeftButton);
    QVERIFY(form_->box.Checked());
    QCOMPARE(runs, 1);
    W(form_->box)->setFocus();
    QTest::keyClick(W(form_->box), Qt::Key_Space);
    QVERIFY(!form_->box.Checked());
    QCOMPARE(runs, 2);
    form_->box.SetChecked(false);
    QCOMPARE(runs, 2);
    form_->box.SetChecked(true);
    QCOMPARE(runs, 3);
    form_->box.OnClick = [] { throw rtl::Error("handler failed"); };
    QVERIFY_THROWS_EXCEPTION(rtl::Error, form_->box.SetChecked(false));
    QVERIFY(boxes_.empty());
  }

  // Mouse, Space, Enter on the focused button and Click() press a button; Enter presses only the
  // focused one (none is a default button) and Esc presses none.
  void buttonsAreNeverDefaultButtons() {
    ShowForm();
    int firstRuns = 0;
    int secondRuns = 0;
    form_->first.OnClick = [&] { ++firstRuns; };
    form_->second.OnClick = [&] { ++secondRuns; };
    QTest::mouseClick(W(form_->first), Qt::LeftButton);
    QCOMPARE(firstRuns, 1);
    form_->second.SetFocus();
    QTest::keyClick(W(form_->second), Qt::Key_Space);
    QTest::keyClick(W(form_->second), Qt::Key_Return);
    QTest::keyClick(W(form_->second), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(secondRuns, 3);
    QCOMPARE(firstRuns, 1);
    QTest::keyClick(W(form_->second), Qt::Key_Escape);
    form_->edit.SetFocus();
    QTest::keyClick(W(form_->edit), Qt::Key_Return);
    QTest::keyClick(W(form_->edit), Qt::Key_Escape);
    QCOMPARE(firstRuns + secondRuns, 4);
    QVERIFY(form_->Visible());
    form_->first.Click();
    QCOMPARE(firstRuns, 2);
  }

  void handlerFailureFromAnEventShowsTheBox() {
    ShowForm();
    form_->first.OnClick = [] { rtl::ThrowCannotOpenFile("/no/such"); };
    QTest::mouseClick(W(form_->first), Qt::LeftButton);
    QCOMPARE(boxes_.size(), std::size_t{1});
    QCOMPARE(boxes_[0].text, std::string("Cannot open file /no/such."));
  }

  // Focus by Tab or by program selects the whole text; a mouse click places the caret only.
  void editSelectsAllOnTabAndProgramFocus() {
    ShowForm();
    form_->edit.SetText("12345");
    form_->other.SetText("abcdef");
    form_->edit.SetFocus();
    QCOMPARE(form_->edit.SelLength(), 5);
    QTest::keyClick(W(form_->edit), Qt::Key_Tab);  // passes over the up-down
    QVERIFY(form_->other.Focused());
    QCOMPARE(form_->other.SelLength(), 6);
    QTest::keyClick(W(form_->other), Qt::Key_Backtab);
    QVERIFY(form_->edit.Focused());
    QCOMPARE(form_->edit.SelLength(), 5);
    int clicks = 0;
    form_->other.OnClick = [&] { ++clicks; };
    QTest::mouseClick(W(form_->other), Qt::LeftButton, {}, QPoint(5, 10));
    QVERIFY(form_->other.Focused());
    QCOMPARE(form_->other.SelLength(), 0);
    QCOMPARE(clicks, 1);
    QTest::mouseClick(W(form_->other), Qt::RightButton, {}, QPoint(5, 10));
    QCOMPARE(clicks, 1);
  }

  // The selection stays (unseen) when the focus leaves, so an action may still work on it.
  void editKeepsItsSelectionWithoutFocus() {
    ShowForm();
    form_->other.SetText("abcdef");
    form_->other.SetFocus();
    form_->first.SetFocus();
    QCOMPARE(form_->other.SelLength(), 6);
    form_->other.SetSelStart(5);
    form_->other.SetSelLength(1);
    form_->other.ClearSelection();
    QCOMPARE(form_->other.Text(), std::string("abcde"));
    form_->other.ClearSelection();  // nothing selected: nothing deleted
    QCOMPARE(form_->other.Text(), std::string("abcde"));
    form_->other.Clear();
    QCOMPARE(form_->other.Text(), std::string());
  }

  // Bytes set by program read back exactly, whatever they are.
  void editTextIsBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ascii") << QByteArray("pass~!#") << "pass~!#";
    QTest::newRow("valid UTF-8 shown as UTF-8") << QByteArray("J\xC3\xBCrgen") << u"J\u00FCrgen"_qs;
    QTest::newRow("other bytes shown as ISO-8859-1")
        << QByteArray("J\xFCrgen\xA4") << u"J\u00FCrgen\u00A4"_qs;
    QTest::newRow("longer than Qt's default limit")
        << QByteArray(40000, 'x') << QString(40000, u'x');
  }
  void editTextIsBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    ShowForm();
    form_->other.SetText(bytes.toStdString());
    auto* line = static_cast<QLineEdit*>(W(form_->other));
    QCOMPARE(line->text(), shown);
    QCOMPARE(QByteArray::fromStdString(form_->other.Text()), bytes);
  }
  // Every character typed reads back as itself, in UTF-8, whatever plane it is from.
  void typedTextIsUtf8() {
    ShowForm();
    form_->other.SetFocus();
    for (const QString& typed : {u"a"_qs, u"\u00E9"_qs, u"\u20AC"_qs, u"\U0001F511"_qs}) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
      QApplication::sendEvent(W(form_->other), &press);
    }
    QCOMPARE(form_->other.Text(), std::string("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91"));
  }

  void copyToClipboardMarksSecrets() {
    ShowForm();
    form_->other.SetText("s3cret");
    form_->other.SelectAll();
    form_->other.CopyToClipboard(vcl::ClipboardKind::kSecret);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data != nullptr);
    QCOMPARE(data->text(), QStringLiteral("s3cret"));
    QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    vcl::SetClipboardText(std::string_view("plain"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("plain"));
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasFormat(
        QStringLiteral("x-kde-passwordManagerHint")));
  }

  // A field without the focus shows no text cursor, also with its text selected (as it keeps
  // it when the focus leaves); a text longer than the field shows its beginning.
  void fieldWithoutFocus() {
    ShowForm();
    auto* line = static_cast<QLineEdit*>(W(form_->other));
    form_->other.SetText("abc");
    form_->first.SetFocus();
    QTest::qWait(50);
    const QImage plain = line->grab().toImage();
    form_->other.SetFocus();  // selects the whole text
    form_->first.SetFocus();
    QCOMPARE(form_->other.SelLength(), 3);
    for (int i = 0; i < 6; ++i) {  // through a blink of the cursor
      QTest::qWait(QApplication::cursorFlashTime() / 4 + 1);
      QCOMPARE(line->grab().toImage(), plain);
    }

    const std::string long_(200, 'w');
    form_->other.SetText(long_ + "end");
    QCOMPARE(line->cursorPosition(), 0);
  }

  // A window goes where it was designed when it fits, else moved the least that makes it fit.
  void fittedPosition_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("fitted");
    const QRect area(0, 0, 640, 400);  // 1280x800 at scale 2
    QTest::addColumn<QRect>("area");
    QTest::newRow("fits as designed") << QRect(202, 115, 300, 200) << QPoint(202, 115) << area;
    QTest::newRow("past the right edge") << QRect(202, 115, 521, 240) << QPoint(119, 115) << area;
    QTest::newRow("past the bottom") << QRect(10, 300, 200, 150) << QPoint(10, 250) << area;
    QTest::newRow("above and left") << QRect(-30, -5, 100, 100) << QPoint(0, 0) << area;
    QTest::newRow("wider than the screen") << QRect(202, 115, 700, 100) << QPoint(0, 115) << area;
    QTest::newRow("area with a panel on top")
        << QRect(202, 10, 300, 200) << QPoint(202, 32) << QRect(0, 32, 640, 368);
  }
  void fittedPosition() {
    QFETCH(QRect, frame);
    QFETCH(QPoint, fitted);
    QFETCH(QRect, area);
    QCOMPARE(vcl::FittedPosition(frame, area), fitted);
  }

  // Every way text leaves a field or the list for the clipboard carries the secret mark: the
  // keys, and the field's context menu; a cut also takes the text out of the field.
  void everyCopyIsMarkedSecret_data() {
    QTest::addColumn<int>("way");
    QTest::addColumn<QString>("leftInField");
    QTest::newRow("Ctrl+C in a field") << 0 << "s3cret";
    QTest::newRow("Ctrl+X in a field") << 1 << "";
    QTest::newRow("Ctrl+Insert in a field") << 2 << "s3cret";
    QTest::newRow("context menu Copy") << 3 << "s3cret";
    QTest::newRow("context menu Cut") << 4 << "";
    QTest::newRow("Ctrl+C in the list") << 5 << "s3cret";
  }
  void everyCopyIsMarkedSecret() {
    QFETCH(int, way);
    QFETCH(QString, leftInField);
    ShowForm();
    QGuiApplication::clipboard()->clear();
    form_->other.SetText("s3cret");
    form_->other.SetFocus();  // selects the whole text
    form_->list.Add("s3cret");
    QWidget* field = W(form_->other);
    switch (way) {
      case 0:
        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
        break;
      case 1:
        QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
        break;
      case 2:
        QTest::keyClick(field, Qt::Key_Insert, Qt::ControlModifier);
        break;
      case 3:
      case 4: {
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                    field->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(field, &menuEvent);
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        QAction* chosen = nullptr;
        for (QAction* action : QApplication::activePopupWidget()->actions()) {
          if (action->text().startsWith(way == 3 ? QStringLiteral("&Copy")
                                                 : QStringLiteral("Cu&t")))
            chosen = action;
        }
        QVERIFY(chosen != nullptr);
        chosen->trigger();
        QApplication::activePopupWidget()->close();
        break;
      }
      default:
        form_->list.SetFocus();
        form_->list.SetItemIndex(0);
        QTest::keyClick(W(form_->list), Qt::Key_C, Qt::ControlModifier);
        break;
    }
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data != nullptr);
    QCOMPARE(data->text(), QStringLiteral("s3cret"));
    QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    QCOMPARE(QString::fromStdString(form_->other.Text()), leftInField);
  }

  // Where the system has a primary selection (X11), text the user selects goes there marked too.
  void selectionIsMarkedSecret() {
    if (!QGuiApplication::clipboard()->supportsSelection())
      QSKIP("no primary selection on this platform");
    ShowForm();
    form_->other.SetText("s3cret");
    form_->other.SetFocus();
    QTest::keyClick(W(form_->other), Qt::Key_Home);
    QTest::keyClick(W(form_->other), Qt::Key_End, Qt::ShiftModifier);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection),
                 QStringLiteral("s3cret"));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Selection);
    QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
  }

  // A step takes the number the field shows, stays within the limits without wrapping and
  // writes plain digits.
  void upDownSteps_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");
    const int up = Qt::Key_Up;
    const int down = Qt::Key_Down;
    QTest::newRow("up") << 1 << 1024 << 1 << "9" << up << "10";
    QTest::newRow("no grouping at 1000") << 0 << 10000 << 0 << "999" << up << "1000";
    QTest::newRow("up at max stays") << 1 << 1024 << 1 << "1024" << up << "1024";
    QTest::newRow("down at min stays") << 0 << 10000 << 0 << "0" << down << "0";
    QTest::newRow("above max comes to max") << 0 << 10000 << 0 << "20000" << down << "10000";
    QTest::newRow("below min comes to min") << 1 << 1024 << 1 << "-5" << up << "1";
    QTest::newRow("whole-number rule: hex") << 1 << 1024 << 1 << "$10" << up << "17";
    QTest::newRow("leading blanks") << 0 << 10000 << 0 << "  41" << up << "42";
    QTest::newRow("no number: from position") << 1 << 1024 << 7 << "abc" << up << "8";
    QTest::newRow("empty: from position") << 0 << 10000 << 5 << "" << down << "4";
  }
  void upDownSteps() {
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, position);
    QFETCH(QString, shown);
    QFETCH(int, key);
    QFETCH(QString, after);
    ShowForm();
    form_->upDown.SetMin(min);
    form_->upDown.SetMax(max);
    form_->upDown.SetPosition(position);
    form_->edit.SetText(shown.toStdString());
    form_->edit.SetFocus();
    QTest::keyClick(W(form_->edit), static_cast<Qt::Key>(key));
    QCOMPARE(QString::fromStdString(form_->edit.Text()), after);
    // The arrows do the same as the keys.
    form_->edit.SetText(shown.toStdString());
    form_->upDown.SetPosition(position);
    form_->edit.SetText(shown.toStdString());
    auto* arrow = W(form_->upDown)
                      ->findChild<QToolButton*>(key == Qt::Key_Up ? QStringLiteral("up")
                                                                  : QStringLiteral("down"));
    QVERIFY(arrow != nullptr);
    QTest::mouseClick(arrow, Qt::LeftButton);
    QCOMPARE(QString::fromStdString(form_->edit.Text()), after);
  }

  // A screen reader hears of a step's new value before the field's text and caret change: told
  // of the caret first, it speaks the value twice (as the line the arrow key moved to, and as
  // the value).
  void upDownTellsTheValueBeforeTheText() {
    if (QGuiApplication::platformName() == "offscreen")
      QSKIP("no accessibility bridge offscreen; window.value_told_first runs this in X");
    ShowForm();
    form_->upDown.SetMin(1);
    form_->upDown.SetMax(1024);
    form_->edit.SetFocus();
    QTest::keyClicks(W(form_->edit), "16");  // the caret at the end, as after typing
    std::vector<QAccessible::Event> told;
    static std::function<void(QAccessibleEvent*)> record;
    QWidget* const field = W(form_->edit);
    record = [&](QAccessibleEvent* event) {
      if (event->object() == field)
        told.push_back(event->type());
    };
    QTRY_VERIFY(QAccessible::isActive());  // the bridge comes up once the bus answers
    QAccessible::installUpdateHandler([](QAccessibleEvent* event) { record(event); });
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Down);
    QAccessible::installUpdateHandler(nullptr);
    QCOMPARE(form_->edit.Text(), std::string("16"));
    QVERIFY(!told.empty());
    QCOMPARE(told.front(), QAccessible::ValueChanged);
    const auto second = std::find(told.begin() + 1, told.end(), QAccessible::ValueChanged);
    QVERIFY(second != told.end());
    QVERIFY(std::find(told.begin() + 1, second, QAccessible::TextCaretMoved) != second);
    QVERIFY(std::find(second + 1, told.end(), QAccessible::TextCaretMoved) != told.end());
    QCOMPARE(std::count(told.begin(), told.end(), QAccessible::ValueChanged), 2);
  }

  // A label sized to its text keeps its left edge, or, right-justified, its right edge, whatever
  // the width of the text in this font.
  void labelKeepsTheEdgeItIsJustifiedTo_data() {
    QTest::addColumn<bool>("right");
    QTest::addColumn<QString>("caption");
    QTest::newRow("left, wider than its bounds") << false << "a caption far wider than 30 px";
    QTest::newRow("left, narrower") << false << "i";
    QTest::newRow("right, wider than its bounds") << true << "a caption far wider than 30 px";
    QTest::newRow("right, narrower") << true << "i";
  }
  void labelKeepsTheEdgeItIsJustifiedTo() {
    QFETCH(bool, right);
    QFETCH(QString, caption);
    ShowForm();
    vcl::TLabel label(*form_);
    label.SetBounds(100, 120, 30, 13);
    label.SetCaption(caption.toStdString());
    label.SetRightJustify(right);
    const QRect bounds = W(label)->geometry();
    QVERIFY(bounds.width() != 30);  // sized to the text
    if (right)
      QCOMPARE(bounds.x() + bounds.width(), 130);
    else
      QCOMPARE(bounds.x(), 100);
    QCOMPARE(bounds.y(), 120);
  }

  void upDownIsNoTabStopAndTypingIsFree() {
    ShowForm();
    form_->upDown.SetMin(1);
    form_->upDown.SetMax(1024);
    form_->edit.SetFocus();
    QTest::keyClicks(W(form_->edit), "5000x");
    QCOMPARE(form_->edit.Text(), std::string("5000x"));
    QCOMPARE(W(form_->upDown)->focusPolicy(), Qt::NoFocus);
  }

  // Every field of the program is read whole, those of Qt's own file dialog too: one attribute
  // run covers its text (Qt's own description gives an empty run, and a screen reader that builds
  // the line from the runs reads it cut short). The field inside a spin box is left to the spin
  // box, as Qt has it.
  void everyFieldIsReadWhole() {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.selectFile(QStringLiteral("passwords"));
    auto* fileName = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(fileName != nullptr);
    QCOMPARE(fileName->text(), QStringLiteral("passwords"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(fileName);
    QVERIFY(accessible != nullptr && accessible->textInterface() != nullptr);
    int start = -1;
    int end = -1;
    accessible->textInterface()->attributes(3, &start, &end);
    QCOMPARE(std::make_pair(start, end), std::make_pair(0, 9));
    QCOMPARE(accessible->textInterface()->text(0, 9), QStringLiteral("passwords"));

    QSpinBox spin;
    QAccessibleInterface* inSpin =
        QAccessible::queryAccessibleInterface(spin.findChild<QLineEdit*>());
    QVERIFY(inSpin == nullptr || inSpin->textInterface() == nullptr);
  }

  // A picture stays sharp at a scale factor: drawn from the large rendering at the screen's
  // pixels, not the small one scaled up; without a scale factor, the small one as it is.
  // (window.picture_at_scale_2 runs this with the scale factor 2.)
  void pictureSharpAtEveryScale() {
    ShowForm();
    vcl::TImage image(*form_);
    QImage small(32, 32, QImage::Format_RGB32);
    small.fill(Qt::red);
    QImage large(128, 128, QImage::Format_RGB32);
    large.fill(Qt::blue);
    image.SetPicture(QPixmap::fromImage(small), QPixmap::fromImage(large));
    const QPixmap shown = static_cast<QLabel*>(W(image))->pixmap();
    const qreal scale = W(image)->devicePixelRatioF();
    QCOMPARE(shown.deviceIndependentSize().toSize(), QSize(32, 32));
    QCOMPARE(W(image)->size(), QSize(32, 32));
    QCOMPARE(shown.size(), QSize(32, 32) * scale);
    QCOMPARE(shown.toImage().pixelColor(shown.width() / 2, shown.height() / 2),
             scale > 1 ? QColor(Qt::blue) : QColor(Qt::red));
  }

  void progressBarRange() {
    ShowForm();
    vcl::TProgressBar& bar = form_->bar;
    bar.SetMin(0);
    bar.SetMax(3);
    bar.SetPosition(0);
    for (int i = 0; i < 5; ++i)
      bar.StepBy(1);
    QCOMPARE(bar.Position(), 3);
    try {
      bar.SetMax(-1);
      QFAIL("a maximum below the minimum was taken");
    } catch (const rtl::Error& e) {
      QCOMPARE(std::string(e.what()), std::string("TProgressBar property out of range"));
    }
    QCOMPARE(bar.Max(), 3);
    bar.SetPosition(0);
    const QImage empty = W(bar)->grab().toImage();
    bar.SetMax(0);  // an empty range is an empty bar, not Qt's busy bar
    QCOMPARE(W(bar)->grab().toImage(), empty);
    bar.SetMax(3);
    bar.SetPosition(3);
    QVERIFY(W(bar)->grab().toImage() != empty);
  }

  // A screen reader hears of a position set by program at once, and of the steps at most once a
  // second, the last of them when it differs from what it heard: never an event a step, which
  // floods a reader that the run answers only between its frames.
  void progressBarTellsAScreenReaderSparingly() {
    ShowForm();
    vcl::TProgressBar& bar = form_->bar;
    std::vector<int> told;
    QWidget* const widget = W(bar);
    static std::function<void(QAccessibleEvent*)> record;
    record = [&](QAccessibleEvent* event) {
      if (event->type() == QAccessible::ValueChanged && event->object() == widget)
        told.push_back(static_cast<QAccessibleValueChangeEvent*>(event)->value().toInt());
    };
    if (QGuiApplication::platformName() == "offscreen")
      QSKIP("no accessibility bridge offscreen; window.progress_told_sparingly runs this in X");
    QTRY_VERIFY(QAccessible::isActive());  // the bridge comes up once the bus answers
    QAccessible::installUpdateHandler([](QAccessibleEvent* event) { record(event); });

    constexpr int kSteps = 100000;
    bar.SetMin(0);
    bar.SetMax(kSteps);
    bar.SetPosition(0);
    told.clear();
    QElapsedTimer clock;
    clock.start();
    for (int chunk = 0; chunk < 100; ++chunk) {  // as a run does: steps, then the event loop
      for (int i = 0; i < kSteps / 100; ++i)
        bar.StepBy(1);
      QTest::qWait(25);
    }
    const qint64 seconds = clock.elapsed() / 1000;
    QVERIFY2(!told.empty() && static_cast<qint64>(told.size()) <= seconds + 1,
             qPrintable(QString("%1 events in %2 s").arg(told.size()).arg(seconds)));
    QTRY_COMPARE(told.back(), kSteps);  // the last step, once a second has passed
    bar.SetPosition(0);
    QCOMPARE(told.back(), 0);  // set by program: at once
    for (std::size_t i = 1; i < told.size(); ++i)
      QVERIFY(told[i] != told[i - 1]);

    QAccessible::installUpdateHandler(nullptr);
  }

  void listKeepsRowsAsAddedAndAsBytes() {
    ShowForm();
    vcl::TListBox& list = form_->list;
    const std::vector<std::string> rows = {"zeta", "alpha",
                                           "J\xFC"
                                           "rgen",
                                           "J\xC3\xBCrgen", ""};
    for (const auto& row : rows)
      list.Add(row);
    QCOMPARE(list.Count(), 5);
    for (int i = 0; i < list.Count(); ++i)
      QCOMPARE(list.Item(i), rows[static_cast<std::size_t>(i)]);
    QCOMPARE(list.ItemIndex(), -1);
    try {
      (void)list.Item(5);
      QFAIL("read past the end");
    } catch (const rtl::Error& e) {
      QCOMPARE(std::string(e.what()), std::string("List index out of bounds (5)"));
    }
    list.SetItemIndex(2);
    QCOMPARE(list.ItemIndex(), 2);
    list.Clear();
    QCOMPARE(list.Count(), 0);
    QCOMPARE(list.ItemIndex(), -1);
  }

  // Type-ahead: characters typed less than 500 ms apart form a prefix matched from the first
  // row, ignoring case; Backspace shortens it; an empty prefix selects the first row.
  void listTypeAhead() {
    ShowForm();
    vcl::TListBox& list = form_->list;
    for (const char* row : {"apple", "Banana", "berry", "cherry"})
      list.Add(row);
    std::vector<int> clicks;
    list.OnClick = [&] { clicks.push_back(list.ItemIndex()); };
    list.SetFocus();
    QWidget* view = W(list);
    QTest::keyClicks(view, "be");
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClick(view, Qt::Key_Backspace);
    QCOMPARE(clicks, (std::vector<int>{1, 2, 1, 0}));
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_End);
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(clicks, (std::vector<int>{1, 2, 1, 0, 1, 2, 1, 3, 0}));
    clicks.clear();
    QTest::qWait(vcl::TListBox::kTypeAheadPauseMs + 100);
    QTest::keyClicks(view, "C");  // a new prefix after the pause
    QCOMPARE(clicks, (std::vector<int>{3}));
    QTest::keyClicks(view, "x");  // "cx" matches nothing: the selection stays
    QCOMPARE(clicks, (std::vector<int>{3}));
    QCOMPARE(list.ItemIndex(), 3);
  }

  void listBackspaceInAnEmptyListStillClicks() {
    ShowForm();
    int clicks = 0;
    form_->list.OnClick = [&] {
      ++clicks;
      (void)form_->list.Item(form_->list.ItemIndex());  // as a handler reading the row would
    };
    form_->list.SetFocus();
    QTest::keyClick(W(form_->list), Qt::Key_Backspace);
    QCOMPARE(clicks, 1);
    QCOMPARE(boxes_.size(), std::size_t{1});
    QCOMPARE(boxes_[0].text, std::string("List index out of bounds (-1)"));
  }

  void listArrowKeysFromNoSelection() {
    ShowForm();
    for (const char* row : {"one", "two", "three"})
      form_->list.Add(row);
    std::vector<int> clicks;
    form_->list.OnClick = [&] { clicks.push_back(form_->list.ItemIndex()); };
    form_->list.SetFocus();
    QTest::keyClick(W(form_->list), Qt::Key_Down);
    QTest::keyClick(W(form_->list), Qt::Key_Down);
    QTest::keyClick(W(form_->list), Qt::Key_Down);
    QTest::keyClick(W(form_->list), Qt::Key_Down);  // at the last row: nothing moves
    QCOMPARE(clicks, (std::vector<int>{0, 1, 2}));
  }

  // A long list shows no rows as its children, which a screen reader would ask about one by one,
  // yet says how many it holds, and its rows are reached as in a short list: the focused one, the
  // one at a point, each with its place.
  void longListShowsNoRowsYetNamesThem() {
    ShowForm();
    vcl::TListBox& list = form_->list;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(W(list));
    for (int row = 0; row < 100; ++row)
      list.Add("row " + std::to_string(row));
    QCOMPARE(accessible->childCount(), 100);
    QCOMPARE(accessible->child(99)->text(QAccessible::Name), QStringLiteral("row 99"));
    QCOMPARE(accessible->text(QAccessible::Description), QString());
    list.Add("row 100");
    QCOMPARE(accessible->childCount(), 0);
    QCOMPARE(accessible->child(0), nullptr);
    QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("101 items"));

    list.SetFocus();
    QTest::keyClick(W(list), Qt::Key_End);
    QTest::keyClick(W(list), Qt::Key_Up);
    QAccessibleInterface* focused = accessible->focusChild();
    QVERIFY(focused != nullptr);
    QCOMPARE(focused->text(QAccessible::Name), QStringLiteral("row 99"));
    QCOMPARE(focused->text(QAccessible::Description), QStringLiteral("100 of 101"));
    QVERIFY(focused->state().focused && focused->state().selected);
    QCOMPARE(focused->parent(), accessible);
    QCOMPARE(accessible->indexOfChild(focused), 99);
    const QPoint centre = focused->rect().center();
    QCOMPARE(accessible->childAt(centre.x(), centre.y()), focused);
  }

  // The rows the keys move to in a long list are told to a screen reader by the rows themselves.
  void longListTellsTheRowsItMovesTo() {
    if (QGuiApplication::platformName() == "offscreen")
      QSKIP("no accessibility bridge offscreen; window.list_rows_told runs this in X");
    ShowForm();
    vcl::TListBox& list = form_->list;
    for (int row = 0; row <= 100; ++row)
      list.Add("row " + std::to_string(row));
    std::vector<std::pair<QAccessible::Event, QString>> told;
    static std::function<void(QAccessibleEvent*)> record;
    record = [&](QAccessibleEvent* event) {
      QAccessibleInterface* about = event->accessibleInterface();
      if (about != nullptr && about->role() == QAccessible::ListItem)
        told.emplace_back(event->type(), about->text(QAccessible::Name));
    };
    QTRY_VERIFY(QAccessible::isActive());  // the bridge comes up once the bus answers
    QAccessible::installUpdateHandler([](QAccessibleEvent* event) { record(event); });
    list.SetFocus();
    QTest::keyClick(W(list), Qt::Key_End);
    QTest::keyClick(W(list), Qt::Key_Up);
    QAccessible::installUpdateHandler(nullptr);
    // In this order, among others that repeat them.
    const std::vector<std::pair<QAccessible::Event, QString>> expected = {
        {QAccessible::SelectionAdd, "row 100"},
        {QAccessible::Focus, "row 100"},
        {QAccessible::SelectionRemove, "row 100"},
        {QAccessible::SelectionAdd, "row 99"},
        {QAccessible::Focus, "row 99"}};
    auto next = told.begin();
    for (const auto& event : expected) {
      next = std::find(next, told.end(), event);
      QVERIFY2(next != told.end(), qPrintable(event.second));
    }
    QCOMPARE(told.back(), expected.back());
  }

  void listMouseClickRaisesClick() {
    ShowForm();
    form_->list.Add("one");
    form_->list.Add("two");
    int clicks = 0;
    form_->list.OnClick = [&] { ++clicks; };
    auto* view = static_cast<QAbstractItemView*>(W(form_->list));
    const QRect second = view->visualRect(view->model()->index(1, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(clicks, 1);
    QCOMPARE(form_->list.ItemIndex(), 1);
    QCOMPARE(second.height(), 13);
    // The row already selected: the selection does not move, so no click event.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(clicks, 1);
  }

  // Tooltips: 500 ms to appear, only on controls with a hint and only while enabled; once one
  // is shown the next appears at once; a click ends it.
  void tooltips() {
    ShowForm();
    QTest::mouseMove(W(form_->plain));
    QTest::mouseMove(W(form_->first));
    QVERIFY(!QToolTip::isVisible());  // not at once: it waits for the pointer to rest
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("First hint"));
    QTest::mouseMove(W(form_->second));
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Second hint"));
    QTest::mouseMove(W(form_->plain));
    QTRY_VERIFY(!QToolTip::isVisible());
    QTest::qWait(vcl::HintManager::kReshowGraceMs + 100);
    QTest::mouseMove(W(form_->second));
    QVERIFY(!QToolTip::isVisible());  // the wait applies again
    QTRY_VERIFY(QToolTip::isVisible());
    QTest::mousePress(W(form_->second), Qt::LeftButton);
    QVERIFY(!QToolTip::isVisible());
    QTest::mouseRelease(W(form_->second), Qt::LeftButton);
    // Resting on after the click, the wait starts again.
    QTest::qWait(vcl::HintManager::kShowDelayMs / 2);
    QVERIFY(!QToolTip::isVisible());
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Second hint"));

    form_->first.SetEnabled(false);
    QTest::mouseMove(W(form_->plain));
    QTest::mouseMove(W(form_->first));
    QTest::qWait(vcl::HintManager::kShowDelayMs + 300);
    QVERIFY(!QToolTip::isVisible());
  }

  void tooltipGoesAfterItsTime() {
    ShowForm();
    QTest::mouseMove(W(form_->plain));
    QTest::mouseMove(W(form_->first));
    QTRY_VERIFY(QToolTip::isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), vcl::HintManager::kShowTimeMs + 2000);
  }

  // OnActivate runs once: not again after a modal window or after another window had the focus.
  void activateRunsOnce() {
    form_ = std::make_unique<TestForm>();
    int activations = 0;
    form_->OnActivate = [&] { ++activations; };
    form_->Show();
    QVERIFY(QTest::qWaitForWindowActive(form_->Handle()));
    QCOMPARE(activations, 1);
    {
      vcl::TForm modal({"Modal", 50, 50, 100, 60, false});
      bool blocked = false;
      QTimer::singleShot(0, [&] {
        blocked = QApplication::activeModalWidget() == modal.Handle();
        // The owner takes no input from the window system meanwhile.
        QTest::mouseClick(form_->Handle()->windowHandle(), Qt::LeftButton, {},
                          W(form_->first)->geometry().center());
        modal.Close();
      });
      int ownerClicks = 0;
      form_->first.OnClick = [&] { ++ownerClicks; };
      modal.ShowModal();
      QVERIFY(blocked);
      QCOMPARE(ownerClicks, 0);
      QVERIFY(!modal.Visible());
    }
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    form_->Handle()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_->Handle()));
    QCOMPARE(activations, 1);
  }

  // Repaint paints what is pending and handles no input meanwhile.
  void repaintHandlesNoInput() {
    ShowForm();
    int clicks = 0;
    form_->first.OnClick = [&] { ++clicks; };
    form_->first.SetFocus();
    QCoreApplication::postEvent(W(form_->first),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    for (int i = 0; i < 50; ++i) {
      form_->list.Add("row");
      form_->Repaint();
    }
    QCOMPARE(clicks, 0);
    QCOMPARE(form_->list.Count(), 50);
    QTRY_COMPARE(clicks, 1);  // handled once the event loop runs again
  }

  void formIsFixedAsDesigned() {
    ShowForm();
    QWidget* window = form_->Handle();
    QCOMPARE(window->size(), QSize(400, 200));
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(window->palette().color(QPalette::Window), window->palette().color(QPalette::Button));
    QCOMPARE(window->font().pixelSize(), 11);
  }

  // Only the main form ends the program (the hidden form made first in main); closing another
  // one just hides it.
  void closingAnotherFormEndsNothing() {
    ShowForm();
    QVERIFY(!vcl::Application()->Terminated());
    form_->Close();
    QVERIFY(!form_->Visible());
    QVERIFY(!vcl::Application()->Terminated());
  }

  void fileDialogs() {
    vcl::TSaveDialog save;
    save.Filter = "Text files|*.txt";
    save.DefaultExt = "txt";
    save.FileName = "passwords";
    std::vector<std::string> asked;
    std::optional<std::string> answer = "/tmp/out";
    vcl::SetFileDialogAnswerer([&](const vcl::TFileDialog& dialog) {
      asked.push_back(dialog.FileName);
      return answer;
    });
    QVERIFY(save.Execute());
    QCOMPARE(save.FileName, std::string("/tmp/out.txt"));
    answer = std::nullopt;
    QVERIFY(!save.Execute());
    QCOMPARE(save.FileName, std::string("/tmp/out.txt"));
    QCOMPARE(asked, (std::vector<std::string>{"passwords", "/tmp/out.txt"}));
    QCOMPARE(vcl::QtFilter("Text files|*.txt"), std::string("Text files (*.txt)"));
    QCOMPARE(vcl::QtFilter("Text files|*.txt|All files|*"),
             std::string("Text files (*.txt);;All files (*)"));
  }

  // A file to open is taken as typed where it exists (a name list without an extension), else
  // with the default extension; a save always adds it, and a folder is no file to open.
  void openDialogTakesAnExistingNameAsTyped() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    std::ofstream(folder + "/staff") << "ann\n";
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("team")));
    std::optional<std::string> answer;
    vcl::SetFileDialogAnswerer([&](const vcl::TFileDialog&) { return answer; });
    vcl::TOpenDialog open;
    open.DefaultExt = "txt";
    vcl::TSaveDialog save;
    save.DefaultExt = "txt";
    const struct {
      vcl::TFileDialog* dialog;
      std::string typed;
      std::string chosen;
    } kCases[] = {
        {&open, "/staff", "/staff"},
        {&open, "/new", "/new.txt"},
        {&open, "/team", "/team.txt"},
        {&save, "/staff", "/staff.txt"},
    };
    for (const auto& c : kCases) {
      answer = folder + c.typed;
      QVERIFY(c.dialog->Execute());
      QCOMPARE(c.dialog->FileName, folder + c.chosen);
    }
  }

  void defaultExtension_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");
    QTest::newRow("no extension") << "/tmp/list"
                                  << "/tmp/list.txt";
    QTest::newRow("has one") << "/tmp/list.csv"
                             << "/tmp/list.csv";
    QTest::newRow("dot only in the folder") << "/tmp/a.b/list"
                                            << "/tmp/a.b/list.txt";
    QTest::newRow("bare name") << "passwords"
                               << "passwords.txt";
  }
  void defaultExtension() {
    QFETCH(QString, name);
    QFETCH(QString, result);
    QCOMPARE(QString::fromStdString(vcl::WithDefaultExt(name.toStdString(), "txt")), result);
  }

  // The icon: 32 x 32, transparent background, at most 16 flat colours.
  void iconIsFlat() {
    const QImage icon = vcl::RenderFlatIcon(QStringLiteral(MORVANE_ICON_SVG), 32);
    QCOMPARE(icon.size(), QSize(32, 32));
    std::set<QRgb> colours;
    int opaque = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const QRgb pixel = icon.pixel(x, y);
        QVERIFY(qAlpha(pixel) == 0 || qAlpha(pixel) == 255);
        if (qAlpha(pixel) == 255) {
          colours.insert(pixel);
          ++opaque;
        }
      }
    }
    QVERIFY(colours.size() <= 16);
    QVERIFY(colours.count(qRgb(255, 255, 0)) == 1);  // the yellow key
    QVERIFY(opaque > 200 && opaque < 900);
    for (const QPoint corner : {QPoint(0, 31), QPoint(31, 31), QPoint(31, 0)}) {
      QCOMPARE(qAlpha(icon.pixel(corner)), 0);
    }
  }

  // A flat-coloured picture written as XPM reads back the same, up to as many colours as there
  // are characters for them; one colour more gives nothing.
  void flatIconXpm_data() {
    QTest::addColumn<int>("colours");
    QTest::addColumn<bool>("written");
    QTest::newRow("one colour") << 1 << true;
    QTest::newRow("the icon's eight") << 8 << true;
    QTest::newRow("as many as there are characters") << 92 << true;
    QTest::newRow("one too many") << 93 << false;
  }
  void flatIconXpm() {
    QFETCH(int, colours);
    QFETCH(bool, written);
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (int i = 0; i < colours; ++i)  // colour i at pixel i + 1, pixel 0 stays transparent
      picture.setPixel((i + 1) % 16, (i + 1) / 16, qRgb(i * 2, 255 - i, (i * 37) % 256));
    const QByteArray xpm = vcl::FlatIconXpm(picture, "picture");
    QCOMPARE(!xpm.isEmpty(), written);
    if (written) {
      QVERIFY(xpm.contains("static const char* const picture[] = {"));
      QCOMPARE(QImage::fromData(xpm, "XPM").convertToFormat(QImage::Format_ARGB32), picture);
    }
  }
};

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  vcl::TApplication application(argc, argv);
  // The first form made is the main form; this one stays hidden so closing a test form ends
  // nothing.
  vcl::TForm mainForm({"Main", 0, 0, 10, 10, true});
  VclTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "vcl_tests.moc"
