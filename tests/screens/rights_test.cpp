// Rights are checked where an action happens, whichever way the control is reached: every action
// below is invoked as the accessibility tree invokes it (the control's own press or text change),
// on controls shown or hidden, and nothing acts under a modal dialog.

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <functional>
#include <optional>

#include "app/home/pin_reset.h"
#include "app/home/shop_page.h"
#include "app/records/workflow.h"
#include "app/shop_tools/pricing_pages.h"
#include "app/ui/controls.h"
#include "app/workspace/ticket_page.h"
#include "tests/home/shell_fixture.h"

namespace {

// What the screens can change: compared whole, before and after a refused action.
struct Records {
  Shop shop;
  QList<Ticket> tickets;
  QList<User> users;
  std::optional<User> me;
  static Records now() {
    const AppData& d = AppData::i();
    return {d.shop, d.tickets, d.users, d.me};
  }
  bool operator==(const Records&) const = default;
};

// Runs what the tree's action queued.
void settle() { QTest::qWait(10); }

// A press as a screen reader or any assistive tool makes it.
void pressByTree(QWidget* w) {
  ASSERT_TRUE(w);
  QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
  ASSERT_TRUE(i && i->actionInterface());
  i->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  settle();
}

// Text written into a box through the tree.
void writeByTree(QWidget* box, const QString& text) {
  ASSERT_TRUE(box);
  QAccessibleInterface* i = QAccessible::queryAccessibleInterface(box);
  ASSERT_TRUE(i && i->editableTextInterface() && i->textInterface());
  i->editableTextInterface()->replaceText(0, i->textInterface()->characterCount(), text);
  settle();
}

QWidget* fieldBox(QWidget* field) {
  if (auto* f = qobject_cast<Field*>(field)) return f->input();
  if (auto* n = qobject_cast<NumField*>(field)) return n->input();
  return nullptr;
}

// Answers the dialog `name` with its control `control`, when it opens.
void answer(const QString& name, const QString& control) {
  if (QDialog* d = waitDialog(name, 200)) click(d->findChild<QWidget*>(control));
  settle();
}

const User& pinned(const QString& role) {
  // Hashed once for the whole table: a PIN takes a good part of a second.
  static const User max = [] {
    User u("Max", "manager", QString(), "Max");
    u.setPin("1234");
    return u;
  }();
  static const User tia = [] {
    User u("Tia", "tech", QString(), "Tia");
    u.setPin("5678");
    return u;
  }();
  return role == QLatin1String("manager") ? max : tia;
}

class Rights : public ShellTest {
 public:
  // A fresh home page over a fresh store, as a new test would have it.
  void fresh() {
    TearDown();
    store = std::make_unique<MemoryKvStore>();
    SetUp();
  }
  void team(bool pins) {
    AppData::i().users = pins ? QList<User>{pinned("manager"), pinned("tech")}
                              : QList<User>{user("Max", "manager"), user("Tia", "tech")};
  }
  void signIn(const QString& role) {
    AppData& d = AppData::i();
    d.me.reset();
    for (const User& u : d.users)
      if (u.role == role) d.me = u;
  }
  const Ticket& job(const QString& stage, bool archived = false) {
    Ticket t;
    t.vehicle = "2019 Ford F-150";
    t.ro = "1001";
    t.stage = stage;
    t.archived = archived;
    AppData::i().tickets.prepend(t);
    return AppData::i().tickets.first();
  }
  HomePage* homePage() const { return home; }
  QWidget* named(const QString& name) const { return child<QWidget>(name); }
  template <typename P>
  P* push(P* page) {
    app->pages()->push(page, [] {});
    settle();
    return page;
  }
  ShopPage* shopPage() {
    // As the home page opens it: Change runs the home page's mode step.
    return push(new ShopPage([h = QPointer<HomePage>(home)]() -> QCoro::Task<> {
      if (h) co_await h->_pickMode(false);
    }));
  }
  TicketPage* jobPage(const Ticket& t) {
    home->_open(t);
    settle();
    return app->findChild<TicketPage*>("ticketPage");
  }
};

// One action of the table: the screen is built with every right (a manager signed in), then the
// person of the row acts on it. `done`: the action took effect; `may`: the rules grant it to the
// person of the row.
struct Action {
  const char* name;
  std::function<QWidget*(Rights&)> build;  // the control to act on; null: not in this mode
  std::function<void(QWidget*)> act;
  std::function<bool(Rights&)> done;
  std::function<bool()> may;
};

bool manager() { return AppData::i().can(QStringLiteral("manager")); }
bool shopManager() { return showShop(AppData::i().shop) && manager(); }
bool managerOrNobodyWithoutPins() {
  const AppData& d = AppData::i();
  return d.me ? d.me->role == QLatin1String("manager") : !d.teamHasPin();
}
const Ticket& first() { return AppData::i().tickets.first(); }

QList<Action> actions() {
  auto press = [](QWidget* w) { pressByTree(w); };
  return {
      {"canned jobs row", [](Rights& r) { return r.shopPage()->findChild<QWidget*>("cannedRow"); },
       press, [](Rights& r) { return r.named("cannedJobsPage") != nullptr; }, shopManager},
      {"pricing matrix row",
       [](Rights& r) { return r.shopPage()->findChild<QWidget*>("matrixRow"); }, press,
       [](Rights& r) { return r.named("matrixPage") != nullptr; }, shopManager},
      {"pricing matrix: Start with a common matrix",
       [](Rights& r) { return r.push(new MatrixPage)->findChild<QWidget*>("commonMatrix"); }, press,
       [](Rights&) { return !AppData::i().shop.matrix.isEmpty(); }, manager},
      {"canned jobs: Add",
       [](Rights& r) { return r.push(new CannedJobsPage)->findChild<QWidget*>("addCanned"); },
       press, [](Rights&) { return !AppData::i().shop.canned.isEmpty(); }, manager},
      {"shop settings: labor rate",
       [](Rights& r) { return fieldBox(r.shopPage()->findChild<QWidget*>("laborRate")); },
       [](QWidget* w) { writeByTree(w, "99"); },
       [](Rights&) { return AppData::i().shop.laborRate == 99; }, shopManager},
      {"shop settings: shop name",
       [](Rights& r) { return fieldBox(r.shopPage()->findChild<QWidget*>("field_name")); },
       [](QWidget* w) { writeByTree(w, "Tech's garage"); },
       [](Rights&) { return AppData::i().shop.name == "Tech's garage"; },
       [] {
         const AppData& d = AppData::i();
         return d.can(d.me ? d.me->role : QStringLiteral("tech"));
       }},
      {"invoice tab: rate, then Save rate and fill in labor",
       [](Rights& r) -> QWidget* {
         TicketPage* page = r.jobPage(r.job("approved"));
         return page ? page->findChild<QWidget*>("rateHere") : nullptr;
       },
       [](QWidget* rate) {
         writeByTree(fieldBox(rate), "99");
         pressByTree(rate->window()->findChild<QWidget*>("saveRate"));
       },
       [](Rights&) { return AppData::i().shop.laborRate == 99; }, manager},
      {"stage bar: Send back a step",
       [](Rights& r) -> QWidget* {
         TicketPage* page = r.jobPage(r.job("parts"));
         return page ? page->findChild<QWidget*>("sendBack") : nullptr;
       },
       press, [](Rights&) { return first().stage == "inspecting"; }, managerOrNobodyWithoutPins},
      {"stage bar: Accept job",
       [](Rights& r) -> QWidget* {
         TicketPage* page = r.jobPage(r.job("dispatched"));
         return page ? page->findChild<QWidget*>("forward") : nullptr;
       },
       press, [](Rights&) { return first().stage == "inspecting"; },
       [] { return AppData::i().me || !AppData::i().teamHasPin(); }},
      {"job card: Change advisor",
       [](Rights& r) -> QWidget* {
         r.job("advisor");
         r.homePage()->rebuild();
         return r.homePage()->findChild<QWidget*>("assign");
       },
       [](QWidget* w) {
         pressByTree(w);
         answer("assignDialog", "candidate_0");
       },
       [](Rights&) { return first().advisor == "Max"; }, managerOrNobodyWithoutPins},
      {"home: Delete selected",
       [](Rights& r) -> QWidget* {
         r.homePage()->_selected = {r.job("parts").id};
         r.homePage()->rebuild();
         return r.homePage()->findChild<QWidget*>("deleteSelected");
       },
       [](QWidget* w) {
         pressByTree(w);
         answer("confirmArchive", "delete");
       },
       [](Rights&) { return first().archived; }, manager},
      {"tools menu: Reports",
       [](Rights& r) -> QWidget* {
         QMenu* menu = r.homePage()->findChild<QMenu*>("toolsMenu");
         return menu;
       },
       [](QWidget* menu) {
         // A menu's entry, chosen through the tree as its own entry (the menu may be closed).
         QAccessibleInterface* m = QAccessible::queryAccessibleInterface(menu);
         for (int i = 0; m && i < m->childCount(); ++i)
           if (QAccessibleInterface* e = m->child(i); e && e->text(QAccessible::Name) == "Reports")
             e->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
         settle();
       },
       [](Rights& r) { return r.named("reportsPage") != nullptr; },
       [] { return AppData::i().can(QStringLiteral("advisor")); }},
      {"History: Restore",
       [](Rights& r) -> QWidget* {
         r.job("parts", true);
         r.homePage()->_history = true;
         r.homePage()->rebuild();
         return r.homePage()->findChild<QWidget*>("restore");
       },
       press, [](Rights&) { return !first().archived; }, manager},
  };
}

}  // namespace

TEST_F(Rights, EveryActionAsksTheRuleWhereItActs) {
  struct Row {
    const char* mode;
    bool pins;
    const char* who;  // "" for nobody signed in
    bool underModal;
  };
  QList<Row> rows;
  for (const char* mode : {"shop", "warranty"})
    for (bool pins : {false, true})
      for (const char* who : {"", "tech", "manager"}) rows.append({mode, pins, who, false});
  // Every right granted, and a modal dialog up: nothing under it acts.
  rows.append({"shop", false, "", true});
  rows.append({"shop", true, "manager", true});

  for (const Row& row : rows) {
    for (const Action& a : actions()) {
      const std::string what =
          std::string(a.name) + " | " + row.mode + (row.pins ? ", PINs, " : ", no PINs, ") +
          (*row.who ? row.who : "nobody") + (row.underModal ? ", under a modal dialog" : "");
      fresh();
      AppData& d = AppData::i();
      d.shop.mode = row.mode;
      team(row.pins);
      signIn("manager");  // the screen is built with every right
      open();
      QWidget* control = a.build(*this);
      if (!control) continue;  // not on the screens of this mode
      signIn(row.who);         // then someone else acts on it, the screen as it was
      const bool may = a.may() && !row.underModal;
      AppDialog* modal = nullptr;
      if (row.underModal) {
        modal = new AppDialog(home, "blocker", "Who is using the app?", false);
        modal->open();
        settle();
      }
      const Records before = Records::now();
      a.act(control);
      QTest::qWait(20);
      EXPECT_EQ(a.done(*this), may) << what;
      if (!may) EXPECT_TRUE(Records::now() == before) << what << ": the records changed";
      if (modal) modal->hide();
    }
  }
}

TEST_F(Rights, NothingUnderAModalDialogTakesTextOrToggles) {
  AppData& d = AppData::i();
  team(false);
  open();
  shopPage();
  auto* modal = new AppDialog(home, "blocker", "Who is using the app?", false);
  auto* own = new QLineEdit(modal);
  modal->content()->addWidget(own);
  modal->open();
  settle();

  writeByTree(home->findChild<QLineEdit*>("search"), "ford");
  EXPECT_TRUE(home->_query.isEmpty());
  auto* share = child<QAbstractButton>("shareFixes");
  const bool shared = share->isChecked();
  QAccessible::queryAccessibleInterface(share)->actionInterface()->doAction(
      QAccessibleActionInterface::toggleAction());
  settle();
  EXPECT_EQ(share->isChecked(), shared);
  writeByTree(fieldBox(child<QWidget>("field_phone")), "555-0100");
  EXPECT_TRUE(d.shop.phone.isEmpty());
  // The dialog's own controls take it.
  writeByTree(own, "Tia");
  EXPECT_EQ(own->text(), "Tia");

  modal->hide();
  settle();
  writeByTree(fieldBox(child<QWidget>("field_phone")), "555-0100");
  EXPECT_EQ(d.shop.phone, "555-0100");
}

// A switch of user ends the selection and closes an editor the new person may not use; the
// settings page under it shows the new person's sections.
TEST_F(Rights, ASwitchOfUserEndsTheSelectionAndTheEditor) {
  team(false);
  signIn("manager");
  const QString id = job("parts").id;
  open();
  home->_selected = {id};
  home->rebuild();
  ShopPage* page = shopPage();
  pressByTree(page->findChild<QWidget*>("cannedRow"));
  ASSERT_TRUE(named("cannedJobsPage"));

  home->_switchUser(false);
  QDialog* picker = waitDialog("userPicker");
  ASSERT_TRUE(picker);
  click(picker->findChild<QWidget*>("user_1"));  // Tia, technician
  ASSERT_TRUE(QTest::qWaitFor([] { return AppData::i().me && AppData::i().me->name == "Tia"; }));
  QTest::qWait(20);
  EXPECT_TRUE(home->_selected.isEmpty());
  EXPECT_FALSE(home->findChild<QWidget*>("deleteSelected"));
  EXPECT_FALSE(named("cannedJobsPage"));
  EXPECT_FALSE(page->findChild<QWidget*>("section_pricing")->isVisibleTo(page));
  EXPECT_EQ(currentMessage(app.get()), "Only a manager can change that.");
}

// A manager who takes herself off the team is signed out at once, and the forced picker comes.
TEST_F(Rights, AManagerRemovingHerselfIsSignedOut) {
  AppData& d = AppData::i();
  User ann = pinned("manager");
  ann.name = ann.id = "Ann";
  d.users = {pinned("manager"), ann, pinned("tech")};
  d.me = d.users[0];
  open();
  ShopPage* page = shopPage();
  pressByTree(page->findChild<QWidget*>("person_0")->findChild<QWidget*>("delete"));
  EXPECT_FALSE(d.me.has_value());
  EXPECT_EQ(d.users.size(), 2);
  QDialog* picker = waitDialog("userPicker");
  ASSERT_TRUE(picker);
  QTest::keyClick(picker, Qt::Key_Escape);  // forced: the team has PINs
  QTest::qWait(10);
  EXPECT_TRUE(picker->isVisible());
  EXPECT_FALSE(page->findChild<QWidget*>("section_team")->isVisibleTo(page));
  picker->hide();
}

// A manager made a technician while signed in keeps no manager's right: signed out, picker.
TEST_F(Rights, AManagerWhoIsNoLongerOneIsSignedOut) {
  AppData& d = AppData::i();
  d.users = {user("Max", "manager"), user("Ann", "manager")};
  d.me = d.users[1];
  open();
  ShopPage* page = shopPage();
  click(page->findChild<QWidget*>("person_1")->findChild<QWidget*>("edit"));
  QDialog* edit = waitDialog("editPersonDialog");
  ASSERT_TRUE(edit);
  click(edit->findChild<QWidget*>("role_tech"));
  click(edit->findChild<QWidget*>("save"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return d.users[1].role == "tech"; }));
  EXPECT_FALSE(d.me.has_value());
  EXPECT_TRUE(waitDialog("userPicker"));
}

// A technician who picks himself again at Change is told, as anyone else is.
TEST_F(Rights, ATechnicianAtChangeIsToldOnlyAManagerMay) {
  team(true);
  signIn("tech");
  open();
  ShopPage* page = shopPage();
  pressByTree(page->findChild<QWidget*>("changeMode"));
  QDialog* picker = waitDialog("userPicker");
  ASSERT_TRUE(picker);
  click(picker->findChild<QWidget*>("user_1"));
  QDialog* pin = waitDialog("pinDialog");
  ASSERT_TRUE(pin);
  EXPECT_FALSE(pin->findChild<QWidget*>("forgotPin"));  // a manager's way back only
  QTest::keyClicks(pin->findChild<QLineEdit*>("pin"), "5678");
  click(pin->findChild<QWidget*>("signIn"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return currentMessage(app.get()) == "Only a manager can change that."; }, 5000));
  EXPECT_FALSE(dialogOpen("modeDialog"));
  EXPECT_EQ(AppData::i().shop.mode, "shop");
}

TEST(PinReset, TheFileMustNameTheManagerAndGoAway) {
  QTemporaryDir dir;
  const QString path = dir.filePath(kPinResetFile);
  auto put = [&](const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  EXPECT_FALSE(takePinReset(dir.path(), "Max"));  // no file
  put("Ann\n");
  EXPECT_FALSE(takePinReset(dir.path(), "Max"));  // another manager's
  EXPECT_TRUE(QFile::exists(path));
  put("%PDF-1.4 Max");
  EXPECT_FALSE(takePinReset(dir.path(), "Max"));  // a document saved there by the program
  put("  Max \r\n");
  EXPECT_TRUE(takePinReset(dir.path(), "Max"));
  EXPECT_FALSE(QFile::exists(path));  // used once
  EXPECT_FALSE(takePinReset(dir.path(), "Max"));
  ASSERT_TRUE(QDir(dir.path()).mkdir(kPinResetFile));  // a folder of that name is no file
  EXPECT_FALSE(takePinReset(dir.path(), "Max"));
}

// The forgotten manager PIN: the dialog says what to do; the screen alone gets nowhere; the file
// put in the data folder from outside clears the PIN once and signs the manager in.
TEST_F(Rights, AForgottenManagerPinHasAWayBackOutsideTheScreen) {
  QTemporaryDir data;
  const QByteArray before = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", data.path().toUtf8());
  const QString folder = pinResetFolder();
  ASSERT_TRUE(folder.startsWith(data.path()));
  QDir().mkpath(folder);
  team(true);
  open();
  home->_switchUser(true);
  QDialog* picker = waitDialog("userPicker");
  ASSERT_TRUE(picker);
  click(picker->findChild<QWidget*>("user_0"));
  QDialog* pin = waitDialog("pinDialog");
  ASSERT_TRUE(pin);
  const QString help = pin->findChild<QLabel*>("forgotHelp")->text();
  EXPECT_TRUE(help.contains(kPinResetFile) && help.contains(QDir::toNativeSeparators(folder)) &&
              help.contains("Max"))
      << help.toStdString();

  click(pin->findChild<QWidget*>("forgotPin"));  // nothing there yet
  EXPECT_TRUE(pin->isVisible());
  EXPECT_TRUE(AppData::i().users[0].hasPin());
  EXPECT_FALSE(AppData::i().me);

  QFile file(QDir(folder).filePath(kPinResetFile));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("Max\n");
  file.close();
  click(pin->findChild<QWidget*>("forgotPin"));
  ASSERT_TRUE(QTest::qWaitFor([] { return AppData::i().me.has_value(); }));
  EXPECT_EQ(AppData::i().me->name, "Max");
  EXPECT_FALSE(AppData::i().users[0].hasPin());
  EXPECT_TRUE(AppData::i().users[1].hasPin());
  EXPECT_FALSE(file.exists());
  EXPECT_TRUE(currentMessage(app.get()).contains("is cleared"))
      << currentMessage(app.get()).toStdString();
  qputenv("XDG_DATA_HOME", before);
}

// "PIN (optional, 4 digits)" takes four digits, typed or written through the tree.
TEST_F(Rights, ThePinFieldTakesFourDigits) {
  team(false);
  signIn("manager");
  open();
  ShopPage* page = shopPage();
  page->_addUser();
  QDialog* d = waitDialog("addPersonDialog");
  ASSERT_TRUE(d);
  auto* pin = d->findChild<QLineEdit*>("personPin");
  QTest::keyClicks(pin, "a1b2");
  EXPECT_EQ(pin->text(), "12");
  writeByTree(pin, "abcd");
  EXPECT_EQ(pin->text(), "12");
  QTest::keyClicks(d->findChild<QLineEdit*>("personName"), "Lee");
  click(d->findChild<QWidget*>("add"));
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(currentMessage(d), "A PIN is 4 digits.");
  pin->clear();
  QTest::keyClicks(pin, "1234");
  click(d->findChild<QWidget*>("add"));
  ASSERT_TRUE(QTest::qWaitFor([] { return AppData::i().users.size() == 3; }));
  EXPECT_TRUE(AppData::i().users[2].pinMatches("1234"));
}
