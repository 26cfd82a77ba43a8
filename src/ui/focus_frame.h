// A frame in the look's highlight colour around a control while it has the
// keyboard focus, drawn over it by a widget of its own, so that every look
// shows where the keys go, whatever the look's own style draws (a list
// otherwise shows only a faint shade on its picked row). On a tab bar it
// frames the current tab.
#pragma once

#include <QWidget>

namespace quorvel {

class FocusFrame : public QWidget {
 public:
  // The frame is a child of `target` and lives as long as it does.
  static FocusFrame* Attach(QWidget* target);

  // How thick the frame is drawn.
  static constexpr int kWidth = 2;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  explicit FocusFrame(QWidget* target);
  void Follow();
  QWidget* const target_;
};

}  // namespace quorvel
