#include "ui/status_line.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QStringList>
#include <QToolButton>

namespace quorvel {

namespace {

// Room between the last tab and the text, and after the button.
constexpr int kGap = 8;
constexpr int kRightMargin = 2;

}  // namespace

StatusLine::StatusLine(QTabWidget* tabs) : QWidget(tabs), tabs_(tabs) {
  setObjectName(QStringLiteral("StatusLine"));
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("StatusText"));
  label_->setTextFormat(Qt::PlainText);
  // The room decides the label's width, never its text.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label_->installEventFilter(this);
  refresh_ = new QToolButton(this);
  refresh_->setObjectName(QStringLiteral("RefreshButton"));
  refresh_->setFocusPolicy(Qt::StrongFocus);
  // An icon leaves the text its room; the action's words stay the button's
  // name to a screen reader, and its tooltip.
  refresh_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kGap);
  layout->addWidget(label_, 1);
  layout->addWidget(refresh_);
  tabs_->installEventFilter(this);
  tabs_->tabBar()->installEventFilter(this);
  Place();
}

bool StatusLine::eventFilter(QObject* watched, QEvent* event) {
  if (watched == label_) {
    if (event->type() == QEvent::Resize) ShowText();
  } else if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
    Place();
  }
  return QWidget::eventFilter(watched, event);
}

void StatusLine::Place() {
  const QRect bar = tabs_->tabBar()->geometry();
  const int left = bar.right() + 1 + kGap;
  setGeometry(left, bar.top(), std::max(0, tabs_->width() - left - kRightMargin), bar.height());
  refresh_->setFixedHeight(std::max(0, bar.height() - 2));
}

void StatusLine::SetText(const QString& text, const QString& more) { SetTexts(text, text, more); }

void StatusLine::SetTexts(const QString& text, const QString& shorter, const QString& more) {
  if (text == text_ && shorter == shorter_ && more == more_) return;
  text_ = text;
  shorter_ = shorter;
  more_ = more;
  ShowText();
  label_->setAccessibleDescription(more);
  // Named after its whole text, the line is read out as it changes.
  label_->setAccessibleName(text);
}

void StatusLine::ShowText() {
  const QFontMetrics metrics = label_->fontMetrics();
  const int room = label_->width();
  QString shown = text_;
  if (metrics.horizontalAdvance(shown) > room) shown = shorter_;
  // Only where even the shorter form is too long is it cut.
  if (metrics.horizontalAdvance(shown) > room) shown = metrics.elidedText(shown, Qt::ElideRight, room);
  label_->setText(shown);
  QStringList tip;
  if (shown != text_) tip << text_;
  if (!more_.isEmpty()) tip << more_;
  label_->setToolTip(tip.join(u'\n'));
}

}  // namespace quorvel
