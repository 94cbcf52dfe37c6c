#include "app/workspace/warranty_tab.h"

#include <QLabel>
#include <QVBoxLayout>

WarrantyTab::WarrantyTab(const QString& ticketId, QWidget* parent)
    : QWidget(parent), id_(ticketId) {
  setObjectName(QStringLiteral("warrantyTab"));
  auto* l = new QVBoxLayout(this);
  l->addWidget(new QLabel(QStringLiteral("Warranty"), this), 0, Qt::AlignCenter);
}
