#include "app/workspace/invoice_tab.h"

#include <QLabel>
#include <QVBoxLayout>

InvoiceTab::InvoiceTab(const QString& ticketId, QWidget* parent) : QWidget(parent), id_(ticketId) {
  setObjectName(QStringLiteral("invoiceTab"));
  auto* l = new QVBoxLayout(this);
  l->addWidget(new QLabel(QStringLiteral("Invoice"), this), 0, Qt::AlignCenter);
}
