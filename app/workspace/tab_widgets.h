#pragma once

// Small controls the write-up and inspect tabs share: grade colours, choice chips, the
// dropdowns of readings and findings, a busy spinner and the tab's scrolling column.

#include <QColor>
#include <QComboBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "app/records/checklist.h"

class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace tabs {

inline const QColor kGood{0x22, 0xC5, 0x5E};
inline const QColor kSoon{0xFA, 0xCC, 0x15};
inline const QColor kNow{0xEF, 0x44, 0x44};
inline const QColor kNoGrade{0x3A, 0x32, 0x48};
inline const QColor kNotApplicable{0x8B, 0x82, 0xA0};

QColor gradeColour(Grade g);
// Black on the good and soon colours, white on everything else.
QColor textOn(const QColor& ground);
// The colour of a recommended job's priority: now red, soon yellow, anything else green.
QColor priorityColour(const QString& priority);

// A chip that is selected or not; a selected chip is filled with `colour`.
QPushButton* chip(const QString& text, QWidget* parent = nullptr);
void setChip(QPushButton* chip, bool selected, const QColor& colour = QColor(0x7C, 0x3A, 0xED));

// A dropdown of readings or findings. Closed, it shows the label while no entry is chosen, else
// the chosen entry's text, large and bold. A reading's list starts with an entry that means "no
// value" ("<label>: not checked"); a finding's list holds only its choices, and once one is
// chosen the label stays above it.
class Drop : public QComboBox {
  Q_OBJECT
 public:
  enum Kind { Reading, Finding };
  Drop(const QString& label, const QStringList& entries, QWidget* parent = nullptr,
       int maxListHeight = 360, Kind kind = Reading);
  // Shows entry `index` (-1: none) on `ground` with `ink` for texts and the arrow.
  void showChoice(int index, const QColor& ground = QColor(0, 0, 0, 64),
                  const QColor& ink = Qt::white);
  QString label() const { return label_; }
  QColor ground() const { return ground_; }
  QColor ink() const { return ink_; }
  // The text shown while closed.
  QString shownText() const;

 Q_SIGNALS:
  // The user chose entry `index`, or -1 for a reading's first ("not checked") entry.
  void picked(int index);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int first() const { return kind_ == Reading ? 1 : 0; }  // the row of entry 0
  QString label_;
  Kind kind_;
  QColor ground_{0, 0, 0, 64};
  QColor ink_{Qt::white};
};

// A small turning circle for work in progress.
class Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {24, 24}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  QTimer* timer_;
  int angle_ = 0;
};

// Sets a style sheet only when it differs: every keystroke refreshes the tab, and restyling
// re-polishes a widget and its children.
void restyle(QWidget* w, const QString& css);

// Puts `text` into a line or text input the user is not typing in differently, keeping the
// cursor where it was. For values the screen changes from code.
void syncText(QWidget* input, const QString& text);

// The tab's vertically scrolling column; sections go into the returned layout.
QVBoxLayout* scrollColumn(QWidget* tab);

}  // namespace tabs
