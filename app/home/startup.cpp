#include "app/home/startup.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/home/home_page.h"
#include "app/home/quit_guard.h"
#include "app/home/store_check.h"
#include "app/records/data.h"
#include "app/services/cloud.h"
#include "app/ui/controls.h"
#include "app/ui/theme.h"
#include "app/ui/ui.h"
#include "platform/clients/sqlite_kv_store.h"

namespace {

// One way on from a page shown instead of the home page: a button, and how it opens the store.
struct Choice {
  QString label, name, kind;
  QString busy;  // the button's text while the store opens
  std::function<std::future<SqliteKvStore::Opened>()> open;
};

// Shown instead of the home page before anything is loaded: `text` and a button for each choice.
// The store `held` (if any) stays open until a choice is made; the choice opens it afresh and the
// program goes on as if it had just started, `place` putting the new root view where this one is.
QWidget* startPage(const QString& text, const QString& textName, char32_t icon, QColor iconColor,
                   QList<Choice> choices, std::shared_ptr<std::unique_ptr<SqliteKvStore>> held,
                   QWidget* parent, std::function<void(QWidget*)> place) {
  auto* page = new Page(VelmoraApp::kTitle);
  auto* l = new QVBoxLayout(page->body());
  l->setContentsMargins(32, 32, 32, 32);
  l->addStretch(1);
  l->addWidget(theme::iconLabel(icon, 56, iconColor), 0, Qt::AlignHCenter);
  auto* label = makeLabel(text, 15, 600);
  label->setObjectName(textName);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  l->addWidget(label);
  l->addSpacing(16);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  l->addLayout(row);
  l->addStretch(2);
  auto* root = new VelmoraApp(page, parent);
  QPointer<QWidget> shown = root;
  QList<QPushButton*> buttons;
  for (const Choice& choice : choices) {
    auto* button = makeButton(choice.label, choice.kind);
    button->setObjectName(choice.name);
    row->addWidget(button);
    buttons.append(button);
  }
  row->addStretch(1);
  for (qsizetype i = 0; i < choices.size(); ++i) {
    QPushButton* button = buttons.at(i);
    QObject::connect(button, &QPushButton::clicked, root,
                     [shown, button, buttons, choice = choices.at(i), held, parent, place] {
                       for (QPushButton* b : buttons) b->setEnabled(false);
                       button->setText(choice.busy);
                       // After this turn of the loop: the button shows that it works, and the
                       // root it belongs to is not deleted under its own click.
                       QTimer::singleShot(50, shown, [shown, choice, held, parent, place] {
                         if (held) held->reset();  // its lock goes before the store opens again
                         QWidget* next = startApplication(choice.open(), parent, place);
                         QMetaObject::invokeMethod(
                             qApp,
                             [shown, next, parent, place] {
                               if (place) return place(next);
                               if (QLayout* layout = parent ? parent->layout() : nullptr)
                                 delete layout->replaceWidget(shown, next);
                               else
                                 next->show();
                               delete shown.data();
                             },
                             Qt::QueuedConnection);
                       });
                     });
  }
  if (!buttons.isEmpty())
    QTimer::singleShot(0, buttons.first(),
                       [first = buttons.first()] { first->setFocus(Qt::OtherFocusReason); });
  return root;
}

// Shown instead of the home page when the store cannot be opened: nothing may be loaded or
// saved then. Try again opens the store afresh.
QWidget* storeProblem(const SqliteKvStore::Opened& opened, QWidget* parent,
                      std::function<void(QWidget*)> place) {
  const QString path = opened.path;
  return startPage(
      opened.error, QStringLiteral("storeProblem"), icons::kError, theme::kError,
      {{QStringLiteral("Try again"), QStringLiteral("storeTryAgain"), QStringLiteral("filled"),
        QStringLiteral("Trying again…"), [path] { return openStoreAhead(path); }}},
      nullptr, parent, std::move(place));
}

// Shown instead of the home page when a damaged copy beside the store holds jobs the store does
// not: the user recovers them from the copy, starts without them (and is asked again next time),
// or forgets the copy (which stays on disk).
QWidget* strandedJobs(SqliteKvStore::Opened opened, QWidget* parent,
                      std::function<void(QWidget*)> place) {
  const SqliteKvStore::StrandedCopy& copy = *opened.stranded;
  const QLocale english(QLocale::English);
  auto jobs = [&english](qsizetype n) {
    return n == 1 ? QStringLiteral("1 job")
                  : QStringLiteral("%1 jobs").arg(english.toString(qlonglong(n)));
  };
  const QString when =
      copy.setAside.isValid()
          ? QStringLiteral(" from %1")
                .arg(english.toString(copy.setAside, QStringLiteral("d MMMM yyyy, HH:mm")))
          : QString();
  const QString file = QDir::toNativeSeparators(copy.kept);
  const QString text =
      copy.held == 0
          ? QStringLiteral(
                "Velmora's data file holds no jobs, but a damaged copy of it%1 holds %2 that can "
                "still be read:\n%3\n\nRecover them? The jobs, the shop's settings and its team "
                "then come from the copy, and the data file as it is now is kept, unchanged, "
                "beside it. Without them, the copy stays where it is and Velmora asks again at "
                "its next start.")
                .arg(when, jobs(copy.rows), file)
          : QStringLiteral(
                "A damaged copy of Velmora's data file%1 holds %2 that are not in the list and "
                "can still be read:\n%3\n\nRecover them? They join the %4 in the list (where a "
                "job is in both, the one in the list stays), the shop's settings and its team "
                "come from the copy, and the data file as it is now is kept, unchanged, beside "
                "it. Without them, the copy stays where it is and Velmora asks again at its next "
                "start.")
                .arg(when, jobs(copy.rows), file, jobs(copy.held));
  const QString forget =
      QStringLiteral(
          "\n\nForget this copy: Velmora stops asking about it, and the file stays where it is.");
  const QString path = opened.path, kept = copy.kept;
  auto held = std::make_shared<std::unique_ptr<SqliteKvStore>>(std::move(opened.store));
  return startPage(text + forget, QStringLiteral("strandedJobs"), icons::kError, theme::kTertiary,
                   {{QStringLiteral("Recover the jobs"), QStringLiteral("strandedRecover"),
                     QStringLiteral("filled"), QStringLiteral("Recovering…"),
                     [path, kept] { return openStoreAhead(path, kept, false); }},
                    {QStringLiteral("Start without them"), QStringLiteral("strandedSkip"),
                     QStringLiteral("outlined"), QStringLiteral("Starting…"),
                     [path] { return openStoreAhead(path, {}, false); }},
                    {QStringLiteral("Forget this copy"), QStringLiteral("strandedForget"),
                     QStringLiteral("outlined"), QStringLiteral("Forgetting…"),
                     [path, kept] { return openStoreAhead(path, {}, false, kept); }}},
                   held, parent, std::move(place));
}

// After a recovery from a copy the user chose, the jobs of the store it replaced (made since the
// copy was put aside) join the recovered ones: where a job is in both, the store's own stays (it
// is the later one); a work order or invoice number the copy's jobs already use is given anew,
// and the counters go past every number in the list. When any of them cannot be read, none is
// joined: the replaced store stays aside, named, for the user to see to.
void joinMadeSince(SqliteKvStore& store, SqliteKvStore::Salvage& s) {
  const SqliteKvStore::Contents since =
      SqliteKvStore::readContents(QDir::fromNativeSeparators(s.replaced));
  const QList<KvRow> rows = since.lists.value(AppData::kTicketsKey);
  bool safe = since.any;
  QList<Ticket> made;
  for (const KvRow& row : rows) {
    try {
      made.append(decodeTicket(std::string_view(row.second.constData(), row.second.size())));
    } catch (const std::exception&) {
      safe = false;
    }
  }
  s.sinceRows = rows.size();
  if (safe && !made.isEmpty()) {
    AppData d;
    d.load(store);
    QHash<QString, qsizetype> at;
    for (qsizetype i = 0; i < d.tickets.size(); ++i) at.insert(d.tickets[i].id, i);
    QSet<qint64> workOrders, invoices;
    for (const Ticket& t : std::as_const(d.tickets)) {
      if (at.contains(t.id) && std::any_of(made.begin(), made.end(),
                                          [&t](const Ticket& m) { return m.id == t.id; }))
        continue;  // replaced below
      if (t.workOrder) workOrders.insert(*t.workOrder);
      if (t.invoiceNo) invoices.insert(*t.invoiceNo);
    }
    qint64 nextWorkOrder = d.shop.nextWorkOrder, nextInvoice = d.shop.nextInvoice;
    for (const Ticket& t : std::as_const(made)) {
      if (t.workOrder) nextWorkOrder = qMax(nextWorkOrder, *t.workOrder + 1);
      if (t.invoiceNo) nextInvoice = qMax(nextInvoice, *t.invoiceNo + 1);
    }
    for (qint64 n : std::as_const(workOrders)) nextWorkOrder = qMax(nextWorkOrder, n + 1);
    for (qint64 n : std::as_const(invoices)) nextInvoice = qMax(nextInvoice, n + 1);
    QList<Ticket> front;
    for (Ticket t : std::as_const(made)) {
      if (t.workOrder && workOrders.contains(*t.workOrder)) {
        const QString old = QString::number(*t.workOrder);
        t.workOrder = nextWorkOrder++;
        if (t.ro == old) t.ro = QString::number(*t.workOrder);
      }
      if (t.invoiceNo && invoices.contains(*t.invoiceNo)) t.invoiceNo = nextInvoice++;
      if (t.workOrder) workOrders.insert(*t.workOrder);
      if (t.invoiceNo) invoices.insert(*t.invoiceNo);
      if (const auto i = at.constFind(t.id); i != at.cend())
        d.tickets[*i] = t;
      else
        front.append(t);
    }
    d.tickets = front + d.tickets;
    d.shop.nextWorkOrder = nextWorkOrder;
    d.shop.nextInvoice = nextInvoice;
    safe = d.saveLocalOnly().isEmpty();
  }
  s.joined = safe;
  s.joinWaiting = false;
  store.madeSinceDealt(s.sinceRows, safe);
}

}  // namespace

QWidget* startApplication(const QString& storePath, QWidget* parent,
                          std::function<void(QWidget*)> place) {
  return startApplication(openStoreAhead(storePath), parent, std::move(place));
}

std::future<SqliteKvStore::Opened> openStoreAhead(const QString& storePath,
                                                  const QString& recoverFrom, bool askAboutCopies,
                                                  const QString& forget) {
  AppData::i();  // made here: its event object belongs to this thread
  return std::async(std::launch::async, [storePath, recoverFrom, askAboutCopies, forget] {
    SqliteKvStore::Opened opened = SqliteKvStore::open(storePath, recoverFrom);
    if (opened.store && !forget.isEmpty()) opened.store->forgetCopy(forget);
    if (opened.store && opened.salvaged && opened.salvaged->ok && opened.salvaged->joinWaiting)
      joinMadeSince(*opened.store, *opened.salvaged);
    // A store without jobs beside a damaged copy with some: the user chooses before anything
    // is loaded.
    if (opened.store && askAboutCopies && !opened.salvaged)
      opened.stranded = opened.store->strandedCopy(AppData::kTicketsKey);
    if (opened.stranded) return opened;
    // The first screen's jobs now; the rest of the history arrives after the first frame (its
    // rows are read meanwhile).
    if (opened.store) {
      AppData::i().loadFirstScreen(*opened.store, HomePage::kFirstPage);
      AppData::i().readHistoryAhead();
    }
    return opened;
  });
}

// The start-up order matters: the store is loaded before the hook is set (loading never
// pushes), the hook before the cloud start, and the first frame shows the loaded jobs (the open
// ones; the rest of the history follows it).
QWidget* startApplication(std::future<SqliteKvStore::Opened> opening, QWidget* parent,
                          std::function<void(QWidget*)> place) {
  SqliteKvStore::Opened opened;
  auto arrived = [&opening, &opened] {
    if (opening.valid()) opened = opening.get();
  };
  // Built in place, down from the root's parent: every widget is styled once. Nothing reads the
  // records until the home page waits for them.
  auto* root = new VelmoraApp(
      [&arrived](QWidget* pages) { return new HomePage(true, pages, arrived); }, parent);
  arrived();
  if (!opened.store || opened.stranded) {
    delete root;
    return opened.store ? strandedJobs(std::move(opened), parent, std::move(place))
                        : storeProblem(opened, parent, std::move(place));
  }
  // The store and the records live as long as the process.
  static std::unique_ptr<SqliteKvStore> store;
  store = std::move(opened.store);
  // A file recovered while opening is fresh; any other is checked for damage below.
  const bool recoveredAtOpen = opened.salvaged && opened.salvaged->ok && !opened.salvaged->earlier;
  watchStore(root, store.get(), opened.salvaged);
  AppData& data = AppData::i();
  // A debounced save still pending at quit is written, not lost. When it cannot be, the host
  // is told what was not saved (it reports it when nobody was there to be asked).
  static const bool flushOnQuit = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
    AppData& data = AppData::i();
    if (data.flush()) return;
    QString text = data.saveTroubleText(true);
    if (text.isEmpty()) text = QStringLiteral("Changes are not saved.");
    qApp->setProperty("velmoraUnsavedAtQuit", text);
  });
  Q_UNUSED(flushOnQuit);
  // Closing the window with changes a failed save left asks first.
  guardQuit(root);

  Cloud& cloud = Cloud::i();
  data.afterSave = [&cloud]() { return cloud.pushAll(); };

  // After the window's first frame (the home page covers the root, so that is the frame that
  // paints anything inside it): the cloud start (not awaited: the sign-in step waits for it) and
  // the rest of the history.
  // A file recovered while opening is fresh; any other is checked for damage on a worker, and
  // the first-run steps wait for what that finds.
  FirstRunHold checking = recoveredAtOpen ? nullptr : holdFirstRun(root);
  afterFirstFrame(root, [&cloud, &data, root, checking] {
    cloud.start();
    data.startHistory();
    if (checking) checkStore(root, store.get(), checking);
  });
  // The start-up benchmark's end: the home page takes input, with the whole history read.
  if (qEnvironmentVariableIsSet("VELMORA_QUIT_WHEN_READY")) {
    auto* poll = new QTimer(root);
    QObject::connect(poll, &QTimer::timeout, root, [root] {
      auto* home = root->findChild<HomePage*>();
      if (home && home->isVisible() && !home->isBusy() && AppData::i().historyComplete() &&
          Cloud::i().hasStarted() && !QApplication::activeModalWidget())
        QCoreApplication::exit(0);
    });
    poll->start(1);
  }
  return root;
}
