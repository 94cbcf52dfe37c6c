#include "app/workspace/ticket_page.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/records/data.h"
#include "app/records/money.h"
#include "app/records/workflow.h"
#include "app/services/cloud.h"
#include "app/ui/accessibility.h"
#include "app/ui/controls.h"
#include "app/ui/keyboard.h"
#include "app/ui/theme.h"
#include "app/workspace/chat_tab.h"
#include "app/workspace/confirm_archive.h"
#include "app/workspace/inspect_tab.h"
#include "app/workspace/invoice_tab.h"
#include "app/workspace/job_common.h"
#include "app/workspace/job_view.h"
#include "app/workspace/parts_tab.h"
#include "app/workspace/warranty_tab.h"
#include "app/workspace/write_up_tab.h"

QList<JobTab> jobTabs(const Shop& shop) {
  QList<JobTab> tabs;
  if (showShop(shop)) {
    tabs << JobTab{"writeup", "Write-up", u'u', wsicons::kClipboard}
         << JobTab{"inspect", "Inspect", u'i', wsicons::kTireRepair}
         << JobTab{"parts", "Parts", u'p', wsicons::kInventory}
         << JobTab{"invoice", "Invoice", u'v', wsicons::kReceiptLong};
  }
  if (showWarranty(shop)) tabs << JobTab{"warranty", "Warranty", u'w', icons::kVerified};
  tabs << JobTab{"chat", "Chat", u'n', wsicons::kForum};
  return tabs;
}

void leavePage(QWidget* page, QWidget* fresh) {
  VelmoraApp* app = VelmoraApp::of(page);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* d = qobject_cast<QDialog*>(w);
    if (!d || !d->isVisible()) continue;
    // Dialogs of this window only (they are the ones opened over the page).
    if (app && d->parentWidget() && d->parentWidget()->window() != app->window()) continue;
    d->done(QDialog::Rejected);  // answers "dismissed" to whoever waits for it
  }
  PageStack* stack = PageStack::of(page);
  if (!stack) {
    delete fresh;
  } else if (fresh) {
    stack->replace(page, fresh);
    // Nobody waits for the fresh page's route, so the home page would keep showing the job as
    // it was: it redraws its lists when the fresh page goes (from the event loop, since the
    // stack may be on its way out then).
    QObject::connect(fresh, &QObject::destroyed, stack, [stack] {
      QTimer::singleShot(0, stack, [stack] {
        if (auto* home = qobject_cast<Page*>(stack->widget(0))) home->refreshFromRecords();
      });
    });
  } else {
    stack->pop(page);
  }
}

// ---- TicketPage ----

TicketPage::TicketPage(const Ticket& ticket, bool isNew, int tab, QWidget* parent)
    : Page(QString(), parent),
      id_(ticket.id),
      instance_(ticket.instance.serial),
      isNew_(isNew),
      initialTab_(tab),
      selected_(tab) {
  setObjectName(QStringLiteral("ticketPage"));

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("appIcon"));
  icon->setPixmap(appIcon(28));
  icon->setFixedSize(28, 28);
  titleRow()->addWidget(icon);
  title_ = new ElidedLabel(ticket.title(), this);
  title_->setObjectName(QStringLiteral("ticketTitle"));
  title_->setFont(theme::font(19, 800));
  titleRow()->addWidget(title_, 1);

  clock_ = makeButton(QStringLiteral("Clock in"), QStringLiteral("text"), 0, this);
  clock_->setObjectName(QStringLiteral("clock"));
  clock_->setProperty("acts", true);  // a punch is stored at once
  connect(clock_, &QPushButton::clicked, this, [this] { clockPressed(); });
  actions()->addWidget(clock_);
  addAction(
      wsicons::kDirectionsCar, QStringLiteral("Customer and vehicle"), [this] { _editInfo(); },
      QStringLiteral("editInfo"));
  addAction(
      wsicons::kDeleteOutline, QStringLiteral("Delete job"), [this] { deleteJob(); },
      QStringLiteral("deleteJob"))
      ->setProperty("harmful", false);  // it asks first

  auto* outer = new QVBoxLayout(body());
  outer->setContentsMargins(0, 0, 0, 0);
  backdrop_ = new Backdrop(body());
  outer->addWidget(backdrop_);
  column_ = new QVBoxLayout(backdrop_);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  tabs_ = new QStackedWidget(backdrop_);
  tabs_->setObjectName(QStringLiteral("tabViews"));
  column_->addWidget(tabs_, 1);

  connect(&Cloud::i(), &Cloud::changed, this, &TicketPage::_remote);
  followStore(this, [this] { follow(); });
  rebuild();
}

TicketPage::~TicketPage() { gone_ = true; }

Ticket* TicketPage::job() const { return findJob(id_); }

bool TicketPage::alive(const QPointer<TicketPage>& page) { return page && !page->gone_; }

QStringList TicketPage::tabKeys() const {
  QStringList keys;
  for (const TabView& v : views_) keys << v.key;
  return keys;
}

QWidget* TicketPage::tabView(int index) const {
  return index >= 0 && index < views_.size() ? views_[index].view : nullptr;
}

void TicketPage::selectTab(int index) {
  selected_ = index;
  rebuild();
  // The chosen tab keeps the focus: the pressed button was rebuilt, and the focus would
  // otherwise fall on the new tab's first field as though someone had chosen it.
  if (navBar_)
    for (auto* b : navBar_->findChildren<QToolButton*>())
      if (b->isChecked()) b->setFocus(Qt::TabFocusReason);
}

void TicketPage::showEvent(QShowEvent* e) {
  Page::showEvent(e);
  if (shownOnce_) {
    follow();  // back from a page opened over this one
    return;
  }
  shownOnce_ = true;
  // A new warranty story starts with its customer and vehicle, once the page is on screen.
  if (isNew_ && !showShop(AppData::i().shop)) {
    QPointer<TicketPage> self = this;
    QTimer::singleShot(0, this, [self] {
      if (alive(self)) self->_editInfo();
    });
  }
}

void TicketPage::_refresh() {
  if (gone_) return;
  ++generation_;
  rebuild();
  AppData::i().save();
}

QString TicketPage::frameKey(const Ticket& t) const {
  const AppData& data = AppData::i();
  const User* me = data.me ? &*data.me : nullptr;
  if (showShop(data.shop) && isLocked(t)) return QStringLiteral("closed");  // always built anew
  return data.shop.mode + u'|' + t.stage + u'|' + whoLine(t, me) + u'|' +
         QString::number(int(mayAct(t, me))) + QString::number(int(mayStepBack(me)));
}

void TicketPage::follow() {
  if (gone_ || !isVisible()) return;
  const Ticket* t = job();
  if (!t) return;  // gone: the cloud's change closes the page
  const QString key = frameKey(*t);
  if (key != frameKey_ || key == QLatin1String("closed")) {
    rebuild();
    return;
  }
  title_->setText(t->title());
  updateClock(*t, showShop(AppData::i().shop));
}

void TicketPage::_remote() {
  if (gone_) return;
  Ticket* t = job();
  if (!t) {
    leave();
    return;
  }
  if (t->instance.serial == instance_) return;  // edited in place, or not touched at all
  leave(new TicketPage(*t, false, selected_));
}

void TicketPage::leave(QWidget* fresh) {
  if (gone_) return;
  gone_ = true;
  leavePage(this, fresh);
}

void TicketPage::swapPart(QWidget*& slot, QWidget* fresh, QVBoxLayout* layout, int at) {
  carryScroll(slot, fresh);
  if (slot) {
    layout->removeWidget(slot);
    slot->hide();
    slot->setParent(nullptr);
    slot->deleteLater();
  }
  slot = fresh;
  if (fresh) layout->insertWidget(at, fresh);  // -1: at the end
}

void TicketPage::rebuild() {
  if (gone_) return;
  const Ticket* t = job();
  if (!t) return;  // gone: the next cloud change closes the page
  const Shop& shop = AppData::i().shop;
  const QList<JobTab> tabs = jobTabs(shop);
  if (selected_ < 0 || selected_ >= tabs.size()) selected_ = 0;
  const bool shopMode = showShop(shop);
  const bool closed = shopMode && isLocked(*t);

  frameKey_ = frameKey(*t);
  title_->setText(t->title());
  title_->update();
  updateClock(*t, shopMode && !isLocked(*t));

  // Order in the column: checked-out view, or stage bar + tab views; then the navigation.
  swapPart(closedView_, closed ? buildClosedView(*t) : nullptr, column_, 0);
  swapPart(stageBar_, shopMode && !closed ? buildStageBar(*t) : nullptr, column_, 0);
  tabs_->setVisible(!closed);
  syncTabs(tabs, !closed);
  swapPart(navBar_, closed ? nullptr : buildNavBar(tabs), column_, -1);
  // The window is named for the job and its step, and a new step is told.
  QString where = t->title();
  if (closed)
    where += QStringLiteral(", checked out");
  else if (auto* step = stageBar_ ? stageBar_->findChild<QLabel*>(QStringLiteral("stageHeading"))
                                  : nullptr)
    where += QStringLiteral(", ") + step->text();
  setPageWhere(this, where);
}

QWidget* TicketPage::makeTab(const JobTab& tab) {
  QPointer<TicketPage> self = this;
  auto changed = [self] {
    if (alive(self)) self->_refresh();
  };
  switch (tab.letter.unicode()) {
    case u'u':
      return new WriteUpTab(id_, changed, tabs_);
    case u'i':
      return new InspectTab(id_, changed, tabs_);
    case u'p':
      return new PartsTab(id_, tabs_);
    case u'v':
      return new InvoiceTab(id_, tabs_);
    case u'w':
      return new WarrantyTab(id_, tabs_);
    default:
      return new ChatTab(id_, tabs_);
  }
}

void TicketPage::syncTabs(const QList<JobTab>& tabs, bool show) {
  // A view lives as long as its key (letter + generation) stays; a new key makes it anew.
  QList<TabView> next;
  if (show) {
    for (const JobTab& tab : tabs) {
      const QString key = tab.letter + QString::number(generation_);
      QWidget* view = nullptr;
      for (TabView& old : views_)
        if (old.key == key) std::swap(view, old.view);
      if (!view) {
        view = makeTab(tab);
        view->setProperty("tabKey", key);
        // A new generation of a tab opens where the reader left the one it replaces.
        for (const TabView& old : views_)
          if (old.view && old.key.startsWith(tab.letter)) carryScroll(old.view, view);
      }
      next << TabView{key, view};
    }
  }
  for (const TabView& old : views_) {
    if (!old.view) continue;
    tabs_->removeWidget(old.view);
    old.view->hide();
    old.view->setParent(nullptr);
    old.view->deleteLater();
  }
  views_ = next;
  for (int i = 0; i < views_.size(); ++i) {
    QWidget* view = views_[i].view;
    if (tabs_->indexOf(view) == i) continue;
    if (tabs_->indexOf(view) >= 0) tabs_->removeWidget(view);
    tabs_->insertWidget(i, view);
  }
  if (selected_ < views_.size()) tabs_->setCurrentIndex(selected_);
}

QWidget* TicketPage::buildNavBar(const QList<JobTab>& tabs) {
  auto* bar = new QWidget(backdrop_);
  bar->setObjectName(QStringLiteral("navBar"));
  bar->setProperty("tabList", true);  // read as a tab list of the job's tabs
  bar->setAccessibleName(QStringLiteral("Job tabs"));
  bar->setAttribute(Qt::WA_StyledBackground, true);
  bar->setStyleSheet(QStringLiteral(
      "QWidget#navBar { background: #121019; border-top: 1px solid #2C2638; }"
      "QToolButton { border-radius: 14px; padding: 4px 6px; color: #B3AAC4; font-weight: 600; }"
      "QToolButton[selected=\"true\"] { background: #3B2A60; color: #F5F2FA; }"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 6, 8, 8);
  row->setSpacing(6);
  for (int i = 0; i < tabs.size(); ++i) {
    const JobTab& tab = tabs[i];
    const bool on = i == selected_;
    auto* b = new QToolButton(bar);
    b->setProperty("navTab", true);  // read out as a page tab
    b->setObjectName(QStringLiteral("nav_") + tab.id);
    b->setText(tab.label);
    b->setIcon(theme::icon(tab.icon, on ? theme::kOnSurface : theme::kMuted, 22));
    b->setIconSize(QSize(22, 22));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setCheckable(true);
    b->setChecked(on);
    b->setProperty("selected", on);
    connect(b, &QToolButton::clicked, this, [this, i] {
      selectTab(i);
      // A tab chosen is read from its top; arrows that move along the tabs stay on them.
      if (!arrowKeyBeingHandled()) focusFirstIn(tabView(selected_), false);
    });
    row->addWidget(b);
  }
  return bar;
}

// ---- Time clock ----

namespace {

// Who the time clock punches: the signed-in user, else the job's tech, else "Tech".
QString clockWho(const Ticket& t) {
  const AppData& data = AppData::i();
  if (data.me) return data.me->name;
  return t.techUser.isEmpty() ? QStringLiteral("Tech") : t.techUser;
}

}  // namespace

void TicketPage::updateClock(const Ticket& t, bool shown) {
  clock_->setVisible(shown);
  if (!shown) return;
  const bool open = openPunch(const_cast<Ticket&>(t), clockWho(t)) != nullptr;
  const double hours = clockedHours(t);
  if (open) {
    clock_->setText(QStringLiteral("Clock out"));
    clock_->setIcon(theme::icon(wsicons::kTimer, meaning::kGreen, 18));
  } else {
    clock_->setText(hours > 0 ? fixedText(hours, 1) + QStringLiteral("h")
                              : QStringLiteral("Clock in"));
    clock_->setIcon(theme::icon(wsicons::kTimer, theme::kSecondary, 18));
  }
  clock_->setIconSize(QSize(18, 18));
  clock_->setProperty("clockedIn", open);
}

QCoro::Task<> TicketPage::clockPressed() {
  QPointer<TicketPage> self = this;
  const QString id = id_;
  Ticket* t = job();
  if (!t) {
    showMessage(this, jobGoneText());
    co_return;
  }
  const QString who = clockWho(*t);
  const DateTime now = DateTime::now();
  bool clockedIn = false;
  if (Punch* open = openPunch(*t, who)) {
    open->end = now;
  } else {
    const AppData& data = AppData::i();
    t->punches << Punch{who, data.me ? data.me->id : QString(), now, std::nullopt};
    clockedIn = true;
  }
  rebuild();
  // A failed save keeps its message on screen: the confirmation would hide it at once.
  const bool saved = co_await saveNowReporting(this);
  if (!saved || !alive(self)) co_return;
  t = findJob(id);
  if (!t) co_return;
  showMessage(self, clockedIn
                        ? who + QStringLiteral(" clocked in on ") + t->title() + QStringLiteral(".")
                        : who + QStringLiteral(" clocked out. ") + fixedText(clockedHours(*t), 2) +
                              QStringLiteral(" hrs on this job."));
}

// ---- Deleting ----

QCoro::Task<> TicketPage::deleteJob() {
  QPointer<TicketPage> self = this;
  const QString id = id_;
  const std::optional<bool> answer = co_await confirmArchive(this, 1);
  if (!answer.value_or(false)) co_return;
  Ticket* t = findJob(id);
  if (!t) {
    showMessage(self, jobGoneText());
    co_return;
  }
  const AppData& data = AppData::i();
  t->archived = true;
  t->archivedBy = data.me ? data.me->name : QString();
  co_await saveNowReporting(self);
  if (alive(self)) self->leave();
}
