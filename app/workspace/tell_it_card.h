#pragma once

// The "Tell it" card of the write-up and inspect tabs: a summary in plain words fills in the job
// through tellIt, and a dialog lists what was filled in.

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QString>
#include <functional>

#include "app/records/model.h"

class Field;
class QPushButton;

class TellItCard : public QFrame {
  Q_OBJECT
 public:
  // `ticket` reaches the live job (null when it is gone): a cloud change can replace the job
  // object while the dialog is open. `onChanged` runs after the result dialog closes.
  TellItCard(std::function<Ticket*()> ticket, std::function<void()> onChanged,
             QWidget* parent = nullptr);
  // The job with this id as it stands in the store at each call.
  static std::function<Ticket*()> byId(const QString& ticketId);

  Field* field() const { return field_; }
  QPushButton* goButton() const { return go_; }
  QString text() const;

  // The button's action: completes when the dialog has closed and onChanged has run.
  QCoro::Task<> go();

 private:
  std::function<Ticket*()> ticket_;
  std::function<void()> onChanged_;
  Field* field_;
  QPushButton* go_;
};
