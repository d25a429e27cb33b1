#include "vcl/busy.h"

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QVariant>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <deque>
#include <functional>
#include <memory>

#include "vcl/application.h"

namespace morvane::vcl {
namespace {

constexpr const char* kWorksWhileBusy = "morvaneWorksWhileBusy";

// The user's input as the platform hands it to a window; everything else (paints, timers, a
// screen reader's questions, a close) goes on while work is busy.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
      return true;
    default:
      return false;
  }
}

// A held event, made again when it is handed back. A pointer event's points are shared with the
// device's current state, which later events change, so the pointer events are made anew from
// what they said; the others are copies.
using EventMaker = std::function<std::unique_ptr<QEvent>()>;

// The device an event came from, or the main pointer should it be gone (unplugged) since.
const QPointingDevice* StillThere(const QPointingDevice* device) {
  if (device != nullptr && QInputDevice::devices().contains(device))
    return device;
  return QPointingDevice::primaryPointingDevice();
}

EventMaker MakerFor(const QEvent& event) {
  const QPointingDevice* device =
      event.isPointerEvent() ? static_cast<const QPointerEvent&>(event).pointingDevice() : nullptr;
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      const auto& mouse = static_cast<const QMouseEvent&>(event);
      return [type = mouse.type(), at = mouse.position(), scene = mouse.scenePosition(),
              global = mouse.globalPosition(), button = mouse.button(), buttons = mouse.buttons(),
              modifiers = mouse.modifiers(), time = mouse.timestamp(), device] {
        auto made = std::make_unique<QMouseEvent>(type, at, scene, global, button, buttons,
                                                  modifiers, StillThere(device));
        made->setTimestamp(time);
        return made;
      };
    }
    case QEvent::Wheel: {
      const auto& wheel = static_cast<const QWheelEvent&>(event);
      return
          [at = wheel.position(), global = wheel.globalPosition(), pixels = wheel.pixelDelta(),
           angle = wheel.angleDelta(), buttons = wheel.buttons(), modifiers = wheel.modifiers(),
           phase = wheel.phase(), inverted = wheel.inverted(), time = wheel.timestamp(), device] {
            auto made =
                std::make_unique<QWheelEvent>(at, global, pixels, angle, buttons, modifiers, phase,
                                              inverted, Qt::MouseEventNotSynthesized, device);
            made->setTimestamp(time);
            return made;
          };
    }
    case QEvent::Enter: {
      const auto& enter = static_cast<const QEnterEvent&>(event);
      return [at = enter.position(), scene = enter.scenePosition(), global = enter.globalPosition(),
              device] { return std::make_unique<QEnterEvent>(at, scene, global, device); };
    }
    default:
      if (event.isPointerEvent())
        return nullptr;  // touch, tablet, gesture: not made again faithfully, so let go
      return [copy = std::shared_ptr<QEvent>(event.clone())] {
        return std::unique_ptr<QEvent>(copy->clone());
      };
  }
}

QWidget* WidgetOf(const QWindow* window) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->windowHandle() == window)
      return widget;
  }
  return nullptr;
}

// Holds the user's input while work is busy and hands it back afterwards, one event per turn of
// the event loop, so that an event that opens a modal window (a click on Save) finds the input
// that followed it handed to that window's loop, as the platform's own queue would have done.
// Actions that come by another route (an assistive technology's "press" or "toggle") wait in the
// same queue, so everything is handled in the order it came.
// Qt's platform layer can hold input back (ExcludeUserInputEvents) but then holds a close too,
// so the input is held here, at the window, after the platform has handed it over.
class InputHold : public QObject {
 public:
  explicit InputHold(QObject* parent) : QObject(parent) {}

  static InputHold& Instance() {
    static QPointer<InputHold> instance;
    if (instance == nullptr)
      instance = new InputHold(QCoreApplication::instance());  // goes with the application
    return *instance;
  }

  void Enter() {
    if (busy_++ == 0 && held_.empty())
      QCoreApplication::instance()->installEventFilter(this);
  }

  void Leave() {
    --busy_;
    HandBackLater();
  }

  bool Busy() const { return busy_ > 0; }

  void Hold(QWidget& control, std::function<void()> action) {
    held_.push_back({QPointer<QObject>(&control), QEvent::None, nullptr, std::move(action)});
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only what the platform hands to a window; what that window then hands its controls, and
    // what is handed back from here, goes on.
    if (event == handingBack_ || !event->spontaneous() || !watched->isWindowType() ||
        !IsUserInput(event->type())) {
      return false;
    }
    if (WorksWhileBusy(static_cast<QWindow*>(watched), event))
      return false;
    event->accept();  // held, not refused: Qt makes nothing else of it
    // A press that makes a double click comes before the double click, which stands for it.
    if (event->type() == QEvent::MouseButtonDblClick && !held_.empty() &&
        held_.back().type == QEvent::MouseButtonPress) {
      held_.pop_back();
    }
    if (EventMaker maker = MakerFor(*event))
      held_.push_back({QPointer<QObject>(watched), event->type(), std::move(maker), nullptr});
    return true;
  }

  bool event(QEvent* event) override {
    if (event->type() != kHandBack)
      return QObject::event(event);
    handBackPosted_ = false;
    if (busy_ > 0 || held_.empty()) {
      HandBackLater();  // work started since: its end hands back
      return true;
    }
    Held next = std::move(held_.front());
    held_.pop_front();
    HandBackLater();
    QObject* receiver = next.receiver;
    if (next.action) {
      // As a click would be: nothing on a control that is gone or disabled since.
      const auto* control = static_cast<QWidget*>(receiver);
      if (control != nullptr && control->isEnabled())
        Dispatch(next.action);
      return true;
    }
    // Keys go where the keyboard is now, as the platform sends them to the focused window.
    if (next.type == QEvent::KeyPress || next.type == QEvent::KeyRelease) {
      if (QWindow* focused = QGuiApplication::focusWindow())
        receiver = focused;
    }
    if (receiver == nullptr)
      return true;
    // To the window, as the platform hands it over: the window hands a mouse event on to the
    // control under the pointer as input (so a click gives the focus as usual), and a key to the
    // focused control, offering it as a shortcut first, as Qt does with input played back.
    const std::unique_ptr<QEvent> handed = next.make();
    QEvent* const outer = handingBack_;
    handingBack_ = handed.get();
    QCoreApplication::instance()->notify(receiver, handed.get());
    handingBack_ = outer;
    return true;
  }

 private:
  static constexpr QEvent::Type kHandBack = QEvent::Type(QEvent::User + 0x4d48);

  // An event (made by make) or an action on a control (the receiver).
  struct Held {
    QPointer<QObject> receiver;
    QEvent::Type type;
    EventMaker make;
    std::function<void()> action;
  };

  // A press on a control that works while busy goes through, and the moves and the release
  // that follow it with it; so does a click on it.
  bool WorksWhileBusy(const QWindow* window, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove) {
      return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (pressGoesThrough_) {
      if (type == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton)
        pressGoesThrough_ = false;
      return true;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
      return false;
    QWidget* top = WidgetOf(window);
    if (top == nullptr)
      return false;
    for (QWidget* at = top->childAt(mouse->position().toPoint()); at != nullptr && at != top;
         at = at->parentWidget()) {
      if (at->property(kWorksWhileBusy).toBool() && at->isEnabled()) {
        pressGoesThrough_ = true;
        return true;
      }
    }
    return false;
  }

  void HandBackLater() {
    if (busy_ > 0 || handBackPosted_)
      return;
    if (held_.empty()) {
      QCoreApplication::instance()->removeEventFilter(this);
      return;
    }
    handBackPosted_ = true;
    QCoreApplication::postEvent(this, new QEvent(kHandBack));
  }

  std::deque<Held> held_;
  int busy_ = 0;
  bool handBackPosted_ = false;
  bool pressGoesThrough_ = false;
  QEvent* handingBack_ = nullptr;
};

}  // namespace

BusyScope::BusyScope() {
  InputHold::Instance().Enter();
}

BusyScope::~BusyScope() {
  InputHold::Instance().Leave();
}

void BusyScope::ProcessEvents() {
  QCoreApplication::processEvents();
  const TApplication* application = Application();
  if (application != nullptr && application->Terminated())
    throw Closing{};
}

void SetWorksWhileBusy(QWidget& widget, bool works) {
  widget.setProperty(kWorksWhileBusy, works);
}

void RunOrHold(QWidget& control, const std::function<void()>& action) {
  if (!InputHold::Instance().Busy() || control.property(kWorksWhileBusy).toBool()) {
    Dispatch(action);
    return;
  }
  InputHold::Instance().Hold(control, action);
}

}  // namespace morvane::vcl
