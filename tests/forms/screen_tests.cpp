// Both windows as a user meets them at the scale and on the screen this run has (ctest runs it at
// several scale factors and screen sizes): wholly on the screen, and no caption clipped.
// With MORVANE_SCREENSHOT_DIR set, it also saves what the screen shows.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "forms/about_u.h"
#include "forms/morvane_u.h"
#include "tests/forms/with_both_windows.h"

Q_DECLARE_METATYPE(morvane::vcl::TButton*)

using namespace morvane;
using forms::Form1;
using forms::Form2;

namespace {

// The width the text takes as drawn at this scale: the font at its size in device pixels, as the
// screen draws it, measured back in the window's own pixels.
double DrawnWidth(const QWidget& widget, const QString& text) {
  const double scale = widget.devicePixelRatioF();
  QFont font = widget.font();
  font.setPointSizeF(widget.font().pixelSize() * scale * 72.0 / widget.logicalDpiY());
  return QFontMetricsF(font, &widget).horizontalAdvance(text) / scale;
}

// The room a check box or button gives its caption, as the style lays it out.
QRect CaptionRoom(const QAbstractButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  if (qobject_cast<const QCheckBox*>(&button) != nullptr) {
    option.rect = button.rect();
    return button.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &button);
  }
  option.rect = button.rect();
  return button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
}

// The window with its frame, as the screen shows it.
void SaveScreen(const QString& name, const QWidget* window) {
  const QString folder = qEnvironmentVariable("MORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty())
    return;
  QDir().mkpath(folder);
  const QRect frame = window->frameGeometry();
  QGuiApplication::primaryScreen()
      ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
      .save(folder + QStringLiteral("/") + name + QStringLiteral(".png"));
}

}  // namespace

class ScreenTest : public QObject {
  Q_OBJECT

 private:
  static void CheckOnScreen(QWidget* window) {
    const QRect area = window->screen()->availableGeometry();
    // The frame is known once the window manager has framed the window (none offscreen).
    QTest::qWait(200);
    // A window larger than the screen keeps its top left corner, and so its title bar, on it.
    const QRect frame = window->frameGeometry();
    const bool fits = (frame.width() > area.width()
                           ? frame.left() == area.left()
                           : frame.left() >= area.left() && frame.right() <= area.right()) &&
                      (frame.height() > area.height()
                           ? frame.top() == area.top()
                           : frame.top() >= area.top() && frame.bottom() <= area.bottom());
    QVERIFY2(fits, qPrintable(QStringLiteral("frame %1,%2 %3x%4 outside %5,%6 %7x%8")
                                  .arg(window->frameGeometry().x())
                                  .arg(window->frameGeometry().y())
                                  .arg(window->frameGeometry().width())
                                  .arg(window->frameGeometry().height())
                                  .arg(area.x())
                                  .arg(area.y())
                                  .arg(area.width())
                                  .arg(area.height())));
  }

  // A dialog can be made to fit, so it must fit whole.
  static void CheckWhollyOnScreen(QWidget* window) {
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    QVERIFY2(area.contains(frame),
             qPrintable(QStringLiteral("frame %1,%2 %3x%4 outside %5,%6 %7x%8")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(area.x())
                            .arg(area.y())
                            .arg(area.width())
                            .arg(area.height())));
  }

  static void CheckFileDialog(const QString& name) {
    QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr);
    QWidget* dialog = QApplication::activeModalWidget();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // The frame is known once the window manager has framed the dialog (none offscreen).
    QTest::qWait(300);
    SaveScreen(name, dialog);
    CheckWhollyOnScreen(dialog);
    // The detail columns show their contents whole where the list has room for them.
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    QVERIFY(view != nullptr);
    QHeaderView* header = view->header();
    QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) > 0);
    for (int column = 1; column < header->count(); ++column) {
      const int wanted = static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column);
      QTRY_VERIFY2(header->isSectionHidden(column) || header->sectionSize(column) >= wanted ||
                       header->length() >= view->viewport()->width(),
                   qPrintable(QStringLiteral("column %1: %2 px of %3, the list %4 of %5")
                                  .arg(column)
                                  .arg(header->sectionSize(column))
                                  .arg(wanted)
                                  .arg(header->length())
                                  .arg(view->viewport()->width())));
    }
  }

  static void CheckCaptions(QWidget* window) {
    int checked = 0;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
      if (button->text().isEmpty())
        continue;
      const QRect room = CaptionRoom(*button);
      const double needed = DrawnWidth(*button, button->text());
      QVERIFY2(needed <= room.width(), qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3")
                                                      .arg(button->text())
                                                      .arg(needed)
                                                      .arg(room.width())));
      ++checked;
    }
    for (QLabel* label : window->findChildren<QLabel*>()) {
      if (label->text().isEmpty() || label->wordWrap())
        continue;
      const double needed = DrawnWidth(*label, label->text());
      QVERIFY2(needed <= label->contentsRect().width(),
               qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3")
                              .arg(label->text())
                              .arg(needed)
                              .arg(label->contentsRect().width())));
      ++checked;
    }
    QVERIFY(checked > 0);
  }

 private slots:
  void initTestCase() {
    Form1->Show();
    QVERIFY(QTest::qWaitForWindowActive(Form1->Handle()));
  }

  // The stand-in font is the one carried inside the program, wherever it runs.
  void designFontIsTheEmbeddedOne() {
    QCOMPARE(QFontInfo(Form1->Handle()->font()).family(), QStringLiteral("Liberation Sans"));
  }

  void mainWindowOnScreen() { CheckOnScreen(Form1->Handle()); }

  void mainWindowCaptionsFit() { CheckCaptions(Form1->Handle()); }

  void aboutWindow() {
    bool checked = false;
    QTimer::singleShot(0, [&] {
      QVERIFY(QTest::qWaitForWindowActive(Form2->Handle()));
      CheckOnScreen(Form2->Handle());
      CheckCaptions(Form2->Handle());
      SaveScreen(QStringLiteral("about"), Form2->Handle());
      checked = true;
      Form2->Close();
    });
    Form1->Button4.Click();
    QVERIFY(checked);
  }

  // The Save and Open dialogs lie wholly on the screen, whatever the scale and the screen.
  void fileDialogs_data() {
    QTest::addColumn<vcl::TButton*>("button");
    QTest::newRow("save") << &Form1->Button3;
    QTest::newRow("open") << &Form1->Button15;
  }
  void fileDialogs() {
    QFETCH(vcl::TButton*, button);
    // In a folder with a list in it, whose size and type the detail columns show.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile list(folder.filePath(QStringLiteral("passwords.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    QVERIFY(list.write(QByteArray(60000, 'a')) == 60000);
    list.close();
    const std::string inFolder = folder.filePath(QStringLiteral("passwords.txt")).toStdString();
    Form1->SaveDialog1.FileName = inFolder;
    Form1->OpenDialog1.FileName = inFolder;
    const QString name = QStringLiteral("dialog_") + QString::fromLatin1(QTest::currentDataTag());
    bool checked = false;
    QTimer::singleShot(0, [&] {
      CheckFileDialog(name);
      checked = true;
      // Whatever the checks found, the dialog goes (cancelled: nothing is read or written).
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
    });
    button->Click();
    QVERIFY(checked);
  }

  void saveMainWindow() {
    Form1->Button1.Click();
    QTest::qWait(100);
    SaveScreen(QStringLiteral("main"), Form1->Handle());
  }
};

int main(int argc, char** argv) {
  return morvane::testing::RunWithBothWindows<ScreenTest>(argc, argv);
}

#include "screen_tests.moc"
