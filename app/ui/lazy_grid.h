#pragma once

// A long grid (or, with one column, a list) of cards where only the cards in or near the visible
// part of the enclosing scroll area exist as widgets. Each row is as tall as its tallest card,
// measured when its cards are first made and kept after they are gone; a row not yet made counts
// as tall as a usual card (the pitch). The grid answers the full height its rows need at a width,
// so the scroll bar is about right and whatever follows the grid sits where it would with every
// card built. Cards are made by a factory with the grid as their final parent (polished once) as
// they scroll into view, and deleted when they scroll far out of it.

#include <QHash>
#include <QList>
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
  // The height counted for a row not measured yet, without the spacing.
  int pitch() const { return pitch_; }
  // The top of the row holding the card at an index, in the grid, as now known.
  int rowTop(qsizetype index) const;
  // The first index of the row at a height in the grid (the last row below the end).
  qsizetype indexAt(int y) const;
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
  qsizetype rows() const;
  // Row tops (and the end after the last row) for the columns the rows were measured at.
  const QList<qint64>& tops() const;
  int rowAt(int y) const;
  // The part of the grid to have cards in: what the scroll area shows, and half a screen more
  // above and below. Empty while hidden or scrolled away.
  QRect wanted() const;
  // The indexes of the cards in the wanted part, as [first, last).
  std::pair<qsizetype, qsizetype> wantedCards(int columns) const;
  // Measures a row from its cards; true when its height changed.
  bool measureRow(qsizetype row, int cellW);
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
  int measuredAt_ = -1;  // the cell width the heights were measured at
  int measuredCols_ = 1;
  QList<int> rowHeights_;  // by row; -1 while not measured
  QList<int> samples_;     // the first rows measured at this width, in order of height
  mutable QList<qint64> tops_;
  mutable bool topsValid_ = false;
  QHash<qsizetype, QWidget*> built_;
  QPointer<QScrollArea> area_;
  bool arranging_ = false;
  bool pending_ = false;
  bool remeasure_ = false;  // a card asked for a new size
};
