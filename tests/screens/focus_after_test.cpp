// Where the keyboard's focus lands after a step that closes a dialog or rebuilds a page: on a
// named control in view in the active window, never on one that removes, deletes or restores;
// and dialogs opened from dialogs give the keys back to the dialog below, every time.

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QScrollArea>

#include "app/records/media.h"
#include "app/ui/keyboard.h"
#include "platform/clients/platform_channels.h"
#include "platform/embedding/channel.h"
#include "tests/screens/screen_table.h"

namespace {

QString describe(QWidget* w) {
  if (!w) return QStringLiteral("nothing");
  QString out =
      QStringLiteral("%1 %2 '%3'")
          .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), nameOf(w));
  for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
    if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
      return out + QStringLiteral(" < ") + p->objectName();
  return out;
}

// What is wrong with where the focus is now; empty when nothing is.
QString focusFault() {
  QWidget* f = QApplication::focusWidget();
  if (!f) return QStringLiteral("the focus is on nothing");
  const QString at = describe(f);
  if (QApplication::activeWindow() != f->window())
    return QStringLiteral("the focus is on ") + at + QStringLiteral(", outside the active window");
  if (!isTabStop(f)) return QStringLiteral("the focus is on ") + at + QStringLiteral(", no stop");
  if (!sayable(nameOf(f))) return QStringLiteral("the focus is on a nameless ") + at;
  if (isHarmful(f)) return QStringLiteral("the focus is on ") + at + QStringLiteral(", harmful");
  if (f->visibleRegion().isEmpty()) return QStringLiteral("the focus is out of view on ") + at;
  return {};
}

void key(int k, Qt::KeyboardModifiers mods = {}) {
  QWidget* to = QApplication::focusWidget();
  if (!to) to = QApplication::activeWindow();
  ASSERT_TRUE(to);
  QTest::keyClick(to, Qt::Key(k), mods);
  QTest::qWait(80);
}

// The shown control whose name starts with `name`, as a screen reader finds it.
QWidget* control(DemoShop& s, const char* name) {
  QAccessibleInterface* i = nullptr;
  QTest::qWaitFor([&] { return (i = s.find(QString::fromLatin1(name))) != nullptr; }, 3000);
  return i ? qobject_cast<QWidget*>(i->object()) : nullptr;
}

// The first shown control of the top page with that object name.
QWidget* shownChild(DemoShop& s, const char* objectName) {
  for (QWidget* w : s.app->pages()->top()->findChildren<QWidget*>(QString::fromLatin1(objectName)))
    if (w->isVisible()) return w;
  return nullptr;
}

QWidget* ancestorNamed(QWidget* w, const char* objectName) {
  for (QWidget* p = w; p; p = p->parentWidget())
    if (p->objectName() == QLatin1String(objectName)) return p;
  return nullptr;
}

struct Step {
  const char* name;
  friend void PrintTo(const Step& s, std::ostream* os) { *os << s.name; }
  const char* mode;
  const char* user;
  // Does the step and checks what is particular to it; the common check follows.
  std::function<void(DemoShop&)> run;
};

const Step kSteps[] = {
    {"payment_that_settles_the_bill", "shop", "Max Rivera",
     [](DemoShop& s) {
       Ticket& t = s.job("advisor");
       t.lines = {
           Line(QStringLiteral("labor"), QString(), QStringLiteral("Brakes"), QString(), 1, 159.5)};
       t.payments.clear();
       t.paid = false;
       const QString id = t.id;
       s.jobTab("advisor", "Invoice");
       s.press("Take payment");
       s.dialog("takePaymentDialog");
       auto* amount = QApplication::focusWidget();
       ASSERT_TRUE(qobject_cast<QLineEdit*>(amount)) << describe(amount).toStdString();
       key(Qt::Key_Return);  // the whole balance, by card
       ASSERT_FALSE(dialogOpen(QStringLiteral("takePaymentDialog")));
       const Ticket* paid = AppData::i().job(id);
       ASSERT_TRUE(paid && paid->payments.size() == 1);
       EXPECT_EQ(focusFault(), QString());
       // A second Return, as a person presses it on where the focus went, removes nothing.
       key(Qt::Key_Return);
       if (QDialog* d = waitDialog(QStringLiteral("takePaymentDialog"), 100)) d->reject();
       EXPECT_EQ(AppData::i().job(id)->payments.size(), 1);
     }},
    {"history_opening", "shop", "Max Rivera",
     [](DemoShop& s) {
       for (Ticket& t : AppData::i().tickets) t.archived = true;  // each with its Restore
       s.press("History");
       EXPECT_EQ(nameOf(QApplication::focusWidget()), QStringLiteral("Search"));
     }},
    {"job_picker", "both", "Tia Moreno",
     [](DemoShop& s) {
       s.jobTab("inspecting", "Inspect");
       const qsizetype before = s.job("inspecting").recs.size();
       s.press("Add a service");
       s.dialog("jobPicker");
       QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Coolant flush"));
       key(Qt::Key_Return);
       ASSERT_EQ(s.job("inspecting").recs.size(), before + 1);
       // The job added has the focus, on its first field (once its card is laid out).
       (void)QTest::qWaitFor(
           [] { return ancestorNamed(QApplication::focusWidget(), "recCard") != nullptr; });
       QWidget* card = ancestorNamed(QApplication::focusWidget(), "recCard");
       ASSERT_TRUE(card) << describe(QApplication::focusWidget()).toStdString();
       EXPECT_EQ(card->property("recId").toString(), s.job("inspecting").recs.last().id);
     }},
    {"part", "both", "Pat Lee",
     [](DemoShop& s) {
       s.jobTab("inspecting", "Parts");
       s.press("~Add part");
       // Once the new line is laid out (later on a busy machine).
       (void)QTest::qWaitFor(
           [] { return ancestorNamed(QApplication::focusWidget(), "partLine") != nullptr; });
       QWidget* line = ancestorNamed(QApplication::focusWidget(), "partLine");
       ASSERT_TRUE(line) << describe(QApplication::focusWidget()).toStdString();
       QList<Line> all;
       for (const Rec& r : s.job("inspecting").recs) all << r.parts;
       QStringList ids;
       for (const Line& l : all) ids << l.id;
       EXPECT_TRUE(ids.contains(line->property("lineId").toString()));
       EXPECT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
     }},
    {"labor", "both", "Max Rivera",
     [](DemoShop& s) {
       s.jobTab("advisor", "Invoice");
       auto* add = s.app->pages()->top()->findChild<QPushButton*>(QStringLiteral("add_labor"));
       ASSERT_TRUE(add);
       add->setFocus(Qt::TabFocusReason);
       key(Qt::Key_Return);
       QWidget* line = ancestorNamed(QApplication::focusWidget(), "invoiceLine");
       ASSERT_TRUE(line) << describe(QApplication::focusWidget()).toStdString();
       EXPECT_EQ(line->property("lineId").toString(), s.job("advisor").lines.last().id);
     }},
    {"delete_job_kept", "shop", "Max Rivera",
     [](DemoShop& s) {
       s.jobTab("inspecting", "Write-up");
       const QString id = s.job("inspecting").id;
       s.press("Delete job");
       s.dialog("confirmArchive");
       EXPECT_EQ(nameOf(QApplication::focusWidget()), QStringLiteral("Keep"));
       key(Qt::Key_Return);
       EXPECT_FALSE(dialogOpen(QStringLiteral("confirmArchive")));
       EXPECT_FALSE(AppData::i().job(id)->archived);
       // Back on the button that asked: pressing it again only asks again.
       EXPECT_EQ(nameOf(QApplication::focusWidget()), QStringLiteral("Delete job"));
     }},
    {"menu_key_on_a_job_card", "shop", "Max Rivera",
     [](DemoShop& s) {
       TapCard* card = nullptr;
       for (TapCard* c : s.app->pages()->top()->findChildren<TapCard*>())
         if (c->isVisible() && c->property("ticketId").isValid()) card = c;  // the last one
       ASSERT_TRUE(card);
       const QString id = card->property("ticketId").toString();
       card->setFocus(Qt::TabFocusReason);
       QContextMenuEvent menu(QContextMenuEvent::Keyboard, card->rect().center());
       QApplication::sendEvent(card, &menu);
       QTest::qWait(80);
       QWidget* f = QApplication::focusWidget();
       QWidget* row = f;
       while (row && !row->property("ticketId").isValid()) row = row->parentWidget();
       ASSERT_TRUE(row) << describe(f).toStdString();
       EXPECT_EQ(row->property("ticketId").toString(), id);
     }},
    {"manager_created", "shop", "",
     [](DemoShop& s) {
       s.home->_signIn();
       s.dialog("managerDialog");
       QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Max"));
       key(Qt::Key_Return);
       QTest::qWait(100);
       ASSERT_FALSE(dialogOpen(QStringLiteral("managerDialog")));
     }},
    {"warranty_mode_chosen", "both", "Max Rivera",
     [](DemoShop& s) {
       s.home->_pickMode(false);
       s.dialog("modeDialog");
       s.press("Dealership warranty");
       QTest::qWait(100);
       ASSERT_EQ(AppData::i().shop.mode, QStringLiteral("warranty"));
     }},
    {"forced_user_picker", "shop", "Max Rivera",
     [](DemoShop& s) {
       AppData::i().me.reset();
       s.home->_switchUser(true);
       s.dialog("userPicker");
       s.press("Ada Park");
       QTest::qWait(100);
       ASSERT_EQ(AppData::i().me->name, QStringLiteral("Ada Park"));
     }},
    {"check_out_anyway", "shop", "Max Rivera",
     [](DemoShop& s) {
       s.forward("invoiced");
       s.dialog("checkoutDialog");
       s.press("Manager: check out anyway");
       QTest::qWait(200);
     }},
    {"concern_added_then_typed", "shop", "Ada Park",
     [](DemoShop& s) {
       s.job("inspecting").concerns = {Concern()};
       s.jobTab("inspecting", "Write-up");
       QWidget* add = control(s, "Add a concern");
       ASSERT_TRUE(add);
       add->setFocus(Qt::TabFocusReason);
       key(Qt::Key_Return);
       QTest::qWait(100);
       // The words go into the new concern; a space does not press the button again.
       QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Grinding noise when braking"));
       const QList<Concern>& concerns = s.job("inspecting").concerns;
       ASSERT_EQ(concerns.size(), 2);
       EXPECT_EQ(concerns[1].text, QStringLiteral("Grinding noise when braking"));
       EXPECT_EQ(nameOf(QApplication::focusWidget()),
                 QStringLiteral("Concern 2: What the customer says"));
     }},
    {"select_jobs_to_delete", "shop", "Max Rivera",
     [](DemoShop& s) {
       QWidget* select = control(s, "Select jobs to delete");
       ASSERT_TRUE(select);
       select->setFocus(Qt::TabFocusReason);
       key(Qt::Key_Return);
       QTest::qWait(100);
       // On the row just selected, where Space unselects it; "Delete selected" is a Tab away.
       QWidget* row = QApplication::focusWidget();
       while (row && !row->property("ticketId").isValid()) row = row->parentWidget();
       ASSERT_TRUE(row) << describe(QApplication::focusWidget()).toStdString();
       EXPECT_TRUE(s.home->_selected.contains(row->property("ticketId").toString()));
     }},
    {"parts_tab_of_a_job_without_part_lines", "shop", "Pat Lee",
     [](DemoShop& s) {
       Ticket& t = s.job("inspecting");
       if (t.recs.isEmpty())
         t.recs << Rec(QStringLiteral("Added"), QStringLiteral("Wipers"), QStringLiteral("soon"));
       for (Rec& r : t.recs) {
         r.parts.clear();
         r.status = QStringLiteral("open");
       }
       s.jobTab("inspecting", "Write-up");
       auto* nav = s.child<QToolButton>(QStringLiteral("nav_parts"));
       ASSERT_TRUE(nav);
       nav->setFocus(Qt::TabFocusReason);
       key(Qt::Key_Space);
       QTest::qWait(100);
       // Every control of the tab adds or marks something: the focus stays on the tab's own
       // button, and a second key adds no part line.
       key(Qt::Key_Return);
       for (const Rec& r : s.job("inspecting").recs)
         EXPECT_TRUE(r.parts.isEmpty()) << r.job.toStdString();
     }},
};

class FocusAfter : public DemoShop, public ::testing::WithParamInterface<Step> {
 protected:
  void SetUp() override {
    DemoShop::SetUp();
    seed(GetParam().mode, GetParam().user);
    app->activateWindow();
    QTest::qWait(20);
  }
};

TEST_P(FocusAfter, TheFocusLandsOnANamedHarmlessControlInView) {
  GetParam().run(*this);
  QTest::qWait(100);
  EXPECT_EQ(focusFault(), QString()) << GetParam().name;
  // Where the program put the focus, it acts on nothing: only the control a dialog was opened
  // from, given back, may.
  QWidget* f = QApplication::focusWidget();
  if (f && f != pressed.data())
    EXPECT_FALSE(acts(f)) << GetParam().name << ": the focus is on " << describe(f).toStdString();
}

INSTANTIATE_TEST_SUITE_P(All, FocusAfter, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<Step>& info) {
                           return std::string(info.param.name);
                         });

// A control that removes what it stands on, worked by keys: what it removes goes, the focus
// lands on a named control that removes nothing (`focusOn`, within its name), and a second
// Return there removes nothing more.
struct Removal {
  const char* name;
  friend void PrintTo(const Removal& r, std::ostream* os) { *os << r.name; }
  const char* mode;
  const char* user;
  std::function<QWidget*(DemoShop&)> open;  // opens its screen; returns the control
  std::function<qsizetype(DemoShop&)> count;
  const char* focusOn;
};

Ticket& withConcerns(DemoShop& s, qsizetype n) {
  Ticket& t = s.job("inspecting");
  t.concerns.clear();
  for (const char* words : {"Grinding noise when braking", "Pulls to the left", "Engine light on"})
    if (t.concerns.size() < n) t.concerns << Concern{QString::fromLatin1(words), QString()};
  s.jobTab("inspecting", "Write-up");
  return t;
}

qsizetype concerns(DemoShop& s) { return s.job("inspecting").concerns.size(); }

// The spot's photos: the seeded one `n` times, the strip's viewer opened on the first.
QWidget* spotPhotos(DemoShop& s, int n) {
  const QString photo = s.job("inspecting").walk.value(QStringLiteral("Left front corner")).first();
  s.job("inspecting").walk.set(QStringLiteral("Left front corner"), QStringList(n, photo));
  s.jobTab("inspecting", "Write-up");
  s.press("Left front corner");
  s.dialog("spotSheet");
  QWidget* tile = control(s, "Photo 1 of");
  if (!tile) return nullptr;
  tile->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Return);
  s.dialog("mediaViewer");
  return control(s, "Remove");
}

qsizetype spotPhotoCount(DemoShop& s) {
  return s.job("inspecting").walk.value(QStringLiteral("Left front corner")).size();
}

const Removal kRemovals[] = {
    {"last_of_three_concerns", "shop", "Ada Park",
     [](DemoShop& s) {
       withConcerns(s, 3);
       return control(s, "Concern 3: Remove");
     },
     concerns, "Concern 2: What the customer says"},
    {"middle_concern", "shop", "Ada Park",
     [](DemoShop& s) {
       withConcerns(s, 3);
       return control(s, "Concern 2: Remove");
     },
     concerns, "Concern 2: What the customer says"},
    {"first_concern", "shop", "Ada Park",
     [](DemoShop& s) {
       withConcerns(s, 3);
       return control(s, "Concern 1: Remove");
     },
     concerns, "Concern 1: What the customer says"},
    {"only_concern", "shop", "Ada Park",
     [](DemoShop& s) {
       withConcerns(s, 1);
       return control(s, "Concern 1: Remove");
     },
     concerns, "Add a concern"},
    {"part_line", "shop", "Pat Lee",
     [](DemoShop& s) -> QWidget* {
       Ticket& t = s.job("inspecting");
       if (t.recs.isEmpty()) return nullptr;
       for (Rec& r : t.recs) r.status = QStringLiteral("open");
       t.recs[0].noParts = false;
       t.recs[0].parts = {Line(QStringLiteral("part"), {}, QStringLiteral("Pads")),
                          Line(QStringLiteral("part"), {}, QStringLiteral("Rotors"))};
       s.jobTab("inspecting", "Parts");
       return shownChild(s, "removePart");
     },
     [](DemoShop& s) {
       qsizetype n = 0;
       for (const Rec& r : s.job("inspecting").recs) n += r.parts.size();
       return n;
     },
     "Part number"},
    {"invoice_line", "shop", "Max Rivera",
     [](DemoShop& s) {
       s.job("advisor").lines = {
           Line(QStringLiteral("labor"), {}, QStringLiteral("Brakes"), {}, 1, 139),
           Line(QStringLiteral("part"), {}, QStringLiteral("Pads"), {}, 1, 80)};
       s.jobTab("advisor", "Invoice");
       return control(s, "Delete line 1");
     },
     [](DemoShop& s) { return s.job("advisor").lines.size(); }, "Description, line 1"},
    {"payment", "shop", "Max Rivera",
     [](DemoShop& s) {
       Ticket& t = s.job("advisor");
       t.lines = {Line(QStringLiteral("labor"), {}, QStringLiteral("Brakes"), {}, 1, 100)};
       t.payments = {Payment(QStringLiteral("Card"), 40), Payment(QStringLiteral("Cash"), 30)};
       t.paid = false;
       s.jobTab("advisor", "Invoice");
       return control(s, "Remove payment 1");
     },
     [](DemoShop& s) { return s.job("advisor").payments.size(); }, "Take payment"},
    {"recommended_job", "both", "Tia Moreno",
     [](DemoShop& s) {
       Ticket& t = s.job("inspecting");
       while (t.recs.size() < 2)
         t.recs << Rec(QStringLiteral("Added"), QStringLiteral("Wipers"), QStringLiteral("soon"));
       s.jobTab("inspecting", "Inspect");
       return control(s, "Recommended job 1: Remove");
     },
     [](DemoShop& s) { return s.job("inspecting").recs.size(); }, "Recommended job 1"},
    {"photo", "both", "Tia Moreno", [](DemoShop& s) { return spotPhotos(s, 2); }, spotPhotoCount,
     "Photo 1 of 1"},
    {"only_photo", "both", "Tia Moreno", [](DemoShop& s) { return spotPhotos(s, 1); },
     spotPhotoCount, "Add photos"},
    {"person", "shop", "Max Rivera",
     [](DemoShop& s) {
       s.press("Shop settings");
       s.page("shopPage");
       return control(s, "Tia Moreno: Remove");
     },
     [](DemoShop&) { return AppData::i().users.size(); }, "Pat Lee: Role and PIN"},
    {"canned_job", "shop", "Max Rivera",
     [](DemoShop& s) {
       AppData::i().shop.canned = {CannedJob(QStringLiteral("Brake flush")),
                                   CannedJob(QStringLiteral("Oil change"))};
       s.press("Shop settings");
       s.press("~Jobs you do all the time");
       return control(s, "Brake flush: Delete");
     },
     [](DemoShop&) { return AppData::i().shop.canned.size(); }, "Oil change: Job name"},
    {"matrix_step", "shop", "Max Rivera",
     [](DemoShop& s) {
       AppData::i().shop.matrix = {MatrixTier{10, 150}, MatrixTier{50, 100}, MatrixTier{0, 40}};
       s.press("Shop settings");
       s.press("~Type the part cost");
       return control(s, "Remove step 2");
     },
     [](DemoShop&) { return AppData::i().shop.matrix.size(); }, "Cost up to, step"},
    {"logo", "shop", "Max Rivera",
     [](DemoShop& s) {
       AppData::i().shop.logo = s.dir.filePath(QStringLiteral("front.png"));
       s.press("Shop settings");
       s.page("shopPage");
       return shownChild(s, "removeLogo");
     },
     [](DemoShop&) { return qsizetype(AppData::i().shop.logo.isEmpty() ? 0 : 1); },
     "Add your logo"},
    {"demo_vehicles", "shop", "Max Rivera",
     [](DemoShop& s) {
       for (Ticket& t : AppData::i().tickets) t.demo = true;
       s.home->rebuild();
       return control(s, "Remove demo vehicles");
     },
     [](DemoShop&) {  // whether there are any: they go together
       return qsizetype(std::any_of(AppData::i().tickets.cbegin(), AppData::i().tickets.cend(),
                                    [](const Ticket& t) { return t.demo; }));
     },
     ""},
    {"restore_from_history", "shop", "Max Rivera",
     [](DemoShop& s) {
       for (Ticket& t : AppData::i().tickets) t.archived = true;
       s.press("History");
       return control(s, "Restore");
     },
     [](DemoShop&) {
       qsizetype n = 0;
       for (const Ticket& t : AppData::i().tickets) n += t.archived ? 1 : 0;
       return n;
     },
     "·"},
};

class Removing : public DemoShop, public ::testing::WithParamInterface<Removal> {
 protected:
  void SetUp() override {
    DemoShop::SetUp();
    seed(GetParam().mode, GetParam().user);
    app->activateWindow();
    QTest::qWait(20);
  }
};

TEST_P(Removing, TheFocusGoesToTheNeighbourAndASecondReturnRemovesNothing) {
  const Removal& r = GetParam();
  QWidget* remove = r.open(*this);
  ASSERT_TRUE(remove) << r.name;
  ASSERT_TRUE(isHarmful(remove)) << r.name << ": " << describe(remove).toStdString();
  const qsizetype before = r.count(*this);
  remove->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Return);
  QTest::qWait(200);
  ASSERT_EQ(r.count(*this), before - 1) << r.name;
  EXPECT_EQ(focusFault(), QString()) << r.name;
  QWidget* f = QApplication::focusWidget();
  EXPECT_TRUE(nameOf(f).contains(QString::fromUtf8(r.focusOn)))
      << r.name << ": the focus is on " << describe(f).toStdString();
  // Only an emptied list's Add may act: a second press adds an empty row.
  if (!isAdding(f)) EXPECT_FALSE(acts(f)) << r.name << ": " << describe(f).toStdString();
  // Return again on where the focus went: whatever it opens is dismissed, nothing goes.
  QSet<QWidget*> open;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) open.insert(w);
  const qsizetype after = r.count(*this);
  key(Qt::Key_Return);
  QTest::qWait(150);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && !open.contains(d)) d->reject();
  QTest::qWait(60);
  EXPECT_GE(r.count(*this), after) << r.name;
}

INSTANTIATE_TEST_SUITE_P(All, Removing, ::testing::ValuesIn(kRemovals),
                         [](const ::testing::TestParamInfo<Removal>& info) {
                           return std::string(info.param.name);
                         });

using FocusMoves = DemoShop;

// Each page tab of a job: the focus goes to the first control of the tab, at its top.
TEST_F(FocusMoves, APageTabPutsTheFocusAtTheTopOfItsPage) {
  seed("both", "Max Rivera");
  jobTab("inspecting", "Write-up");
  for (const char* tab : {"inspect", "parts", "invoice", "warranty", "chat", "writeup"}) {
    QPointer<QToolButton> nav =
        child<QToolButton>(QStringLiteral("nav_") + QString::fromLatin1(tab));
    ASSERT_TRUE(nav) << tab;
    const QString navName = nav->objectName();
    nav->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    QWidget* f = QApplication::focusWidget();
    QWidget* views = app->pages()->top()->findChild<QWidget*>(QStringLiteral("tabViews"));
    ASSERT_TRUE(views);
    // A tab whose every control acts (the Parts tab of jobs without part lines: Add part and
    // No parts) keeps the focus on its own button.
    const QList<QWidget*> inTab = views->findChildren<QWidget*>();
    const bool harmless = std::any_of(inTab.cbegin(), inTab.cend(),
                                      [](QWidget* w) { return isTabStop(w) && !acts(w); });
    // (The bar was made again as the tab changed: its button now is another one.)
    if (f && f->objectName() == navName && !harmless) continue;
    EXPECT_TRUE(f && views->isAncestorOf(f)) << tab << ": " << describe(f).toStdString();
    EXPECT_EQ(focusFault(), QString()) << tab;
    if (f && views->isAncestorOf(f))
      EXPECT_LT(f->mapTo(views, QPoint()).y(), views->height() / 2) << tab;
  }
}

// Back gives the focus to the control that opened the page, though the page below rebuilt.
TEST_F(FocusMoves, BackReturnsTheFocusToTheOpener) {
  seed("both", "Max Rivera");
  struct Opener {
    const char* name;
    std::function<QWidget*(DemoShop&)> opener;  // given the focus, then pressed by Return
    const char* tool;                           // or this tools entry opened
  };
  const auto named = [](const char* n) {
    return [n](DemoShop& s) {
      return qobject_cast<QWidget*>(s.find(QString::fromLatin1(n))->object());
    };
  };
  const auto tools = [](DemoShop& s) { return s.child<QWidget>(QStringLiteral("tools")); };
  const Opener openers[] = {
      {"shop_settings", named("Shop settings"), nullptr},
      {"job_card",
       [](DemoShop& s) -> QWidget* {
         for (TapCard* c : s.app->pages()->top()->findChildren<TapCard*>())
           if (c->isVisible() && c->property("ticketId").isValid()) return c;
         return nullptr;
       },
       nullptr},
      {"customers", tools, "customers"},
      {"reports", tools, "reports"},
      {"calendar", tools, "calendar"},
  };
  for (const Opener& o : openers) {
    QWidget* opener = o.opener(*this);
    ASSERT_TRUE(opener) << o.name;
    const QString name = nameOf(opener);
    opener->setFocus(Qt::TabFocusReason);
    if (o.tool)
      tool(o.tool);
    else
      key(Qt::Key_Return);
    ASSERT_EQ(app->pages()->depth(), 2) << o.name;
    // A page whose controls come with a later step of its own takes the focus once they are there.
    const auto inPage = [this] {
      QWidget* f = QApplication::focusWidget();
      return f && app->pages()->top()->isAncestorOf(f) && f->objectName() != QLatin1String("back");
    };
    EXPECT_TRUE(QTest::qWaitFor(inPage, 2000))
        << o.name << " opens with the focus on "
        << describe(QApplication::focusWidget()).toStdString();
    press(QStringLiteral("Back"));
    // The opener takes the focus once the page below has placed its own (later on a slow machine).
    const bool back =
        QTest::qWaitFor([&] { return nameOf(QApplication::focusWidget()) == name; }, 3000);
    ASSERT_EQ(app->pages()->depth(), 1) << o.name;
    EXPECT_EQ(focusFault(), QString()) << o.name;
    EXPECT_TRUE(back) << o.name << ": " << describe(QApplication::focusWidget()).toStdString();
  }
}

// Up, Down, Home and End move along the cards of a list, which is one Tab stop; Ctrl+F goes to
// the search field.
TEST_F(FocusMoves, ArrowsMoveAlongTheCardsAndCtrlFFindsTheSearch) {
  seed("shop", "Max Rivera");
  QList<TapCard*> cards;
  for (TapCard* c : app->pages()->top()->findChildren<TapCard*>())
    if (c->isVisible() && c->property("ticketId").isValid()) cards << c;
  ASSERT_GE(cards.size(), 2);
  auto* search = child<QLineEdit>(QStringLiteral("search"));
  search->setFocus(Qt::TabFocusReason);
  // Tab from the search field reaches a card; from there the keys move along.
  QWidget* first = nullptr;
  for (int i = 0; i < 12 && !first; ++i) {
    key(Qt::Key_Tab);
    if (qobject_cast<TapCard*>(QApplication::focusWidget())) first = QApplication::focusWidget();
  }
  ASSERT_TRUE(first);
  key(Qt::Key_Down);
  QWidget* second = QApplication::focusWidget();
  EXPECT_TRUE(qobject_cast<TapCard*>(second) && second != first) << describe(second).toStdString();
  key(Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), first);
  key(Qt::Key_End);
  QWidget* last = QApplication::focusWidget();
  EXPECT_TRUE(qobject_cast<TapCard*>(last) && last != first);
  key(Qt::Key_Home);
  EXPECT_EQ(QApplication::focusWidget(), first);
  // One Tab stop: Tab leaves the card list after the card and what is on it.
  key(Qt::Key_End);
  int inList = 0;
  for (int i = 0; i < 8; ++i) {
    key(Qt::Key_Tab);
    QWidget* f = QApplication::focusWidget();
    bool onCard = false;
    for (TapCard* c : cards)
      if (f == c || c->isAncestorOf(f)) onCard = true;
    if (!onCard) break;
    ++inList;
  }
  EXPECT_LT(inList, 4) << "Tab walks along the cards";
  key(Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), search);
}

// A dialog opened from a dialog, opened and closed again and again: each time the dialog below
// is active again, its opener has the focus, and Tab still moves it.
TEST_F(FocusMoves, NestedDialogsGiveTheKeysBackEveryTime) {
  struct Nested {
    const char* name;
    std::function<void(DemoShop&)> openFirst;
    const char* first;
    const char* opener;  // the control that opens the second, by object name
    const char* second;
    int closeKey;
  };
  const Nested cases[] = {
      {"add_media_over_spot_sheet",
       [](DemoShop& s) {
         s.jobTab("inspecting", "Write-up");
         s.press("Left front corner");
       },
       "spotSheet", "addMedia", "addMediaSheet", Qt::Key_Escape},
      {"photo_viewer_over_spot_sheet",
       [](DemoShop& s) {
         s.jobTab("inspecting", "Write-up");
         s.press("Left front corner");
       },
       "spotSheet", "photoTile", "mediaViewer", Qt::Key_Return},
      {"time_picker_over_new_appointment",
       [](DemoShop& s) {
         s.tool("calendar");
         s.press("Book");
       },
       "apptDialog", "apptTime", "timePicker", Qt::Key_Return},
  };
  seed("both", "Max Rivera");
  for (const Nested& n : cases) {
    n.openFirst(*this);
    QDialog* first = waitDialog(QString::fromLatin1(n.first));
    ASSERT_TRUE(first) << n.name;
    for (int round = 0; round < 20; ++round) {
      QWidget* opener = nullptr;
      for (QWidget* w : first->findChildren<QWidget*>(QString::fromLatin1(n.opener)))
        if (w->isVisible()) opener = w;
      ASSERT_TRUE(opener) << n.name << " round " << round;
      opener->setFocus(Qt::TabFocusReason);
      if (auto* card = qobject_cast<TapCard*>(opener))
        Q_EMIT card->tapped();
      else
        key(Qt::Key_Return);
      QDialog* second = waitDialog(QString::fromLatin1(n.second));
      ASSERT_TRUE(second) << n.name << " round " << round;
      // The second belongs to the first: the window manager hands the keys back to it.
      EXPECT_EQ(second->parentWidget(), first) << n.name;
      QTest::qWait(40);
      key(n.closeKey);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogOpen(QString::fromLatin1(n.second)); }, 2000))
          << n.name << " round " << round;
      QTest::qWait(60);
      ASSERT_TRUE(first->isVisible()) << n.name << " round " << round;
      EXPECT_EQ(QApplication::activeWindow(), first) << n.name << " round " << round;
      EXPECT_EQ(QApplication::focusWidget(), opener)
          << n.name << " round " << round << ": "
          << describe(QApplication::focusWidget()).toStdString();
      key(Qt::Key_Tab);
      QWidget* moved = QApplication::focusWidget();
      EXPECT_TRUE(moved && moved != opener && moved->window() == first)
          << n.name << " round " << round << ": Tab leaves the focus on "
          << describe(moved).toStdString();
    }
    first->reject();
    QTest::qWait(60);
    while (app->pages()->depth() > 1) app->pages()->pop();
    QTest::qWait(60);
  }
}

// A file dialog of the system's, opened by keys from a spot's photos, has the keys at once on
// its file name, though the window manager activates the sheet under it as the menu goes; a
// path typed and Return adds the photo, which then has the focus; Escape closes the dialog and
// the focus is back on the Add tile.
TEST_F(FocusMoves, ASystemFileDialogTakesTheKeysAtOnceAndGivesThemBack) {
  using velmora::embedding::Json;
  using velmora::embedding::Responder;
  seed("both", "Tia Moreno");
  setMediaFolderForTests(dir.filePath(QStringLiteral("media")));
  velmora::embedding::Messenger messenger;
  QPointer<QFileDialog> files;
  messenger.setHandler(
      FilePicker::kChannel, [&](const QString&, const Json&, const Responder& reply) {
        // As the host's file picker opens it: over the main window.
        auto* d = new QFileDialog(app.get(), QStringLiteral("Add photos"), dir.path());
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->setFileMode(QFileDialog::ExistingFiles);
        d->setOption(QFileDialog::DontUseNativeDialog);
        QObject::connect(d, &QFileDialog::finished, d, [d, reply](int result) {
          Json list = Json::array();
          if (result == QDialog::Accepted)
            for (const QString& f : d->selectedFiles()) list.push_back(f.toStdString());
          reply.success(std::move(list));
        });
        d->open();
        files = d;
      });
  setPlatformMessenger(&messenger);
  const QString photo = dir.filePath(QStringLiteral("front.png"));  // the seeded one
  const auto interior = [this] {
    return job("inspecting").walk.value(QStringLiteral("Interior")).size();
  };
  jobTab("inspecting", "Write-up");
  press("Interior");
  dialog("spotSheet");
  QDialog* spot = waitDialog(QStringLiteral("spotSheet"));
  ASSERT_TRUE(spot);
  const auto pick = [&] {
    QWidget* add = control(*this, "Add photos");
    if (!add) return;
    add->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    dialog("addMediaSheet");
    EXPECT_EQ(nameOf(QApplication::focusWidget()), QStringLiteral("Add photos from gallery"));
    key(Qt::Key_Return);
    QTest::qWaitFor([&] { return files && files->isVisible(); }, 3000);
    // The window manager gives the sheet below the keys as the menu over it goes.
    spot->activateWindow();
    QTest::qWait(120);
  };

  pick();
  ASSERT_TRUE(files && files->isVisible());
  EXPECT_EQ(QApplication::activeWindow(), files.data());
  auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_TRUE(name);
  EXPECT_EQ(QApplication::focusWidget(), name);
  QTest::keyClicks(name, photo);
  key(Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return interior() == 1; }, 3000));
  EXPECT_TRUE(QTest::qWaitFor(
      [] { return nameOf(QApplication::focusWidget()) == QLatin1String("Photo 1 of 1"); }, 3000))
      << describe(QApplication::focusWidget()).toStdString();

  pick();
  ASSERT_TRUE(files && files->isVisible());
  EXPECT_EQ(QApplication::focusWidget(),
            files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")));
  key(Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !files; }, 3000));
  QTest::qWait(100);
  EXPECT_EQ(QApplication::activeWindow(), spot);
  EXPECT_EQ(nameOf(QApplication::focusWidget()), QStringLiteral("Add photos"));
  EXPECT_EQ(interior(), 1);
  setPlatformMessenger(nullptr);
  setMediaFolderForTests(QString());
}

}  // namespace
