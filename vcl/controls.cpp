#include "vcl/controls.h"

#include <QAccessible>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <QTimer>

#include <algorithm>

#include "rtl/errors.h"
#include "vcl/accessibility.h"
#include "vcl/application.h"
#include "vcl/busy.h"
#include "vcl/form.h"
#include "vcl/hint_manager.h"
#include "vcl/text.h"

namespace morvane::vcl {
namespace {

class ButtonWidget : public QPushButton {
 public:
  explicit ButtonWidget(QWidget* parent) : QPushButton(parent) {
    // No button is a default button: Enter and Esc are not the window's to take.
    setAutoDefault(false);
    setDefault(false);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Qt presses a focused button on Enter only when it is a default button; here Enter
    // presses the focused button, and only it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      event->accept();
      if (!event->isAutoRepeat())
        click();
      return;
    }
    QPushButton::keyPressEvent(event);
  }

  // The focused button is the one Enter presses, so it always shows its focus frame (Qt shows
  // it only once the keyboard has moved the focus).
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (hasFocus())
      option.state |= QStyle::State_KeyboardFocusChange;
    painter.drawControl(QStyle::CE_PushButton, option);
  }
};

class CheckBoxWidget : public QCheckBox, public AccessibleWidget {
 public:
  using QCheckBox::QCheckBox;

  QAccessibleInterface* MakeAccessible() override { return MakeCheckBoxAccessible(this); }

 protected:
  // Qt takes a click only on the box and its caption; here the whole control is the target.
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace

// ---- TControl

TControl::~TControl() {
  delete widget_;
}

QWidget* TControl::ClientOf(TForm& form) {
  return form.Handle();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  widget_->setGeometry(left, top, width, height);
}
int TControl::Left() const {
  return widget_->x();
}
int TControl::Top() const {
  return widget_->y();
}
int TControl::Width() const {
  return widget_->width();
}
int TControl::Height() const {
  return widget_->height();
}

void TControl::SetEnabled(bool enabled) {
  widget_->setEnabled(enabled);
}
bool TControl::Enabled() const {
  return widget_->isEnabled();
}

// A control counts as visible when it would be shown with its form.
void TControl::SetVisible(bool visible) {
  widget_->setVisible(visible);
}
bool TControl::Visible() const {
  return !widget_->isHidden();
}

void TControl::SetHint(const std::string& hint) {
  HintManager::SetHint(*widget_, ToDisplay(hint));
}
std::string TControl::Hint() const {
  return HintManager::HintOf(widget_).toStdString();
}

void TControl::SetAccessibleName(const std::string& name) {
  widget_->setAccessibleName(ToDisplay(name));
}

void TControl::SetFocus() {
  widget_->setFocus(Qt::OtherFocusReason);
}
bool TControl::Focused() const {
  return widget_->hasFocus();
}

void TControl::SetWorksWhileBusy(bool works) {
  vcl::SetWorksWhileBusy(*widget_, works);
}

// ---- TLabel

TLabel::TLabel(TForm& form) : TControl(new QLabel(ClientOf(form))) {
  static_cast<QLabel*>(Handle())->setTextFormat(Qt::PlainText);
}

void TLabel::SetBounds(int left, int top, int width, int height) {
  TControl::SetBounds(left, top, width, height);
  right_ = left + width;
  Fit();
}

void TLabel::SetCaption(const std::string& caption) {
  static_cast<QLabel*>(Handle())->setText(ToDisplay(caption));
  Fit();
}

std::string TLabel::Caption() const {
  return FromTyped(static_cast<QLabel*>(Handle())->text());
}

void TLabel::SetWrapWidth(int width) {
  wrapWidth_ = width;
  Fit();
}

void TLabel::SetRightJustify(bool right) {
  rightJustify_ = right;
  static_cast<QLabel*>(Handle())->setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) |
                                               Qt::AlignVCenter);
  Fit();
}

void TLabel::Fit() {
  auto* label = static_cast<QLabel*>(Handle());
  label->setWordWrap(wrapWidth_ > 0);
  if (wrapWidth_ > 0) {
    label->resize(wrapWidth_, label->heightForWidth(wrapWidth_));
  } else {
    // A little room beyond the text: at a scale factor the font is drawn at a whole number of
    // device pixels, which can make a caption a pixel or two wider than at scale 1.
    const QSize hint = label->sizeHint();
    label->resize(hint.width() + (hint.width() + 24) / 25, hint.height());
  }
  if (rightJustify_)
    label->move(right_ - label->width(), label->y());
}

// ---- TButton

TButton::TButton(TForm& form) : TControl(new ButtonWidget(ClientOf(form))) {
  // A click that is not held as input (an assistive technology's "press") waits for long work.
  QObject::connect(static_cast<QPushButton*>(Handle()), &QPushButton::clicked,
                   [this] { RunOrHold(*Handle(), OnClick); });
}

void TButton::SetCaption(const std::string& caption) {
  static_cast<QPushButton*>(Handle())->setText(ToDisplay(caption));
}

std::string TButton::Caption() const {
  return FromTyped(static_cast<QPushButton*>(Handle())->text());
}

void TButton::Click() {
  if (OnClick)
    OnClick();
}

// ---- TCheckBox

TCheckBox::TCheckBox(TForm& form) : TControl(new CheckBoxWidget(ClientOf(form))) {
  // clicked comes from the user only (mouse, Space); changes by program call OnClick directly.
  QObject::connect(static_cast<QCheckBox*>(Handle()), &QCheckBox::clicked,
                   [this] { RunOrHold(*Handle(), OnClick); });
}

void TCheckBox::SetCaption(const std::string& caption) {
  static_cast<QCheckBox*>(Handle())->setText(ToDisplay(caption));
}

bool TCheckBox::Checked() const {
  return static_cast<QCheckBox*>(Handle())->isChecked();
}

void TCheckBox::SetChecked(bool checked) {
  if (checked == Checked())
    return;
  static_cast<QCheckBox*>(Handle())->setChecked(checked);
  if (OnClick)
    OnClick();
}

// ---- TProgressBar

namespace {

// Drawn from the control's own range and position, which it paints at most once a frame, and
// described to a screen reader from them too; Qt's own value, which tells a screen reader of
// every change, is left unused.
class ProgressBarWidget : public QProgressBar, public AccessibleWidget {
 public:
  ProgressBarWidget(const TProgressBar& bar, QWidget* parent) : QProgressBar(parent), bar_(bar) {
    setTextVisible(false);
    setFocusPolicy(Qt::NoFocus);
  }

  QAccessibleInterface* MakeAccessible() override {
    return MakeProgressBarAccessible(this, [&bar = bar_] {
      return SpinValue{bar.Min(), bar.Max(), bar.Position()};
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    if (bar_.Max() == bar_.Min()) {
      // Qt draws an equal minimum and maximum as a busy bar; here it is simply an empty one.
      option.minimum = 0;
      option.maximum = 1;
      option.progress = 0;
    } else {
      option.minimum = bar_.Min();
      option.maximum = bar_.Max();
      option.progress = bar_.Position();
    }
    painter.drawControl(QStyle::CE_ProgressBar, option);
  }

 private:
  const TProgressBar& bar_;
};

}  // namespace

TProgressBar::TProgressBar(TForm& form) : TControl(new ProgressBarWidget(*this, ClientOf(form))) {
  tellLater_ = new QTimer(Handle());
  tellLater_->setSingleShot(true);
  QObject::connect(tellLater_, &QTimer::timeout, [this] { Tell(); });
}

void TProgressBar::SetMin(int min) {
  if (min > max_)
    throw rtl::Error(rtl::FormatMessage("%s property out of range", "TProgressBar"));
  min_ = min;
  position_ = std::max(position_, min_);
  Update(true);
}

void TProgressBar::SetMax(int max) {
  if (max < min_)
    throw rtl::Error(rtl::FormatMessage("%s property out of range", "TProgressBar"));
  max_ = max;
  position_ = std::min(position_, max_);
  Update(true);
}

void TProgressBar::SetPosition(int position) {
  position_ = std::clamp(position, min_, max_);
  Update(true);
}

long long TProgressBar::Filled(int position) const {
  const long long range = static_cast<long long>(max_) - min_;
  return range == 0 ? 0 : (static_cast<long long>(position) - min_) * Width() / range;
}

void TProgressBar::StepBy(int delta) {
  const long long moved = static_cast<long long>(position_) + delta;
  position_ = static_cast<int>(std::clamp<long long>(moved, min_, max_));
  // A run steps once a row: the bar is marked for painting only when its filled part grows or
  // shrinks by a pixel, or it reaches either end.
  if (position_ == min_ || position_ == max_ || Filled(position_) != Filled(drawn_))
    Update(false);
}

void TProgressBar::Update(bool tellNow) {
  if (position_ != drawn_ || tellNow) {
    drawn_ = position_;
    Handle()->update();  // painted with the rest of the window, once a frame
  }
  if (!QAccessible::isActive() || position_ == told_) {
    tellLater_->stop();
    return;
  }
  const auto since = std::chrono::steady_clock::now() - lastTold_;
  if (tellNow || since >= kToldEvery) {
    Tell();
  } else if (!tellLater_->isActive()) {
    tellLater_->start(std::chrono::ceil<std::chrono::milliseconds>(kToldEvery - since));
  }
}

void TProgressBar::Tell() {
  tellLater_->stop();
  if (position_ == told_)
    return;
  told_ = position_;
  lastTold_ = std::chrono::steady_clock::now();
  NotifyValueChanged(Handle(), position_);
}

// ---- TImage

TImage::TImage(TForm& form) : TControl(new QLabel(ClientOf(form))) {}

void TImage::SetPicture(const QPixmap& picture) {
  auto* label = static_cast<QLabel*>(Handle());
  label->setPixmap(picture);
  label->resize(picture.isNull() ? QSize(0, 0) : picture.deviceIndependentSize().toSize());
}

void TImage::SetPicture(const QPixmap& picture, const QPixmap& large) {
  const qreal scale = Handle()->devicePixelRatioF();
  const QSize size = picture.deviceIndependentSize().toSize();
  if (scale <= 1 || large.isNull() || large.width() <= picture.width()) {
    SetPicture(picture);
    return;
  }
  QPixmap sharp = large.scaled(size * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  sharp.setDevicePixelRatio(static_cast<qreal>(sharp.width()) / size.width());
  SetPicture(sharp);
}

bool TImage::HasPicture() const {
  return !static_cast<QLabel*>(Handle())->pixmap().isNull();
}

}  // namespace morvane::vcl
