// A label that answers a left click, and Enter or Space while it has the
// keyboard focus (which Tab gives it and a frame shows), for the About page's
// pictures and links. It carries the link it stands for; a screen reader
// sees a link it can press.
#pragma once

#include <QLabel>

namespace quorvel {

class ClickableLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ClickableLabel(QWidget* parent = nullptr);

  const QString& Link() const { return link_; }
  void SetLink(const QString& link) { link_ = link; }
  // What a click does; a screen reader's press comes here too.
  void Click() { emit clicked(); }

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString link_;
};

}  // namespace quorvel
