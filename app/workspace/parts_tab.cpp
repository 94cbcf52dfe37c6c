#include "app/workspace/parts_tab.h"

#include <QLabel>
#include <QVBoxLayout>

PartsTab::PartsTab(const QString& ticketId, QWidget* parent) : QWidget(parent), id_(ticketId) {
  setObjectName(QStringLiteral("partsTab"));
  auto* l = new QVBoxLayout(this);
  l->addWidget(new QLabel(QStringLiteral("Parts"), this), 0, Qt::AlignCenter);
}
