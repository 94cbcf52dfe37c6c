/*
 * Exercises the job list of the home page through ShellTest. It covers creating jobs from the shop
 * counters, warranty-only jobs, selecting and archiving with confirmation, History subtitles and
 * balances, search, the tools menu by role, plain-text labels, and turning an appointment into a
 * job. Each test fills AppData and calls open() to build the page. It then clicks children found
 * by object name, or sets HomePage::_query and calls rebuild() to redraw. Outcomes are read from
 * AppData, the page stack and row labels, in the order findChildren returns the rows.
 */
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "app/records/demo.h"
#include "app/records/money.h"
#include "app/workspace/ticket_page.h"
#include "tests/home/shell_fixture.h"

namespace {

// The text of one label of each row, in the rows' order.
QStringList rowLabels(QWidget* root, const char* label, const QString& rowName = "jobRow") {
  QStringList out;
  // A row without the label is skipped, so the result can be shorter than the number of rows.
  for (QWidget* w : root->findChildren<QWidget*>(rowName))
    if (auto* t = w->findChild<QLabel*>(label)) out << t->text();
  return out;
}

QStringList rowTitles(QWidget* root, const QString& rowName = "jobRow") {
  return rowLabels(root, "title", rowName);
}

// Only the vehicle and customer are set; the stage and every other field keep Ticket's defaults
// unless a test overrides them.
Ticket job(const QString& vehicle, const QString& customer = {}) {
  Ticket t;
  t.vehicle = vehicle;
  t.customer = customer;
  return t;
}

}  // namespace

using Home = ShellTest;

// The counters feed the first job: work order 5001 becomes its number and RO, and tag 999 becomes
// its tag. Afterwards the work order steps to 5002, while the tag counter is expected back at 1.
TEST_F(Home, NewJobTakesTheCountersAndOpensItsPage) {
  AppData& d = AppData::i();
  d.shop.nextWorkOrder = 5001;
  d.shop.nextTag = 999;
  d.shop.tech = "Tess";
  d.users = {user("Ann", "advisor"), user("Max", "manager")};
  // With an advisor signed in, the new job takes that advisor's name and id.
  d.me = d.users[0];
  open();

  click(child("newJob"));
  ASSERT_EQ(d.tickets.size(), 1);
  const Ticket first = d.tickets[0];
  EXPECT_EQ(first.workOrder, 5001);
  EXPECT_EQ(first.ro, "5001");
  EXPECT_EQ(first.tag, "999");
  EXPECT_EQ(first.tech, "Tess");
  EXPECT_EQ(first.stage, "writeup");
  EXPECT_EQ(first.advisor, "Ann");
  EXPECT_EQ(first.advisorId, "Ann");
  EXPECT_EQ(d.shop.nextWorkOrder, 5002);
  EXPECT_EQ(d.shop.nextTag, 1);

  // newJob pushes a TicketPage for the new ticket onto the page stack.
  auto* page = qobject_cast<TicketPage*>(app->pages()->top());
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->isNew());
  EXPECT_EQ(page->ticketId(), first.id);
  EXPECT_EQ(page->findChild<QLabel*>("ticketTitle")->text(), first.title());
  // Plain text keeps any markup in a title from being rendered.
  EXPECT_EQ(page->findChild<QLabel*>("ticketTitle")->textFormat(), Qt::PlainText);
  click(page->findChild<QToolButton*>("back"));  // the back action closes it
  // Leaving the job page saves at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return store->getString("tickets_v1").has_value(); }));
  // Depth 1 means only the home page is left on the stack.
  EXPECT_EQ(app->pages()->depth(), 1);

  // A manager does not become the advisor; the tag runs on from 1.
  d.me = d.users[1];
  click(child("newJob"));
  EXPECT_EQ(d.tickets[0].tag, "1");
  EXPECT_EQ(d.tickets[0].workOrder, 5002);
  EXPECT_EQ(d.tickets[0].advisor, "");
  EXPECT_EQ(d.shop.nextTag, 2);
}

// In both mode, warrantyBox makes a warranty-only ticket with no work order and opens
// warrantyOnlyPage instead of a TicketPage.
TEST_F(Home, WarrantyBoxStartsAWarrantyOnlyJob) {
  AppData::i().shop.mode = "both";
  open();
  click(child("warrantyBox"));
  ASSERT_EQ(AppData::i().tickets.size(), 1);
  EXPECT_TRUE(AppData::i().tickets[0].warrantyOnly);
  EXPECT_FALSE(AppData::i().tickets[0].workOrder.has_value());
  EXPECT_EQ(app->pages()->top()->objectName(), "warrantyOnlyPage");
}

TEST_F(Home, ArchiveNeedsConfirmationAndRestoreBringsItBack) {
  AppData& d = AppData::i();
  // Warranty mode shows the plain list. The closed job belongs to History, so only the two open
  // jobs can be selected.
  d.shop.mode = "warranty";  // the plain list
  d.users = {user("Max", "manager")};
  d.me = d.users[0];
  Ticket done = job("2015 Ford Focus");
  done.stage = "closed";
  d.tickets = {job("2019 Honda Civic", "Ann"), job("2020 Kia Soul", "Bo"), done};
  open();

  click(child("selectJobs"));
  // Entering selection mode is expected to pre-select one job.
  EXPECT_EQ(home->_selected.size(), 1);
  // Setting _query and rebuilding shows only the matching job, while selectAll still adds the
  // hidden one.
  home->_query = "soul";
  home->rebuild();
  click(child("selectAll"));  // also selects the jobs the search hides
  EXPECT_EQ(home->_selected.size(), 2);
  click(child("select"));  // unticks the one row shown
  EXPECT_EQ(home->_selected.size(), 1);
  click(child("select"));
  EXPECT_EQ(home->_selected.size(), 2);

  home->_query.clear();
  home->rebuild();
  QTest::qWait(30);
  screenshot(app.get(), "home_selecting");
  // The search is set again so that delete runs with one row shown but two selected. The dialog
  // title counts the selection, "Delete 2 jobs?", not the visible rows.
  home->_query = "soul";
  home->rebuild();
  click(child("deleteSelected"));
  QDialog* confirm = waitDialog("confirmArchive");
  screenshot(confirm, "confirm_archive");
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->findChild<QLabel*>("dialogTitle")->text(), "Delete 2 jobs?");
  // keep declines, so the selection and the tickets stay as they were.
  click(confirm->findChild<QPushButton*>("keep"));
  QTest::qWait(20);
  EXPECT_EQ(home->_selected.size(), 2);
  EXPECT_FALSE(d.tickets[0].archived);

  click(child("deleteSelected"));
  confirm = waitDialog("confirmArchive");
  QTest::keyClick(confirm, Qt::Key_Escape);  // dismissed: no answer
  QTest::qWait(20);
  EXPECT_EQ(home->_selected.size(), 2);
  EXPECT_FALSE(d.tickets[1].archived);

  click(child("deleteSelected"));
  // delete archives every selected job, records the signed-in manager in archivedBy, and empties
  // the selection.
  click(waitDialog("confirmArchive")->findChild<QPushButton*>("delete"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return d.tickets[0].archived; }));
  EXPECT_TRUE(d.tickets[1].archived);
  EXPECT_EQ(d.tickets[0].archivedBy, "Max");
  EXPECT_TRUE(home->_selected.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return store->getString("tickets_v1").has_value(); }));

  home->_query.clear();
  child<QLineEdit>("search")->clear();
  click(child("history"));
  // History lists archived and checked-out jobs, here both deleted open jobs and the closed one.
  EXPECT_EQ(rowTitles(app.get()).size(), 3);
  QStringList subtitles = rowLabels(app.get(), "subtitle");
  EXPECT_TRUE(subtitles[0].startsWith(QString::fromUtf8("Deleted by Max  ·  ")));
  EXPECT_TRUE(subtitles[2].startsWith("Checked out"));
  EXPECT_FALSE(subtitles[2].contains("Checked out  ·  Checked out"));  // no stage in warranty mode

  // Restore: the active job returns, a checked-out one stays in History.
  d.job(d.tickets.at(2).id)->archived = true;
  home->rebuild();
  QTest::qWait(30);
  screenshot(app.get(), "home_history");
  QList<QPushButton*> restores = app->findChildren<QPushButton*>("restore");
  ASSERT_EQ(restores.size(), 3);
  // Each says which job it brings back: its number, else its title.
  d.job(d.tickets.at(1).id)->ro = "1042";
  home->rebuild();
  QTest::qWait(30);
  restores = app->findChildren<QPushButton*>("restore");
  QStringList said;
  // Only visible buttons are counted, and the names are sorted because findChildren order is not
  // screen order.
  for (QPushButton* r : restores)
    if (r->isVisible()) said << r->accessibleName();
  said.sort();
  EXPECT_EQ(said, QStringList(
                      {"Restore 2015 Ford Focus", "Restore 2019 Honda Civic", "Restore RO 1042"}));
  click(restores[0]);
  // Each restore rebuilds the list, so the buttons are fetched again and two remain.
  restores = app->findChildren<QPushButton*>("restore");
  ASSERT_EQ(restores.size(), 2);
  click(restores[1]);
  EXPECT_FALSE(d.tickets[0].archived);
  EXPECT_FALSE(d.tickets[2].archived);
  // Restoring clears archived but leaves archivedBy in place.
  EXPECT_EQ(d.tickets[0].archivedBy, "Max");
  QStringList after;
  for (QWidget* row : app->findChildren<QWidget*>("jobRow"))
    after << row->findChild<QLabel*>("subtitle")->text();
  // History still holds the job left archived and the closed one, which stays there even after its
  // restore.
  ASSERT_EQ(after.size(), 2);
  EXPECT_TRUE(after[1].startsWith("Checked out"));
}

// A deleted job shows its stage after the deleted marker, here the write-up stage. A checked-out
// job says "Checked out" once and does not repeat it as its stage.
TEST_F(Home, HistoryNamesTheStageOfDeletedJobsAndCheckedOutOnce) {
  AppData& d = AppData::i();
  d.shop.mode = "shop";
  Ticket done = job("2015 Honda Civic");
  done.stage = "closed";
  Ticket deleted = job("2018 Toyota Camry");
  deleted.stage = "writeup";
  deleted.archived = true;
  d.tickets = {done, deleted};
  open();
  click(child("history"));
  QStringList subtitles = rowLabels(app.get(), "subtitle");
  ASSERT_EQ(subtitles.size(), 2);
  // Sorting makes the checks independent of row order.
  subtitles.sort();
  EXPECT_TRUE(subtitles[0].startsWith(QString::fromUtf8("Checked out  ·  ")));
  EXPECT_FALSE(subtitles[0].contains("Checked out  ·  Checked out")) << subtitles[0].toStdString();
  EXPECT_TRUE(subtitles[1].startsWith(QString::fromUtf8("Deleted  ·  Write-up  ·  ")))
      << subtitles[1].toStdString();
}

// A job checked out with money still owed says so beside its total; a paid one does not.
TEST_F(Home, HistoryShowsWhatACheckedOutJobStillOwes) {
  AppData& d = AppData::i();
  d.shop.mode = "shop";
  // One labour line of 1 × 100 with 40 paid leaves 60 due. The paid copy takes 100 in cash with
  // paid set, so it shows "Paid" instead.
  Ticket owing = job("2015 Honda Civic");
  owing.stage = "closed";
  owing.lines = {Line("labor", "l", "Diag", "", 1, 100)};
  owing.payments = {Payment("Cash", 40)};
  Ticket paid = owing;
  // A new id keeps the copy a separate ticket.
  paid.id = "paid";
  paid.vehicle = "2018 Toyota Camry";
  paid.payments = {Payment("Cash", 100)};
  paid.paid = true;
  d.tickets = {owing, paid};
  open();
  click(child("history"));
  QStringList subtitles = rowLabels(app.get(), "subtitle");
  ASSERT_EQ(subtitles.size(), 2);
  subtitles.sort();
  EXPECT_TRUE(subtitles.first().endsWith(QString::fromUtf8("$100.00  ·  Balance due $60.00")))
      << subtitles.first().toStdString();
  EXPECT_TRUE(subtitles.last().endsWith(QString::fromUtf8("$100.00  ·  Paid")))
      << subtitles.last().toStdString();
}

// History words a credit and an overpayment as the checked-out view does.
TEST_F(Home, HistoryNamesACreditAndAnOverpayment) {
  AppData& d = AppData::i();
  d.shop.mode = "shop";
  Ticket credit = job("2015 Honda Civic");
  credit.stage = "closed";
  // A line of quantity -1 at 8.35 totals -8.35, which History shows as a credit of 8.35.
  credit.lines = {Line("part", "r", "Returned core", "", -1, 8.35)};
  Ticket over = job("2018 Toyota Camry");
  over.id = "over";
  over.stage = "closed";
  over.lines = {Line("labor", "l", "Diag", "", 1, 100)};
  // 185.79 paid against 100 is 85.79 over. syncPaid runs on the job before it is stored, and the
  // expected row shows both "Paid" and "Overpaid".
  over.payments = {Payment("Cash", 185.79)};
  syncPaid(over, d.shop);
  d.tickets = {credit, over};
  open();
  click(child("history"));
  const QStringList subtitles = rowLabels(app.get(), "subtitle");
  ASSERT_EQ(subtitles.size(), 2);
  // any_of is used because the order of the two rows is not fixed.
  for (const char* words : {"-$8.35  ·  Credit $8.35", "$100.00  ·  Paid  ·  Overpaid $85.79"})
    EXPECT_TRUE(std::any_of(subtitles.begin(), subtitles.end(),
                            [&](const QString& s) { return s.endsWith(QString::fromUtf8(words)); }))
        << words << "\n"
        << subtitles.join("\n").toStdString();
}

TEST_F(Home, HistoryEmptyAndTheSearchFieldHides) {
  // There is one open job and nothing closed or archived, so History shows historyEmpty, hides the
  // search field, and turns the history tooltip into the way back.
  AppData::i().tickets = {job("2019 Honda Civic")};
  open();
  click(child("history"));
  EXPECT_TRUE(child<QLabel>("historyEmpty"));
  EXPECT_FALSE(child<QLineEdit>("search")->isVisible());
  EXPECT_EQ(child<QToolButton>("history")->toolTip(), "Back to jobs");
}

TEST_F(Home, SearchRunsAcrossTheJoinedParts) {
  AppData& d = AppData::i();
  d.shop.mode = "warranty";
  Ticket a = job("2019 Honda Civic", "Ann Smith");
  a.phone = "555-0100";
  Ticket b = job("2020 Kia Soul", "Bo Lee");
  b.workOrder = 5003;
  b.w.codes = "P0301";
  Rec r;
  r.job = "Replace front brake pads";
  b.recs << r;
  Ticket c = job("2018 Mazda 3", "Cy");
  c.invoiceNo = 1042;
  d.tickets = {a, b, c};
  open();
  auto* search = child<QLineEdit>("search");
  ASSERT_TRUE(search);
  EXPECT_EQ(search->placeholderText(), "Search RO, vehicle, customer, VIN");
  // The queries reach the customer and phone, the warranty codes, a recommendation's job text in
  // any case, the work order and the invoice number. An unknown word matches nothing, and an empty
  // query matches all three jobs.
  const struct {
    const char* query;
    QStringList want;
  } cases[] = {
      {"smith 555", {a.title()}},  // end of the customer, a space, the phone
      {"P0301", {b.title()}},
      {"BRAKE PADS", {b.title()}},
      {"5003", {b.title()}},
      {"1042", {c.title()}},
      {"zzz", {}},
      {"", {a.title(), b.title(), c.title()}},
  };
  for (const auto& tc : cases) {
    search->clear();
    QTest::keyClicks(search, tc.query);
    // Typing an empty query sends no keys, so this case resets _query and rebuilds by hand.
    if (QString(tc.query).isEmpty()) {
      home->_query.clear();
      home->rebuild();
    }
    EXPECT_EQ(rowTitles(app.get()), tc.want) << tc.query;
    EXPECT_EQ(search, child<QLineEdit>("search"));  // typing never recreates the field
  }
  EXPECT_EQ(searchText(a).count(' ') >= 13, true);
}

TEST_F(Home, ToolsMenuFollowsRolesAndOpensPlaceholders) {
  AppData& d = AppData::i();
  d.users = {user("Tess", "tech")};
  d.me = d.users[0];
  open();
  // Each action's data holds the key compared below. A technician gets calendar and customers.
  auto* menu = child<QMenu>("toolsMenu");
  ASSERT_TRUE(menu);
  QStringList entries;
  for (QAction* a : menu->actions()) entries << a->data().toString();
  EXPECT_EQ(entries, (QStringList{"calendar", "customers"}));
  // The second action opens customersPage, which is popped so the home page is on top again.
  menu->actions()[1]->trigger();
  ASSERT_EQ(app->pages()->top()->objectName(), "customersPage");
  app->pages()->pop();

  // me is replaced with an advisor who is not in users; rebuild reads the new role and adds
  // reports.
  d.me = user("Ann", "advisor");
  home->rebuild();
  entries.clear();
  for (QAction* a : child<QMenu>("toolsMenu")->actions()) entries << a->data().toString();
  EXPECT_EQ(entries, (QStringList{"calendar", "customers", "reports"}));

  // In warranty mode the tools button is gone.
  d.shop.mode = "warranty";
  home->rebuild();
  EXPECT_FALSE(child("tools"));
  EXPECT_FALSE(child("selectJobs"));  // an advisor may not delete

  // Settings opens shopPage even without the tools menu.
  click(child("settings"));
  ASSERT_EQ(app->pages()->top()->objectName(), "shopPage");
}

TEST_F(Home, RecordTextIsPlain) {
  AppData::i().shop.mode = "warranty";
  // The markup must show as literal text, so every label that displays the tags has to use
  // PlainText.
  AppData::i().tickets = {job("<b>2019</b> Civic", "<i>Ann</i>")};
  open();
  for (QLabel* l : app->findChildren<QLabel*>()) {
    if (l->text().contains("<b>") || l->text().contains("<i>"))
      EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
  }
}

TEST_F(Home, AppointmentBecomesANumberedJobWithItsConcern) {
  AppData& d = AppData::i();
  Appt appt;
  appt.customer = "Ann";
  appt.phone = "555-0100";
  appt.vehicle = "2019 Honda Civic";
  appt.reason = "Noise when braking";
  d.shop.appts = {appt};
  open();
  // _startAppt is awaited inside a wrapping coroutine that sets done when it returns. This shows
  // that the job is made at once but the call completes only when the job page is popped.
  bool done = false;
  // The page and the flag are passed as parameters, not captures, because a coroutine lambda's
  // captures die with the temporary closure after its first suspension.
  [](HomePage* h, bool* flag) -> QCoro::Task<> {
    co_await h->_startAppt(AppData::i().shop.appts[0]);
    *flag = true;
  }(home, &done);
  ASSERT_EQ(d.tickets.size(), 1);
  const Ticket& t = d.tickets[0];
  // Nothing here sets nextWorkOrder, so 5001 comes from the counter as the fixture leaves it.
  EXPECT_EQ(t.workOrder, 5001);
  EXPECT_EQ(t.customer, "Ann");
  EXPECT_EQ(t.vehicle, "2019 Honda Civic");
  ASSERT_EQ(t.concerns.size(), 1);
  EXPECT_EQ(t.concerns[0].text, "Noise when braking");
  // The appointment is linked to the job it became through ticketId.
  EXPECT_EQ(d.shop.appts[0].ticketId, t.id);
  EXPECT_FALSE(done);  // until the job page closes
  app->pages()->pop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
}
