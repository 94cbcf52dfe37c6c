/*
 * Shows a bar with an error icon, the data store's save-trouble text and a Try again button that
 * asks the store to flush. It follows the store's saveStateChanged signal: each change copies the
 * text to the label and accessible names and shows the bar only while saving fails.
 */
#include "app/ui/save_banner.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/records/data.h"
#include "app/ui/controls.h"
#include "app/ui/theme.h"

SaveBanner::SaveBanner(QWidget* parent) : QFrame(parent) {
  setProperty("alert", true);  // read as an alert (installAccessibility), before it is read at all
  setObjectName(QStringLiteral("saveBanner"));
  setAccessibleName(QStringLiteral("Changes are not saved"));
  setStyleSheet(QStringLiteral("#saveBanner { background: #3A1620; border-bottom: 1px solid %1; }")
                    .arg(theme::kError.name()));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(16, 8, 12, 8);
  l->setSpacing(12);
  l->addWidget(theme::iconLabel(icons::kError, 22, theme::kError), 0, Qt::AlignTop);
  label_ = makeLabel(QString(), 0, 600, false, this);
  label_->setObjectName(QStringLiteral("saveBannerText"));
  label_->setWordWrap(true);
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  l->addWidget(label_, 1);
  retry_ = new QPushButton(QStringLiteral("Try again"), this);
  retry_->setObjectName(QStringLiteral("saveRetry"));
  retry_->setProperty("kind", QStringLiteral("text"));
  retry_->setCursor(Qt::PointingHandCursor);
  l->addWidget(retry_, 0, Qt::AlignVCenter);
  connect(retry_, &QPushButton::clicked, this, [] { AppData::i().flush(); });
  connect(AppData::i().events(), &AppDataEvents::saveStateChanged, this, &SaveBanner::follow);
  follow();
}

// Empty while hidden, even though the label still keeps its last text.
QString SaveBanner::text() const { return isHidden() ? QString() : label_->text(); }

void SaveBanner::follow() {
  const AppData& data = AppData::i();
  const QString text = data.saveTroubleText();
  label_->setText(text);
  label_->setAccessibleName(text);
  setAccessibleDescription(text);
  // Read before setVisible changes the hidden state, so the alert fires only on the step from
  // hidden to shown, not on each repeated failure while the bar is already up.
  const bool appears = data.saveFailing() && isHidden();
  setVisible(data.saveFailing());
  if (appears) {
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
  }
}
