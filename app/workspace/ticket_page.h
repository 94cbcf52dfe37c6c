#pragma once

// The page of one job. This version shows the job's title and closes; the tabs come with the
// job workspace. The page follows the job by id and closes when the job leaves the store.

#include <QString>

#include "app/records/model.h"
#include "app/shell/ui.h"

class QLabel;

class TicketPage : public Page {
  Q_OBJECT
 public:
  TicketPage(const Ticket& ticket, bool isNew = false, int tab = 0, QWidget* parent = nullptr);
  QString ticketId() const { return id_; }
  bool isNew() const { return isNew_; }
  int tab() const { return tab_; }

 protected:
  // Re-reads the job from the store; closes the page when it is gone.
  void refresh();

  QString id_;
  bool isNew_;
  int tab_;
  QLabel* title_;
  QLabel* note_;
};

// The page of a warranty-only job: its whole body is the job's warranty story form.
class WarrantyOnlyPage : public TicketPage {
  Q_OBJECT
 public:
  explicit WarrantyOnlyPage(const Ticket& ticket, QWidget* parent = nullptr);
};
