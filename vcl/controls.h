#pragma once

#include <chrono>
#include <functional>
#include <string>

class QWidget;
class QPixmap;
class QTimer;

namespace morvane::vcl {

class TForm;

// A control on a form: a Qt widget placed in pixels on the form's client area, with the
// enabled, visible, hint and focus settings every kind shares. The form owns nothing of it: the
// control deletes its widget when it goes.
class TControl {
 public:
  virtual ~TControl();
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  virtual void SetBounds(int left, int top, int width, int height);
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;

  void SetEnabled(bool enabled);
  bool Enabled() const;
  void SetVisible(bool visible);
  bool Visible() const;

  // The tooltip; shown only while the control is enabled (see HintManager).
  void SetHint(const std::string& hint);
  std::string Hint() const;

  // What a screen reader calls the control, where its caption does not say it (a field, by the
  // label beside it or its purpose).
  virtual void SetAccessibleName(const std::string& name);

  virtual void SetFocus();
  bool Focused() const;

  // Its clicks get through while long work goes on (BusyScope), as a close does: Exit.
  void SetWorksWhileBusy(bool works);

  // The Qt widget, for the layer itself and for tests that drive it with real events.
  QWidget* Handle() const { return widget_; }

 protected:
  explicit TControl(QWidget* widget) : widget_(widget) {}
  static QWidget* ClientOf(TForm& form);
  // For a control that deletes its widget itself, before members the widget relies on.
  void ReleaseHandle() { widget_ = nullptr; }

 private:
  QWidget* widget_;
};

// A text on the form. Sized to its text, as a label that sizes itself; a disabled label is drawn
// greyed. With a wrap width the text breaks into lines no wider than that.
class TLabel : public TControl {
 public:
  explicit TLabel(TForm& form);
  void SetBounds(int left, int top, int width, int height) override;
  void SetCaption(const std::string& caption);
  std::string Caption() const;
  void SetWrapWidth(int width);
  // Right-justified, the label sized to its text keeps its right edge where its bounds put it,
  // growing or shrinking to the left: a label placed just before a field stays clear of it by
  // the gap its bounds leave, however wide the font draws the text.
  void SetRightJustify(bool right);

 private:
  void Fit();
  int wrapWidth_ = 0;
  bool rightJustify_ = false;
  int right_ = 0;  // where its bounds end
};

// A push button. Never a default button: Enter presses the focused button only, Esc nothing.
class TButton : public TControl {
 public:
  explicit TButton(TForm& form);
  void SetCaption(const std::string& caption);
  std::string Caption() const;
  // A click made by program: runs OnClick, its failure going to the caller.
  void Click();
  std::function<void()> OnClick;
};

// A check box. OnClick runs on every change of the ticked state, by the user or by program;
// setting the state it already has runs nothing.
class TCheckBox : public TControl {
 public:
  explicit TCheckBox(TForm& form);
  void SetCaption(const std::string& caption);
  bool Checked() const;
  void SetChecked(bool checked);
  std::function<void()> OnClick;
};

// A progress bar. Max below Min fails ("TProgressBar property out of range"); Position stays
// within Min .. Max, and StepBy moves it and stops at either end. No percentage text.
// A screen reader hears of a position set by program at once, and of the steps at most once a
// second, the last of them when it differs from what it heard: a reader answered only between
// a run's frames falls behind when told of every step, and drops what comes after.
class TProgressBar : public TControl {
 public:
  explicit TProgressBar(TForm& form);
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetMin(int min);
  void SetMax(int max);
  void SetPosition(int position);
  void StepBy(int delta);

  static constexpr std::chrono::milliseconds kToldEvery{1000};

 private:
  long long Filled(int position) const;
  void Update(bool tellNow);
  void Tell();
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  int drawn_ = 0;  // the position the bar was last marked for painting at
  int told_ = 0;   // the position a screen reader last heard of
  std::chrono::steady_clock::time_point lastTold_{};
  QTimer* tellLater_ = nullptr;
};

// A picture, sized to it.
class TImage : public TControl {
 public:
  explicit TImage(TForm& form);
  void SetPicture(const QPixmap& picture);
  // The picture at its size, drawn from the large rendering on a screen with a scale factor, so
  // it stays sharp there (scaled up, it would be blocky).
  void SetPicture(const QPixmap& picture, const QPixmap& large);
  bool HasPicture() const;
};

}  // namespace morvane::vcl
