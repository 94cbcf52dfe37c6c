/*
 * Lays out a page body as one column: a large icon in the secondary colour above a bold, centred,
 * wrapping line of text, with stretches weighted one above to two below, so the pair sits above
 * the middle.
 */
#include "app/ui/placeholder.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/controls.h"
#include "app/ui/theme.h"

PlaceholderPage::PlaceholderPage(const QString& title, char32_t icon, const QString& text,
                                 QWidget* parent)
    : Page(title, parent) {
  auto* l = new QVBoxLayout(body());
  l->setContentsMargins(24, 24, 24, 24);
  l->addStretch(1);
  l->addWidget(theme::iconLabel(icon, 56, theme::kSecondary), 0, Qt::AlignHCenter);
  auto* t = makeLabel(text, 15, 600, true);
  t->setObjectName(QStringLiteral("placeholderText"));
  t->setAlignment(Qt::AlignCenter);
  t->setWordWrap(true);
  l->addWidget(t);
  l->addStretch(2);
}
