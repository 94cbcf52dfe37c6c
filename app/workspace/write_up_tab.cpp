#include "app/workspace/write_up_tab.h"

#include <QLabel>
#include <QVBoxLayout>

WriteUpTab::WriteUpTab(const QString& ticketId, std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent), id_(ticketId), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("writeUpTab"));
  auto* l = new QVBoxLayout(this);
  l->addWidget(new QLabel(QStringLiteral("Write-up"), this), 0, Qt::AlignCenter);
}
