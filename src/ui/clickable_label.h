// A label that answers a left click, for the About page's pictures and links.
#pragma once

#include <QLabel>

namespace quorvel {

class ClickableLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ClickableLabel(QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace quorvel
