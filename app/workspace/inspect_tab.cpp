#include "app/workspace/inspect_tab.h"

#include <QLabel>
#include <QVBoxLayout>

InspectTab::InspectTab(const QString& ticketId, std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent), id_(ticketId), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("inspectTab"));
  auto* l = new QVBoxLayout(this);
  l->addWidget(new QLabel(QStringLiteral("Inspect"), this), 0, Qt::AlignCenter);
}
