#pragma once

// The warranty tab's "Warranty Intelligence" section: the readiness score, part advice with its
// one-tap fixes and "Fix all", the maker's and the general claim tips, and every check item.
// It refreshes in place from the job at each keystroke; only what changed is redrawn.

#include <QFrame>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "app/records/model.h"
#include "app/story/intel.h"
#include "app/ui/controls.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// Removes every widget of a box's layout (deleted later).
void clearBox(QWidget* box);
// Colour of a readiness score: green from 0.85, yellow from 0.6, else red.
QColor scoreColor(double score);
// The fix button's label of an advice entry, or empty when the entry offers no fix.
QString adviceFixLabel(const PartAdvice& advice);

class IntelSection : public Section {
  Q_OBJECT
 public:
  // `fixOne` applies one entry, `fixAll` the whole list shown (each inside the tab's change step).
  IntelSection(std::function<void(const PartAdvice&)> fixOne,
               std::function<void(const QList<PartAdvice>&)> fixAll, QWidget* parent = nullptr);
  // Shows the section for the job's inputs and vehicle text.
  void showFor(const WarrantyInput& w, const QString& vehicle);
  void setTipsOpen(bool open);
  bool tipsOpen() const;

 Q_SIGNALS:
  void tipsToggled(bool open);

 private:
  class ScoreBar;
  void showAdvice(const QList<PartAdvice>& advice);
  void showTips(const std::optional<OemTips>& tips);
  void showItems(const QList<CheckItem>& items);

  std::function<void(const PartAdvice&)> fixOne_;
  std::function<void(const QList<PartAdvice>&)> fixAll_;
  QLabel* score_;
  QLabel* scoreNote_;
  ScoreBar* bar_;
  QPushButton* fixAllButton_;
  QWidget* adviceBox_;
  QToolButton* tipsHead_;
  QLabel* tipsTitle_;
  QLabel* tipsSub_;
  QWidget* tipsBody_;
  QWidget* itemsBox_;
  // What is on screen now, so a keystroke redraws only what changed.
  QList<PartAdvice> advice_;
  std::optional<std::optional<OemTips>> tips_;
  QList<CheckItem> items_;
  QString scoreText_;
};
