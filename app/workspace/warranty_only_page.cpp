/*
 * Shows a page holding only the warranty tab for one job, titled from its vehicle. The page keeps
 * the job id and the instance serial it was built from. On each cloud change, _remote looks the
 * job up again. If the job is missing or its serial differs, the page marks itself gone and
 * leaves, for a fresh page of the new job or for none when the job was removed. Once gone_ is set,
 * title updates and further reloads stop.
 */
#include <QVBoxLayout>

#include "app/records/data.h"
#include "app/services/cloud.h"
#include "app/ui/controls.h"
#include "app/ui/theme.h"
#include "app/workspace/job_common.h"
#include "app/workspace/job_view.h"
#include "app/workspace/ticket_page.h"
#include "app/workspace/warranty_tab.h"

QString WarrantyOnlyPage::titleFor(const Ticket& t) {
  const QString vehicle = t.vehicle.trimmed();
  // A blank vehicle with an empty make gives the plain "Warranty story", even when a year or model
  // is filled in.
  if (vehicle.isEmpty() && t.w.qMake.isEmpty()) return QStringLiteral("Warranty story");
  const QString what =
      !vehicle.isEmpty()
          ? vehicle
          : QStringList{t.w.qYear, t.w.qMake, t.w.qModel}.join(QLatin1Char(' ')).trimmed();
  return QStringLiteral("Warranty · ") + what;
}

WarrantyOnlyPage::WarrantyOnlyPage(const Ticket& ticket, QWidget* parent)
    : Page(QString(), parent), id_(ticket.id), instance_(ticket.instance.serial) {
  setObjectName(QStringLiteral("warrantyOnlyPage"));
  auto* title = new ElidedLabel(titleFor(ticket), this);
  title->setObjectName(QStringLiteral("pageTitle"));
  title->setFont(theme::font(19, 800));
  titleRow()->addWidget(title, 1);

  auto* outer = new QVBoxLayout(body());
  outer->setContentsMargins(0, 0, 0, 0);
  auto* backdrop = new Backdrop(body());
  outer->addWidget(backdrop);
  auto* col = new QVBoxLayout(backdrop);
  col->setContentsMargins(0, 0, 0, 0);
  col->addWidget(new WarrantyTab(id_, backdrop));

  connect(&Cloud::i(), &Cloud::changed, this, &WarrantyOnlyPage::_remote);
  // The title follows the story's vehicle as it is typed; the form follows on its own.
  followStore(title, [this, title] {
    // Finds the job again on each store change and leaves the title as it is once the job is
    // missing or the page is gone.
    if (const Ticket* t = gone_ ? nullptr : findJob(id_)) title->setText(titleFor(*t));
  });
}

void WarrantyOnlyPage::_remote() {
  if (gone_) return;
  const Ticket* t = findJob(id_);
  // The same job with the same serial means this page is still current, so nothing is done.
  if (t && t->instance.serial == instance_) return;
  gone_ = true;
  leavePage(this, t ? new WarrantyOnlyPage(*t) : nullptr);
}
