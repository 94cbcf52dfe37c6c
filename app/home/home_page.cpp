#include "app/home/home_page.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "app/cloud/cloud_page.h"
#include "app/home/shop_page.h"
#include "app/home/store_check.h"
#include "app/records/data.h"
#include "app/records/demo.h"
#include "app/records/limits.h"
#include "app/records/money.h"
#include "app/records/workflow.h"
#include "app/services/cloud.h"
#include "app/shop_tools/shop_tools.h"
#include "app/ui/accessibility.h"
#include "app/ui/controls.h"
#include "app/ui/keyboard.h"
#include "app/ui/lazy_grid.h"
#include "app/ui/reading_order.h"
#include "app/ui/theme.h"
#include "app/workspace/confirm_archive.h"
#include "app/workspace/job_common.h"
#include "app/workspace/ticket_page.h"

namespace {

const QString kDot = QStringLiteral("  ·  ");

// Swaps a rebuilt part of the page in place of the old one. The old part leaves the widget tree
// at once (so nothing finds it any more) and is deleted later, since the click that caused the
// rebuild may still be running inside it.
void swapIn(QBoxLayout* layout, QWidget*& slot, QWidget* fresh) {
  if (slot) {
    // The layout hands back the old widget's item, which is ours to delete.
    delete layout->replaceWidget(slot, fresh);
    slot->hide();
    slot->setParent(nullptr);
    slot->deleteLater();
  } else {
    layout->addWidget(fresh);
  }
  // On a page on screen, shown now rather than on the next turn of the loop: a layout or scroll
  // area update already waiting would size the page without it, and is not told again when it
  // appears. A page not shown yet shows it with itself, styled and laid out once at its size.
  if (layout->parentWidget()->isVisible()) fresh->show();
  slot = fresh;
}

// The signed-in person's name beside its icon, cut with "…" where the app bar has less room than
// the whole name needs; it asks for the whole name's width. Screen readers get the whole name.
class NameButton : public QPushButton {
 public:
  NameButton(const QString& name, char32_t icon, QWidget* parent)
      : QPushButton(name, parent), name_(name) {
    setProperty("kind", QStringLiteral("text"));
    setCursor(Qt::PointingHandCursor);
    setIcon(theme::leadingIcon(icon, theme::kSecondary, 18, 4));
    setIconSize(QSize(22, 18));
    setAccessibleName(name);
  }
  QSize sizeHint() const override { return sizeFor(name_); }
  QSize minimumSizeHint() const override { return sizeFor(name_.left(1) + QStringLiteral("…")); }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QPushButton::resizeEvent(e);
    QStyleOptionButton option;
    initStyleOption(&option);
    const int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width() -
                     iconSize().width() - 4;
    const QFontMetrics fm = fontMetrics();
    setText(fm.horizontalAdvance(name_) <= room ? name_
                                                : fm.elidedText(name_, Qt::ElideRight, room));
  }

 private:
  QSize sizeFor(const QString& text) const {
    ensurePolished();
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = text;
    const QFontMetrics fm = fontMetrics();
    // A pixel or two over the measured text: its drawn width may round up.
    const QSize content(fm.horizontalAdvance(text) + 2 + iconSize().width() + 4,
                        qMax(fm.height(), iconSize().height()));
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
  }

  QString name_;
};

}  // namespace

QString joinDots(const QStringList& parts) { return parts.join(kDot); }

int dashboardColumns(int width) {
  if (width >= 1250) return 3;
  if (width >= 760) return 2;
  return 1;
}

QString searchText(const Ticket& t) {
  QStringList jobs;
  for (const Rec& r : t.recs) jobs << r.job;
  const QStringList parts{
      t.title(),
      t.customer,
      t.phone,
      t.email,
      t.vin,
      t.plate,
      t.ro,
      t.tag,
      t.workOrder ? QString::number(*t.workOrder) : QString(),
      t.invoiceNo ? QString::number(*t.invoiceNo) : QString(),
      t.techUser,
      t.advisor,
      t.w.codes,
      jobs.join(u' '),
  };
  return parts.join(u' ').toLower();
}

QString shortDate(const DateTime& time) {
  const DateTime t = time.toLocal();
  return QStringLiteral("%1/%2/%3").arg(t.month).arg(t.day).arg(t.year);
}

// ---- HomePage ----

HomePage::HomePage(bool runStartup, QWidget* parent, const std::function<void()>& waitForJobs)
    : Page(QString(), parent), runStartup_(runStartup) {
  setObjectName(QStringLiteral("homePage"));
  setProperty("pageWhere", QStringLiteral("Home"));
  setBackVisible(false);
  // The backdrop covers the page: what lies under it is never painted.
  setAttribute(Qt::WA_OpaquePaintEvent);

  // Title: icon, "Velmora", "by Stavenor".
  auto* icon = new QLabel;
  icon->setPixmap(appIcon(34));
  icon->setFixedSize(34, 34);
  titleRow()->addWidget(icon);
  titleRow()->addWidget(makeLabel(QStringLiteral("Velmora"), 19, 900));
  auto* by = makeLabel(QStringLiteral("by Stavenor"), 13, 700, true);
  titleRow()->addWidget(by, 0, Qt::AlignBottom);
  titleRow()->setAlignment(by, Qt::AlignVCenter);

  auto* outer = new QVBoxLayout(body());
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(body());
  scroll_->setObjectName(QStringLiteral("homeScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("homeContent"));
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(16, 8, 16, 96);  // room for the floating button
  column_->setSpacing(14);
  scroll_->setWidget(content);
  outer->addWidget(scroll_);

  search_ = new QLineEdit;
  search_->setObjectName(QStringLiteral("search"));
  search_->setAccessibleName(QStringLiteral("Search"));
  search_->addAction(theme::icon(icons::kSearch, theme::kMuted, 20), QLineEdit::LeadingPosition)
      ->setText(QStringLiteral("Search"));  // names the icon's button
  search_->setClearButtonEnabled(false);
  announceFigure(this, QStringLiteral("homeSearch"), QString());
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
    _query = text;
    rebuild();
    // How many jobs the search found, told once the typing rests.
    const qsizetype found = searchedJobs().size();
    announceFigure(this, QStringLiteral("homeSearch"),
                   _query.isEmpty() ? QString()
                   : found == 0     ? QStringLiteral("No jobs found")
                   : found == 1     ? QStringLiteral("1 job found")
                                    : QStringLiteral("%1 jobs found").arg(found));
  });

  auto* fab = makeButton(QStringLiteral("New job"), QStringLiteral("filled"), icons::kAdd, this);
  fab->setObjectName(QStringLiteral("newJob"));
  fab->setMinimumHeight(52);
  connect(fab, &QPushButton::clicked, this, [this] { _new(); });
  fab_ = fab;

  busyOverlay_ = new QWidget(this);
  busyOverlay_->setObjectName(QStringLiteral("busy"));
  busyOverlay_->setAttribute(Qt::WA_StyledBackground);
  busyOverlay_->setFocusPolicy(Qt::StrongFocus);
  {
    auto* l = new QVBoxLayout(busyOverlay_);
    l->addStretch(1);
    // The bar and its text stand on a card of their own: the page shows through the cover.
    auto* card = new QFrame(busyOverlay_);
    card->setObjectName(QStringLiteral("busyCard"));
    auto* cl = new QVBoxLayout(card);
    cl->setContentsMargins(28, 22, 28, 20);
    cl->setSpacing(12);
    auto* bar = new QProgressBar(card);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(220);
    cl->addWidget(bar, 0, Qt::AlignHCenter);
    busyText_ = makeLabel(QStringLiteral("Getting ready…"), 0, 600, true, card);
    cl->addWidget(busyText_, 0, Qt::AlignHCenter);
    l->addWidget(card, 0, Qt::AlignHCenter);
    l->addStretch(1);
  }
  busyOverlay_->hide();

  connect(&Cloud::i(), &Cloud::changed, this, [this] {
    followRights();
    rebuild();
  });
  rightsKey_ = rightsKey();
  signedIn_ = AppData::i().me;
  connect(AppData::i().events(), &AppDataEvents::edited, this, [this] { followRights(); });
  // What waited for the rest of the history fills in.
  connect(AppData::i().events(), &AppDataEvents::historyLoaded, this, [this] {
    rebuild();
    tellWhere();
  });
  // After the first frame, and after the store has been checked and any damage told: the
  // first-run steps (a step that shows something draws over it).
  if (runStartup_)
    afterFirstFrame(this, [self = QPointer<HomePage>(this)] {
      auto task = [](QPointer<HomePage> self) -> QCoro::Task<> {
        co_await storeToldFirst();
        if (self) co_await self->startupChain();
      }(self);
      Q_UNUSED(task);
    });
  if (waitForJobs) waitForJobs();
  // The first frame builds the cards and rows that can be seen; the rest follow it.
  firstScreen_ = window()->height();
  fillFirstScreen(kLeastAboveList);
  rebuild();
  firstScreen_ = -1;
}

HomePage::~HomePage() = default;

void HomePage::place(int height, std::function<void()> build) {
  if (firstScreen_ == 0) return deferred_.append(std::move(build));
  fillFirstScreen(height);
  build();
}

void HomePage::fillFirstScreen(int height) {
  if (firstScreen_ > 0) firstScreen_ = qMax(0, firstScreen_ - height);
}

void HomePage::runDeferred() {
  // A few at a time, each batch on its own turn of the loop, so input is never held up long.
  constexpr int kBatch = 4;
  const QList<std::function<void()>> work = deferred_.mid(0, kBatch);
  deferred_.remove(0, work.size());
  for (const auto& build : work) build();
  relayoutPage();
  deferPosted_ = !deferred_.isEmpty();
  if (deferPosted_) QTimer::singleShot(0, this, [this] { runDeferred(); });
}

Ticket* HomePage::find(const QString& id) { return AppData::i().job(id); }

QString HomePage::_view() const {
  if (!_viewChoice.isEmpty()) return _viewChoice;
  const auto& me = AppData::i().me;
  if (me && me->role != QLatin1String("manager")) return QStringLiteral("mine");
  return QStringLiteral("all");
}

QList<const Ticket*> HomePage::visibleJobs() const {
  QList<const Ticket*> out;
  for (const Ticket& t : AppData::i().tickets)
    if (isActive(t) != _history) out << &t;
  return out;
}

QList<const Ticket*> HomePage::searchedJobs() const {
  const QList<const Ticket*> visible = visibleJobs();
  if (_query.isEmpty()) return visible;
  const QString q = _query.toLower();
  QList<const Ticket*> out;
  for (const Ticket* t : visible)
    if (searchText(*t).contains(q)) out << t;
  return out;
}

QColor HomePage::statusColor(const Ticket& t) {
  if (isPaid(t, AppData::i().shop)) return QColor(0x22, 0xC5, 0x5E);
  for (const Rec& r : t.recs)
    if (r.priority == QLatin1String("now") && r.status == QLatin1String("open"))
      return QColor(0xEF, 0x44, 0x44);
  return QColor(0xFA, 0xCC, 0x15);
}

// ---- Drawing ----

void HomePage::rebuild() {
  AppData& data = AppData::i();
  deferred_.clear();  // what the page showed before is replaced whole
  const bool selecting = !_selected.isEmpty();
  buildActions();

  // Above the search field.
  auto* top = new QWidget;
  top->setObjectName(QStringLiteral("homeTop"));
  auto* tl = new QVBoxLayout(top);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(14);
  if (_history) {
    auto* note = makeLabel(
        QStringLiteral("History: every checked-out and deleted job, kept for good. Search by VIN, "
                       "RO, tag, plate, customer, invoice or job."),
        0, 400, true);
    note->setObjectName(QStringLiteral("historyNote"));
    note->setWordWrap(true);
    tl->addWidget(note);
    if (Cloud::i().viewShopId) {
      auto* card = new QFrame;
      card->setObjectName(QStringLiteral("ownerView"));
      card->setStyleSheet(QStringLiteral(
          "QFrame#ownerView { background: #3A2A0A; border-radius: 18px; border: none; }"));
      auto* row = new QHBoxLayout(card);
      row->setContentsMargins(16, 12, 12, 12);
      row->addWidget(theme::iconLabel(icons::kAdmin, 26, QColor(0xFA, 0xCC, 0x15)));
      auto* col = new QVBoxLayout;
      col->addWidget(makeLabel(QStringLiteral("Owner view: ") + Cloud::i().viewShopName, 0, 800));
      col->addWidget(
          makeLabel(QStringLiteral("You are looking at another shop's jobs."), 0, 400, true));
      row->addLayout(col, 1);
      auto* mine = makeButton(QStringLiteral("My shop"), QStringLiteral("text"));
      mine->setObjectName(QStringLiteral("myShop"));
      connect(mine, &QPushButton::clicked, this, [this] {
        [](QPointer<HomePage> self) -> QCoro::Task<> {
          const Cloud::Message failed = co_await Cloud::i().openShop(std::nullopt);
          if (self && failed) showMessage(self, *failed, 6000);
        }(this);
      });
      row->addWidget(mine);
      tl->addWidget(card);
    }
  } else {
    tl->addWidget(_hero());
    if (showWarranty(data.shop)) tl->addWidget(_warrantyBox());
    if (data.noJobs()) tl->addWidget(_welcome());
  }
  swapIn(column_, top_, top);
  if (column_->indexOf(search_) < 0) column_->addWidget(search_);

  const QList<const Ticket*> visible = visibleJobs();
  // The History still on its way counts as something to search.
  const bool waiting = _history ? !data.historyComplete() : !data.openComplete();
  const bool more = waiting && data.storedCounts().value(AppData::kHistoryTag) > 0;
  search_->setVisible(!visible.isEmpty() || !_query.isEmpty() || more);
  search_->setPlaceholderText(
      _history ? QStringLiteral("Search history: VIN, RO, tag, plate, customer...")
               : QStringLiteral("Search RO, vehicle, customer, VIN"));

  // The jobs.
  const QList<const Ticket*> searched = searchedJobs();
  QWidget* list;
  if (waiting && (_history || !_query.isEmpty())) {
    // History and search need every job: they show that the rest is on its way.
    list = historyBusy(column_->parentWidget());
  } else if (!_history && !selecting && showShop(data.shop) && !data.noJobs()) {
    list = _dashboard(searched);
  } else {
    list = new QWidget(column_->parentWidget());  // its final parent: polished once
    auto* ll = new QVBoxLayout(list);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(8);
    const qsizetype shown =
        showAllRows_ ? searched.size() : qMin<qsizetype>(searched.size(), kFirstPage);
    if (showAllRows_) {
      ll->addWidget(
          lazyJobs(searched, list, ll->spacing(),
                   [this](const Ticket& t, QWidget* parent) { return plainRow(t, parent); }));
    } else {
      auto* rows = new QWidget(list);
      auto* rl = new QVBoxLayout(rows);
      rl->setContentsMargins(0, 0, 0, 0);
      rl->setSpacing(ll->spacing());
      ll->addWidget(rows);
      for (qsizetype i = 0; i < shown; ++i)
        place(kLeastRow, [this, rows = QPointer<QWidget>(rows), rl, id = searched[i]->id] {
          const Ticket* t = AppData::i().find(id);
          if (rows && t) rl->addWidget(plainRow(*t, rows));
        });
    }
    if (shown < searched.size())
      ll->addWidget(showAllButton(int(searched.size()), list, [this] {
        showAllRows_ = true;
        rebuild();
      }));
    if (_history && searched.isEmpty()) {
      auto* none = makeLabel(QStringLiteral("Nothing in History yet."), 0, 400, true);
      none->setObjectName(QStringLiteral("historyEmpty"));
      none->setAlignment(Qt::AlignCenter);
      ll->addSpacing(24);
      ll->addWidget(none);
    }
  }
  list->setObjectName(list->objectName().isEmpty() ? QStringLiteral("jobList")
                                                   : list->objectName());
  cardList(list);
  const bool first = list_ == nullptr;
  swapIn(column_, list_, list);
  relayoutPage();
  if (first) column_->addStretch(1);
  placeOverlays();
}

void HomePage::tellWhere() {
  if (!_history) return setPageWhere(this, QStringLiteral("Home"));
  const qsizetype n = searchedJobs().size();
  const bool waiting = !AppData::i().historyComplete();
  setPageWhere(this, QStringLiteral("History, ") +
                         (waiting  ? QStringLiteral("loading")
                          : n == 0 ? QStringLiteral("Nothing in History yet.")
                          : n == 1 ? QStringLiteral("1 job")
                                   : QStringLiteral("%1 jobs").arg(n)));
}

void HomePage::buildActions() {
  AppData& data = AppData::i();
  const bool selecting = !_selected.isEmpty();
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  auto tool = [&](char32_t icon, const QString& tip, const QString& name, auto fn) {
    auto* b = new QToolButton(box);
    b->setIcon(theme::icon(icon));
    b->setIconSize(QSize(24, 24));
    b->setToolTip(tip);
    b->setObjectName(name);
    connect(b, &QToolButton::clicked, this, fn);
    row->addWidget(b);
    return b;
  };

  if (!selecting && !_history && data.can(QStringLiteral("manager"))) {
    tool(icons::kChecklist, QStringLiteral("Select jobs to delete"), QStringLiteral("selectJobs"),
         [this] {
           if (!mayNow(QStringLiteral("manager"))) return;
           for (const Ticket& t : AppData::i().tickets)
             if (isActive(t)) {
               const QString id = t.id;
               _selected.insert(id);
               rebuild();
               // On the row just selected, not on "Delete selected" where the button was.
               focusJob(id);
               return;
             }
         })
        ->setProperty("acts", true);
  }
  if (selecting) {
    auto* all = makeButton(QStringLiteral("All"), QStringLiteral("text"), 0, box);
    all->setObjectName(QStringLiteral("selectAll"));
    connect(all, &QPushButton::clicked, this, [this] {
      AppData::i().waitForHistory();  // every open job, also those not read yet
      for (const Ticket& t : AppData::i().tickets)
        if (isActive(t)) _selected.insert(t.id);
      rebuild();
    });
    row->addWidget(all);
    tool(icons::kDelete, QStringLiteral("Delete selected"), QStringLiteral("deleteSelected"),
         [this] { _archiveSelected(); })
        ->setProperty("harmful", false);  // it asks first
    tool(icons::kClose, QStringLiteral("Cancel"), QStringLiteral("cancelSelection"), [this] {
      _selected.clear();
      rebuild();
    });
  }
  auto* history = tool(icons::kInventory,
                       _history ? QStringLiteral("Back to jobs")
                                : QStringLiteral("History (checked out and deleted jobs)"),
                       QStringLiteral("history"), [this] {
                         _history = !_history;
                         _selected.clear();
                         showAllRows_ = false;
                         rebuild();
                         // The list opens on its search, never on a row's Restore; with no
                         // search (nothing in it) the button that leads back keeps the focus.
                         if (!focusFirstIn(scroll_->widget()) && actionsBox_)
                           focusFirstIn(
                               actionsBox_->findChild<QWidget*>(QStringLiteral("history")));
                         tellWhere();
                       });
  history->setProperty("filled", _history);
  if (_history) history->setIcon(theme::icon(icons::kInventory, theme::kOnPrimaryContainer));

  if (data.me) {
    const bool member = Cloud::i().profile.has_value();
    auto* user = new NameButton(data.me->name, member ? icons::kCloudDone : icons::kPerson, box);
    user->setObjectName(QStringLiteral("userButton"));
    connect(user, &QPushButton::clicked, this, [this] {
      if (Cloud::i().profile)
        _openCloud();
      else
        _switchUser(false);
    });
    row->addWidget(user);
  }
  if (showShop(data.shop) && !selecting) {
    auto* tools = new QToolButton(box);
    tools->setObjectName(QStringLiteral("tools"));
    tools->setIcon(theme::icon(icons::kApps));
    tools->setIconSize(QSize(24, 24));
    tools->setToolTip(QStringLiteral("Customers, appointments and reports"));
    tools->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(tools);
    menu->setObjectName(QStringLiteral("toolsMenu"));
    auto entry = [&](char32_t icon, const QString& text, const QString& value) {
      QAction* a = menu->addAction(theme::icon(icon), text);
      a->setData(value);
      connect(a, &QAction::triggered, this, [this, value] { _tool(value); });
    };
    entry(icons::kEvent, QStringLiteral("Appointments"), QStringLiteral("calendar"));
    entry(icons::kPeople, QStringLiteral("Customers, service due and declined work"),
          QStringLiteral("customers"));
    if (data.can(QStringLiteral("advisor")))
      entry(icons::kBarChart, QStringLiteral("Reports"), QStringLiteral("reports"));
    tools->setMenu(menu);
    row->addWidget(tools);
  }
  tool(icons::kSettings, QStringLiteral("Shop settings"), QStringLiteral("settings"),
       [this] { _openSettings(); });

  swapIn(actions(), actionsBox_, box);
}

QWidget* HomePage::historyBusy(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("historyBusy"));
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 24, 0, 24);
  l->setSpacing(10);
  auto* bar = new QProgressBar(box);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedWidth(220);
  l->addWidget(bar, 0, Qt::AlignHCenter);
  auto* text = makeLabel(QStringLiteral("Loading the shop's history…"), 0, 600, true, box);
  text->setAlignment(Qt::AlignCenter);
  l->addWidget(text, 0, Qt::AlignHCenter);
  return box;
}

QPushButton* HomePage::showAllButton(int count, QWidget* parent, std::function<void()> open) {
  auto* b = makeButton(QStringLiteral("Show all %1").arg(count), QStringLiteral("text"), 0, parent);
  b->setObjectName(QStringLiteral("showAll"));
  connect(b, &QPushButton::clicked, this, std::move(open));
  return b;
}

LazyGrid* HomePage::lazyJobs(const QList<const Ticket*>& jobs, QWidget* parent, int spacing,
                             std::function<QWidget*(const Ticket&, QWidget*)> make) {
  // Each card finds its job at the place it had when the list was made, or by its id once the
  // list has changed since.
  struct Shown {
    QString id;
    qsizetype at;
  };
  QList<Shown> shown;
  shown.reserve(jobs.size());
  const Ticket* base = AppData::i().tickets.constData();
  for (const Ticket* t : jobs) shown.append({t->id, t - base});
  auto card = [shown = std::move(shown), make = std::move(make)](qsizetype i,
                                                                 QWidget* grid) -> QWidget* {
    const AppData& data = AppData::i();
    const Shown& s = shown[i];
    const Ticket* t = s.at >= 0 && s.at < data.tickets.size() && data.tickets.at(s.at).id == s.id
                          ? &data.tickets.at(s.at)
                          : data.find(s.id);
    return t ? make(*t, grid) : nullptr;
  };
  return new LazyGrid(jobs.size(), std::move(card), parent, spacing, spacing);
}

QWidget* HomePage::plainRow(const Ticket& t, QWidget* parent) {
  AppData& data = AppData::i();
  const bool selecting = !_selected.isEmpty();
  const bool selected = _selected.contains(t.id);
  auto* card = new TapCard(parent);
  card->setObjectName(QStringLiteral("jobRow"));
  card->setProperty("ticketId", t.id);
  card->setProperty("card", true);
  if (selected)
    card->setStyleSheet(QStringLiteral("TapCard { background: #3B2A60; border-color: #8B5CF6; }"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 12, 10, 12);
  row->setSpacing(12);
  const QString id = t.id;
  if (selecting) {
    auto* box = new QToolButton(card);
    box->setObjectName(QStringLiteral("select"));
    box->setAccessibleName(QStringLiteral("Select ") + t.title());
    box->setCheckable(true);
    box->setChecked(selected);
    box->setIcon(selected ? theme::icon(icons::kCheckBox, theme::kSecondary)
                          : theme::icon(icons::kCheckBoxBlank, theme::kMuted));
    box->setIconSize(QSize(24, 24));
    connect(box, &QToolButton::clicked, this, [this, id] { toggleSelected(id); });
    row->addWidget(box);
  } else {
    auto* dot = new QLabel(card);
    dot->setFixedSize(16, 16);
    dot->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 8px;").arg(theme::css(statusColor(t))));
    row->addWidget(dot);
  }
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  auto* title = makeLabel(glimpse(t.title()), 0, 700, false, card);
  title->setObjectName(QStringLiteral("title"));
  col->addWidget(title);
  QStringList parts;
  if (_history) {
    if (t.archived)
      parts << (t.archivedBy.isEmpty() ? QStringLiteral("Deleted")
                                       : QStringLiteral("Deleted by ") + t.archivedBy);
    else
      parts << QStringLiteral("Checked out");
  }
  if (t.warrantyOnly)
    parts << QStringLiteral("Warranty story");
  else if (data.shop.mode != QLatin1String("warranty") &&
           !(parts.size() == 1 && parts.first() == stageLabel(t.stage)))  // "Checked out" once
    parts << stageLabel(t.stage);
  if (!t.tag.isEmpty()) parts << QStringLiteral("Tag ") + t.tag;
  if (!t.customer.isEmpty()) parts << t.customer;
  parts << shortDate(t.created);
  if (t.invoiceNo) parts << QStringLiteral("Inv ") + QString::number(*t.invoiceNo);
  if (!t.lines.isEmpty()) parts << money(totals(t, data.shop).total);
  // As the checked-out view words it; what is still owed shows once the job is checked out
  // unpaid ("check out anyway").
  parts += settlementWords(t, data.shop, isLocked(t));
  auto* sub = makeLabel(glimpse(joinDots(parts)), 12.5, 400, true, card);
  sub->setObjectName(QStringLiteral("subtitle"));
  sub->setWordWrap(true);
  col->addWidget(sub);
  row->addLayout(col, 1);
  if (_history && t.archived && data.can(QStringLiteral("manager"))) {
    auto* restore = makeButton(QStringLiteral("Restore"), QStringLiteral("text"), 0, card);
    restore->setObjectName(QStringLiteral("restore"));
    // Every History row has one: it says which job it brings back.
    restore->setAccessibleName(QStringLiteral("Restore ") +
                               (!t.ro.trimmed().isEmpty() ? QStringLiteral("RO ") + t.ro.trimmed()
                                : t.workOrder
                                    ? QStringLiteral("WO ") + QString::number(*t.workOrder)
                                    : t.title()));
    connect(restore, &QPushButton::clicked, this, [this, id] { _restore(id); });
    row->addWidget(restore);
  } else if (_history || !selecting) {
    row->addWidget(theme::iconLabel(icons::kChevronRight, 22, theme::kMuted, card));
  }
  connect(card, &TapCard::tapped, this, [this, id] {
    if (!_selected.isEmpty()) return toggleSelected(id);
    if (Ticket* job = find(id)) _open(*job);
  });
  if (!_history && data.can(QStringLiteral("manager"))) {
    connect(card, &TapCard::longPressed, this, [this, id] {
      if (!mayNow(QStringLiteral("manager"))) return;
      _selected.insert(id);
      rebuild();
      focusJob(id);
    });
  }
  return card;
}

void HomePage::focusJob(const QString& id) {
  // The job's own row keeps the focus, never another's box.
  for (TapCard* c : findChildren<TapCard*>())
    if (c->property("ticketId").toString() == id && c->isVisible()) {
      focusFirstIn(c, false);
      return;
    }
}

bool HomePage::mayNow(const QString& role) {
  if (AppData::i().can(role)) return true;
  showMessage(this, QStringLiteral("Only a manager can change that."));
  _selected.clear();
  rebuild();
  return false;
}

QString HomePage::rightsKey() {
  const AppData& data = AppData::i();
  QString key = data.me ? data.me->id + QChar(0x1F) + data.me->role : QStringLiteral("-");
  key += QChar(0x1F) + data.shop.mode + QChar(0x1F) + QString::number(data.teamHasPin()) +
         QString::number(data.isOwner) + QString::number(Cloud::i().profile.has_value());
  return key;
}

void HomePage::followRights() {
  AppData& data = AppData::i();
  const QString key = rightsKey();
  if (key == rightsKey_) return;
  rightsKey_ = key;
  const std::optional<User> before = signedIn_;
  signedIn_ = data.me;
  const bool switched = before.has_value() != data.me.has_value() ||
                        (before && (before->id != data.me->id || before->role != data.me->role));
  if (switched) _selected.clear();
  // Pages opened for a right that is gone now close (and everything above them).
  if (PageStack* stack = PageStack::of(this)) {
    for (int i = 1; i < stack->count(); ++i) {
      QWidget* page = stack->widget(i);
      const QString role = page->property("needsRole").toString();
      if (!role.isEmpty() && !data.can(role)) {
        stack->pop(page);
        showMessage(this, QStringLiteral("Only a manager can change that."));
        break;
      }
    }
    for (int i = 1; i < stack->count(); ++i)
      if (auto* page = qobject_cast<Page*>(stack->widget(i))) page->refreshFromRecords();
  }
  rebuild();
  // Taken off the team, or given another role, while signed in: whoever is at the machine says
  // who they are, as at a switch.
  if (before && !data.me && !data.users.contains(*before) && !data.users.isEmpty() &&
      !Cloud::i().profile && !switching_)
    _switchUser(data.teamHasPin());
}

void HomePage::toggleSelected(const QString& id) {
  if (!_selected.remove(id)) _selected.insert(id);
  rebuild();
}

void HomePage::paintEvent(QPaintEvent*) {
  // The background picture at 22 % over the page colour. Its soft gradients are made at a
  // quarter of the size, once for each size, and scaled up as they are drawn: only what is
  // painted is scaled, and no page-sized picture is kept.
  const QSize small = (size() / 4).expandedTo(QSize(1, 1));
  if (backdrop_.size() != small) {
    backdrop_ = QPixmap(small);
    backdrop_.fill(theme::kSurface);
    QPainter b(&backdrop_);
    b.setOpacity(0.22);
    b.drawPixmap(0, 0, backdropPicture(small));
  }
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawPixmap(rect(), backdrop_);
  if (!deferred_.isEmpty() && !deferPosted_) {
    // After the first frame: the cards and rows it did not need.
    deferPosted_ = true;
    QTimer::singleShot(0, this, [this] { runDeferred(); });
  }
}

void HomePage::relayoutPage() {
  // The scroll area sizes the page again only when it is resized or told; a change deep inside
  // the page (cards added to a group, a part swapped in) does not always reach it by itself.
  QCoreApplication::postEvent(scroll_, new QEvent(QEvent::LayoutRequest));
}

void HomePage::resizeEvent(QResizeEvent* e) {
  Page::resizeEvent(e);
  placeOverlays();
}

void HomePage::showEvent(QShowEvent* e) {
  Page::showEvent(e);
  placeOverlays();
}

void HomePage::placeOverlays() {
  fab_->adjustSize();
  fab_->move(width() - fab_->width() - 24, height() - fab_->height() - 24);
  fab_->raise();
  busyOverlay_->setGeometry(rect());
  if (busy_) busyOverlay_->raise();
}

void HomePage::setBusy(bool on) {
  busy_ = on;
  busyOverlay_->setVisible(on);
  if (on) {
    placeOverlays();
    busyOverlay_->setFocus();
  }
}

// ---- Actions ----

namespace {

// A new job with the shop's next numbers (the counters move on; tags run 1 to 999).
QCoro::Task<Ticket> numberedTicket() {
  AppData& data = AppData::i();
  const QList<ShopCounter> counters{ShopCounter::WorkOrder, ShopCounter::Tag};
  const QList<qint64> n = co_await data.takeNumbers(counters);
  Ticket t;
  t.tech = data.shop.tech;
  t.workOrder = n.value(0);
  t.ro = QString::number(n.value(0));
  t.tag = QString::number(n.value(1));
  // A manager who creates a job does not become its advisor.
  if (data.me && data.me->role == QLatin1String("advisor")) {
    t.advisor = data.me->name;
    t.advisorId = data.me->id;
  }
  co_return t;
}

}  // namespace

void HomePage::_new() {
  [](QPointer<HomePage> self) -> QCoro::Task<> {
    const Ticket t = co_await numberedTicket();
    AppData& data = AppData::i();
    data.tickets.prepend(t);
    data.save();
    if (self) self->_open(t, true);
  }(this);
}

void HomePage::_newWarranty() {
  AppData& data = AppData::i();
  Ticket t;
  t.warrantyOnly = true;
  data.tickets.prepend(t);
  data.save();
  _open(t);
}

QCoro::Task<> HomePage::_startAppt(Appt& appt) {
  AppData& data = AppData::i();
  QPointer<HomePage> self = this;
  // The shop settings, appointments included, may be replaced while the numbers are taken.
  const Appt wanted = appt;
  Ticket t = co_await numberedTicket();
  t.customer = wanted.customer;
  t.phone = wanted.phone;
  t.email = wanted.email;
  t.vehicle = wanted.vehicle;
  if (!wanted.reason.isEmpty()) t.concerns << Concern{wanted.reason, QString()};
  for (Appt& a : data.shop.appts)
    if (a.id == wanted.id) a.ticketId = t.id;
  data.tickets.prepend(t);
  data.save();
  if (self) co_await self->_open(t, true);
}

QCoro::Task<> HomePage::_open(const Ticket& t, bool isNew) {
  QPointer<HomePage> self = this;
  PageStack* stack = PageStack::of(this);
  if (!stack) co_return;
  QWidget* page =
      t.warrantyOnly ? static_cast<QWidget*>(new WarrantyOnlyPage(t)) : new TicketPage(t, isNew, 0);
  co_await stack->push(page);
  if (!self) co_return;
  co_await saveNowReporting(self);
  if (self) rebuild();
}

QCoro::Task<> HomePage::_tool(QString value) {
  QPointer<HomePage> self = this;
  PageStack* stack = PageStack::of(this);
  if (!stack) co_return;
  // A menu's entries are chosen through the tree even while a dialog is up; nothing opens under it.
  if (!reachable(this)) co_return;
  const bool reports = value != QLatin1String("customers") && value != QLatin1String("calendar");
  if (reports && !AppData::i().can(QStringLiteral("advisor"))) {
    showMessage(this, QStringLiteral("Only an advisor or a manager can see reports."));
    co_return;
  }
  if (!AppData::i().historyComplete()) {
    // The tools read every job: they open once the rest of the history is here.
    busyText_->setText(QStringLiteral("Loading the shop's history…"));
    setBusy(true);
    co_await AppData::i().historyLoaded();
    if (!self) co_return;
    setBusy(false);
    busyText_->setText(QStringLiteral("Getting ready…"));
  }
  QWidget* page;
  if (value == QLatin1String("customers")) {
    page = new CustomersPage([self](const Ticket& t) {
      if (self) self->_open(t);
    });
  } else if (value == QLatin1String("calendar")) {
    page = new CalendarPage([self](Appt& appt) -> QCoro::Task<> {
      if (self) co_await self->_startAppt(appt);
    });
  } else {
    page = new ReportsPage;
  }
  co_await stack->push(page);
  if (self) rebuild();
}

QCoro::Task<> HomePage::_openCloud() {
  QPointer<HomePage> self = this;
  PageStack* stack = PageStack::of(this);
  if (!stack) co_return;
  co_await stack->push(new CloudPage);
  if (self) rebuild();
}

QCoro::Task<> HomePage::_openSettings() {
  QPointer<HomePage> self = this;
  PageStack* stack = PageStack::of(this);
  if (!stack) co_return;
  // Made before the wait: a capturing lambda inside a co_await expression is destroyed twice by
  // GCC 12, which here freed the page's weak reference under the other waits.
  auto* page = new ShopPage([self]() -> QCoro::Task<> {
    if (self) co_await self->_pickMode(false);
  });
  co_await stack->push(page);
  if (self) rebuild();
}

QCoro::Task<> HomePage::_archiveSelected() {
  QPointer<HomePage> self = this;
  if (!mayNow(QStringLiteral("manager"))) co_return;
  const std::optional<bool> answer = co_await confirmArchive(this, int(_selected.size()));
  if (!self || answer != true) co_return;
  // The person at the machine may have changed while the question was open.
  if (!self->mayNow(QStringLiteral("manager"))) co_return;
  AppData& data = AppData::i();
  const QString by = data.me ? data.me->name : QString();
  // The list may have changed while the dialog was open: look the ids up as it stands now.
  for (Ticket& t : data.tickets) {
    if (!_selected.contains(t.id)) continue;
    data.touch(t.id);
    t.archived = true;
    t.archivedBy = by;
  }
  _selected.clear();
  rebuild();
  co_await saveNowReporting(self);
}

QCoro::Task<> HomePage::_restore(QString id) {
  QPointer<HomePage> self = this;
  if (!mayNow(QStringLiteral("manager"))) co_return;
  Ticket* t = find(id);
  if (!t) co_return;
  t->archived = false;
  rebuild();
  co_await saveNowReporting(self);
}

QCoro::Task<> HomePage::_loadDemo() {
  QPointer<HomePage> self = this;
  AppData& data = AppData::i();
  if (hasDemo(data)) co_return;
  const QList<Ticket> demo = demoTickets(data.me, data.users);
  for (int i = int(demo.size()) - 1; i >= 0; --i) data.tickets.prepend(demo[i]);
  rebuild();
  // A failed save keeps its message on screen.
  if (co_await saveNowReporting(self) && self)
    showMessage(this,
                QStringLiteral("Added 3 demo vehicles: one waiting for an advisor, one with the "
                               "tech, one ready for the customer call. Tap one to explore."),
                6000);
}

QCoro::Task<> HomePage::_removeDemo() {
  QPointer<HomePage> self = this;
  AppData& data = AppData::i();
  QStringList ids;
  for (const Ticket& t : data.tickets)
    if (t.demo) ids << t.id;
  data.tickets.removeIf([](const Ticket& t) { return t.demo; });
  rebuild();
  for (const QString& id : ids) co_await Cloud::i().deleteTicket(id);
  co_await saveNowReporting(self);
}
