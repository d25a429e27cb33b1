#include "vcl/hint_manager.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QToolTip>
#include <QVariant>
#include <QWindow>

namespace morvane::vcl {
namespace {
constexpr const char* kHintProperty = "morvaneHint";
}

HintManager::HintManager() {
  showTimer_.setSingleShot(true);
  showTimer_.setInterval(kShowDelayMs);
  QObject::connect(&showTimer_, &QTimer::timeout, this, [this] { ShowNow(); });
  graceTimer_.setSingleShot(true);
  graceTimer_.setInterval(kReshowGraceMs);
  QObject::connect(&graceTimer_, &QTimer::timeout, this, [this] {
    quickSwitch_ = false;
    lastShown_ = nullptr;
  });
  qApp->installEventFilter(this);
}

HintManager::~HintManager() {
  if (qApp != nullptr)
    qApp->removeEventFilter(this);
}

void HintManager::SetHint(QWidget& widget, const QString& hint) {
  widget.setProperty(kHintProperty, hint);
  // Qt's tooltips never show, so a screen reader learns the hint as the description. (Setting
  // one makes Qt build the control's accessible interface at once: not for no hint at all.)
  if (widget.accessibleDescription() != hint)
    widget.setAccessibleDescription(hint);
}

QString HintManager::HintOf(const QWidget* widget) {
  return widget == nullptr ? QString() : widget->property(kHintProperty).toString();
}

QWidget* HintManager::HintedAt(QWidget* widget) {
  // A control's inner parts (a list's viewport) belong to the control; a window ends the search.
  for (QWidget* w = widget; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
    if (!HintOf(w).isEmpty())
      return w;
  }
  return nullptr;
}

bool HintManager::eventFilter(QObject* watched, QEvent* event) {
  // The pointer passing over a tooltip itself says nothing about where it rests.
  if (watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window()->windowType() == Qt::ToolTip) {
    return false;
  }
  switch (event->type()) {
    case QEvent::ToolTip:
      return true;  // Qt's own tooltips never show; ours do
    case QEvent::Enter:
      if (watched->isWidgetType())
        PointerOver(static_cast<QWidget*>(watched));
      break;
    case QEvent::Leave:
      if (watched->isWidgetType()) {
        auto* left = static_cast<QWidget*>(watched);
        // A tooltip window appearing may send a Leave while the pointer has not moved.
        if (left->rect().contains(left->mapFromGlobal(QCursor::pos())))
          break;
        // Where the pointer went: the parent, unless the Enter of a sibling follows.
        PointerOver(left->isWindow() ? nullptr : left->parentWidget());
      }
      break;
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel: {
      // The tooltip goes; the pointer still rests on its control, so the wait starts again.
      const QPointer<QWidget> over = target_;
      Reset();
      if (over != nullptr) {
        target_ = over;
        lastShown_ = nullptr;
        showTimer_.start();
      }
      break;
    }
    case QEvent::EnabledChange:
      if (watched == target_ && !static_cast<QWidget*>(watched)->isEnabled())
        Reset();
      break;
    case QEvent::ApplicationDeactivate:
      Reset();
      quickSwitch_ = false;
      break;
    default:
      break;
  }
  return false;
}

void HintManager::PointerOver(QWidget* widget) {
  QWidget* hinted = HintedAt(widget);
  if (hinted == target_)
    return;
  target_ = hinted;
  showTimer_.stop();
  if (shownFor_ != nullptr && shownFor_ != hinted) {
    QToolTip::hideText();
    shownFor_ = nullptr;
  }
  if (hinted == nullptr) {
    if (!graceTimer_.isActive())
      graceTimer_.start();
    return;
  }
  graceTimer_.stop();
  // Back on the control whose tooltip was shown last, before resting elsewhere: no second show.
  if (hinted == lastShown_)
    return;
  if (quickSwitch_) {
    ShowNow();
  } else {
    showTimer_.start();
  }
}

void HintManager::ShowNow() {
  QWidget* w = target_;
  if (w == nullptr || !w->isEnabled() || !w->isVisible())
    return;
  if (QGuiApplication::applicationState() != Qt::ApplicationActive)
    return;
  const QString hint = HintOf(w);
  if (hint.isEmpty())
    return;
  QToolTip::showText(QCursor::pos(), hint, w, QRect(), kShowTimeMs);
  // The tooltip lies over whatever is below the pointer (the mask field's, over the mask
  // buttons): it takes no input, so a click there acts on the control under it, not on the tip.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->windowType() == Qt::ToolTip && window->isVisible() &&
        window->windowHandle() != nullptr) {
      window->windowHandle()->setFlag(Qt::WindowTransparentForInput);
    }
  }
  shownFor_ = w;
  lastShown_ = w;
  quickSwitch_ = true;
}

void HintManager::Reset() {
  showTimer_.stop();
  graceTimer_.stop();
  quickSwitch_ = false;
  if (shownFor_ != nullptr) {
    QToolTip::hideText();
    shownFor_ = nullptr;
  }
  // The pointer still rests where it was: the wait starts again from the next move onto a hint.
  target_ = nullptr;
}

}  // namespace morvane::vcl
