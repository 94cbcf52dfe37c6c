// The shop tools driven through their widgets, opened from the home page as the program does.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <ctime>

#include "app/records/demo.h"
#include "app/records/money.h"
#include "app/shop_tools/appt_pickers.h"
#include "app/shop_tools/date_grid.h"
#include "app/shop_tools/shop_tools.h"
#include "app/ui/controls.h"
#include "app/ui/lazy_grid.h"
#include "app/ui/theme.h"
#include "app/ui/ui.h"
#include "app/workspace/parts_tab.h"
#include "tests/home/shell_fixture.h"
#include "tests/shop_tools/history_gen.h"
#include "tests/workspace/workspace_fixture.h"

namespace {

DateTime at(const char* text) { return *DateTime::parse(QString::fromLatin1(text)); }

class Tools : public ShellTest {
 protected:
  void TearDown() override {
    setNowForTests({});
    ShellTest::TearDown();
  }
  QWidget* tool(const QString& entry) {
    auto* menu = child<QMenu>("toolsMenu");
    for (QAction* a : menu->actions())
      if (a->data().toString() == entry) a->trigger();
    return app->pages()->top();
  }
  void manager() {
    AppData& d = AppData::i();
    d.users = {user("Ann", "manager")};
    d.me = d.users[0];
  }
  // The manager's "Book" on the calendar, then its date button: the date picker, over `booking`.
  QDialog* bookingDatePicker(QDialog** booking = nullptr) {
    manager();
    open();
    auto* cal = qobject_cast<CalendarPage*>(tool("calendar"));
    click(cal->findChild<QPushButton*>("book"));
    QDialog* dialog = waitDialog("apptDialog");
    if (booking) *booking = dialog;
    click(dialog->findChild<QPushButton*>("apptDate"));
    return waitDialog("datePicker");
  }
  // The Customers page as the manager opens it on 1 June 2025, over `jobs`.
  QWidget* customersPage(QList<Ticket> jobs) {
    setNowForTests([] { return at("2025-06-01T10:00:00"); });
    AppData::i().tickets = std::move(jobs);
    manager();
    open();
    return tool("customers");
  }
  QStringList texts(QWidget* in, const QString& name) {
    QStringList out;
    for (QLabel* l : in->findChildren<QLabel*>(name))
      if (l->isVisibleTo(in)) out << l->text();
    return out;
  }
};

Ticket visit(const char* created, const char* ro) {
  Ticket t(std::nullopt, at(created));
  t.customer = "Ann Lee";
  t.phone = "(555) 123-4567";
  t.vehicle = "2019 Honda Civic";
  t.ro = ro;
  t.plate = "xyz123";
  return t;
}

// Front pads the customer declined, estimated at $180.
Rec declinedPads() {
  Rec r(QStringLiteral("Brakes"), QStringLiteral("Front pads"), QStringLiteral("now"));
  r.status = "declined";
  r.est = 180;
  return r;
}

// A visit whose front pads were declined.
Ticket declinedVisit(const char* created, const char* ro) {
  Ticket t = visit(created, ro);
  t.recs = {declinedPads()};
  return t;
}

TEST_F(Tools, CustomerOpensAndItsVisitOpensTheJobPage) {
  Ticket last = declinedVisit("2025-05-01T09:00:00", "5002");
  last.mileageOut = "52,100";
  QWidget* page = customersPage({last, visit("2024-05-01T09:00:00", "5001")});
  ASSERT_EQ(page->objectName(), "customersPage");
  auto* tabs = page->findChild<QTabBar*>("customerTabs");
  EXPECT_EQ(tabs->tabText(0), "All (1)");
  EXPECT_EQ(tabs->tabText(2), "Declined (1)");

  // A search in capitals for the plate finds the customer; one for nobody shows no card.
  auto* search = page->findChild<QLineEdit*>("customerSearch");
  QTest::keyClicks(search, "XYZ1");
  QTest::qWait(1);
  EXPECT_EQ(page->findChildren<TapCard*>("customerCard").size(), 1);
  QTest::keyClicks(search, "99");
  QTest::qWait(1);
  EXPECT_TRUE(page->findChildren<TapCard*>("customerCard").isEmpty());
  search->selectAll();
  QTest::keyClick(search, Qt::Key_Backspace);
  QTest::qWait(1);
  auto cards = page->findChildren<TapCard*>("customerCard");
  ASSERT_EQ(cards.size(), 1);
  EXPECT_EQ(texts(cards[0], "cardSub").value(0), "2 visits  ·  Last 5/1/2025  ·  2019 Honda Civic");

  Q_EMIT cards[0]->tapped();
  QWidget* customer = app->pages()->top();
  ASSERT_EQ(customer->objectName(), "customerPage");
  QTest::qWait(1);  // the visit list makes its rows once it is laid out
  EXPECT_EQ(texts(customer, "nextService"),
            QStringList{"Next service due 11/1/2025 or about 57100 miles"});
  auto visits = customer->findChildren<TapCard*>("visit");
  ASSERT_EQ(visits.size(), 2);
  EXPECT_TRUE(texts(visits[0], "cardSub").value(0).contains("Declined: Front pads"));
  Q_EMIT visits[1]->tapped();
  ASSERT_EQ(app->pages()->top()->objectName(), "ticketPage");
  app->pages()->pop();
  ASSERT_EQ(app->pages()->top(), customer);
  app->pages()->pop();
  EXPECT_EQ(app->pages()->top(), page);
}

TEST_F(Tools, FollowedUpStampsTheRecommendationFoundById) {
  AppData& d = AppData::i();
  QWidget* page = customersPage({declinedVisit("2025-05-01T09:00:00", "5002")});
  auto* tabs = page->findChild<QTabBar*>("customerTabs");
  tabs->setCurrentIndex(2);
  QTest::qWait(1);
  EXPECT_EQ(texts(page, "intro").value(0).right(26), QStringLiteral("$180.00 in open estimates."));
  auto* done = page->findChild<QPushButton*>("followedUp");
  ASSERT_TRUE(done);
  // A job added meanwhile moves the list; the press still finds its job by id.
  d.tickets.prepend(Ticket(std::nullopt, at("2025-05-30T09:00:00")));
  d.tickets.prepend(Ticket(std::nullopt, at("2025-05-31T09:00:00")));
  done->click();
  EXPECT_EQ(d.tickets[2].recs[0].followedUp, at("2025-06-01T10:00:00").toIso());
  EXPECT_EQ(tabs->tabText(2), "Declined (0)");
  QTest::qWait(1);
  EXPECT_EQ(texts(page, "emptyText"), QStringList{"No declined work waiting for a call."});
  EXPECT_TRUE(d.savePending());
}

// The reminder rows text the customer with a ready message; the customer page calls them.
TEST_F(Tools, ContactButtonsCarryTheReminders) {
  FakePlatform platform;
  AppData& d = AppData::i();
  d.shop.name = "Best Auto";
  d.shop.phone = "555-0100";
  QWidget* page = customersPage({declinedVisit("2024-12-01T09:00:00", "5002")});
  auto* tabs = page->findChild<QTabBar*>("customerTabs");
  auto textButton = [&](const char* card) -> QToolButton* {
    QWidget* c = page->findChild<QWidget*>(card);
    return c ? c->findChild<QToolButton*>("text") : nullptr;
  };
  tabs->setCurrentIndex(1);
  QTest::qWait(1);
  ASSERT_TRUE(textButton("dueCard"));
  textButton("dueCard")->click();
  tabs->setCurrentIndex(2);
  QTest::qWait(1);
  ASSERT_TRUE(textButton("declinedCard"));
  textButton("declinedCard")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return platform.launched.size() == 2; }, 2000));
  EXPECT_EQ(platform.launched[0],
            "sms:5551234567?body=Hi%20Ann%2C%20your%202019%20Honda%20Civic%20is%20due%20for%20"
            "service%20at%20Best%20Auto.%20Reply%20or%20call%20555-0100%20to%20book%20a%20time.");
  EXPECT_EQ(
      platform.launched[1],
      "sms:5551234567?body=Hi%20Ann%2C%20this%20is%20Best%20Auto.%20When%20you%20were%20in%20"
      "we%20recommended%20front%20pads%20on%20your%202019%20Honda%20Civic.%20Want%20us%20to%20"
      "get%20it%20scheduled%3F");

  tabs->setCurrentIndex(0);
  QTest::qWait(1);
  Q_EMIT page->findChild<TapCard*>("customerCard")->tapped();
  QWidget* customer = app->pages()->top();
  ASSERT_EQ(customer->objectName(), "customerPage");
  EXPECT_FALSE(customer->findChild<QToolButton*>("email"));
  auto* call = customer->findChild<QToolButton*>("call");
  ASSERT_TRUE(call);
  call->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return platform.launched.size() == 3; }, 2000));
  QTest::qWait(1);  // the launcher's answer reaches the press before the platform goes
  EXPECT_EQ(platform.launched[2], "tel:5551234567");
}

// The title of the card a grid shows at an index, once it has been scrolled into view.
QString gridTitle(QWidget* page, LazyGrid* grid, qsizetype index) {
  auto* area = page->findChild<QScrollArea*>();
  area->ensureVisible(
      0, grid->mapTo(area->widget(), QPoint(0, 0)).y() + grid->rowTop(index) + grid->pitch() / 2, 0,
      0);
  QTest::qWaitFor([&] { return grid->card(index) != nullptr; }, 2000);
  QWidget* card = grid->card(index);
  if (!card) return QStringLiteral("(not built)");
  auto* title = card->findChild<QLabel*>("cardTitle");
  return title ? title->text() : QString();
}

// Every tab of a shop's long history shows a first page and "Show all" brings the rest, with
// only the cards near the view made; a search with all shown lists its matches in order.
TEST_F(Tools, LongListsShowAFirstPageThenAll) {
  const DateTime now = at("2026-03-18T10:00:00");
  setNowForTests([now] { return now; });
  AppData& d = AppData::i();
  d.tickets = generatedHistory(10000, now);
  manager();
  open();
  QWidget* page = tool("customers");
  auto* tabs = page->findChild<QTabBar*>("customerTabs");
  const char* cards[] = {"customerCard", "dueCard", "declinedCard"};
  for (int tab = 0; tab < 3; ++tab) {
    tabs->setCurrentIndex(tab);
    QTest::qWait(1);
    const QString count = tabs->tabText(tab).section('(', 1).chopped(1);
    const int total = count.toInt();
    ASSERT_GT(total, 50) << tabs->tabText(tab).toStdString();
    auto* grid = page->findChild<LazyGrid*>("customerGrid");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->count(), 50);
    auto* all = page->findChild<QPushButton*>("showAll");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->text(), "Show all (" + count + ")");
    all->click();
    QTest::qWait(1);
    EXPECT_EQ(grid->count(), total);
    EXPECT_TRUE(all->isHidden());
    const qsizetype built = page->findChildren<QFrame*>(cards[tab]).size();
    EXPECT_GT(built, 0);
    EXPECT_LT(built, 60);
  }

  // All customers shown: the first and the last row, then a search's first and last match.
  tabs->setCurrentIndex(0);
  QTest::qWait(1);
  page->findChild<QPushButton*>("showAll")->click();
  QTest::qWait(1);
  auto* grid = page->findChild<LazyGrid*>("customerGrid");
  const QList<Customer> list = customers(d.tickets);
  ASSERT_EQ(grid->count(), list.size());
  EXPECT_EQ(gridTitle(page, grid, list.size() - 1), list.last().name);
  EXPECT_EQ(gridTitle(page, grid, 0), list.first().name);
  QStringList parks;  // no other text of these customers holds "park 1"
  for (const Customer& c : list)
    if (c.name.contains("Park 1")) parks << c.name;
  ASSERT_GT(parks.size(), 50);
  QTest::keyClicks(page->findChild<QLineEdit*>("customerSearch"), "PARK 1");
  QTest::qWait(1);
  EXPECT_EQ(tabs->tabText(0), "All (" + QString::number(list.size()) + ")");
  ASSERT_EQ(grid->count(), parks.size());
  EXPECT_EQ(gridTitle(page, grid, 0), parks.first());
  EXPECT_EQ(gridTitle(page, grid, parks.size() - 1), parks.last());
}

// A fleet account with thousands of visits: its page makes only the rows near the view, and
// scrolling reaches the last vehicle's heading and its oldest visit.
TEST_F(Tools, CustomerWithThousandsOfVisitsMakesOnlyTheRowsInView) {
  const DateTime now = at("2026-03-18T10:00:00");
  setNowForTests([now] { return now; });
  AppData& d = AppData::i();
  d.tickets = generatedHistory(3000, now);
  for (qsizetype i = 0; i < d.tickets.size(); ++i) {
    d.tickets[i].phone = "(555) 010-0200";
    d.tickets[i].vin = QStringLiteral("1FTFW1E5%1").arg(i % 20, 9, 10, QLatin1Char('0'));
  }
  manager();
  open();
  QWidget* list = tool("customers");
  auto* card = list->findChild<TapCard*>("customerCard");
  ASSERT_TRUE(card);
  Q_EMIT card->tapped();
  QWidget* page = app->pages()->top();
  ASSERT_EQ(page->objectName(), "customerPage");
  QTest::qWait(1);
  auto* grid = page->findChild<LazyGrid*>("visitList");
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->count(), 3000 + 20);
  const qsizetype built = page->findChildren<TapCard*>("visit").size();
  EXPECT_GT(built, 0);
  EXPECT_LT(built, 60);
  EXPECT_EQ(texts(page, "customerSummary").value(0).left(12), "3000 visits ");

  const QList<CustomerVehicle> vehicles = customers(d.tickets).first().vehicles();
  ASSERT_EQ(vehicles.size(), 20);
  const Ticket* oldest = vehicles.last().tickets.last();
  EXPECT_EQ(gridTitle(page, grid, 3019), dateText(oldest->created) + "  ·  " + oldest->title());
  const qsizetype heading = 3019 - vehicles.last().tickets.size();
  gridTitle(page, grid, heading);
  ASSERT_TRUE(grid->card(heading));
  EXPECT_EQ(texts(grid->card(heading), "sectionTitle"), QStringList{vehicles.last().vehicle});

  // Back on the list, the customer's card is there again.
  app->pages()->pop();
  QTest::qWait(1);
  EXPECT_EQ(app->pages()->top(), list);
  EXPECT_EQ(list->findChildren<TapCard*>("customerCard").size(), 1);
}

// A search edit derives the lists again: a declined entry followed up elsewhere leaves the tab.
TEST_F(Tools, SearchEditDerivesTheListsAgain) {
  AppData& d = AppData::i();
  QWidget* page = customersPage({declinedVisit("2025-05-01T09:00:00", "5002")});
  auto* tabs = page->findChild<QTabBar*>("customerTabs");
  EXPECT_EQ(tabs->tabText(2), "Declined (1)");
  d.tickets[0].recs[0].followedUp = at("2025-06-01T09:00:00").toIso();
  d.tickets.append(visit("2024-01-01T09:00:00", "4001"));
  d.tickets.last().customer = "Bo Ray";
  d.tickets.last().phone = "555 987 6543";
  QTest::keyClicks(page->findChild<QLineEdit*>("customerSearch"), "bo");
  QTest::qWait(1);
  EXPECT_EQ(tabs->tabText(0), "All (2)");
  EXPECT_EQ(tabs->tabText(2), "Declined (0)");
  EXPECT_EQ(texts(page, "cardTitle"), QStringList{"Bo Ray"});
}

// A fleet account whose card lists 150 vans among one-visit customers: every card keeps its own
// height, the list only as long as its cards, and on the fleet's page a vehicle's heading is as
// tall as it is drawn, its long name cut with an ellipsis and whole in the tooltip.
TEST_F(Tools, OneTallCardLeavesTheOthersTheirSpacing) {
  QList<Ticket> jobs;
  for (int i = 0; i < 300; ++i) {
    Ticket t = visit("2025-03-01T09:00:00", "7000");
    t.customer = "Northgate Plumbing Fleet";
    t.phone = "(555) 010-0200";
    t.vehicle = QStringLiteral("2019 Ford Transit 250 Medium Roof Cargo Van with Ladder Rack %1")
                    .arg(i % 150);
    t.vin = QStringLiteral("1FTYR2CM%1").arg(i % 150, 9, 10, QLatin1Char('0'));
    jobs << t;
  }
  for (int i = 0; i < 60; ++i) {
    Ticket t = visit("2025-04-01T09:00:00", "8000");
    t.customer = QStringLiteral("Customer %1").arg(i);
    t.phone = QStringLiteral("(555) 200-%1").arg(i, 4, 10, QLatin1Char('0'));
    jobs << t;
  }
  QWidget* page = customersPage(jobs);
  app->resize(700, 900);
  QTest::qWait(1);
  page->findChild<QPushButton*>("showAll")->click();
  QTest::qWait(1);
  auto* grid = page->findChild<LazyGrid*>("customerGrid");
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->count(), 61);
  qsizetype fleet = -1;
  int tallest = 0, sum = 0;
  for (qsizetype i = 0; i < grid->count(); ++i) {
    const QString title = gridTitle(page, grid, i);
    QWidget* card = grid->card(i);
    ASSERT_TRUE(card) << i;
    if (title == "Northgate Plumbing Fleet") fleet = i;
    tallest = qMax(tallest, card->height());
    sum += card->height();
    if (i > 0 && grid->card(i - 1))
      EXPECT_EQ(card->y() - grid->card(i - 1)->y(), grid->card(i - 1)->height() + 10) << i;
  }
  ASSERT_GE(fleet, 0);
  EXPECT_GT(grid->card(fleet)->height(), 4 * grid->pitch());
  EXPECT_EQ(tallest, grid->card(fleet)->height());
  // Its avatar and chevron stand at its top, beside the name, not halfway down the vehicles.
  QWidget* fleetCard = grid->card(fleet);
  const QLabel* fleetTitle = fleetCard->findChild<QLabel*>("cardTitle");
  for (QLabel* side : fleetCard->findChildren<QLabel*>())
    if (side->parentWidget() == fleetCard && side != fleetTitle &&
        side->objectName() != "cardSub") {
      EXPECT_LT(side->y(), fleetTitle->y() + fleetTitle->height()) << side->text().toStdString();
      EXPECT_GT(side->y() + side->height(), fleetTitle->y()) << side->text().toStdString();
    }
  QTest::qWait(1);  // the page's layout gives the grid its measured height
  EXPECT_EQ(grid->height(), sum + 60 * 10);

  // The fleet's page at 700 px: headings cut with "…", as tall as drawn.
  Q_EMIT qobject_cast<TapCard*>(grid->card(fleet))->tapped();
  QWidget* fleetPage = app->pages()->top();
  ASSERT_EQ(fleetPage->objectName(), "customerPage");
  QTest::qWait(1);
  auto* visits = fleetPage->findChild<LazyGrid*>("visitList");
  ASSERT_TRUE(visits);
  QWidget* heading = visits->card(0);
  ASSERT_TRUE(heading);
  auto* title = heading->findChild<ElidedLabel*>("sectionTitle");
  ASSERT_TRUE(title);
  EXPECT_TRUE(title->shownLines(title->contentsRect().width()).value(0).endsWith(u'…'));
  EXPECT_EQ(title->toolTip(), title->text());
  EXPECT_EQ(title->accessibleName(), title->text());
  EXPECT_TRUE(title->text().startsWith("2019 Ford Transit"));
  auto* due = heading->findChild<QLabel*>("nextService");
  ASSERT_TRUE(due);
  EXPECT_LE(heading->height() - due->mapTo(heading, QPoint(0, due->height())).y(), 16);
  ASSERT_TRUE(visits->card(1));
  EXPECT_EQ(visits->card(1)->y(), heading->height());  // the same section card goes on
}

// Each vehicle of the customer page is a section card: its visits lie on the card's fill, and
// the page's own background shows only between two vehicles' cards.
TEST_F(Tools, CustomerPageShowsEachVehicleInASectionCard) {
  QList<Ticket> jobs;
  for (const char* vehicle : {"2019 Honda Civic", "2016 Ford Escape"})
    for (const char* created : {"2025-05-01T09:00:00", "2024-05-01T09:00:00"}) {
      Ticket t = visit(created, "5001");
      t.vehicle = QString::fromLatin1(vehicle);
      jobs << t;
    }
  QWidget* list = customersPage(jobs);
  Q_EMIT list->findChild<TapCard*>("customerCard")->tapped();
  QWidget* page = app->pages()->top();
  ASSERT_EQ(page->objectName(), "customerPage");
  QTest::qWait(20);
  auto* grid = page->findChild<LazyGrid*>("visitList");
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->count(), 6);  // per vehicle: its heading and two visits
  const QImage shot = grid->grab().toImage();
  const QColor fill(theme::kContainer);
  auto colourAt = [&](qsizetype card, int dy) {
    QWidget* c = grid->card(card);
    return QColor(shot.pixel(grid->width() / 2, c->y() + dy));
  };
  for (qsizetype first : {0, 3}) {
    auto* visit = grid->card(first + 1)->findChild<TapCard*>("visit");
    ASSERT_TRUE(visit);
    EXPECT_GE(visit->mapTo(grid, QPoint(0, 0)).x(), 8);  // inside the card, not beside it
    EXPECT_EQ(colourAt(first + 1, 2), fill) << "above the first visit of " << first;
    EXPECT_EQ(colourAt(first + 2, 2), fill) << "between the visits of " << first;
    EXPECT_EQ(colourAt(first + 2, grid->card(first + 2)->height() - 4), fill)
        << "below the last visit of " << first;
  }
  EXPECT_NE(colourAt(3, 4), fill) << "between the two vehicles";
}

// "Followed up" deep in a long list keeps the list where it is: the next entry takes the place.
TEST_F(Tools, FollowedUpDeepInALongListKeepsItsPlace) {
  const DateTime now = at("2026-03-18T10:00:00");
  setNowForTests([now] { return now; });
  AppData::i().tickets = generatedHistory(10000, now);
  manager();
  open();
  QWidget* page = tool("customers");
  page->findChild<QTabBar*>("customerTabs")->setCurrentIndex(2);
  QTest::qWait(1);
  page->findChild<QPushButton*>("showAll")->click();
  auto* grid = page->findChild<LazyGrid*>("customerGrid");
  const qsizetype total = grid->count();
  auto* bar = page->findChild<QScrollArea*>()->verticalScrollBar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 30000; }, 2000));
  bar->setValue(30000);
  QTest::qWait(1);  // rows measured there may move the view by what they differ from the guess
  const int scrolled = bar->value();
  const qsizetype at = grid->indexAt(scrolled - grid->y()) + 1;
  ASSERT_TRUE(QTest::qWaitFor([&] { return grid->card(at + 1); }, 2000));
  const QString next = texts(grid->card(at + 1), "cardSub").value(0);
  grid->card(at)->findChild<QPushButton*>("followedUp")->click();
  QTest::qWait(1);
  EXPECT_EQ(grid->count(), total - 1);
  EXPECT_EQ(bar->value(), scrolled);
  ASSERT_TRUE(QTest::qWaitFor([&] { return grid->card(at); }, 2000));
  EXPECT_EQ(texts(grid->card(at), "cardSub").value(0), next);
}

TEST_F(Tools, BookedAppointmentBecomesAJobOnce) {
  setNowForTests([] { return at("2026-04-22T10:00:00"); });  // a Wednesday
  manager();
  open();
  auto* cal = qobject_cast<CalendarPage*>(tool("calendar"));
  ASSERT_TRUE(cal);
  EXPECT_TRUE(cal->findChild<QLabel*>("emptyDay"));
  click(cal->findChild<QPushButton*>("book"));
  QDialog* dialog = waitDialog("apptDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->findChild<QPushButton*>("len60")->isChecked());
  QTest::keyClicks(qobject_cast<QLineEdit*>(dialog->findChild<Field*>("appt_customer")->input()),
                   "  Ann Lee ");
  click(dialog->findChild<QPushButton*>("len120"));
  click(dialog->findChild<QPushButton*>("saveAppt"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return AppData::i().shop.appts.size() == 1; }));
  const Appt a = AppData::i().shop.appts[0];
  EXPECT_EQ(a.customer, "Ann Lee");
  EXPECT_EQ(a.minutes, 120);
  EXPECT_EQ(a.start, at("2026-04-22T08:00:00"));
  QTest::qWait(1);
  EXPECT_EQ(cal->findChild<QAbstractButton*>("day2")->text(), "Wed\n22\n1");

  click(cal->findChild<QPushButton*>("carIsHere"));
  ASSERT_EQ(app->pages()->top()->objectName(), "ticketPage");
  ASSERT_EQ(AppData::i().tickets.size(), 1);
  EXPECT_EQ(AppData::i().tickets[0].customer, "Ann Lee");
  EXPECT_EQ(AppData::i().shop.appts[0].ticketId, AppData::i().tickets[0].id);
  app->pages()->pop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return cal->findChild<QLabel*>("started") != nullptr; }));
  EXPECT_FALSE(cal->findChild<QPushButton*>("carIsHere"));
}

// A window partly off the left edge of its screen has a narrower booking card: its content is
// laid out again at the card's width (the lengths wrap, the date and the time stack), nothing
// reaches past the card, and every length reads whole.
TEST_F(Tools, BookingContentReflowsWithItsCard) {
  setNowForTests([] { return at("2026-04-22T10:00:00"); });
  manager();
  open(640, 480);
  auto* cal = qobject_cast<CalendarPage*>(tool("calendar"));
  ASSERT_TRUE(cal);
  click(cal->findChild<QPushButton*>("book"));
  auto* dialog = qobject_cast<AppDialog*>(waitDialog("apptDialog"));
  ASSERT_TRUE(dialog);
  const QRect screen = app->screen()->availableGeometry();
  for (int off : {0, 200, 280}) {
    app->move(screen.left() - off, screen.top());
    QTest::qWait(30);
    auto* body = dialog->findChild<QWidget*>("dialogBody");
    const QWidget* viewport = body->parentWidget();
    ASSERT_LT(dialog->card()->width(), 640 - off) << off;
    EXPECT_LE(body->width(), viewport->width()) << off;
    for (QWidget* w : body->findChildren<QWidget*>()) {
      if (!w->isVisible() || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w)))
        continue;
      EXPECT_LE(w->mapTo(viewport, QPoint(w->width(), 0)).x(), viewport->width())
          << off << " " << w->objectName().toStdString();
      if (auto* b = qobject_cast<QPushButton*>(w))
        EXPECT_GE(b->width(), b->sizeHint().width()) << off << " " << b->text().toStdString();
    }
  }
  dialog->reject();
}

// A booking with typed text is not thrown away by a stray press beside its card or by Escape:
// it asks, "Keep editing" by default; an untouched one closes at once. At 800x600 its Cancel and
// Save are in view whole, below the scrolled fields.
TEST_F(Tools, BookingWithTypedTextAsksBeforeItGoes) {
  setNowForTests([] { return at("2026-04-22T10:00:00"); });
  manager();
  open(800, 600);
  auto* cal = qobject_cast<CalendarPage*>(tool("calendar"));
  ASSERT_TRUE(cal);
  click(cal->findChild<QPushButton*>("book"));
  auto* dialog = qobject_cast<AppDialog*>(waitDialog("apptDialog"));
  ASSERT_TRUE(dialog);
  const QRect card = dialog->card()->rect();
  for (const char* name : {"cancelAppt", "saveAppt"}) {
    auto* b = dialog->findChild<QPushButton*>(name);
    ASSERT_TRUE(b);
    EXPECT_TRUE(card.contains(QRect(b->mapTo(dialog->card(), QPoint(0, 0)), b->size()))) << name;
    EXPECT_GE(b->height(), b->minimumSizeHint().height()) << name;
  }
  QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogOpen("apptDialog"); }));
  EXPECT_FALSE(dialogOpen("discardDialog"));

  click(cal->findChild<QPushButton*>("book"));
  dialog = qobject_cast<AppDialog*>(waitDialog("apptDialog"));
  ASSERT_TRUE(dialog);
  auto* customer = qobject_cast<QLineEdit*>(dialog->findChild<Field*>("appt_customer")->input());
  QTest::keyClicks(customer, "Ann Lee");
  const struct {
    const char* how;
    std::function<void()> dismiss;
  } strays[] = {
      {"press beside", [&] { QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4)); }},
      {"Escape", [&] { QTest::keyClick(customer, Qt::Key_Escape); }},
  };
  for (const auto& stray : strays) {
    stray.dismiss();
    QDialog* ask = waitDialog("discardDialog");
    ASSERT_TRUE(ask) << stray.how;
    EXPECT_EQ(ask->windowTitle(), "Discard this appointment?");
    QTest::keyClick(ask->findChild<QPushButton*>("keepEditing"), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogOpen("discardDialog"); })) << stray.how;
    EXPECT_TRUE(dialogOpen("apptDialog")) << stray.how;
    EXPECT_EQ(customer->text(), "Ann Lee");
  }
  QTest::keyClick(customer, Qt::Key_Escape);
  QDialog* ask = waitDialog("discardDialog");
  ASSERT_TRUE(ask);
  click(ask->findChild<QPushButton*>("discard"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogOpen("apptDialog"); }));
  EXPECT_TRUE(AppData::i().shop.appts.isEmpty());
}

// The day strip answers the keys of a date grid; the focus stays on the chosen day, never passing
// to "Back" or anything else, and the day is read as its full date.
TEST_F(Tools, DayStripMovesByTheKeysOfADateGridWithItsFocus) {
  setNowForTests([] { return at("2026-04-26T10:00:00"); });  // a Sunday
  manager();
  open();
  auto* cal = qobject_cast<CalendarPage*>(tool("calendar"));
  ASSERT_TRUE(cal);
  QStringList focused;
  QObject::connect(qApp, &QApplication::focusChanged, cal, [&](QWidget*, QWidget* now) {
    if (now) focused << now->objectName();
  });
  cal->findChild<QAbstractButton*>("day6")->setFocus(Qt::TabFocusReason);
  const struct {
    Qt::Key key;
    const char* day;  // selected, and focused
    const char* name;
  } steps[] = {
      {Qt::Key_Right, "2026-04-27", "Mon 4/27/2026"},
      {Qt::Key_Left, "2026-04-26", "Sun 4/26/2026"},
      {Qt::Key_Home, "2026-04-20", "Mon 4/20/2026"},
      {Qt::Key_End, "2026-04-26", "Sun 4/26/2026"},
      {Qt::Key_PageDown, "2026-05-03", "Sun 5/3/2026"},
      {Qt::Key_Up, "2026-04-26", "Sun 4/26/2026"},
      {Qt::Key_Down, "2026-05-03", "Sun 5/3/2026"},
      {Qt::Key_PageUp, "2026-04-26", "Sun 4/26/2026"},
      {Qt::Key_Space, "2026-04-26", "Sun 4/26/2026"},
      {Qt::Key_Return, "2026-04-26", "Sun 4/26/2026"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
    focused.clear();
    QTest::keyClick(QApplication::focusWidget(), step.key);
    QTest::qWait(5);
    EXPECT_EQ(cal->selected().date(), QDate::fromString(step.day, Qt::ISODate));
    auto* day = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    ASSERT_TRUE(day);
    EXPECT_TRUE(day->isChecked());
    EXPECT_TRUE(day->isVisible());
    EXPECT_TRUE(day->accessibleName().startsWith(QString::fromLatin1(step.name)))
        << day->accessibleName().toStdString();
    for (const QString& f : focused) EXPECT_TRUE(f.startsWith("day")) << f.toStdString();
  }
  EXPECT_EQ(app->pages()->top(), cal);
}

// Controls repeated on every canned job say which job they act on, and follow its new name.
TEST_F(Tools, CannedJobControlsSayTheirJob) {
  CannedJob oil(QStringLiteral("Oil change"));
  CannedJob brakes(QStringLiteral("Brakes"));
  brakes.parts = {Line(QStringLiteral("part")), Line(QStringLiteral("part"))};
  CannedJob again(QStringLiteral("Brakes"));
  AppData::i().shop.canned = {oil, brakes, again};
  open();
  auto* page = new CannedJobsPage;
  app->pages()->push(page, [] {});
  QStringList names;
  for (QWidget* w : page->findChildren<QWidget*>())
    if (w->isVisibleTo(page) && !w->accessibleName().isEmpty()) names << w->accessibleName();
  for (const char* name :
       {"Oil change: Job name", "Oil change: Labor hours", "Oil change: Part", "Oil change: Delete",
        "Brakes (job 2): Job name", "Brakes (job 2), part 1: Part", "Brakes (job 2), part 2: Part",
        "Brakes (job 2), part 2: Price", "Brakes (job 3): Delete"})
    EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size())
      << names.join(" | ").toStdString();

  QList<Field*> jobNames;
  for (Field* f : page->findChildren<Field*>())
    if (f->key() == "cn" + oil.id) jobNames << f;
  ASSERT_EQ(jobNames.size(), 1);
  auto* input = qobject_cast<QLineEdit*>(jobNames[0]->input());
  input->setFocus();
  QTest::keyClicks(input, " and filter");
  EXPECT_EQ(input->accessibleName(), "Oil change: Job name");  // not at every letter
  QTest::keyClick(input, Qt::Key_Tab);
  EXPECT_EQ(input->accessibleName(), "Oil change and filter: Job name");
  EXPECT_EQ(page->findChildren<QToolButton*>("deleteCanned")[0]->accessibleName(),
            "Oil change and filter: Delete");
}

// An appointment's card sends the customer its reminder through the buttons that apply.
TEST_F(Tools, AppointmentCardSendsItsReminder) {
  FakePlatform platform;
  setNowForTests([] { return at("2026-03-03T07:00:00"); });
  AppData& d = AppData::i();
  d.shop.name = "Best Auto";
  Appt both(at("2026-03-03T09:05:00"));
  both.phone = "(555) 123-4567";
  both.email = "ann@example.com";
  both.vehicle = "2019 Honda Civic";
  Appt none(at("2026-03-03T10:00:00"));
  Appt mail(at("2026-03-03T11:00:00"));
  mail.email = "bo@example.com";
  mail.phone = "+";
  d.shop.appts = {mail, none, both};
  manager();
  open();
  QWidget* cal = tool("calendar");
  const auto cards = cal->findChildren<QFrame*>("appt");
  ASSERT_EQ(cards.size(), 3);
  auto buttons = [](QWidget* card) {
    QStringList names;
    for (auto* b : card->findChildren<QToolButton*>()) names << b->objectName();
    return names;
  };
  EXPECT_EQ(buttons(cards[0]), QStringList({"call", "text", "email"}));
  EXPECT_EQ(buttons(cards[1]), QStringList());
  EXPECT_EQ(buttons(cards[2]), QStringList{"email"});
  for (auto* b : cards[0]->findChildren<QToolButton*>()) b->click();
  cards[2]->findChild<QToolButton*>("email")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return platform.launched.size() == 4; }, 2000));
  QTest::qWait(1);
  const QString body =
      "body=Reminder%20from%20Best%20Auto%3A%20your%202019%20Honda%20Civic%20is%20booked%20for%20"
      "Tue%203%2F3%2F2026%20at%209%3A05%20AM.%20Reply%20to%20change%20it.";
  EXPECT_EQ(
      platform.launched,
      QStringList({"tel:5551234567", "sms:5551234567?" + body, "mailto:ann@example.com?" + body,
                   "mailto:bo@example.com?body=Reminder%20from%20Best%20Auto%3A%20your%20"
                   "vehicle%20is%20booked%20for%20Tue%203%2F3%2F2026%20at%2011%3A00%20AM.%20"
                   "Reply%20to%20change%20it."}));
  EXPECT_EQ(currentMessage(cal), "");

  // No program to open a reminder: the bottom of the window says so.
  platform.opens = false;
  const struct {
    const char* button;
    const char* says;
  } unopened[] = {{"text", "No messaging app found on this device."},
                  {"email", "No email app found on this device."}};
  for (const auto& c : unopened) {
    cards[0]->findChild<QToolButton*>(c.button)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return currentMessage(cal) == c.says; }, 2000)) << c.button;
  }
}

TEST_F(Tools, OldAppointmentOpensWithItsOwnDateInThePicker) {
  setNowForTests([] { return at("2023-06-05T12:00:00"); });
  Appt old(at("2023-06-05T09:30:00"));
  AppData::i().shop.appts = {old};
  manager();
  open();
  auto* cal = qobject_cast<CalendarPage*>(tool("calendar"));
  click(cal->findChild<QPushButton*>("editAppt"));
  QDialog* dialog = waitDialog("apptDialog");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->findChild<QPushButton*>("apptDate")->text(), "Mon 6/5/2023");
  EXPECT_EQ(dialog->findChild<QPushButton*>("apptTime")->text(), "9:30 AM");
  click(dialog->findChild<QPushButton*>("saveAppt"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogOpen("apptDialog"); }));
  EXPECT_EQ(AppData::i().shop.appts[0].start, at("2023-06-05T09:30:00"));
}

// What is typed or picked in the appointment dialog's date and time pickers is what is saved,
// in a new appointment and in an edited one.
TEST_F(Tools, TypedAndPickedDateAndTimeAreSaved) {
  setNowForTests([] { return at("2026-03-04T07:00:00"); });  // a Wednesday
  manager();
  open();
  enum Way { Type, Pick, CalendarKeys, Cancel };
  const struct {
    bool edit;
    Way way;
    const char* date;  // typed, or for Pick the date clicked; empty: the date is left
    const char* time;  // typed, or for Pick "h:mm AP" chosen with the dropdowns
    const char* saved;
    const char* buttons;  // the dialog's two buttons after picking
  } cases[] = {
      {false, Type, "", "9:30 AM", "2026-03-04T09:30:00", "Wed 3/4/2026|9:30 AM"},
      {false, Type, "", "2:15 PM", "2026-03-04T14:15:00", "Wed 3/4/2026|2:15 PM"},
      {false, Type, "", "12:05 am", "2026-03-04T00:05:00", "Wed 3/4/2026|12:05 AM"},
      {false, Type, "", "21:45", "2026-03-04T21:45:00", "Wed 3/4/2026|9:45 PM"},
      {false, Type, "3/17/2026", "12 PM", "2026-03-17T12:00:00", "Tue 3/17/2026|12:00 PM"},
      {false, Type, "2026-12-31", "", "2026-12-31T08:00:00", "Thu 12/31/2026|8:00 AM"},
      {false, Pick, "2026-03-20", "4:50 PM", "2026-03-20T16:50:00", "Fri 3/20/2026|4:50 PM"},
      {false, CalendarKeys, "", "", "2026-03-05T08:00:00", "Thu 3/5/2026|8:00 AM"},
      {false, Cancel, "5/5/2026", "1:00 PM", "2026-03-04T08:00:00", "Wed 3/4/2026|8:00 AM"},
      {true, Type, "", "9:30 AM", "2026-03-04T09:30:00", "Wed 3/4/2026|9:30 AM"},
      {true, Type, "4/1/2026", "2:15 PM", "2026-04-01T14:15:00", "Wed 4/1/2026|2:15 PM"},
      {true, Pick, "2026-03-02", "11:00 AM", "2026-03-02T11:00:00", "Mon 3/2/2026|11:00 AM"},
  };
  for (const auto& c : cases) {
    const QString what = QStringLiteral("%1 %2 %3 %4")
                             .arg(c.edit ? "edit" : "new")
                             .arg(int(c.way))
                             .arg(c.date)
                             .arg(c.time);
    AppData::i().shop.appts = {};
    if (c.edit) AppData::i().shop.appts = {Appt(at("2026-03-04T08:00:00"))};
    app->pages()->pop();  // a fresh page shows today
    auto* cal = qobject_cast<CalendarPage*>(tool("calendar"));
    ASSERT_TRUE(cal);
    if (c.edit)
      click(cal->findChild<QPushButton*>("editAppt"));
    else
      click(cal->findChild<QPushButton*>("book"));
    QDialog* dialog = waitDialog("apptDialog");
    ASSERT_TRUE(dialog) << what.toStdString();
    auto* dateButton = dialog->findChild<QPushButton*>("apptDate");
    auto* timeButton = dialog->findChild<QPushButton*>("apptTime");
    if (c.way == CalendarKeys) {
      click(dateButton);
      QDialog* picker = waitDialog("datePicker");
      ASSERT_TRUE(picker);
      // Tab from the field, past the month buttons, to the chosen day; Right, then Return.
      auto* field = picker->findChild<QLineEdit*>("dateInput");
      picker->activateWindow();
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == picker; }));
      field->setFocus();
      for (int i = 0; i < 3; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      ASSERT_EQ(QApplication::focusWidget()->accessibleName(), "Wed 3/4/2026, today");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
      EXPECT_EQ(field->text(), "3/5/2026");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogOpen("datePicker"); }));
    } else if (*c.date) {
      click(dateButton);
      QDialog* picker = waitDialog("datePicker");
      ASSERT_TRUE(picker);
      auto* field = picker->findChild<QLineEdit*>("dateInput");
      if (c.way == Pick) {
        const QString day =
            DateGrid::dayName(QDate::fromString(QString::fromLatin1(c.date), Qt::ISODate));
        for (auto* cell : picker->findChildren<QAbstractButton*>("dateCell"))
          if (cell->isVisible() && cell->accessibleName() == day)
            QTest::mouseClick(cell, Qt::LeftButton);
      } else {
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.date));
      }
      QTest::keyClick(field, c.way == Cancel ? Qt::Key_Escape : Qt::Key_Return);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogOpen("datePicker"); }));
    }
    if (*c.time) {
      click(timeButton);
      QDialog* picker = waitDialog("timePicker");
      ASSERT_TRUE(picker);
      auto* field = picker->findChild<QLineEdit*>("timeInput");
      if (c.way == Pick) {
        const QTime t = QTime::fromString(QString::fromLatin1(c.time), "h:mm AP");
        picker->findChild<QComboBox*>("timeHalf")->setCurrentIndex(t.hour() >= 12);
        picker->findChild<QComboBox*>("timeHour")->setCurrentIndex((t.hour() + 11) % 12);
        picker->findChild<QComboBox*>("timeMinute")->setCurrentIndex(t.minute());
        EXPECT_EQ(field->text(), QString::fromLatin1(c.time));
      } else {
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.time));
      }
      QTest::keyClick(field, c.way == Cancel ? Qt::Key_Escape : Qt::Key_Return);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogOpen("timePicker"); }));
    }
    QTest::qWait(10);  // the picker's answer reaches the dialog from the event loop
    EXPECT_EQ(dateButton->text() + "|" + timeButton->text(), QString::fromLatin1(c.buttons))
        << what.toStdString();
    click(dialog->findChild<QPushButton*>("saveAppt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogOpen("apptDialog"); }));
    QTest::qWait(10);
    ASSERT_EQ(AppData::i().shop.appts.size(), 1) << what.toStdString();
    EXPECT_EQ(AppData::i().shop.appts[0].start, at(c.saved)) << what.toStdString();
  }
}

// A typed text that is no date or time keeps its picker open with a message; the calendar under
// it shows the month a refused date names with its year, not one a part of the typing read.
TEST_F(Tools, PickersRefuseWhatIsNoDateOrTime) {
  EXPECT_EQ(parseTypedTime("13:00 PM"), std::nullopt);
  EXPECT_EQ(parseTypedTime("9:75"), std::nullopt);
  EXPECT_EQ(parseTypedTime("nine"), std::nullopt);
  EXPECT_EQ(parseTypedTime("0930"), QTime(9, 30));
  EXPECT_EQ(parseTypedTime("9 pm"), QTime(21, 0));
  EXPECT_EQ(parseTypedDate("2/30/2026"), std::nullopt);
  EXPECT_EQ(parseTypedDate("Tue 3/3/2026"), QDate(2026, 3, 3));
  setNowForTests([] { return at("2026-03-04T07:00:00"); });
  QDialog* dialog = nullptr;
  QDialog* picker = bookingDatePicker(&dialog);
  auto* field = picker->findChild<QLineEdit*>("dateInput");
  auto* title = picker->findChild<QLabel*>("monthShown");
  const struct {
    const char* typed;
    const char* month;  // shown under the message
  } cases[] = {
      {"2/30/2026", "February 2026"},  // "2/3" on the way reads as 2/3/2027
      {"Mon 3/14/2026", "March 2026"}, {"11/31/2027", "November 2027"}, {"3/32/2026", "March 2026"},
      {"1/1/2101", "January 2100"},  // past the last date: the last month there is
  };
  for (const auto& c : cases) {
    field->selectAll();
    QTest::keyClicks(field, QString::fromLatin1(c.typed));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_TRUE(dialogOpen("datePicker")) << c.typed;
    EXPECT_FALSE(picker->findChild<QLabel*>("pickerMessage")->isHidden()) << c.typed;
    EXPECT_EQ(title->text(), QString::fromLatin1(c.month)) << c.typed;
  }
  // Stepping goes on from the month shown.
  field->selectAll();
  QTest::keyClicks(field, "2/30/2026");
  click(picker->findChild<QToolButton*>("nextMonth"));
  EXPECT_EQ(title->text(), "March 2026");
  picker->reject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogOpen("datePicker"); }));
  QTest::qWait(10);
  EXPECT_EQ(dialog->findChild<QPushButton*>("apptDate")->text(), "Wed 3/4/2026");
}

TEST_F(Tools, WeekStepsKeepMidnightAcrossDaylightSaving) {
  const QByteArray tz = qgetenv("TZ");
  qputenv("TZ", "America/New_York");
  tzset();
  const struct {
    const char* now;
    int step;
    const char* week;
    QDate selected;
  } cases[] = {{"2026-03-09T10:00:00", -1, "Week of 3/2/2026", QDate(2026, 3, 2)},
               {"2026-10-26T10:00:00", 1, "Week of 11/2/2026", QDate(2026, 11, 2)},
               {"2026-04-20T10:00:00", -1, "Week of 4/13/2026", QDate(2026, 4, 13)}};
  for (const auto& c : cases) {
    setNowForTests([&] { return at(c.now); });
    CalendarPage page([](Appt&) -> QCoro::Task<> { co_return; });
    page.stepWeek(c.step);
    EXPECT_EQ(page.selected(), QDateTime(c.selected, QTime(0, 0))) << c.now;
    QString week;  // the redrawn header; the old one is hidden until deleted
    for (QLabel* l : page.findChildren<QLabel*>("weekOf"))
      if (!l->isHidden()) week = l->text();
    EXPECT_EQ(week, QString::fromLatin1(c.week));
  }
  if (tz.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", tz);
  tzset();
}

TEST(CalendarTexts, TimesLengthsAndReminder) {
  EXPECT_EQ(apptTime(QTime(0, 5)), "12:05 AM");
  EXPECT_EQ(apptTime(QTime(12, 0)), "12:00 PM");
  EXPECT_EQ(apptTime(QTime(13, 30)), "1:30 PM");
  EXPECT_EQ(lengthText(90), "1 hr");
  EXPECT_EQ(lengthText(45), "45 min");
  Appt a(at("2026-03-03T09:05:00"));
  EXPECT_EQ(reminderText(a, Shop()),
            "Reminder from your shop: your vehicle is booked for Tue 3/3/2026 at 9:05 AM. Reply "
            "to change it.");
}

TEST_F(Tools, MatrixCommonStepsAndItsExamples) {
  open();
  auto* page = new MatrixPage;
  app->pages()->push(page, [] {});
  click(page->findChild<QPushButton*>("commonMatrix"));
  QTest::qWait(1);
  EXPECT_EQ(AppData::i().shop.matrix.size(), 5);
  EXPECT_EQ(page->findChild<QLabel*>("matrixExamples")->text(),
            "Examples: $8 part sells for $20.00, $40 for $80.00, $180 for $279.00.");
  EXPECT_EQ(priceFromCost(AppData::i().shop.matrix, 10), 25.0);
  EXPECT_EQ(priceFromCost(AppData::i().shop.matrix, 10.01), 20.02);
  EXPECT_FALSE(page->findChild<QPushButton*>("commonMatrix"));
  // Removing the second step leaves each remaining row showing its own step.
  page->findChildren<QToolButton*>("removeStep")[1]->click();
  QTest::qWait(1);
  QStringList caps;
  for (NumField* f : page->findChildren<NumField*>())
    if (f->key().startsWith("mu")) caps << f->input()->text();
  EXPECT_EQ(caps, (QStringList{"10.00", "100.00", "250.00", ""}));
  EXPECT_TRUE(AppData::i().savePending());
}

TEST_F(Tools, CannedJobPricedAtTheShopRate) {
  AppData::i().shop.laborRate = 100;
  open();
  auto* page = new CannedJobsPage;
  app->pages()->push(page, [] {});
  click(page->findChild<QPushButton*>("addCanned"));
  QTest::qWait(1);
  ASSERT_EQ(AppData::i().shop.canned.size(), 1);
  EXPECT_EQ(AppData::i().shop.canned[0].name, "New job");
  click(page->findChild<QPushButton*>("addPart"));
  QTest::qWait(1);
  const QString id = AppData::i().shop.canned[0].id;
  const QString line = AppData::i().shop.canned[0].parts[0].id;
  for (NumField* f : page->findChildren<NumField*>()) {
    if (f->key() == "ch" + id) QTest::keyClicks(f->input(), "1.5");
    if (f->key() == "cpq" + line) {
      f->input()->selectAll();
      QTest::keyClicks(f->input(), "2");
    }
    if (f->key() == "cpp" + line) QTest::keyClicks(f->input(), "12.50");
  }
  EXPECT_EQ(page->findChild<QLabel*>("cannedPrice")->text(), "$175.00 at your rate");
  click(page->findChild<QToolButton*>("deleteCanned"));
  EXPECT_TRUE(AppData::i().shop.canned.isEmpty());
}

// Stored canned jobs (and part lines) may share an id: each row acts on its own record.
TEST_F(Tools, CannedJobsSharingAnIdAreToldApart) {
  CannedJob oil(QStringLiteral("Oil change"));
  CannedJob brakes(QStringLiteral("Brakes"), oil.id);
  brakes.parts = {Line(QStringLiteral("part")), Line(QStringLiteral("part"))};
  brakes.parts[0].desc = "Pads";
  brakes.parts[1].id = brakes.parts[0].id;
  brakes.parts[1].desc = "Rotors";
  QList<CannedJob>& canned = AppData::i().shop.canned;
  canned = {oil, brakes};
  open();
  auto* page = new CannedJobsPage;
  app->pages()->push(page, [] {});
  QList<Field*> names;
  for (Field* f : page->findChildren<Field*>())
    if (f->key() == "cn" + oil.id) names << f;
  ASSERT_EQ(names.size(), 2);
  QTest::keyClicks(names[1]->input(), " and rotors");
  EXPECT_EQ(canned[0].name, "Oil change");
  EXPECT_EQ(canned[1].name, "Brakes and rotors");

  page->findChildren<QToolButton*>("removePart")[1]->click();
  ASSERT_EQ(canned[1].parts.size(), 1);
  EXPECT_EQ(canned[1].parts[0].desc, "Pads");

  click(page->findChildren<QToolButton*>("deleteCanned")[0]);
  ASSERT_EQ(canned.size(), 1);
  EXPECT_EQ(canned[0].name, "Brakes and rotors");
  EXPECT_TRUE(AppData::i().savePending());
}

// In the time picker a refused entry leaves the dropdowns blank, not showing the last time
// they could read; a dropdown picked then fills the field. The dropdowns draw their arrow and
// their lists open inside the window.
TEST_F(Tools, TimePickerShowsNoStaleValueAndKeepsItsListsInTheWindow) {
  setNowForTests([] { return at("2026-03-04T07:00:00"); });
  manager();
  open(800, 600);
  auto* cal = qobject_cast<CalendarPage*>(tool("calendar"));
  click(cal->findChild<QPushButton*>("book"));
  QDialog* dialog = waitDialog("apptDialog");
  click(dialog->findChild<QPushButton*>("apptTime"));
  QDialog* picker = waitDialog("timePicker");
  ASSERT_TRUE(picker);
  auto* field = picker->findChild<QLineEdit*>("timeInput");
  auto* hour = picker->findChild<QComboBox*>("timeHour");
  auto* minute = picker->findChild<QComboBox*>("timeMinute");
  auto* half = picker->findChild<QComboBox*>("timeHalf");
  auto shown = [&] {
    return QStringList{hour->currentText(), minute->currentText(), half->currentText()}.join("|");
  };
  EXPECT_EQ(shown(), "8|00|AM");
  field->selectAll();
  QTest::keyClicks(field, "2");
  EXPECT_EQ(shown(), "2|00|AM");  // on its way to "25:00"
  QTest::keyClicks(field, "5:00");
  EXPECT_EQ(shown(), "||");
  QTest::keyClick(field, Qt::Key_Return);
  QTest::qWait(10);
  EXPECT_TRUE(dialogOpen("timePicker"));
  EXPECT_FALSE(picker->findChild<QLabel*>("pickerMessage")->isHidden());
  EXPECT_EQ(shown(), "||");
  hour->setCurrentIndex(2);
  EXPECT_EQ(field->text(), "3:00 AM");
  EXPECT_EQ(shown(), "3|00|AM");
  EXPECT_TRUE(picker->findChild<QLabel*>("pickerMessage")->isHidden());

  const QRect window(app->mapToGlobal(QPoint(0, 0)), app->size());
  for (QComboBox* box : {hour, minute, half}) {
    // The arrow: light pixels at the right end of the dark box.
    const QImage image = box->grab().toImage();
    int light = 0;
    for (int x = image.width() - 28; x < image.width() - 6; ++x)
      for (int y = 4; y < image.height() - 4; ++y)
        if (QColor(image.pixel(x, y)).lightness() > 150) ++light;
    EXPECT_GT(light, 10) << box->objectName().toStdString();
    box->showPopup();
    QTest::qWait(20);
    QWidget* list = box->view()->window();
    ASSERT_TRUE(list->isVisible());
    EXPECT_TRUE(window.contains(list->geometry())) << box->objectName().toStdString();
    box->hidePopup();
  }
  picker->reject();
}

// The date picker wears the theme: its month arrows are drawn in the text's colour (nothing
// green), and the weekend's heads are in the theme's light violet, not red.
TEST_F(Tools, DatePickerInTheThemeColours) {
  QDialog* picker = bookingDatePicker();
  ASSERT_TRUE(picker);
  auto count = [](QWidget* w, auto&& like) {
    const QImage image = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += like(QColor(image.pixel(x, y))) ? 1 : 0;
    return n;
  };
  auto violet = [](const QColor& c) { return c.blue() > 200 && c.green() < 170; };
  for (const char* name : {"prevMonth", "nextMonth"}) {
    auto* arrow = picker->findChild<QToolButton*>(name);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(count(arrow,
                    [](const QColor& c) {
                      return c.green() > c.red() + 40 && c.green() > c.blue() + 40;
                    }),
              0)
        << name;
    EXPECT_GT(count(arrow, [](const QColor& c) { return c.lightness() > 150; }), 10) << name;
  }
  for (QLabel* head : picker->findChild<DateGrid*>()->findChildren<QLabel*>()) {
    const QString day = head->text();
    const bool weekend = day == "Sat" || day == "Sun";
    if (weekend || day == "Mon" || day == "Fri")
      EXPECT_EQ(count(head, violet) > 3, weekend) << day.toStdString();
  }
  picker->reject();
}

// Every day of the date picker reads as a full date, the chosen one is its only Tab stop, and
// the arrow keys move the choice and the focus together, across months and years, never past
// the first date; the field follows.
TEST_F(Tools, DatePickerDaysReadAsDatesAndMoveByArrows) {
  setNowForTests([] { return at("2026-03-04T07:00:00"); });  // a Wednesday
  QDialog* dialog = nullptr;
  QDialog* picker = bookingDatePicker(&dialog);
  ASSERT_TRUE(picker);
  auto* grid = picker->findChild<DateGrid*>();
  auto* field = picker->findChild<QLineEdit*>("dateInput");
  auto* title = picker->findChild<QLabel*>("monthShown");
  QStringList names;
  for (auto* cell : grid->findChildren<QAbstractButton*>("dateCell"))
    if (cell->isVisible()) names << cell->accessibleName();
  ASSERT_EQ(names.size(), 31);
  EXPECT_EQ(names.first(), "Sun 3/1/2026");
  EXPECT_EQ(names[3], "Wed 3/4/2026, today");
  EXPECT_EQ(names.last(), "Tue 3/31/2026");

  // The one day cell Tab stops at is the chosen one.
  auto tabStops = [&] {
    int n = 0;
    for (auto* cell : grid->findChildren<QAbstractButton*>("dateCell"))
      n += cell->isVisible() && cell->focusPolicy() & Qt::TabFocus ? 1 : 0;
    return n;
  };
  picker->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == picker; }));
  field->setFocus();
  for (int i = 0; i < 3; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget()->accessibleName(), "Wed 3/4/2026, today");

  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* focused;
    const char* field;
    const char* month;
  } steps[] = {
      {Qt::Key_Right, {}, "Thu 3/5/2026", "3/5/2026", "March 2026"},
      {Qt::Key_Down, {}, "Thu 3/12/2026", "3/12/2026", "March 2026"},
      {Qt::Key_End, {}, "Tue 3/31/2026", "3/31/2026", "March 2026"},
      {Qt::Key_Right, {}, "Wed 4/1/2026", "4/1/2026", "April 2026"},
      {Qt::Key_PageUp, {}, "Sun 3/1/2026", "3/1/2026", "March 2026"},
      {Qt::Key_PageDown, Qt::ShiftModifier, "Mon 3/1/2027", "3/1/2027", "March 2027"},
      {Qt::Key_Up, {}, "Mon 2/22/2027", "2/22/2027", "February 2027"},
      {Qt::Key_Home, {}, "Mon 2/1/2027", "2/1/2027", "February 2027"},
  };
  for (const auto& s : steps) {
    QTest::keyClick(QApplication::focusWidget(), s.key, s.mods);
    QTest::qWait(0);
    QWidget* f = QApplication::focusWidget();
    ASSERT_TRUE(f) << s.focused;
    EXPECT_EQ(f->accessibleName(), s.focused);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(f)->isChecked()) << s.focused;
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(f);
    EXPECT_EQ(read->text(QAccessible::Name), s.focused);
    EXPECT_TRUE(read->state().checked) << s.focused;
    EXPECT_EQ(field->text(), s.field);
    EXPECT_EQ(title->text(), s.month);
    EXPECT_EQ(tabStops(), 1) << s.focused;
  }

  // Not before the first date: Left on 1/1/2024 stays there and the month before is shut.
  field->selectAll();
  QTest::keyClicks(field, "1/2/2024");
  EXPECT_EQ(title->text(), "January 2024");
  for (int i = 0; i < 5 && QApplication::focusWidget()->accessibleName() != "Tue 1/2/2024"; ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  for (int i = 0; i < 3; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
  EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Mon 1/1/2024");
  EXPECT_EQ(field->text(), "1/1/2024");
  EXPECT_FALSE(picker->findChild<QToolButton*>("prevMonth")->isEnabled());

  // Return on the chosen day picks it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogOpen("datePicker"); }));
  auto* date = dialog->findChild<QPushButton*>("apptDate");
  EXPECT_TRUE(QTest::qWaitFor([&] { return date->text() == "Mon 1/1/2024"; }))
      << date->text().toStdString();
}

// Whatever the width and however many cards a section has, its cards fill every row from edge to
// edge, rows hold as many cards as each other or one fewer, and the cards of a row are equally
// tall whatever their lines.
TEST_F(Tools, ReportCardsFillEveryRowWhateverTheirCount) {
  manager();
  open(700, 900);
  QWidget* page = tool("reports");
  for (int width : {640, 700, 1000, 1280}) {
    app->resize(width, 900);
    QTest::qWait(20);
    const QList<Section*> sections = page->findChildren<Section*>();
    ASSERT_GE(sections.size(), 3);
    for (Section* s : sections) {
      const std::string what = s->findChild<QLabel*>("sectionTitle")->text().toStdString() +
                               " at " + std::to_string(width);
      QList<QFrame*> cards;
      for (QFrame* c : s->findChildren<QFrame*>("stat"))
        if (c->isVisibleTo(page)) cards << c;
      if (cards.isEmpty()) continue;  // the technicians
      const QWidget* holder = cards[0]->parentWidget();
      QMap<int, QList<QFrame*>> rows;
      for (QFrame* c : cards) rows[c->y()] << c;
      qsizetype most = 0, least = cards.size();
      for (const QList<QFrame*>& row : rows) {
        most = qMax(most, row.size());
        least = qMin(least, row.size());
        for (QFrame* c : row) {
          EXPECT_EQ(c->height(), row[0]->height()) << what;
          EXPECT_GE(c->width(), 168) << what;
        }
        EXPECT_EQ(row.first()->x(), 0) << what;
        EXPECT_GE(row.last()->geometry().right(), holder->width() - 1 - int(row.size())) << what;
      }
      EXPECT_LE(most - least, 1) << what;
    }
  }
}

TEST_F(Tools, ReportsWithNoInvoicedJobs) {
  manager();
  open();
  QWidget* page = tool("reports");
  ASSERT_EQ(page->objectName(), "reportsPage");
  EXPECT_TRUE(texts(page, "").contains("No invoiced jobs in this range."));
  EXPECT_TRUE(texts(page, "").contains("Enter part costs for margin"));
  click(page->findChild<QPushButton*>("range_all"));
  QTest::qWait(1);
  EXPECT_TRUE(page->findChild<QPushButton*>("range_all")->isChecked());
}

// Figures up to $999,999,999.99 are drawn whole on every card of the report, in a narrow window.
TEST_F(Tools, ReportsShowLargeFiguresWhole) {
  AppData& d = AppData::i();
  Ticket t(std::nullopt, DateTime::now());
  t.customer = "Harbor Fleet";
  t.phone = "(555) 010-0200";
  t.invoiceNo = 1001;
  t.lines = {Line("labor", {}, "Fleet contract", {}, 1, 999999999.99)};
  t.payments = {Payment("Fleet account", 123456789.01)};
  d.tickets = {t};
  manager();
  open(700, 900);
  QWidget* page = tool("reports");
  click(page->findChild<QPushButton*>("range_all"));
  QTest::qWait(1);
  const QList<FigureLabel*> figures = page->findChildren<FigureLabel*>("statValue");
  ASSERT_GE(figures.size(), 12);
  QStringList values;
  for (FigureLabel* f : figures) {
    values << f->text();
    const QRect r = f->contentsRect();
    EXPECT_LE(QFontMetrics(f->fittedFont(r.width())).horizontalAdvance(f->text()), r.width())
        << f->text().toStdString();
    EXPECT_GE(f->parentWidget()->contentsRect().right(), f->geometry().right());
  }
  EXPECT_TRUE(values.contains("$999,999,999.99"));
  EXPECT_TRUE(values.contains("$876,543,210.98"));
}

// The cost typed on the Parts tab goes with the part into the invoice, so Reports shows the
// parts margin instead of asking for costs.
TEST_F(Tools, APartCostTypedOnThePartsTabShowsTheMargin) {
  AppData& d = AppData::i();
  d.shop.matrix = {{0, 100}};
  Ticket t(QStringLiteral("job1"), DateTime::now());
  t.customer = "Dana Fox";
  Rec pump(QStringLiteral("Cooling"), QStringLiteral("Water pump replacement"),
           QStringLiteral("now"));
  pump.status = "approved";
  pump.parts = {Line("part", "l1", "Water pump", "WP-1", 1, 0)};
  t.recs = {pump};
  d.tickets = {t};
  manager();
  open();
  auto* parts = new PartsTab(QStringLiteral("job1"), app.get());
  parts->show();
  QTest::qWait(1);
  QWidget* editor = parts->findChild<QWidget*>(QStringLiteral("partLine"));
  ASSERT_TRUE(editor);
  QLineEdit* cost = editor->findChild<NumField*>(QStringLiteral("cost"))->input();
  cost->setFocus();
  QTest::keyClicks(cost, QStringLiteral("42"));
  EXPECT_EQ(d.tickets[0].recs[0].parts[0].price, 84);  // through the matrix
  delete parts;

  invoiceFromRecs(d.tickets[0], d.shop);
  QWidget* page = tool("reports");
  const QStringList shown = texts(page, "");
  EXPECT_TRUE(shown.contains("Margin 50%")) << shown.join(" | ").toStdString();
  EXPECT_FALSE(shown.contains("Enter part costs for margin"));
}

// Pictures of every tool with the demo jobs (counted as real ones) and with a long history.
TEST_F(Tools, Screenshots) {
  const QString dir = QStringLiteral("/tmp/shots/tools");
  QDir().mkpath(dir);
  const DateTime now = at("2026-03-18T10:00:00");
  setNowForTests([now] { return now; });
  AppData& d = AppData::i();
  manager();
  d.shop.name = "Lakeside Auto";
  d.shop.laborRate = 120;
  d.shop.matrix = {MatrixTier{10, 150}, MatrixTier{50, 100}, MatrixTier{0, 40}};
  CannedJob oil(QStringLiteral("Oil change"), {}, QStringLiteral("Synthetic blend"), 0.5,
                {Line(QStringLiteral("part"), {}, "Oil filter", "PH7317", 1, 12.5)});
  d.shop.canned = {oil};
  Appt a(at("2026-03-18T09:30:00"));
  a.customer = "Mia Chen";
  a.phone = "(555) 201-7788";
  a.email = "mia@example.com";
  a.vehicle = "2015 Honda Civic";
  a.reason = "Brake noise";
  d.shop.appts = {a};
  const struct {
    const char* name;
    QList<Ticket> jobs;
  } sets[] = {{"demo", demoTickets(d.me, d.users)}, {"history", generatedHistory(10000, now)}};
  for (const auto& set : sets) {
    d.tickets = set.jobs;
    for (Ticket& t : d.tickets) t.demo = false;
    open(1000, 800);
    for (const char* entry : {"customers", "reports", "calendar"}) {
      QWidget* page = tool(entry);
      QTest::qWait(1);
      page->grab().save(dir + QStringLiteral("/%1_%2.png").arg(entry, set.name));
      if (QString(entry) == "customers") {
        auto* tabs = page->findChild<QTabBar*>("customerTabs");
        for (int i = 1; i < 3; ++i) {
          tabs->setCurrentIndex(i);
          QTest::qWait(100);  // the scroll area takes the new list's height in a later event
          page->grab().save(dir + QStringLiteral("/customers%1_%2.png").arg(i).arg(set.name));
        }
        tabs->setCurrentIndex(0);
        QTest::qWait(1);
        Q_EMIT page->findChildren<TapCard*>("customerCard").value(0)->tapped();
        QTest::qWait(1);
        app->pages()->top()->grab().save(dir + QStringLiteral("/customer_%1.png").arg(set.name));
        app->pages()->pop();
      }
      app->pages()->pop();
    }
    for (QWidget* page :
         {static_cast<QWidget*>(new CannedJobsPage), static_cast<QWidget*>(new MatrixPage)}) {
      app->pages()->push(page, [] {});
      QTest::qWait(1);
      page->grab().save(dir + "/" + page->objectName() + "_" + set.name + ".png");
      app->pages()->pop();
    }
  }
  SUCCEED();
}

}  // namespace
