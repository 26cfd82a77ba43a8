// Children placed at design coordinates that follow chosen edges of their
// parent when it is resized: a child anchored to both opposite edges grows,
// one anchored to one edge keeps its distance to it, one anchored to neither
// keeps its centre at the same relative place.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

namespace quorvel {

// The child grows and shrinks with its parent both ways.
inline constexpr Qt::Edges kAllEdges = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge;

class EdgeAnchors : public QObject {
 public:
  // `designSize` is the parent's size for which the design rectangles hold.
  EdgeAnchors(QWidget* parent, QSize designSize);

  void Place(QWidget* child, QRect design, Qt::Edges edges);
  // Gives a placed child other design values.
  void Replace(QWidget* child, QRect design);

  // The parent's size for which the design rectangles hold, when it turns
  // out to be another than first thought (the toolkit's frames differ).
  void SetDesignSize(QSize designSize);
  QSize DesignSize() const { return designSize_; }

  // Moves every child down by `shift` pixels from its design place (a group
  // box whose title takes more room than the design left); a child that
  // follows the bottom edge keeps its bottom and loses that height.
  void SetTopShift(int shift);

  // The rectangle of a child with these design values in a parent of `size`.
  static QRect Follow(QRect design, Qt::Edges edges, QSize designSize, QSize size);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Anchored {
    QPointer<QWidget> child;
    QRect design;
    Qt::Edges edges;
  };
  QRect Shifted(const Anchored& anchored) const;
  void Apply(QSize size);

  QWidget* const parent_;
  QSize designSize_;
  int topShift_ = 0;
  std::vector<Anchored> children_;
};

}  // namespace quorvel
