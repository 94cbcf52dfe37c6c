#include "app/workspace/ticket_page.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/cloud/cloud.h"
#include "app/records/data.h"
#include "app/shell/controls.h"
#include "app/shell/theme.h"

namespace {
const Ticket* findTicket(const QString& id) {
  for (const Ticket& t : AppData::i().tickets)
    if (t.id == id) return &t;
  return nullptr;
}
}  // namespace

TicketPage::TicketPage(const Ticket& ticket, bool isNew, int tab, QWidget* parent)
    : Page(QString(), parent), id_(ticket.id), isNew_(isNew), tab_(tab) {
  setObjectName(QStringLiteral("ticketPage"));
  title_ = makeLabel(ticket.title(), 19, 800);
  title_->setObjectName(QStringLiteral("ticketTitle"));
  titleRow()->addWidget(title_);
  auto* l = new QVBoxLayout(body());
  l->setContentsMargins(24, 24, 24, 24);
  l->addStretch(1);
  l->addWidget(theme::iconLabel(icons::kConstruction, 56, theme::kSecondary), 0, Qt::AlignHCenter);
  note_ = makeLabel(QStringLiteral("The job workspace is coming: write-up, inspection, parts, "
                                   "invoice, warranty and chat."),
                    13, 600, true);
  note_->setAlignment(Qt::AlignCenter);
  note_->setWordWrap(true);
  l->addWidget(note_);
  auto* done = makeButton(QStringLiteral("Close"), QStringLiteral("outlined"));
  done->setObjectName(QStringLiteral("closeJob"));
  connect(done, &QPushButton::clicked, this, &Page::close);
  l->addWidget(done, 0, Qt::AlignHCenter);
  l->addStretch(2);
  connect(&Cloud::i(), &Cloud::changed, this, &TicketPage::refresh);
}

void TicketPage::refresh() {
  const Ticket* t = findTicket(id_);
  if (!t) {
    // Leave the stack after this signal has been delivered.
    QTimer::singleShot(0, this, &Page::close);
    return;
  }
  title_->setText(t->title());
}

WarrantyOnlyPage::WarrantyOnlyPage(const Ticket& ticket, QWidget* parent)
    : TicketPage(ticket, false, 0, parent) {
  setObjectName(QStringLiteral("warrantyOnlyPage"));
  note_->setText(QStringLiteral("The warranty story form is coming: Concern, Cause, Correction."));
}
