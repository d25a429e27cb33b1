#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace morvane::vcl {

// Tooltips as the windows expect them, whatever Qt's own settings: only controls given a hint
// show one, only while enabled and while the program is the active application; 500 ms to
// appear, 2500 ms to go or at once on a key press or a mouse click, after which the wait starts
// again; once one has been shown, the next control with a hint shows its own at once, until the
// pointer rests over a place without one, or a key or button is pressed. Qt's own tooltip events
// are swallowed.
class HintManager : public QObject {
 public:
  static constexpr int kShowDelayMs = 500;
  static constexpr int kShowTimeMs = 2500;
  // How long the pointer may cross a place without a hint (the gap between two buttons) and
  // still find the next hint shown at once.
  static constexpr int kReshowGraceMs = 100;

  HintManager();
  ~HintManager() override;

  static void SetHint(QWidget& widget, const QString& hint);
  static QString HintOf(const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PointerOver(QWidget* widget);
  void ShowNow();
  void Reset();
  static QWidget* HintedAt(QWidget* widget);

  QPointer<QWidget> target_;
  QPointer<QWidget> shownFor_;   // whose tooltip is on screen
  QPointer<QWidget> lastShown_;  // whose tooltip was shown last
  bool quickSwitch_ = false;
  QTimer showTimer_;
  QTimer graceTimer_;
};

}  // namespace morvane::vcl
