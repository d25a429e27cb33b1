// Tooltips never take a click, with the real pointer in a real X server (where a click goes to
// whatever window lies on top): the mask field's tooltip comes back after each key while the
// pointer rests in the field and lies over the mask buttons; a click on "<-" there deletes the
// last character of the mask, the first time.
#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QToolTip>

#include <string>

#include "forms/morvane_u.h"
#include "tests/forms/with_both_windows.h"

using namespace morvane;
using forms::Form1;

namespace {

// Moves the real pointer (and clicks) through the X server, as a user's hand would.
bool Pointer(const QPoint& global, bool click) {
  QStringList arguments{QStringLiteral("mousemove"), QString::number(global.x()),
                        QString::number(global.y())};
  if (click)
    arguments << QStringLiteral("click") << QStringLiteral("1");
  return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

QWidget* ShownTooltip() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->windowType() == Qt::ToolTip && window->isVisible())
      return window;
  }
  return nullptr;
}

// A rectangle in the screen's device pixels, where the X server places windows.
QRect OnScreen(const QWidget& widget, const QRect& rect) {
  const qreal scale = widget.devicePixelRatioF();
  const QRect global(widget.mapToGlobal(rect.topLeft()), rect.size());
  return QRect((global.topLeft() * scale), global.size() * scale);
}

}  // namespace

class TooltipClickTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
      QSKIP("needs a real X server (tests/forms/run_in_x.sh)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
      QSKIP("xdotool is missing");
    Form1->Show();
    QVERIFY(QTest::qWaitForWindowActive(Form1->Handle()));
  }

  void clickOnAMaskButtonUnderTheMaskFieldsTooltip() {
    forms::TForm1& f = *Form1;
    f.CheckBox6.SetChecked(true);  // mask mode: the field takes the focus
    QVERIFY(f.Edit4.Focused());
    QWidget* field = f.Edit4.Handle();
    // The pointer rests in the field, to the left of "<-", so that the tooltip below it reaches
    // over that button.
    const QRect rest =
        OnScreen(*field, QRect(QPoint(field->width() * 3 / 5, field->height() / 2), QSize(1, 1)));
    QVERIFY(Pointer(rest.topLeft(), false));
    QTest::qWait(100);
    QTest::keyClicks(field, QStringLiteral("ABC"));
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(),
             QStringLiteral("Syntax: U, L, N, S, ? for format char or another letter"));
    QWidget* tip = ShownTooltip();
    QVERIFY(tip != nullptr);
    QWidget* backspace = f.Button12.Handle();
    const QRect button = OnScreen(*backspace, backspace->rect());
    const QRect tipArea = OnScreen(*tip, tip->rect());
    QVERIFY2(tipArea.contains(button.center()), "the tooltip does not lie over \"<-\"");

    QVERIFY(Pointer(button.center(), true));
    QTRY_COMPARE(f.Edit4.Text(), std::string("AB"));
  }
};

int main(int argc, char** argv) {
  return morvane::testing::RunWithBothWindows<TooltipClickTest>(argc, argv);
}

#include "tooltip_click_tests.moc"
