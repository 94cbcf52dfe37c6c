#pragma once

// What the job screens share: the live job by id, the colours that carry a meaning, the
// backdrop behind a job's page and a title that is cut with an ellipsis.

#include <QColor>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>

#include "app/records/model.h"

// The job with this id as it stands in the store now, or null when it is gone. The job list
// holds values, so a pointer is only good until the list changes: look the job up again after
// every wait.
Ticket* findJob(const QString& id);

// The text that says an action found its job gone after a wait.
QString jobGoneText();

class AppDialog;

// One answer button of a dialog: its text, object name and the answer it gives (none, or an
// invalid value: the dialog is dismissed). While `ready` says no, a press does nothing: the dialog
// stays open and says why itself.
struct Answer {
  QString label;
  QString name;
  std::function<QVariant()> value;
  std::function<bool()> ready = {};
};
// Puts the answer buttons at the right under the dialog's content: `text` as a text button
// (left out when its label is empty), then `filled`.
void addAnswers(AppDialog* d, const Answer& text, const Answer& filled);

// Colours with a meaning on the job screens.
namespace meaning {
inline const QColor kGreen{0x22, 0xC5, 0x5E};   // good, OK, done, paid, "later", profit
inline const QColor kYellow{0xFA, 0xCC, 0x15};  // soon, "soon", ideas, warnings
inline const QColor kRed{0xEF, 0x44, 0x44};     // now, "now", a loss
inline const QColor kNoGrade{0x3A, 0x32, 0x48};
inline const QColor kNotApplicable{0x8B, 0x82, 0xA0};
inline const QColor kPurple{0x7C, 0x3A, 0xED};  // plain notes, the selected day
// Text on a coloured chip: black on green and yellow, white on the others.
QColor textOn(const QColor& background);
}  // namespace meaning

// The colour of a stage (dots and chips), on the stage bar and the home page's cards.
QColor stageColor(const QString& stage);

// AppData::saveNow; a failure to write shows as a short message while `context` exists. True
// when everything was written (a caller then may confirm what it did).
QCoro::Task<bool> saveNowReporting(QWidget* context);

// Icons of the job screens (Material Icons codepoints).
namespace wsicons {
inline constexpr char32_t kClipboard = 0xe85d;  // assignment
inline constexpr char32_t kTireRepair = 0xebc8;
inline constexpr char32_t kInventory = 0xe179;
inline constexpr char32_t kReceiptLong = 0xef6e;
inline constexpr char32_t kForum = 0xe0bf;
inline constexpr char32_t kDirectionsCar = 0xe531;
inline constexpr char32_t kDeleteOutline = 0xe92e;
inline constexpr char32_t kTimer = 0xe425;
inline constexpr char32_t kUndo = 0xe166;
inline constexpr char32_t kLock = 0xe897;
inline constexpr char32_t kEditNote = 0xe745;
}  // namespace wsicons

// The job page's body: the backdrop picture at 10 % opacity under its children; it takes no
// input of its own.
class Backdrop : public QWidget {
  Q_OBJECT
 public:
  explicit Backdrop(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QPixmap picture_;
};
