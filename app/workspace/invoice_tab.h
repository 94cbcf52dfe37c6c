#pragma once

// The job page's "Invoice" tab: invoice number, labour rate, the estimate approval, the invoice
// lines, totals with discount and payments, the invoice and repair order documents and the pickup
// authorisation. It names its job by id and looks the job up in AppData at each use, so a cloud
// change that replaces the record never leaves it writing to a stale one.

#include <QHash>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/records/model.h"
#include "app/workspace/job_view.h"

class AuthCard;
class NumField;
class PaymentsBlock;
class PdfButtons;
class QLabel;
class QPushButton;
class QVBoxLayout;
class Section;

// What the customer approves on the estimate: the approved recommended jobs at the shop rate.
double approvedEstimate(const Ticket& ticket, const Shop& shop);

class InvoiceTab : public JobView {
  Q_OBJECT
 public:
  explicit InvoiceTab(const QString& ticketId, QWidget* parent = nullptr);

  // Brings the tab in step with the job and the shop; fields being typed in keep their text.
  void refresh() override;

  // The actions of the tab's buttons.
  void assignInvoiceNumber();
  void saveLaborRate();
  void addLine(const QString& kind);

  PaymentsBlock* payments() const { return payments_; }
  AuthCard* estimateCard() const { return estimate_; }
  AuthCard* pickupCard() const { return pickup_; }
  PdfButtons* invoiceButtons() const { return invoicePdf_; }
  PdfButtons* roButtons() const { return roPdf_; }

 private:
  friend class InvoiceLineCard;
  Ticket* job() const;
  Line* line(const QString& lineId) const;
  // After every edit of lines or discount: the paid state follows the totals, then save and
  // refresh.
  void edited();
  // Lowers the job's discount to the total before it when it is more, and says so; true when it
  // changed (the caller saves).
  bool lowerDiscount();
  static QString creditText(double before);
  // Puts a fresh card in place of `card` when its amount changed (the card keeps its amount).
  void placeAuth(AuthCard*& card, const QString& kind, double amount);
  void placePdf(PdfButtons*& buttons, const QString& fileName, bool invoice);

  QString id_;
  double pendingRate_ = 0;
  // The job's discount when the edit of the discount field under way began.
  std::optional<double> discountAtStart_;
  // A line's hours, quantity or price is being typed.
  bool lineTyping_ = false;
  // The credit the message says the discount was taken off for, while the edit that made it
  // goes on.
  std::optional<double> creditTold_;
  QVBoxLayout* col_;
  Section* head_;
  QPushButton* assign_;
  QLabel* rateText_;
  QLabel* noRate_;
  QWidget* rateEntry_;
  AuthCard* estimate_ = nullptr;
  QVBoxLayout* lines_;
  QHash<QString, QWidget*> lineRows_;
  QHash<QString, QWidget*> totalRows_;
  NumField* discount_;
  PaymentsBlock* payments_;
  QVBoxLayout* totalsBox_;
  PdfButtons* invoicePdf_ = nullptr;
  PdfButtons* roPdf_ = nullptr;
  AuthCard* pickup_ = nullptr;
};
