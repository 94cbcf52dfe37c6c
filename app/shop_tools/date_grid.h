#pragma once

#include <QAbstractButton>
#include <QDate>
#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

// A day to choose in a row or grid of dates, checked while chosen: the keys that move a date
// (the arrows, Home/End, Page Up/Down) go to the handler it is given (which answers them itself,
// not the choice's own arrow keys), and it repaints as the mouse comes and goes. Shift passes to
// the handler only when it asks for it.
class DateCellButton : public QAbstractButton {
 public:
  explicit DateCellButton(QWidget* parent);
  void setKeys(std::function<void(int key, bool shift)> keys, bool withShift = false);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  std::function<void(int key, bool shift)> keys_;
  bool withShift_ = false;
};

// A button of an icon stepping to the dates before or after ("Previous month", "Next week"),
// named for a screen reader by what it says.
QToolButton* dateStepButton(char32_t icon, const QString& objectName, const QString& said,
                            QWidget* parent);

// A month of days to pick one from, as the date picker shows it: the month's name between
// "Previous month" and "Next month", the weekdays from Monday, and a button for each day of the
// month named as a full date ("Thu 12/17/2026"), so a screen reader says which day it is. The
// chosen day is the grid's one Tab stop; the arrow keys move the choice a day or a week, Page
// Up/Down a month (with Shift a year), Home/End to the month's first and last day, and the focus
// goes with it. Pressing the chosen day (a click, Return or Space) picks it. Days outside
// first..last cannot be chosen.
class DateGrid : public QWidget {
  Q_OBJECT

 public:
  DateGrid(QDate selected, QDate first, QDate last, QWidget* parent = nullptr);

  QDate selectedDate() const { return selected_; }
  // Chooses `d` (kept inside first..last) and shows its month.
  void setSelectedDate(QDate d);
  // Shows the month of `anyDay` (kept inside first..last) and keeps the choice.
  void showMonthOf(QDate anyDay);
  // The first day of the month shown.
  QDate monthShown() const { return month_; }
  // What a screen reader calls the day's button.
  static QString dayName(QDate d);

 Q_SIGNALS:
  void selectionChanged();
  // The chosen day was pressed.
  void activated(QDate date);

 private:
  void showMonth(QDate anyDay);
  void stepMonth(int months);
  void moveBy(int key, bool shift);
  void pressed(QDate d);
  void choose(QDate to);
  QAbstractButton* cellFor(QDate d) const;

  QDate first_, last_, selected_, month_;
  QToolButton* prev_ = nullptr;
  QToolButton* next_ = nullptr;
  QLabel* title_ = nullptr;
  QList<QAbstractButton*> cells_;  // 6 weeks of 7 days
};
