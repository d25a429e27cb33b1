#include "vcl/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "vcl/accessibility.h"
#include "vcl/application.h"
#include "vcl/controls.h"
#include "vcl/list_box.h"
#include "vcl/text.h"

namespace morvane::vcl {

class FormWindow : public QWidget, public AccessibleWidget {
 public:
  FormWindow(TForm& form, QWidget* owner) : QWidget(owner, Qt::Window), form_(form) {}

  // The main window is a frame to a screen reader, a window it owns a dialog.
  QAccessibleInterface* MakeAccessible() override {
    return MakeWindowAccessible(this, parentWidget() != nullptr);
  }

  // Fits the window on the screen again once the window manager has framed it (the frame adds
  // a title bar the first fit could not know of), and only then: later the user places it.
  void FitWhenFramed() {
    fitPending_ = true;
    QTimer::singleShot(kFrameWaitMs, this, [this] { fitPending_ = false; });
  }

 protected:
  bool event(QEvent* event) override {
    if (fitPending_ && frameGeometry().size() != size()) {
      fitPending_ = false;
      form_.FitOnScreen();
    }
    if (event->type() == QEvent::WindowActivate) {
      const bool handled = QWidget::event(event);
      form_.WindowActivated();
      return handled;
    }
    return QWidget::event(event);
  }
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    form_.WindowClosed();
  }
  void hideEvent(QHideEvent* event) override {
    QWidget::hideEvent(event);
    form_.WindowHidden();
  }

 private:
  static constexpr int kFrameWaitMs = 2000;
  TForm& form_;
  bool fitPending_ = false;
};

QPoint FittedPosition(const QRect& frame, const QRect& area) {
  const auto fit = [](int start, int length, int areaStart, int areaLength) {
    const int end = areaStart + areaLength;
    if (start + length > end)
      start = end - length;
    return std::max(start, areaStart);
  };
  return {fit(frame.x(), frame.width(), area.x(), area.width()),
          fit(frame.y(), frame.height(), area.y(), area.height())};
}

TForm::TForm(const FormDesign& design) {
  TApplication* application = Application();
  TForm* mainForm = application != nullptr ? application->MainForm() : nullptr;
  // Owned by the main form, so a second window stays above it as the design expects.
  window_ = std::make_unique<FormWindow>(*this, mainForm != nullptr ? mainForm->Handle() : nullptr);

  // A window the main form owns is its dialog: no task-bar entry of its own, kept above it.
  Qt::WindowFlags flags = (mainForm != nullptr ? Qt::Dialog : Qt::Window) |
                          Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint;
  if (design.minimizeButton)
    flags |= Qt::WindowMinimizeButtonHint;
  window_->setWindowFlags(flags);
  window_->setWindowTitle(ToDisplay(design.caption));
  window_->setFixedSize(design.clientWidth, design.clientHeight);
  window_->move(design.left, design.top);

  QPalette palette = window_->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  window_->setPalette(palette);
  window_->setAutoFillBackground(true);
  window_->setFont(DesignFont());

  if (application != nullptr)
    application->FormCreated(*this);
}

TForm::~TForm() {
  if (modalLoop_ != nullptr)
    modalLoop_->exit();
  if (TApplication* application = Application())
    application->FormDestroyed(*this);
  // Windows this one owns have their own TForm, which deletes them.
  for (QWidget* child : window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isWindow())
      child->setParent(nullptr);
  }
  window_.reset();
}

QWidget* TForm::Handle() const {
  return window_.get();
}

std::string TForm::Caption() const {
  return window_->windowTitle().toStdString();
}

void TForm::Show() {
  if (const QWidget* owner = window_->parentWidget()) {
    // Opens centred over the window that owns it.
    QRect frame = window_->frameGeometry();
    frame.moveCenter(owner->frameGeometry().center());
    window_->move(frame.topLeft());
  }
  FitOnScreen();
  window_->FitWhenFramed();
  window_->show();
  window_->activateWindow();
}

void TForm::FitOnScreen() {
  QWidget* window = window_.get();
  const QRect frame = window->frameGeometry();
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (screen == nullptr)
    screen = window->screen();
  if (screen == nullptr)
    return;
  const QPoint fitted = FittedPosition(frame, screen->availableGeometry());
  if (fitted != frame.topLeft())
    window->move(fitted);  // a window's position is its frame's corner
}

void TForm::Hide() {
  window_->hide();
}

void TForm::Close() {
  window_->close();
}

bool TForm::Visible() const {
  return window_->isVisible();
}

void TForm::ShowModal() {
  if (modalLoop_ != nullptr)
    return;
  // The window that had the focus gets it back, whatever the window manager would choose.
  const QPointer<QWidget> previous = QApplication::activeWindow();
  window_->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  modalLoop_ = &loop;
  Show();
  if (window_->isVisible())
    loop.exec(QEventLoop::DialogExec);
  modalLoop_ = nullptr;
  window_->hide();
  window_->setWindowModality(Qt::NonModal);
  if (previous != nullptr && previous->isVisible())
    previous->activateWindow();
}

void TForm::Repaint() {
  for (TListBox* listBox : listBoxes_)
    listBox->FlushLayout();
  // Pending layout (a list's scroll bar) and paint wait as posted requests: deliver those now,
  // and nothing else, so no input is handled.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::sendPostedEvents(window_.get(), QEvent::UpdateRequest);
}

void TForm::Announce(const std::string& text) {
  vcl::Announce(window_.get(), ToDisplay(text));
}

void TForm::SetTabOrder(std::initializer_list<TControl*> order) {
  const TControl* previous = nullptr;
  for (const TControl* control : order) {
    if (previous != nullptr)
      QWidget::setTabOrder(previous->Handle(), control->Handle());
    previous = control;
  }
}

void TForm::WindowActivated() {
  if (activated_)
    return;
  activated_ = true;
  Dispatch(OnActivate);
}

void TForm::WindowClosed() {
  TApplication* application = Application();
  if (application != nullptr && application->MainForm() == this)
    application->Terminate();
}

void TForm::WindowHidden() {
  if (modalLoop_ != nullptr)
    modalLoop_->exit();
}

}  // namespace morvane::vcl
