// A handle in the gap between two of the Browser page's boxes: dragging it
// moves the boundary between them. The page places the boxes itself, so that
// they stay where the design puts them until the user drags.
#pragma once

#include <QWidget>

namespace quorvel {

class SplitHandle : public QWidget {
  Q_OBJECT

 public:
  // Qt::Vertical: a handle between boxes above and below it, dragged up and down.
  SplitHandle(Qt::Orientation orientation, QWidget* parent);

 signals:
  // While dragging: how far the handle has moved since the press.
  void dragged(int distance);
  void pressed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int Along(const QPointF& global) const;
  const Qt::Orientation orientation_;
  int pressedAt_ = 0;
};

}  // namespace quorvel
