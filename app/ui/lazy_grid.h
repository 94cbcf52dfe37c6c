#pragma once

// A long grid (or, with one column, a list) of cards where only the cards in or near the visible
// part of the enclosing scroll area exist as widgets. Every row has the same pitch: the tallest
// card built so far. The grid answers the full height all its rows need at a width, so the scroll
// bar is right and whatever follows the grid sits where it would with every card built. Cards are
// made by a factory with the grid as their final parent (polished once) as they scroll into
// view, and deleted when they scroll far out of it.

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <utility>

class QScrollArea;

class LazyGrid : public QWidget {
  Q_OBJECT
 public:
  // Makes the card at an index with its final parent; may give null for a card that is gone.
  using Factory = std::function<QWidget*(qsizetype index, QWidget* parent)>;

  LazyGrid(qsizetype count, Factory make, QWidget* parent, int hSpacing = 12, int vSpacing = 12);

  // Columns for a width (at least one); one column without a rule.
  void setColumnRule(std::function<int(int width)> columnsForWidth);
  int columnsFor(int width) const;
  qsizetype count() const { return count_; }
  // The height of a row, without the spacing.
  int pitch() const { return pitch_; }
  // The card at an index while it exists, else null.
  QWidget* card(qsizetype index) const { return built_.value(index); }
  // The cards that exist now, by index.
  const QHash<qsizetype, QWidget*>& cards() const { return built_; }
  // Shows `count` cards from the factory anew (what it makes has changed): the cards near the
  // view are made again, the scroll position stays.
  void reset(qsizetype count);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void attach();
  // Makes the first cards until one exists, for a pitch to start from.
  void measureFirst();
  void dropCards();
  // The part of the grid to have cards in: what the scroll area shows, and half a screen more
  // above and below. Empty while hidden or scrolled away.
  QRect wanted() const;
  // The indexes of the cards in the wanted part, as [first, last).
  std::pair<qsizetype, qsizetype> wantedCards(int columns) const;
  // Makes, measures, places and deletes cards for the wanted part.
  void arrange();
  void arrangeLater();
  int cellWidth(int width, int columns) const;

  qsizetype count_;
  Factory make_;
  int hSpace_;
  int vSpace_;
  std::function<int(int)> columns_;
  int pitch_ = 0;
  int measuredAt_ = -1;  // the cell width the pitch was measured at
  QHash<qsizetype, QWidget*> built_;
  QPointer<QScrollArea> area_;
  bool arranging_ = false;
  bool pending_ = false;
};
