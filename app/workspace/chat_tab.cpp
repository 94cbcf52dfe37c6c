#include "app/workspace/chat_tab.h"

#include <QLabel>
#include <QVBoxLayout>

ChatTab::ChatTab(const QString& ticketId, QWidget* parent) : QWidget(parent), id_(ticketId) {
  setObjectName(QStringLiteral("chatTab"));
  auto* l = new QVBoxLayout(this);
  l->addWidget(new QLabel(QStringLiteral("Chat"), this), 0, Qt::AlignCenter);
}
