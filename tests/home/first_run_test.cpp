/*
 * Drives the first-run and sign-in flows of the home page through the shared ShellTest fixture:
 * choosing a mode, creating the manager, the shop-account offer while the cloud starts, the PIN
 * user picker, and assigning an advisor. Most tests set up the AppData singleton and call open()
 * to build the page. They then call a HomePage method such as startupChain, _signIn or _switchUser
 * and wait for each dialog by its object name. Results are read back from AppData, the key-value
 * store and the shell's current message, so the dialogs must be answered in the order the chain
 * shows them.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/ui/controls.h"
#include "tests/home/shell_fixture.h"

namespace {

// Clicks the centre of the named child rather than the dialog, so a row that reacts to a press
// anywhere on it is hit. A failed ASSERT_TRUE returns from this helper only, not from the calling
// test.
void tap(QDialog* d, const QString& name) {
  auto* row = d->findChild<QWidget*>(name);
  ASSERT_TRUE(row) << name.toStdString();
  QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
}

}  // namespace

using FirstRun = ShellTest;

TEST_F(FirstRun, NoStoreChoosesModeThenCreatesTheManager) {
  // With the mode cleared, the startup chain is expected to open the mode dialog first.
  AppData::i().shop.mode.clear();
  open();
  home->startupChain();

  QDialog* mode = waitDialog("modeDialog");
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->findChild<QLabel*>("dialogTitle")->text(), "Welcome to Velmora");
  screenshot(mode, "first_run_mode");
  QTest::keyClick(mode, Qt::Key_Escape);  // the first-run choice cannot be dismissed
  // The short wait lets any reject caused by Escape take effect before visibility is checked.
  QTest::qWait(5);
  ASSERT_TRUE(mode->isVisible());
  tap(mode, "mode_shop");

  QDialog* manager = waitDialog("managerDialog");
  ASSERT_TRUE(manager);
  EXPECT_EQ(AppData::i().shop.mode, "shop");
  auto* name = manager->findChild<QLineEdit*>("managerName");
  ASSERT_TRUE(name);
  // Focus on the name field is required only when the dialog is the active window, because an
  // inactive window holds no keyboard focus.
  EXPECT_TRUE(name->hasFocus() || QApplication::focusWidget() == name ||
              !manager->isActiveWindow());
  screenshot(manager, "first_run_manager");
  QTest::keyClick(manager, Qt::Key_Escape);
  QTest::qWait(5);
  ASSERT_TRUE(manager->isVisible());
  // Create is pressed with the name left empty. The checks below expect "Manager" as the name, the
  // id and the stored me_v1 value, and no PIN.
  manager->findChild<QPushButton*>("create")->click();

  // Creating the manager completes later, so the test waits for a signed-in user before it reads
  // users.
  ASSERT_TRUE(QTest::qWaitFor([] { return AppData::i().me.has_value(); }));
  ASSERT_EQ(AppData::i().users.size(), 1);
  EXPECT_EQ(AppData::i().users[0].name, "Manager");
  EXPECT_EQ(AppData::i().users[0].role, "manager");
  EXPECT_EQ(AppData::i().users[0].id, "Manager");
  EXPECT_FALSE(AppData::i().users[0].hasPin());
  EXPECT_EQ(AppData::i().me->name, "Manager");
  EXPECT_EQ(store->getString("me_v1").value_or(""), "Manager");
  QTest::qWait(5);
  auto* user = child<QPushButton>("userButton");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->text(), "Manager");
}

TEST_F(FirstRun, NamedManagerAndWarrantyModeSkipsSignIn) {
  AppData::i().shop.mode.clear();
  open();
  auto first = home->startupChain();
  tap(waitDialog("modeDialog"), "mode_both");
  QDialog* manager = waitDialog("managerDialog");
  ASSERT_TRUE(manager);
  // The name is typed with extra spaces on both sides, and the check below expects them trimmed.
  QTest::keyClicks(manager->findChild<QLineEdit*>("managerName"), "  Dana Ruiz ");
  manager->findChild<QPushButton*>("create")->click();
  ASSERT_TRUE(QTest::qWaitFor([] { return AppData::i().me.has_value(); }));
  EXPECT_EQ(AppData::i().me->name, "Dana Ruiz");

  // Warranty mode: no sign-in step, no staff.
  AppData::i().users.clear();
  // With users, me and mode all reset, the second startupChain call starts again from the mode
  // dialog while the first chain may still be running.
  AppData::i().me.reset();
  AppData::i().shop.mode.clear();
  auto second = home->startupChain();
  tap(waitDialog("modeDialog"), "mode_warranty");
  // A fixed wait is used because warranty mode should open no manager dialog that the test could
  // wait for.
  QTest::qWait(50);
  EXPECT_EQ(AppData::i().shop.mode, "warranty");
  EXPECT_FALSE(dialogOpen("managerDialog"));
  EXPECT_TRUE(AppData::i().users.isEmpty());
  // Both chains end with their update check; none may still be connecting when the test ends.
  EXPECT_TRUE(QTest::qWaitFor([&] { return first.isReady() && second.isReady(); }, 20000));
}

TEST_F(FirstRun, HomeIsBusyWhileTheCloudStarts) {
  // Cloud start is held pending so the busy state can be seen. finishStartForTests(false) later
  // ends it, and the test then expects no account offer.
  Cloud::i().holdStartForTests();
  open();
  home->_signIn();
  EXPECT_TRUE(home->isBusy());
  EXPECT_TRUE(child<QWidget>("busy")->isVisible());
  // This gives a manager dialog opened too early time to appear before the check that none did.
  QTest::qWait(20);
  EXPECT_FALSE(dialogOpen("managerDialog"));
  Cloud::i().finishStartForTests(false);
  QDialog* manager = waitDialog("managerDialog");
  ASSERT_TRUE(manager);
  EXPECT_FALSE(home->isBusy());
  EXPECT_FALSE(child<QWidget>("busy")->isVisible());
  // Without the cloud no shop-account offer came first.
  EXPECT_FALSE(dialogOpen("accountDialog"));
  manager->findChild<QPushButton*>("create")->click();
  ASSERT_TRUE(QTest::qWaitFor([] { return AppData::i().me.has_value(); }));
}

TEST_F(FirstRun, ShopAccountOfferLeadsToManagerWhenNobodySignsIn) {
  // Finishing the start with true lets the account offer come first. Choosing account_cloud pushes
  // the cloud page, and popping it with nobody signed in must lead on to the manager dialog.
  Cloud::i().holdStartForTests();
  open();
  home->_signIn();
  Cloud::i().finishStartForTests(true);
  QDialog* offer = waitDialog("accountDialog");
  ASSERT_TRUE(offer);
  screenshot(offer, "first_run_account");
  tap(offer, "account_cloud");
  ASSERT_TRUE(QTest::qWaitFor([&] { return child<QWidget>("cloudPage") != nullptr; }));
  app->pages()->pop();
  QDialog* manager = waitDialog("managerDialog");
  ASSERT_TRUE(manager);
  manager->findChild<QPushButton*>("create")->click();
  ASSERT_TRUE(QTest::qWaitFor([] { return AppData::i().me.has_value(); }));
}

// Seeds an advisor with PIN 1234 and a technician with no PIN. The helpers pick a picker row by
// index, fetch the PIN dialog, and type a PIN before pressing a named button.
class PinPicker : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    AppData::i().users = {user("Ann", "advisor", "1234"), user("Bo", "tech")};
  }
  // Picker rows are named user_<index> in users order, so index 0 is the advisor.
  void pick(int index) { tap(waitDialog("userPicker"), QStringLiteral("user_%1").arg(index)); }
  QDialog* pin() { return waitDialog("pinDialog"); }
  void enter(QDialog* p, const QString& text, const char* button) {
    ASSERT_TRUE(p);
    QTest::keyClicks(p->findChild<QLineEdit*>("pin"), text);
    p->findChild<QPushButton*>(button)->click();
  }
};

TEST_F(PinPicker, RightWrongAndCancelWhenForced) {
  open();
  // true makes the picker forced, so Escape must not close it.
  home->_switchUser(true);
  QDialog* picker = waitDialog("userPicker");
  ASSERT_TRUE(picker);
  screenshot(picker, "first_run_user_picker");
  EXPECT_EQ(picker->findChild<QWidget*>("user_0")->findChild<QLabel*>("line")->text(),
            "Service advisor");
  QTest::keyClick(picker, Qt::Key_Escape);  // forced: stays
  QTest::qWait(5);
  ASSERT_TRUE(picker->isVisible());

  pick(0);
  QDialog* p = pin();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->findChild<QLabel*>("dialogTitle")->text(), "PIN for Ann");
  auto* field = p->findChild<QLineEdit*>("pin");
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field->maxLength(), 4);
  // A wrong PIN only sets the shell message; the next pick expects the picker to be back.
  enter(p, "9999", "signIn");
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentMessage(app.get()) == "Wrong PIN."; }));
  EXPECT_FALSE(AppData::i().me.has_value());

  pick(0);
  enter(pin(), "12", "cancel");
  ASSERT_TRUE(waitDialog("userPicker"));
  EXPECT_FALSE(AppData::i().me.has_value());

  pick(0);
  p = pin();
  enter(p, "1234", "signIn");
  // The hash is checked on a worker: the answer comes later, the button waits meanwhile.
  EXPECT_FALSE(AppData::i().me.has_value());
  // signIn stays disabled while the answer is pending.
  EXPECT_FALSE(p->findChild<QPushButton*>("signIn")->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([] { return AppData::i().me.has_value(); }));
  EXPECT_EQ(AppData::i().me->name, "Ann");
  EXPECT_EQ(store->getString("me_v1").value_or(""), "Ann");
}

TEST_F(PinPicker, UnforcedCancelKeepsTheCurrentUser) {
  // Starts signed in as the technician and opens the picker unforced.
  AppData::i().me = AppData::i().users[1];
  open();
  home->_switchUser(false);
  pick(0);
  QDialog* p = pin();
  ASSERT_TRUE(p);
  QTest::keyClick(p, Qt::Key_Escape);  // dismissing counts as a refusal
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentMessage(app.get()) == "Wrong PIN."; }));
  // After a refusal, an unforced picker must close and stay closed, and the current user is kept.
  QTest::qWait(20);
  EXPECT_FALSE(dialogOpen("userPicker"));
  EXPECT_EQ(AppData::i().me->name, "Bo");

  // A user without a PIN signs in at once.
  home->_switchUser(false);
  pick(1);
  ASSERT_TRUE(QTest::qWaitFor([] { return !dialogOpen("userPicker"); }));
  EXPECT_FALSE(dialogOpen("pinDialog"));
  EXPECT_EQ(AppData::i().me->name, "Bo");
}

TEST_F(PinPicker, TheTappedRowSignsInEvenWhenNamesAreShared) {
  // Two people of the same name share an id: the technician has no PIN, the manager has one.
  AppData::i().users = {user("Sam", "tech"), user("Sam", "manager", "1234")};
  open();
  home->_switchUser(false);
  // Row 0, the technician with no PIN, signs in at once, which only the tech role can prove.
  pick(0);
  ASSERT_TRUE(QTest::qWaitFor([] { return AppData::i().me.has_value(); }));
  EXPECT_FALSE(dialogOpen("pinDialog"));
  EXPECT_EQ(AppData::i().me->role, "tech");

  home->_switchUser(false);
  // Row 1 shares the name but asks for the PIN, so sign-in follows the tapped row and not a lookup
  // by name.
  pick(1);
  QDialog* p = pin();
  ASSERT_TRUE(p);
  enter(p, "1234", "signIn");
  ASSERT_TRUE(QTest::qWaitFor([] { return AppData::i().me->role == "manager"; }));
}

// The advisor has one open ticket and one closed ticket, and the candidate line counts only the
// open one, giving "1 open ROs". The technician listed first is not candidate_0.
TEST_F(FirstRun, AssignAdvisorAndAccept) {
  AppData& d = AppData::i();
  d.users = {user("Tess", "tech"), user("Ann", "advisor"), user("Max", "manager")};
  Ticket a;
  a.vehicle = "2019 Honda Civic";
  Ticket other;
  other.advisor = "Ann";
  other.advisorId = "Ann";
  Ticket closed = other;
  // A fresh id keeps this copy a separate ticket from other.
  closed.id = newId();
  closed.stage = "closed";
  d.tickets = {a, other, closed};
  open();

  home->_assignAdvisor(a.id);
  QDialog* assign = waitDialog("assignDialog");
  ASSERT_TRUE(assign);
  EXPECT_EQ(assign->findChild<QLabel*>("dialogTitle")->text(), "Assign 2019 Honda Civic to");
  EXPECT_EQ(assign->findChild<QWidget*>("candidate_0")->findChild<QLabel*>("line")->text(),
            QString::fromUtf8("Service advisor  ·  1 open ROs"));
  tap(assign, "candidate_0");
  ASSERT_TRUE(QTest::qWaitFor([&] { return d.tickets[0].advisor == "Ann"; }));
  EXPECT_EQ(d.tickets[0].chat.last().text, "Accepted by Ann");  // nobody signed in assigned it

  // Only technicians: a message and no dialog.
  d.users = {user("Tess", "tech"), user("Tom", "tech")};
  // With only technicians, the message is read at once, so it is set before _assignAdvisor returns
  // and no dialog opens.
  home->_assignAdvisor(a.id);
  EXPECT_EQ(currentMessage(app.get()),
            "Add a service advisor in Shop settings (or invite one to your shop account) first.");
  EXPECT_FALSE(dialogOpen("assignDialog"));

  // Accept as the current advisor.
  Ticket fresh;
  fresh.vehicle = "2020 Ford F-150";
  d.tickets.prepend(fresh);
  d.users = {user("Ann", "advisor"), user("Max", "manager")};
  d.me = d.users[0];
  // fresh was prepended, so it is tickets[0]. Accepting it with the advisor signed in makes that
  // advisor its advisor, and the message comes later.
  home->_accept(fresh.id);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !currentMessage(app.get()).isEmpty(); }));
  EXPECT_EQ(d.tickets[0].advisorId, "Ann");
  EXPECT_EQ(currentMessage(app.get()),
            d.tickets[0].title() + " is yours. Open it to send it to a tech.");
}
