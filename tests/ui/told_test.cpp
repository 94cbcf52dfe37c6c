// What a screen reader is told, as the tree's events leave the program: every message as a
// notification that shows, a figure once it rests, where the user is, and the focus only where it
// comes to rest.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <vector>

#include "app/ui/accessibility.h"
#include "app/ui/controls.h"
#include "app/ui/ui.h"

namespace {

struct Heard {
  QAccessible::Event type;
  QPointer<QObject> object;
  QObject* raw;
  QAccessible::Role role;
  QString name;
  int child;
};

class Told : public ::testing::Test {
 protected:
  void SetUp() override {
    installAccessibility();
    QAccessible::setActive(true);
    setAccessibleEventSink([this](QAccessibleEvent* e) {
      // Only what a screen reader speaks from: a notification showing, a name, the focus.
      if (e->type() != QAccessible::ObjectShow && e->type() != QAccessible::Focus) return;
      QAccessibleInterface* i = e->accessibleInterface();
      heard.push_back({e->type(), e->object(), e->object(), i ? i->role() : QAccessible::NoRole,
                       i ? i->text(QAccessible::Name) : QString(), e->child()});
    });
  }
  void TearDown() override {
    setAccessibleEventSink(nullptr);
    QAccessible::setActive(false);
  }

  // The texts of the notifications shown so far.
  QStringList notes() const {
    QStringList out;
    for (const Heard& h : heard)
      if (h.type == QAccessible::ObjectShow && h.role == QAccessible::Notification) out << h.name;
    return out;
  }
  std::vector<Heard> focusEvents() const {
    std::vector<Heard> out;
    for (const Heard& h : heard)
      if (h.type == QAccessible::Focus) out.push_back(h);
    return out;
  }

  std::vector<Heard> heard;
};

TEST_F(Told, EveryMessageIsANotificationThatShowsWithItsText) {
  VelmoraApp app(new Page("Home"));
  app.resize(800, 600);
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  heard.clear();

  // The bottom message, shown, then replaced while it still shows: each is told.
  showMessage(&app, "Wrong PIN.");
  showMessage(&app, "Paid $50.00  ·  Balance $25.00");
  showMessage(&app, "Paid $50.00  ·  Balance $25.00");  // the same again is news again
  EXPECT_EQ(notes(), QStringList({"Wrong PIN.", "Paid $50.00 · Balance $25.00",
                                  "Paid $50.00 · Balance $25.00"}));
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(app.messages());
  EXPECT_EQ(bar->role(), QAccessible::Notification);

  // Told from inside a dialog: the dialog's own notification, which nobody sees, and an empty
  // text is no message.
  heard.clear();
  QDialog dialog(&app);
  auto* box = new QVBoxLayout(&dialog);
  auto* field = new QLineEdit(&dialog);
  box->addWidget(field);
  dialog.show();
  announce(field, "Type a time such as 9:30 AM.");
  announce(field, "  ");
  EXPECT_EQ(notes(), QStringList({"Type a time such as 9:30 AM."}));
  ASSERT_FALSE(heard.empty());
  auto* note = qobject_cast<QWidget*>(heard.back().object.data());
  ASSERT_TRUE(note);
  EXPECT_EQ(note->window(), &dialog);
  EXPECT_FALSE(note->isVisible());

  // A refusal under a number field is told as it shows, and again when another takes its place.
  heard.clear();
  auto* amount = new NumField(QStringLiteral("Parts tax"), 0, nullptr,
                              NumFieldOptions{.prefix = {}, .suffix = QStringLiteral("%"), .key = {}},
                              &dialog);
  box->addWidget(amount);
  amount->show();
  QAccessibleInterface* input = QAccessible::queryAccessibleInterface(amount->findChild<QLineEdit*>());
  EXPECT_EQ(input->text(QAccessible::Name), "Parts tax, %");  // its unit is part of its name
  // Typed key by key, the same refusal is told once, not once a key.
  QTest::keyClicks(amount->findChild<QLineEdit*>(), "abc");
  ASSERT_FALSE(amount->refusal().isEmpty());
  EXPECT_EQ(notes(), QStringList({amount->refusal()}));
  // Written whole and left, the refusal that takes its place is told too.
  input->editableTextInterface()->replaceText(0, input->textInterface()->characterCount(), "1.5k");
  EXPECT_TRUE(amount->refusal().contains("was not taken")) << amount->refusal().toStdString();
  EXPECT_EQ(notes().last(), amount->refusal());
}

TEST_F(Told, AFigureIsToldOnceItRestsNeverPerKey) {
  QWidget window;
  window.show();
  heard.clear();
  announceFigure(&window, "total:job1", "Total $0.00");  // what the screen showed to begin with
  QTest::qWait(1100);
  EXPECT_TRUE(notes().isEmpty());
  for (const char* typed : {"Total $1.00", "Total $12.00", "Total $120.00"})
    announceFigure(&window, "total:job1", typed);
  EXPECT_TRUE(notes().isEmpty()) << "told while the typing went on";
  QTest::qWait(1100);
  EXPECT_EQ(notes(), QStringList({"Total $120.00"}));
  // Set again to what was told, or changed and back before it rests: nothing new is said.
  announceFigure(&window, "total:job1", "Total $120.00");
  announceFigure(&window, "total:job1", "Total $130.00");
  announceFigure(&window, "total:job1", "Total $120.00");
  QTest::qWait(1100);
  EXPECT_EQ(notes(), QStringList({"Total $120.00"}));
}

TEST_F(Told, TheWindowIsAFrameNamedForThePageAndEnteringAPageTellsIt) {
  auto* home = new Page("Home");
  VelmoraApp app(home);
  app.resize(800, 600);
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&app);
  EXPECT_EQ(window->role(), QAccessible::Window);  // a frame over AT-SPI, not a filler
  EXPECT_EQ(window->text(QAccessible::Name), "Home - " + VelmoraApp::kTitle);
  heard.clear();
  auto* job = new Page("RO 5001");
  app.pages()->push(job, [] {});
  setPageWhere(job, "RO 5001, Step 3 of 8: Tech inspecting");
  QTest::qWait(20);
  EXPECT_EQ(window->text(QAccessible::Name),
            "RO 5001, Step 3 of 8: Tech inspecting - " + VelmoraApp::kTitle);
  setPageWhere(job, "RO 5001, Step 3 of 8: Tech inspecting");  // unchanged: not told again
  QTest::qWait(20);
  // Renamed as it closes (a stage move): only the page below is told.
  setPageWhere(job, "RO 5001, Step 4 of 8: Waiting for parts");
  job->close();
  QTest::qWait(20);
  EXPECT_EQ(notes(), QStringList({"RO 5001", "RO 5001, Step 3 of 8: Tech inspecting", "Home"}));
  // A page below the top is renamed without a word.
  setPageWhere(new Page("Other", app.pages()), "Elsewhere");
  QTest::qWait(20);
  EXPECT_EQ(notes().size(), 3);
}

// The focus is told where it comes to rest: a control that has it for a moment and is destroyed
// on its way out is never named, and the one named really has the keyboard focus.
TEST_F(Told, FocusIsToldOnlyWhereItRests) {
  QWidget window;
  auto* l = new QVBoxLayout(&window);
  auto* search = new QLineEdit(&window);
  search->setAccessibleName("Search");
  auto* card = new QLineEdit(&window);
  card->setAccessibleName("RO 5001");
  l->addWidget(search);
  l->addWidget(card);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  search->setFocus();
  QTest::qWait(300);
  heard.clear();

  // A page's control takes the focus as the page goes, is destroyed, and the focus comes to rest
  // on the card: only the card is told.
  auto* leaving = new QLineEdit(&window);
  leaving->setAccessibleName("Tell it");
  leaving->show();
  leaving->setFocus();
  search->setFocus();
  delete leaving;
  card->setFocus();
  QTest::qWait(300);
  std::vector<Heard> told = focusEvents();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].raw, card);
  EXPECT_EQ(told[0].name, "RO 5001");
  EXPECT_TRUE(card->hasFocus());

  // Back where it was after a move there and back within one turn: told again, once.
  heard.clear();
  search->setFocus();
  card->setFocus();
  QTest::qWait(300);
  told = focusEvents();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].raw, card);

  // A tab row is told by its chosen tab.
  heard.clear();
  auto* tabs = new QTabBar(&window);
  tabs->addTab("Write-up");
  tabs->addTab("Inspect");
  tabs->setCurrentIndex(1);
  l->addWidget(tabs);
  tabs->setFocus();
  QTest::qWait(300);
  told = focusEvents();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back().raw, tabs);
  EXPECT_EQ(told.back().child, 1);
}

}  // namespace
