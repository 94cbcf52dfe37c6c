// The screens of the picture script as a keyboard user and a screen reader meet them: Tab visits
// the controls in reading order, what is chosen is said (a dropdown's item, a checked chip, a
// selected tab, an open section), a choice of one is a radio group with one Tab stop, repeated
// controls say which row they act on, and every window has a title of its own.

#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextStream>
#include <cctype>
#include <map>
#include <tuple>

#include "app/ui/choice_keys.h"
#include "app/ui/keyboard.h"
#include "app/ui/reading_order.h"
#include "app/workspace/recs.h"
#include "tests/screens/screen_table.h"

namespace {


void pressKey(QWidget* to, int key, Qt::KeyboardModifiers mods = {}) {
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(to, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods);
  QApplication::sendEvent(to, &release);
  QApplication::processEvents();
}

// The controls Tab moves through once round the window, from its first.
QList<QWidget*> tabRound(QWidget* window) {
  QList<QWidget*> seen;
  window->activateWindow();
  QTest::qWait(20);
  if (!window->focusWidget()) {
    window->setFocus();
    pressKey(window, Qt::Key_Tab);
  }
  QWidget* start = window->focusWidget();
  if (!start) return seen;
  seen << start;
  for (int i = 0, stay = 0; i < 600; ++i) {
    QWidget* was = window->focusWidget();
    pressKey(was, Qt::Key_Tab);
    QWidget* now = window->focusWidget();
    // Tab moves between a date's parts before it leaves the date.
    if (now == was && qobject_cast<QAbstractSpinBox*>(now) && ++stay < 6) continue;
    stay = 0;
    if (qEnvironmentVariableIsSet("TAB_DEBUG")) {
      qDebug() << "tab ->" << now << (now ? nameOf(now) : QString());
      if (now && nameOf(now) == QLatin1String("Save")) {
        QWidget* c = now;
        for (int k = 0; k < 400; ++k) {
          c = c->nextInFocusChain();
          if (c->focusPolicy() != Qt::NoFocus || c->isWindow())
            qDebug() << "   chain" << c << nameOf(c) << c->focusPolicy() << c->focusProxy()
                     << c->isVisibleTo(window);
          if (c == now) break;
        }
      }
    }
    if (!now || now == start || seen.contains(now)) break;
    seen << now;
  }
  // Round from the first in reading order: the focus may have started anywhere.
  const QList<QWidget*> order = readingOrder(window);
  if (!order.isEmpty() && seen.contains(order.first())) {
    const qsizetype at = seen.indexOf(order.first());
    seen = seen.mid(at) + seen.mid(0, at);
  }
  return seen;
}

// Whether `b` is read before `a`: above it, or left of it within its row, in the part of the
// window that holds both.
bool readBefore(QWidget* b, QWidget* a) {
  if (b->isAncestorOf(a) || a->isAncestorOf(b)) return b->isAncestorOf(a);
  QWidget* ca = a;
  QWidget* cb = b;
  while (!ca->parentWidget()->isAncestorOf(b)) ca = ca->parentWidget();
  while (cb->parentWidget() != ca->parentWidget()) cb = cb->parentWidget();
  const QRect ra = ca->geometry();
  const QRect rb = cb->geometry();
  if (rb.bottom() < ra.top()) return true;
  const bool sameRow = rb.center().y() > ra.top() && rb.center().y() < ra.bottom() &&
                       ra.center().y() > rb.top() && ra.center().y() < rb.bottom();
  return sameRow && rb.right() < ra.left();
}

// What Tab should reach: every enabled, shown control that takes the focus from the keyboard,
// a choice of one by its chosen button only.
QSet<QWidget*> tabStops(QWidget* window) {
  QSet<QWidget*> out;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->window() != window || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() ||
        !w->isEnabled() || !w->isVisibleTo(window))
      continue;
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->group() && b->group()->exclusive() &&
                                                     b->group()->checkedButton() && !b->isChecked())
      continue;
    out << w;
  }
  return out;
}

using ScreenStates = ShownScreen;

TEST_P(ScreenStates, TabVisitsTheControlsInReadingOrder) {
  GetParam().open(*this);
  if (QApplication::activePopupWidget()) GTEST_SKIP() << "a menu is open";
  QWidget* window = workWindow();
  ASSERT_TRUE(window);
  const QList<QWidget*> round = tabRound(window);
  if (qEnvironmentVariableIsSet("TAB_ORDER")) {
    QStringList names;
    for (QWidget* w : round) names << nameOf(w);
    QTextStream(stdout) << GetParam().name << ": " << names.join(QStringLiteral(" | ")) << "\n";
    names.clear();
    for (QWidget* w : readingOrder(window)) names << nameOf(w);
    QTextStream(stdout) << "  reading order: " << names.join(QStringLiteral(" | ")) << "\n";
  }
  ASSERT_FALSE(round.isEmpty()) << "Tab reaches nothing";
  for (qsizetype k = 1; k < round.size(); ++k)
    EXPECT_FALSE(readBefore(round[k], round[k - 1]))
        << "Tab goes back from '" << nameOf(round[k - 1]).toStdString() << "' to '"
        << nameOf(round[k]).toStdString() << "'";
  const QSet<QWidget*> stops = tabStops(window);
  QStringList missed;
  for (QWidget* w : stops)
    if (!round.contains(w))
      missed << nameOf(w) + QStringLiteral(" (") + w->metaObject()->className() + QLatin1Char(')');
  EXPECT_TRUE(missed.isEmpty()) << "Tab never reaches: "
                                << missed.join(QStringLiteral(", ")).toStdString();
}

// Two controls of a screen with one name and role act on different rows unless told apart.
TEST_P(ScreenStates, RepeatedControlsSayWhichRowTheyActOn) {
  GetParam().open(*this);
  // A dialog's controls may repeat the page's behind it: they change the same record.
  std::map<std::tuple<QWidget*, int, QString>, int> counts;
  for (const Shown& c : shownControls())
    if (!c.name.isEmpty()) ++counts[{c.window, int(c.i->role()), c.name}];
  QStringList repeated;
  for (const auto& [key, n] : counts)
    if (n > 1)
      repeated
          << QStringLiteral("%1 x%2 (role %3)").arg(std::get<2>(key)).arg(n).arg(std::get<1>(key));
  EXPECT_TRUE(repeated.isEmpty()) << GetParam().name << " repeats "
                                  << repeated.join(QStringLiteral(", ")).toStdString();
}

TEST_P(ScreenStates, EveryWindowHasATitleOfItsOwn) {
  GetParam().open(*this);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    const QString title = w->windowTitle();
    EXPECT_FALSE(title.isEmpty() || title == QLatin1String("velmora"))
        << GetParam().name << ": a " << w->metaObject()->className() << " ('"
        << w->objectName().toStdString() << "') has no title";
    EXPECT_FALSE(nameOf(w).isEmpty()) << GetParam().name << ": a window has no name";
  }
}

// Orders that were wrong: controls made in another order than they are shown.
struct Order {
  const char* screen;
  std::vector<const char*> names;  // in the order Tab must reach them
  friend void PrintTo(const Order& o, std::ostream* os) { *os << o.screen; }
};

class KnownOrders : public DemoShop, public ::testing::WithParamInterface<Order> {
 protected:
  const Screen& screen() const {
    for (const Screen& s : kScreens)
      if (std::string(s.name) == GetParam().screen) return s;
    return kScreens[0];
  }
  void SetUp() override {
    DemoShop::SetUp();
    seed(screen().mode, screen().user);
  }
};

TEST_P(KnownOrders, TabReachesThemInTheOrderShown) {
  ASSERT_EQ(std::string(screen().name), GetParam().screen);
  if (std::string(GetParam().screen) == "job_invoice")
    job("advisor").lines = {
        Line(QStringLiteral("labor"), {}, QStringLiteral("Diagnosis"), {}, 1, 120)};
  screen().open(*this);
  QStringList names;
  for (QWidget* w : tabRound(workWindow())) names << nameOf(w);
  qsizetype last = -1;
  for (const char* n : GetParam().names) {
    // A trailing '*' names a control by how its name begins (a button that shows its value).
    const QString want = QString::fromUtf8(n);
    qsizetype at = -1;
    for (qsizetype i = 0; i < names.size() && at < 0; ++i)
      if (want.endsWith(u'*') ? names[i].startsWith(want.chopped(1)) : names[i] == want) at = i;
    ASSERT_GE(at, 0) << "Tab never reaches " << n << ": "
                     << names.join(QStringLiteral(" | ")).toStdString();
    EXPECT_GT(at, last) << n
                        << " comes too early: " << names.join(QStringLiteral(" | ")).toStdString();
    last = at;
  }
}

INSTANTIATE_TEST_SUITE_P(
    All, KnownOrders,
    ::testing::Values(
        Order{"customer_sheet",
              {"Year, make, model", "VIN", "Miles in", "Miles out", "RO number", "Technician",
               "Customer name", "Done"}},
        Order{"job_inspect",
              {"LF Tread*", "LF PSI*", "RF Tread*", "LR Tread*", "RR Tread*", "Spare Tread*",
               "Front brake pads: *", "Rear brake pads / shoes: *", "Recommended job 1",
               "Recommended job 1: Concern", "Write-up", "Inspect", "Chat"}},
        // A line's fields in the order they are filled, its type and its delete after them.
        Order{"job_invoice",
              {"Description, line 1", "Hours, line 1", "Rate, line 1", "Line type, line 1",
               "Delete line 1", "Write-up"}},
        Order{"settings", {"Ada Park: Role and PIN", "Add a person", "Check for updates"}},
        Order{"signature_pad", {"Customer name", "Clear", "Save"}},
        Order{"booking", {"Date: *", "Time: *", "Customer", "Reason for visit", "Cancel", "Save"}}),
    [](const ::testing::TestParamInfo<Order>& info) { return std::string(info.param.screen); });

INSTANTIATE_TEST_SUITE_P(All, ScreenStates, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return std::string(info.param.name);
                         });

// ---- states a screen reader reads, and choices made from the keyboard ----

using States = DemoShop;

QWidget* widgetOf(QAccessibleInterface* i) {
  return i ? qobject_cast<QWidget*>(i->object()) : nullptr;
}

TEST_F(States, ADropdownHoldsTheItemItShowsAsItsValueAndText) {
  seed("both", "Max Rivera");
  jobTab("inspecting", "Inspect");
  openSections();
  QAccessibleInterface* tread = named(QStringLiteral("LF Tread*"));
  ASSERT_TRUE(tread);
  auto* combo = qobject_cast<QComboBox*>(tread->object());
  ASSERT_TRUE(combo);
  combo->setCurrentIndex(3);
  const QString shown = combo->currentText();
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_TRUE(tread->text(QAccessible::Name).startsWith(QStringLiteral("LF Tread")));
  EXPECT_EQ(tread->text(QAccessible::Value), shown);
  QAccessibleTextInterface* text = tread->textInterface();
  ASSERT_TRUE(text) << "over AT-SPI a dropdown's item is read as its text";
  EXPECT_EQ(text->text(0, text->characterCount()), shown);
  EXPECT_EQ(text->text(0, -1), shown);

  job("advisor").lines = {
      Line(QStringLiteral("labor"), {}, QStringLiteral("Diagnosis"), {}, 1, 120),
      Line(QStringLiteral("part"), {}, QStringLiteral("Pads"), {}, 1, 80)};
  jobTab("advisor", "Invoice");
  EXPECT_EQ(named(QStringLiteral("Line type, line 2"))->text(QAccessible::Value),
            QStringLiteral("Part"));
  QAccessibleInterface* kind = named(QStringLiteral("Line type, line 1"));
  ASSERT_TRUE(kind);
  EXPECT_TRUE(
      QStringList({"Labor", "Part", "Sublet", "Fee"}).contains(kind->text(QAccessible::Value)))
      << kind->text(QAccessible::Value).toStdString();
  EXPECT_EQ(kind->textInterface()->text(0, -1), kind->text(QAccessible::Value));
}

// ---- choices of one ----

// The box a screen reader names a choice by: the shown group called `name`.
QWidget* choiceBox(const QString& name) {
  QWidget* found = nullptr;
  std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* i, int depth) {
    if (found || !i || depth > 80 || i->state().invisible) return;
    if (QWidget* w = widgetOf(i); w && !w->isVisible()) return;
    if (i->role() == QAccessible::Grouping && i->text(QAccessible::Name) == name) {
      found = widgetOf(i);
      return;
    }
    for (int c = 0; c < i->childCount(); ++c) walk(i->child(c), depth + 1);
  };
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) walk(QAccessible::queryAccessibleInterface(w), 0);
  return found;
}

QList<QAbstractButton*> radiosIn(QWidget* box) {
  QList<QAbstractButton*> out;
  if (!box) return out;
  for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
    if (b->isVisible() &&
        QAccessible::queryAccessibleInterface(b)->role() == QAccessible::RadioButton)
      out << b;
  return out;
}

// A choice of one as a keyboard and a screen reader meet it: radio buttons (in a group called
// `name`, when given), one Tab stop (the chosen one, else the first), arrow keys that move the
// choice and the focus together, and pressing the chosen one keeps it, or clears it where a
// choice may be taken back (`clears`). `group` finds the buttons anew: a choice may remake them.
void checkChoiceOfOne(const std::function<QList<QAbstractButton*>()>& group, const char* what,
                      const char* name = nullptr, bool clears = false) {
  SCOPED_TRACE(what);
  auto chosen = [&]() -> QAbstractButton* {
    for (QAbstractButton* b : group())
      if (choiceChosen(b)) return b;
    return nullptr;
  };
  const QList<QAbstractButton*> all = group();
  ASSERT_GE(all.size(), 2);
  for (QAbstractButton* b : all) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(b);
    EXPECT_EQ(i->role(), QAccessible::RadioButton) << i->text(QAccessible::Name).toStdString();
    EXPECT_TRUE(i->state().checkable);
    EXPECT_EQ(i->state().checked, choiceChosen(b));
    if (!name) continue;
    QAccessibleInterface* box = i->parent();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->role(), QAccessible::Grouping);
    EXPECT_EQ(box->text(QAccessible::Name), QString::fromUtf8(name));
  }
  QWidget* window = all.first()->window();
  window->activateWindow();
  // One Tab stop: from `stop` Tab leaves the group, and Shift+Tab comes back to it.
  auto oneStop = [&](QAbstractButton* stop) {
    stop->setFocus(Qt::TabFocusReason);
    QTest::qWait(10);
    pressKey(stop, Qt::Key_Tab);
    QWidget* after = window->focusWidget();
    ASSERT_TRUE(after);
    EXPECT_FALSE(group().contains(qobject_cast<QAbstractButton*>(after)))
        << "Tab stays in the group, on " << nameOf(after).toStdString();
    pressKey(after, Qt::Key_Backtab);
    EXPECT_EQ(window->focusWidget(), stop) << nameOf(window->focusWidget()).toStdString();
  };
  if (!chosen()) {
    oneStop(group().first());  // nothing chosen yet: the first
    group().first()->click();
    QTest::qWait(60);
  }
  ASSERT_TRUE(chosen());
  const QString first = chosen()->text();
  chosen()->click();
  QTest::qWait(60);
  if (clears) {
    EXPECT_FALSE(chosen()) << "pressing the chosen one kept it";
    for (QAbstractButton* b : group())
      if (b->text() == first) b->click();
    QTest::qWait(60);
  }
  ASSERT_TRUE(chosen()) << "pressing the chosen one unchose it";
  EXPECT_EQ(chosen()->text(), first);
  oneStop(chosen());

  // Arrow keys move the choice, and the focus with it; a screen reader hears both.
  const QList<QAbstractButton*> now = group();
  const bool last = chosen() == now.last();
  pressKey(chosen(), last ? Qt::Key_Left : Qt::Key_Right);
  QTest::qWait(60);
  ASSERT_TRUE(chosen());
  EXPECT_NE(chosen()->text(), first) << "the arrow key did not move the choice";
  EXPECT_EQ(window->focusWidget(), chosen()) << "the focus did not follow the choice";
  QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(chosen());
  EXPECT_TRUE(heard->state().checked);
  EXPECT_TRUE(heard->state().focused);
}

template <typename T>
QList<QAbstractButton*> buttons(QWidget* in, const QString& namePrefix) {
  QList<QAbstractButton*> out;
  for (T* b : in->findChildren<T*>())
    if (b->objectName().startsWith(namePrefix) && b->isVisible()) out << b;
  return out;
}

// Every choice where one is picked, named as a screen reader says it.
struct PickOne {
  const char* group;  // the group's name
  const char* mode;
  const char* user;
  std::function<void(DemoShop&)> open;
  bool clears = false;  // pressing the chosen one takes the choice back
  friend void PrintTo(const PickOne& p, std::ostream* os) { *os << p.group; }
};

const PickOne kPickOnes[] = {
    {"Front brake pads", "shop", "Tia Moreno",
     [](DemoShop& s) {
       s.jobTab("inspecting", "Inspect");
       s.openSections();
     },
     true},
    {"Windshield cracked?", "shop", "Tia Moreno",
     [](DemoShop& s) { s.jobTab("writeup", "Write-up"); }, true},
    {"Keys left", "shop", "Tia Moreno", [](DemoShop& s) { s.jobTab("writeup", "Write-up"); }, true},
    {"Concern 1: Service wanted today", "shop", "Tia Moreno",
     [](DemoShop& s) {
       s.job("writeup").concerns = {Concern{QStringLiteral("Squeal when braking"), {}}};
       s.jobTab("writeup", "Write-up");
     }},
    {"Payment method", "shop", "Max Rivera",
     [](DemoShop& s) {
       s.job("advisor").lines = {
           Line(QStringLiteral("labor"), {}, QStringLiteral("Diagnosis"), {}, 1, 120)};
       s.jobTab("advisor", "Invoice");
       s.press(QStringLiteral("Take payment"));
       s.dialog("takePaymentDialog");
     }},
    {"Period", "shop", "Max Rivera", [](DemoShop& s) { s.tool("reports"); }},
    {"Jobs shown", "shop", "Tia Moreno", [](DemoShop&) {}},
    {"Length", "shop", "Max Rivera",
     [](DemoShop& s) {
       s.tool("calendar");
       s.press(QStringLiteral("Book"));
       s.dialog("apptDialog");
     }},
};

class PickOnes : public DemoShop, public ::testing::WithParamInterface<PickOne> {};

TEST_P(PickOnes, AreOneTabStopOfRadioButtonsThatArrowKeysMove) {
  seed(GetParam().mode, GetParam().user);
  GetParam().open(*this);
  const QString name = QString::fromUtf8(GetParam().group);
  ASSERT_TRUE(choiceBox(name)) << "no group called " << GetParam().group;
  checkChoiceOfOne([&] { return radiosIn(choiceBox(name)); }, GetParam().group, GetParam().group,
                   GetParam().clears);
}

INSTANTIATE_TEST_SUITE_P(All, PickOnes, ::testing::ValuesIn(kPickOnes),
                         [](const ::testing::TestParamInfo<PickOne>& info) {
                           std::string n;
                           for (const char c : std::string(info.param.group))
                             if (std::isalnum(static_cast<unsigned char>(c))) n += c;
                           return n;
                         });

// Choices of one inside a card or a row of other controls: radio buttons all the same.
TEST_F(States, ChoicesBesideOtherControlsAreRadioGroupsToo) {
  seed("shop", "Max Rivera");
  jobTab("inspecting", "Chat");
  checkChoiceOfOne(
      [&] { return buttons<QPushButton>(app->pages()->top(), QStringLiteral("kind_")); },
      "chat message kind");

  jobTab("inspecting", "Inspect");
  QWidget* card = nullptr;
  for (QWidget* c : app->pages()->top()->findChildren<QWidget*>(QStringLiteral("recCard")))
    if (c->isVisible() && !card) card = c;
  ASSERT_TRUE(card);
  checkChoiceOfOne([&] { return buttons<QPushButton>(card, QStringLiteral("status_")); },
                   "Not asked / Approved / Declined");
}

// Where several can be chosen at once, each stays a check box of its own.
TEST_F(States, ChipsThatAreNotAChoiceOfOneStayCheckBoxes) {
  seed("shop", "Tia Moreno");
  Rec& r = job("inspecting").recs.first();
  r.parts.clear();
  r.partsPrice = 0;
  jobTab("inspecting", "Inspect");
  QAccessibleInterface* noParts = find(QStringLiteral("~No parts"));
  ASSERT_TRUE(noParts);
  EXPECT_EQ(noParts->role(), QAccessible::CheckBox);
}

// The job picker's results are one Tab stop after its search: Tab reaches the first shown row,
// or the one the arrow keys last reached, and Shift+Tab goes back to the search.
TEST_F(States, TabInTheJobPickersSearchMovesToTheResults) {
  seed("shop", "Tia Moreno");
  jobTab("inspecting", "Inspect");
  press(QStringLiteral("Add a service"));
  dialog("jobPicker");
  QWidget* sheet = workWindow();
  auto* picker = sheet->findChild<JobPicker*>();
  ASSERT_TRUE(picker);
  QLineEdit* search = picker->search();
  ASSERT_EQ(QApplication::focusWidget(), search);
  QTest::keyClicks(search, "flush");
  const QList<QPushButton*> rows = picker->shownRows();
  ASSERT_GE(rows.size(), 3);
  pressKey(search, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), rows[0]);
  pressKey(rows[0], Qt::Key_Down);
  pressKey(rows[1], Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), search);
  pressKey(search, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), rows[1]);
  pressKey(rows[1], Qt::Key_Tab);
  EXPECT_FALSE(rows.contains(qobject_cast<QPushButton*>(QApplication::focusWidget())))
      << "the rows are one Tab stop";
  // A new search starts from its first row.
  search->setFocus();
  QTest::keyClicks(search, " ");
  pressKey(search, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), picker->shownRows().value(0));
  pressKey(QApplication::focusWidget(), Qt::Key_Escape);
}

TEST_F(States, ChecklistSectionsOpenAndCloseFromTheKeyboard) {
  seed("shop", "Tia Moreno");
  jobTab("inspecting", "Inspect");
  auto* head = app->pages()->top()->findChild<TapCard*>(QStringLiteral("sectionHead"));
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->focusPolicy() & Qt::TabFocus);
  QAccessibleInterface* i = QAccessible::queryAccessibleInterface(head);
  EXPECT_TRUE(i->state().expandable);
  EXPECT_TRUE(i->state().collapsed);
  EXPECT_FALSE(i->state().expanded);
  head->setFocus(Qt::TabFocusReason);
  pressKey(head, Qt::Key_Return);
  EXPECT_TRUE(i->state().expanded);
  EXPECT_FALSE(i->state().collapsed);
  auto* body = head->parentWidget()->findChild<QWidget*>(QStringLiteral("sectionBody"));
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->isVisible());
  pressKey(head, Qt::Key_Space);
  EXPECT_TRUE(i->state().collapsed);
  EXPECT_FALSE(body->isVisible());
}

TEST_F(States, ATabBarIsNamedByWhatItListsAndSaysWhichTabIsSelected) {
  seed("shop", "Max Rivera");
  tool("customers");
  auto* bar = app->pages()->top()->findChild<QTabBar*>();
  ASSERT_TRUE(bar);
  QAccessibleInterface* i = QAccessible::queryAccessibleInterface(bar);
  EXPECT_EQ(i->role(), QAccessible::PageTabList);
  EXPECT_EQ(i->text(QAccessible::Name), QStringLiteral("Customer lists"));
  ASSERT_EQ(i->childCount(), bar->count());
  auto selected = [&] {
    QList<int> out;
    for (int c = 0; c < i->childCount(); ++c) {
      EXPECT_EQ(i->child(c)->role(), QAccessible::PageTab);
      EXPECT_EQ(i->indexOfChild(i->child(c)), c);
      if (i->child(c)->state().selected) out << c;
    }
    return out;
  };
  EXPECT_EQ(selected(), QList<int>{bar->currentIndex()});
  EXPECT_TRUE(i->child(1)->text(QAccessible::Name).startsWith(QStringLiteral("Due")));
  i->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QTest::qWait(30);
  EXPECT_EQ(bar->currentIndex(), 1);
  EXPECT_EQ(selected(), QList<int>{1});

  // Back on All, where the search is shown.
  i->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QTest::qWait(30);
  auto* search = app->pages()->top()->findChild<QLineEdit*>(QStringLiteral("customerSearch"));
  ASSERT_TRUE(search);
  ASSERT_TRUE(search->isVisible());
  app->activateWindow();
  search->setFocus();
  QTest::keyClicks(search, QStringLiteral("Ri"));
  for (int c = 0; c < i->childCount(); ++c)
    EXPECT_FALSE(i->child(c)->state().focused) << "tab " << c << " says it has the focus";
}

TEST_F(States, AMenuEntryChosenThroughTheTreeClosesItsMenu) {
  seed("shop", "Max Rivera");
  auto* tools = child<QToolButton>("tools");
  ASSERT_TRUE(tools);
  tools->menu()->popup(tools->mapToGlobal(QPoint(0, tools->height())));
  QTest::qWait(60);
  ASSERT_TRUE(tools->menu()->isVisible());
  EXPECT_FALSE(tools->menu()->windowTitle().isEmpty());
  QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(tools->menu());
  menu->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !tools->menu()->isVisible(); }, 2000));
  page("reportsPage");
}

TEST_F(States, TheTellItFieldIsNamedTellIt) {
  seed("shop", "Tia Moreno");
  jobTab("inspecting", "Write-up");
  QAccessibleInterface* field = nullptr;
  for (const Shown& c : shownControls())
    if (c.name == QLatin1String("Tell it")) field = c.i;
  ASSERT_TRUE(field);
  EXPECT_EQ(field->role(), QAccessible::EditableText);
  EXPECT_TRUE(field->text(QAccessible::Description).startsWith(QStringLiteral("Left front")));
}

}  // namespace
