/*
 * Refreshes a job view when the program shows it and, while it is visible, after store or cloud
 * changes.
 */
#include "app/workspace/job_view.h"

#include <QShowEvent>
#include <QTimer>
#include <memory>

#include "app/records/data.h"
#include "app/services/cloud.h"

void followStore(QObject* owner, std::function<void()> follow) {
  auto queued = std::make_shared<bool>(false);
  auto changed = [owner, queued, follow = std::move(follow)] {
    // A call already queued covers this change too.
    if (*queued) return;
    *queued = true;
    QTimer::singleShot(0, owner, [queued, follow] {
      *queued = false;
      follow();
    });
  };
  QObject::connect(AppData::i().events(), &AppDataEvents::edited, owner, changed);
  QObject::connect(&Cloud::i(), &Cloud::changed, owner, changed);
}

JobView::JobView(QWidget* parent) : QWidget(parent) {
  followStore(this, [this] {
    if (isVisible()) refresh();
  });
}

void JobView::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Spontaneous shows, sent by the window system, skip the refresh.
  if (!e->spontaneous()) refresh();
}
