// The customer-and-vehicle sheet of the job page: the job's vehicle, VIN, mileage, RO number,
// free-text technician and customer contact in one sheet at the bottom of the window.

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/records/data.h"
#include "app/ui/controls.h"
#include "app/workspace/job_common.h"
#include "app/workspace/sheet.h"
#include "app/workspace/ticket_page.h"

namespace {

// A field that writes one text of the job, found by id, at every keystroke.
Field* jobField(const QString& id, const QString& name, const QString& label, const QString& value,
                QString Ticket::*member, FieldOptions options, QWidget* parent,
                bool upper = false) {
  auto* f = new Field(
      label, value,
      [id, member, upper](const QString& text) {
        Ticket* t = findJob(id);
        if (!t) return;
        t->*member = upper ? text.toUpper() : text;
        // Saved while typing too: the edit must survive the program closing with the sheet open.
        AppData::i().save();
      },
      std::move(options), parent);
  f->setObjectName(name);
  return f;
}

QHBoxLayout* pair(QWidget* a, QWidget* b) {
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  row->addWidget(a, 1);
  row->addWidget(b, 1);
  return row;
}

}  // namespace

QCoro::Task<> TicketPage::_editInfo() {
  QPointer<TicketPage> self = this;
  const QString id = id_;
  const Ticket* t = job();
  if (!t) co_return;

  auto* d = new Sheet(this, QStringLiteral("infoSheet"), QStringLiteral("Customer and vehicle"));
  // The sheet scrolls its own content.
  auto* inner = new QWidget(d);
  auto* col = new QVBoxLayout(inner);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  const FieldOptions plain;
  const FieldOptions number{.keyboard = Keyboard::Number};
  col->addWidget(jobField(id, "f_vehicle", "Year, make, model", t->vehicle, &Ticket::vehicle,
                          FieldOptions{.hint = QStringLiteral("2022 Nissan Rogue 1.5 VC-Turbo")},
                          inner));
  col->addWidget(jobField(id, "f_vin", "VIN", t->vin, &Ticket::vin, plain, inner, true));
  col->addLayout(pair(
      jobField(id, "f_milesIn", "Miles in", t->mileageIn, &Ticket::mileageIn, number, inner),
      jobField(id, "f_milesOut", "Miles out", t->mileageOut, &Ticket::mileageOut, number, inner)));
  col->addLayout(pair(jobField(id, "f_ro", "RO number", t->ro, &Ticket::ro, plain, inner),
                      jobField(id, "f_tech", "Technician", t->tech, &Ticket::tech, plain, inner)));
  col->addWidget(
      jobField(id, "f_customer", "Customer name", t->customer, &Ticket::customer, plain, inner));
  col->addWidget(jobField(id, "f_phone", "Customer phone", t->phone, &Ticket::phone,
                          FieldOptions{.keyboard = Keyboard::Phone}, inner));
  col->addWidget(jobField(id, "f_email", "Customer email", t->email, &Ticket::email,
                          FieldOptions{.keyboard = Keyboard::Email}, inner));
  auto* done = makeButton(QStringLiteral("Done"), QStringLiteral("filled"), 0, d);
  done->setObjectName(QStringLiteral("done"));
  connect(done, &QPushButton::clicked, d, [d] { d->accept(); });
  d->actions()->addWidget(done);
  d->content()->addWidget(inner);

  // As tall as its content allows.
  inner->adjustSize();
  d->resize(640, inner->sizeHint().height() + done->sizeHint().height() + 124);
  co_await runDialog(d);
  // Closed in any way: every tab shows the new values.
  if (alive(self)) self->_refresh();
}
