#pragma once

// A layout that places its items left to right and wraps them onto new rows.
// With a column rule, every item gets the same width: (width - gaps) / columns.

#include <QLayout>
#include <QList>
#include <functional>

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 8, int vSpacing = 8);
  ~FlowLayout() override;

  // Items take their own size hints unless a column rule is set.
  void setColumnRule(std::function<int(int width)> columnsForWidth);
  // With a column rule: the items go on as few rows as the columns allow, as evenly as they
  // divide, and the items of each row share its whole width (two items are never left in a
  // row of six columns).
  void setFillRows(bool on);
  int columnsFor(int width) const;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int doLayout(const QRect& rect, bool testOnly) const;
  QList<QLayoutItem*> items_;
  int hSpace_;
  int vSpace_;
  std::function<int(int)> columns_;
  bool fillRows_ = false;
};
