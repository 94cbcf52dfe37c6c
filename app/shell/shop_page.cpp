/*
 * Shows the shop's current mode as a title on a settings page and lets the user change it through
 * a callback given at construction. The constructor builds a row holding the mode label and a
 * Change button, then fills the label. After the callback's task finishes, the label is read again
 * from the app data, but only if the page still exists.
 */
#include "app/shell/shop_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/records/data.h"
#include "app/shell/controls.h"
#include "app/shell/theme.h"

namespace {
// Maps the stored mode string to its shown title. Any other value, including an empty one, reads
// as not chosen yet.
QString modeTitle(const QString& mode) {
  if (mode == QLatin1String("warranty")) return QStringLiteral("Dealership warranty");
  if (mode == QLatin1String("shop")) return QStringLiteral("Shop");
  if (mode == QLatin1String("both")) return QStringLiteral("Both");
  return QStringLiteral("Not chosen yet");
}
}  // namespace

ShopPage::ShopPage(std::function<QCoro::Task<>()> changeMode, QWidget* parent)
    : Page(QStringLiteral("Shop settings"), parent), changeMode_(std::move(changeMode)) {
  setObjectName(QStringLiteral("shopPage"));
  auto* l = new QVBoxLayout(body());
  l->setContentsMargins(16, 8, 16, 16);
  l->setSpacing(14);
  auto* row = new QWidget;
  auto* rl = new QHBoxLayout(row);
  rl->setContentsMargins(0, 0, 0, 0);
  mode_ = makeLabel(QString(), 0, 600);
  mode_->setObjectName(QStringLiteral("mode"));
  rl->addWidget(mode_, 1);
  auto* change = makeButton(QStringLiteral("Change"), QStringLiteral("outlined"));
  change->setObjectName(QStringLiteral("changeMode"));
  // The click handler runs change(), which awaits the mode callback and then refreshes the label.
  connect(change, &QPushButton::clicked, this, [this] { this->change(); });
  rl->addWidget(change);
  l->addWidget(new Section(QStringLiteral("How you use Velmora"), {row}));
  auto* more = makeLabel(QStringLiteral("More shop settings are coming."), 0, 400, true);
  more->setAlignment(Qt::AlignCenter);
  l->addWidget(more);
  l->addStretch(1);
  // Fills the label at once so it does not start empty.
  showMode();
}

void ShopPage::showMode() { mode_->setText(modeTitle(AppData::i().shop.mode)); }

QCoro::Task<> ShopPage::change() {
  // The page may be deleted while the callback is awaited, so the QPointer taken before the await
  // decides whether the label can still be touched.
  QPointer<ShopPage> self = this;
  if (changeMode_) co_await changeMode_();
  if (self) showMode();
}
