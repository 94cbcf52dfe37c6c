#pragma once

// The payments of a job: the rules that record and remove them and keep the paid state in step,
// and the block of the invoice tab that lists them, shows the balance and takes a payment.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/records/model.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

// "Cash", "Card", "Check", "Financing", "Warranty", "Fleet account", "Other".
const QStringList& paymentMethods();

struct PayStatus {
  QString text;
  bool settled = false;  // "Paid in full"
  bool over = false;     // paid beyond the total: the shop owes the customer
  bool canTake = false;  // "Take payment" is offered
};
// The status line under the payments: paid in full, paid with a balance, or the balance due.
PayStatus payStatus(const Ticket& ticket, const Shop& shop);

// Appends a payment of `amount` rounded to cents taken by `by` now, then brings the paid state up
// to date. An amount that rounds to $0.00 or less records nothing (no refunds here) and gives
// false.
bool recordPayment(Ticket& ticket, const Shop& shop, const QString& method, double amount,
                   const QString& by);
// Removes the payment with this id; the paid state follows the payments that remain, and is
// cleared with the last one.
void removePayment(Ticket& ticket, const Shop& shop, const QString& paymentId);

class PaymentsBlock : public QWidget {
  Q_OBJECT
 public:
  explicit PaymentsBlock(const QString& ticketId, QWidget* parent = nullptr);

  // Re-reads the job's payments and balance.
  void refresh();
  // The "Take a payment" dialog; a recorded payment is added to the job as it stands when the
  // dialog closes. Completes when the dialog has closed.
  QCoro::Task<> takePayment();

  QPushButton* takeButton() const { return take_; }
  QLabel* statusLabel() const { return status_; }

 Q_SIGNALS:
  // A payment was recorded or removed (the job is saved).
  void changed();

 private:
  Ticket* job() const;
  QWidget* rowFor(const Payment& p, bool removable);

  QString id_;
  QVBoxLayout* rows_;
  QHash<QString, QWidget*> rowWidgets_;
  bool removable_ = true;
  QLabel* marked_;
  QLabel* status_;
  QPushButton* take_;
  bool taking_ = false;
};
