// The screens of the picture script, opened in the process as a person opens them, for the
// tests that read them as a keyboard or a screen reader meets them.
#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <vector>

#include "app/records/demo.h"
#include "app/ui/controls.h"
#include "app/workspace/signature_pad.h"
#include "app/workspace/ticket_page.h"
#include "tests/home/shell_fixture.h"

namespace {

// What a person reads or works on; the boxes around them are left out.
inline bool readable(QWidget* w) {
  if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
      qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTabBar*>(w))
    return true;
  auto* l = qobject_cast<QLabel*>(w);
  return l && (!l->text().trimmed().isEmpty() || !l->pixmap().isNull());
}

// Floating over a scrolling page, as it is made to: it may lie over the page's rows, but never
// over a field being typed in.
inline bool floating(QWidget* w) {
  return w->objectName() == QLatin1String("newJob") || w->property("floating").toBool();
}

// The part of `w` its window shows: its rectangle cut by every box it lies in.
inline QRect shownPart(QWidget* w) {
  QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    r &= QRect(p->mapTo(p->window(), QPoint(0, 0)), p->size());
  return r;
}

bool interactive(QAccessible::Role r) {
  switch (r) {
    case QAccessible::Button:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
      return true;
    default:
      return false;
  }
}

// Nothing a screen reader could say: empty, or only icon glyphs (private-use characters).
bool sayable(const QString& name) {
  for (QChar c : name)
    if (!c.isSpace() && (c.unicode() < 0xE000 || c.unicode() > 0xF8FF)) return true;
  return false;
}

QString describe(QAccessibleInterface* i) {
  QObject* o = i->object();
  QString where;
  for (QObject* p = o ? o->parent() : nullptr; p && where.count(QLatin1Char('<')) < 3;
       p = p->parent())
    if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
      where += QStringLiteral(" < ") + p->objectName();
  return QStringLiteral("%1 %2 '%3' value '%4'%5")
      .arg(QString::fromLatin1(o ? o->metaObject()->className() : "?"),
           o ? o->objectName() : QString(), i->text(QAccessible::Name),
           i->text(QAccessible::Value).left(40), where);
}

// The demo shop of the picture script: its four staff, the demo vehicles with a photo on the
// walk-around and two on a recommended job, and a warranty story in the modes that show them.
class DemoShop : public ShellTest {
 public:
  using ShellTest::app;
  using ShellTest::child;
  using ShellTest::home;

  // The shop in `mode` (none before the first run) with `signedIn` using it (nobody and no
  // staff when empty), its home page open.
  void seed(const char* mode, const char* signedIn) {
    AppData& d = AppData::i();
    d.shop.mode = QString::fromLatin1(mode);
    d.shop.name = QStringLiteral("Northside Auto Care");
    d.shop.laborRate = 139;
    if (*signedIn)
      d.users = {user("Ada Park", "advisor"), user("Tia Moreno", "tech"), user("Pat Lee", "parts"),
                 user("Max Rivera", "manager")};
    for (const User& u : d.users)
      if (u.name == QLatin1String(signedIn)) d.me = u;
    if (!d.shop.mode.isEmpty()) {
      const QString photo = dir.filePath(QStringLiteral("front.png"));
      QImage image(160, 120, QImage::Format_RGB32);
      image.fill(Qt::darkCyan);
      image.save(photo);
      d.tickets = demoTickets(d.me, d.users);
      for (Ticket& t : d.tickets) {
        t.demo = false;  // counted by the customers and reports pages
        t.walk.set(QStringLiteral("Left front corner"), {photo});
        if (!t.recs.isEmpty()) t.recs[0].media = {photo, photo};
      }
      if (d.shop.mode != QLatin1String("shop")) {
        Ticket story;
        story.warrantyOnly = true;
        story.vehicle = QStringLiteral("2021 Nissan Rogue");
        story.w.concern = QStringLiteral("Check engine light on, runs rough at idle");
        story.w.failure = QStringLiteral("TCM shorted internally and the fuel pump failed");
        d.tickets.prepend(story);
      }
    }
    open(1280, 800);
  }

  // The first shown interface named `name` (with a trailing '*': whose name starts with it).
  QAccessibleInterface* named(const QString& name) {
    const bool prefix = name.endsWith(QLatin1Char('*'));
    const QString want = prefix ? name.chopped(1) : name;
    QAccessibleInterface* found = nullptr;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* i, int depth) {
      if (found || !i || depth > 80 || i->state().invisible) return;
      if (auto* w = qobject_cast<QWidget*>(i->object()); w && !w->isVisible()) return;
      const QString n = i->text(QAccessible::Name);
      if (prefix ? n.startsWith(want) : n == want) {
        found = i;
        return;
      }
      for (int c = 0; c < i->childCount(); ++c) walk(i->child(c), depth + 1);
    };
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) walk(QAccessible::queryAccessibleInterface(w), 0);
    return found;
  }

  // ---- moving about, as a screen reader moves: controls found and pressed by their names ----

  // The first shown control whose name starts with `name` (holds it, after a leading '~'), the
  // dialogs first.
  QAccessibleInterface* find(QString name, QAccessible::Role role = QAccessible::NoRole) {
    const bool inside = name.startsWith(QLatin1Char('~'));
    if (inside) name.remove(0, 1);
    QAccessibleInterface* found = nullptr;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* i, int depth) {
      if (found || !i || depth > 80 || i->state().invisible) return;
      if (auto* w = qobject_cast<QWidget*>(i->object()); w && !w->isVisible()) return;
      if ((role == QAccessible::NoRole || i->role() == role) &&
          (inside ? i->text(QAccessible::Name).contains(name)
                  : i->text(QAccessible::Name).startsWith(name)) &&
          i->actionInterface()) {
        found = i;
        return;
      }
      for (int c = 0; c < i->childCount(); ++c) walk(i->child(c), depth + 1);
    };
    QWidgetList tops = QApplication::topLevelWidgets();
    // The newest dialog first: it is what a person is working in.
    std::stable_sort(tops.begin(), tops.end(), [](QWidget* a, QWidget* b) {
      return qobject_cast<QDialog*>(a) && !qobject_cast<QDialog*>(b);
    });
    for (QWidget* w : tops)
      if (w->isVisible()) walk(QAccessible::queryAccessibleInterface(w), 0);
    return found;
  }

  // Presses the control named `name` (its first action) and lets what it opens appear.
  void press(const QString& name, QAccessible::Role role = QAccessible::NoRole) {
    QAccessibleInterface* i = nullptr;
    QTest::qWaitFor([&] { return (i = find(name, role)) != nullptr; }, 3000);
    if (!i) {
      ADD_FAILURE() << "no control named " << name.toStdString();
      return;
    }
    // Reached first, as a keyboard user reaches it: what it opens gives the focus back to it.
    pressed = qobject_cast<QWidget*>(i->object());
    if (pressed && (pressed->focusPolicy() & Qt::TabFocus)) pressed->setFocus(Qt::TabFocusReason);
    QAccessibleActionInterface* a = i->actionInterface();
    const QStringList actions = a->actionNames();
    a->doAction(actions.contains(QAccessibleActionInterface::pressAction())
                    ? QAccessibleActionInterface::pressAction()
                    : actions.value(0));
    QTest::qWait(60);
  }

  void dialog(const char* objectName) {
    if (!waitDialog(QString::fromLatin1(objectName), 3000))
      ADD_FAILURE() << "the dialog " << objectName << " did not open";
    QTest::qWait(30);
  }

  void page(const char* objectName) {
    const QString name = QString::fromLatin1(objectName);
    if (!QTest::qWaitFor([&] { return app->pages()->top()->objectName() == name; }, 3000))
      ADD_FAILURE() << "the page " << objectName << " did not open";
    QTest::qWait(30);
  }

  Ticket& job(const char* stage) {
    for (Ticket& t : AppData::i().tickets)
      if (t.stage == QLatin1String(stage) && !t.warrantyOnly) return t;
    return AppData::i().tickets.first();
  }

  // The job page on the tab with that label.
  void jobTab(const char* stage, const char* tab) {
    const QList<JobTab> tabs = jobTabs(AppData::i().shop);
    int at = 0;
    for (int i = 0; i < tabs.size(); ++i)
      if (tabs[i].label == QLatin1String(tab)) at = i;
    app->pages()->push(new TicketPage(job(stage), false, at), [] {});
    QTest::qWait(60);
  }

  void story() {
    for (const Ticket& t : AppData::i().tickets)
      if (t.warrantyOnly) {
        home->_open(t);
        QTest::qWait(60);
        return;
      }
    ADD_FAILURE() << "no warranty story";
  }

  // Taps the first shown card of the top page; a long press when `hold`.
  void card(bool hold = false) {
    for (TapCard* c : app->pages()->top()->findChildren<TapCard*>())
      if (c->isVisible()) {
        if (hold)
          Q_EMIT c->longPressed();
        else
          Q_EMIT c->tapped();
        QTest::qWait(60);
        return;
      }
    ADD_FAILURE() << "no card on the page";
  }

  void forward(const char* stage) {
    Ticket& t = job("writeup");
    t.stage = QString::fromLatin1(stage);
    app->pages()->push(new TicketPage(t, false, 0), [] {});
    QTest::qWait(60);
    if (auto* b = app->pages()->top()->findChild<QPushButton*>(QStringLiteral("forward")))
      b->click();
    else
      ADD_FAILURE() << "no forward button";
    QTest::qWait(60);
  }

  // Taps the shown card with that object name in the newest dialog that has one, else the page.
  void tap(const char* objectName) {
    const QString name = QString::fromLatin1(objectName);
    QWidgetList tops = QApplication::topLevelWidgets();
    std::stable_sort(tops.begin(), tops.end(), [](QWidget* a, QWidget* b) {
      return qobject_cast<QDialog*>(a) && !qobject_cast<QDialog*>(b);
    });
    for (QWidget* w : tops)
      if (w->isVisible())
        for (TapCard* c : w->findChildren<TapCard*>(name))
          if (c->isVisible()) {
            Q_EMIT c->tapped();
            QTest::qWait(60);
            return;
          }
    ADD_FAILURE() << "no card " << objectName;
  }

  // Opens every closed section of the checklist.
  void openSections() {
    for (TapCard* head : app->pages()->top()->findChildren<TapCard*>(QStringLiteral("sectionHead")))
      Q_EMIT head->tapped();
    QTest::qWait(60);
  }

  void tool(const char* value) {
    home->_tool(QString::fromLatin1(value));
    QTest::qWait(60);
  }

  QTemporaryDir dir;
  QPointer<QWidget> pressed;  // the control press() pressed last
};

struct Screen {
  const char* name;
  friend void PrintTo(const Screen& s, std::ostream* os) { *os << s.name; }
  const char* mode;  // the shop's mode; empty before the first run
  const char* user;  // who is signed in (the demo shop's staff), empty for nobody
  std::function<void(DemoShop&)> open;
  // Names that must be read on the screen (a trailing '*' matches the start of a name).
  std::vector<const char*> reads = {};
};

// A cloud account as its listeners leave it: the manager of a shop with a team and an invite;
// as a platform owner, also every shop and another shop on view.
void signInToCloud(bool owner) {
  Cloud& c = Cloud::i();
  c.finishStartForTests(true);
  c.profile = CloudUser{"max", "max@northside.example", "Max Rivera", "manager", "max"};
  c.members = {*c.profile, CloudUser{"tia", "tia@northside.example", "Tia Moreno", "tech", "max"}};
  c.invites = {nlohmann::ordered_json{
      {"email", "sam@northside.example"}, {"shopId", "max"}, {"role", "tech"}, {"name", "Sam"}}};
  if (!owner) return;
  c.owner = true;
  c.shops = {{"harbor", "Harbor Street Garage"}, {"max", "Northside Auto Care"}};
  c.viewShopId = QStringLiteral("harbor");
  c.viewShopName = QStringLiteral("Harbor Street Garage");
}

const Screen kScreens[] = {
    // First run, from an empty store.
    {"welcome", "", "",
     [](DemoShop& s) {
       s.home->startupChain();
       s.dialog("modeDialog");
     }},
    {"account_offer", "both", "",
     [](DemoShop& s) {
       Cloud::i().holdStartForTests();
       s.home->_signIn();
       Cloud::i().finishStartForTests(true);
       s.dialog("accountDialog");
     }},
    {"cloud_sign_in", "both", "",
     [](DemoShop& s) {
       Cloud::i().holdStartForTests();
       s.home->_signIn();
       Cloud::i().finishStartForTests(true);
       s.dialog("accountDialog");
       s.press("Shop account");
       s.page("cloudPage");
     }},
    {"manager_account", "shop", "",
     [](DemoShop& s) {
       s.home->_signIn();
       s.dialog("managerDialog");
     }},
    {"home_empty", "shop", "Max Rivera",
     [](DemoShop& s) {
       AppData::i().tickets.clear();
       s.home->rebuild();
     }},

    // Home, history and the pages of the app bar.
    {"home_warranty", "warranty", "Max Rivera", [](DemoShop&) {}},
    {"home_shop", "shop", "Tia Moreno", [](DemoShop&) {}, {"Search"}},
    {"home_both", "both", "Max Rivera", [](DemoShop&) {}},
    {"home_all", "shop", "Tia Moreno",
     [](DemoShop& s) { s.press("All", QAccessible::RadioButton); }},
    {"home_available", "shop", "Tia Moreno",
     [](DemoShop& s) { s.press("Available", QAccessible::RadioButton); }},
    {"tools_menu",
     "shop",
     "Max Rivera",
     [](DemoShop& s) {
       auto* tools = s.child<QToolButton>("tools");
       tools->menu()->popup(tools->mapToGlobal(QPoint(0, tools->height())));
       QTest::qWait(60);
     },
     {"Appointments", "Customers, service due and declined work", "Reports"}},
    {"selection", "shop", "Max Rivera", [](DemoShop& s) { s.card(true); }},
    {"user_picker", "shop", "Max Rivera",
     [](DemoShop& s) {
       s.home->_switchUser(false);
       s.dialog("userPicker");
     }},
    {"pin", "shop", "Max Rivera",
     [](DemoShop& s) {
       AppData::i().users[0].setPin(QStringLiteral("1234"));
       s.home->_switchUser(false);
       s.dialog("userPicker");
       s.press("Ada Park");
       s.dialog("pinDialog");
     }},
    {"history", "shop", "Max Rivera", [](DemoShop& s) { s.press("History"); }},
    {"settings",
     "both",
     "Max Rivera",
     [](DemoShop& s) {
       s.press("Shop settings");
       s.page("shopPage");
     },
     {"Share fixes anonymously"}},
    {"canned_jobs", "shop", "Max Rivera",
     [](DemoShop& s) {
       s.press("Shop settings");
       s.press("~Jobs you do all the time");
       s.press("Add");
     }},
    {"pricing_matrix", "shop", "Max Rivera",
     [](DemoShop& s) {
       s.press("Shop settings");
       s.press("~Type the part cost");
       s.press("Start with a common matrix");
     }},
    {"add_person", "shop", "Max Rivera",
     [](DemoShop& s) {
       s.press("Shop settings");
       s.press("Add a person");
       s.dialog("addPersonDialog");
     }},
    {"mode_change", "both", "Max Rivera",
     [](DemoShop& s) {
       s.home->_pickMode(false);
       s.dialog("modeDialog");
     }},
    {"cloud_account", "shop", "Max Rivera",
     [](DemoShop& s) {
       s.home->_openCloud();
       s.page("cloudPage");
     }},
    {"cloud_manager",
     "shop",
     "Max Rivera",
     [](DemoShop& s) {
       signInToCloud(false);
       s.home->_openCloud();
       s.page("cloudPage");
     },
     {"Change role or remove Tia Moreno", "Cancel invite for sam@northside.example",
      "Invite someone"}},
    {"cloud_invite", "shop", "Max Rivera",
     [](DemoShop& s) {
       signInToCloud(false);
       s.home->_openCloud();
       s.page("cloudPage");
       s.press("Invite someone");
       s.dialog("inviteDialog");
     }},
    {"cloud_owner",
     "shop",
     "Max Rivera",
     [](DemoShop& s) {
       signInToCloud(true);
       s.home->_openCloud();
       s.page("cloudPage");
     },
     {"Open Harbor Street Garage", "Open Northside Auto Care"}},
    {"owner_view",
     "shop",
     "Max Rivera",
     [](DemoShop& s) {
       signInToCloud(true);
       s.press("History");
     },
     {"My shop"}},
    {"new_job", "shop", "Ada Park",
     [](DemoShop& s) {
       s.home->_new();
       QTest::qWait(100);
     }},

    // The shop tools.
    {"calendar", "shop", "Max Rivera", [](DemoShop& s) { s.tool("calendar"); }},
    {"booking",
     "shop",
     "Max Rivera",
     [](DemoShop& s) {
       s.tool("calendar");
       s.press("Book");
       s.dialog("apptDialog");
     },
     {"Date: *", "Time: *"}},
    {"date_picker",
     "shop",
     "Max Rivera",
     [](DemoShop& s) {
       s.tool("calendar");
       s.press("Book");
       s.dialog("apptDialog");
       s.press("Date: ");
       s.dialog("datePicker");
     },
     {"Date", "Calendar"}},
    {"time_picker",
     "shop",
     "Max Rivera",
     [](DemoShop& s) {
       s.tool("calendar");
       s.press("Book");
       s.dialog("apptDialog");
       s.press("Time: ");
       s.dialog("timePicker");
     },
     {"Time", "Hour", "Minute", "AM or PM"}},
    {"customers", "shop", "Max Rivera", [](DemoShop& s) { s.tool("customers"); }},
    {"customer", "shop", "Max Rivera",
     [](DemoShop& s) {
       s.tool("customers");
       s.card();
     }},
    {"reports",
     "shop",
     "Max Rivera",
     [](DemoShop& s) { s.tool("reports"); },
     {"Sales this month: $*", "Car count this month: *"}},

    // A job under inspection, tab by tab, and what its tabs open.
    {"job_write_up", "both", "Tia Moreno", [](DemoShop& s) { s.jobTab("inspecting", "Write-up"); }},
    // The top of a job at each other stage: its stage bar's buttons.
    {"job_at_write_up", "shop", "Ada Park", [](DemoShop& s) { s.jobTab("writeup", "Write-up"); }},
    {"job_at_advisor", "shop", "Ada Park", [](DemoShop& s) { s.jobTab("advisor", "Write-up"); }},
    {"job_of_a_colleague", "shop", "Pat Lee",
     [](DemoShop& s) { s.jobTab("inspecting", "Write-up"); }},
    {"checked_out", "shop", "Max Rivera",
     [](DemoShop& s) {
       Ticket& t = s.job("advisor");
       t.stage = QStringLiteral("closed");
       t.closedAt = DateTime::now();
       s.jobTab("closed", "Write-up");
     }},
    {"correction", "shop", "Max Rivera",
     [](DemoShop& s) {
       Ticket& t = s.job("advisor");
       t.stage = QStringLiteral("closed");
       t.closedAt = DateTime::now();
       s.jobTab("closed", "Write-up");
       s.press("Add a correction");
       s.dialog("correctionDialog");
     }},
    {"walkaround_photo", "both", "Tia Moreno",
     [](DemoShop& s) {
       s.jobTab("inspecting", "Write-up");
       s.press("Left front corner");
     }},
    {"add_photo",
     "both",
     "Tia Moreno",
     [](DemoShop& s) {
       s.jobTab("inspecting", "Write-up");
       s.press("Left front corner");
       s.dialog("spotSheet");
       s.tap("addMedia");
       s.dialog("addMediaSheet");
     },
     {"Add photos or a video", "Add photos from gallery", "Add a video from gallery"}},
    {"photo_viewer",
     "both",
     "Tia Moreno",
     [](DemoShop& s) {
       s.jobTab("inspecting", "Write-up");
       s.press("Left front corner");
       s.dialog("spotSheet");
       s.tap("photoTile");
       s.dialog("mediaViewer");
     },
     {"Photo"}},
    {"job_picker",
     "both",
     "Tia Moreno",
     [](DemoShop& s) {
       s.jobTab("inspecting", "Inspect");
       s.press("Add a service");
       s.dialog("jobPicker");
     },
     {"Add a service", "Search jobs", "Brake system flush"}},
    {"customer_sheet", "both", "Tia Moreno",
     [](DemoShop& s) {
       s.jobTab("inspecting", "Write-up");
       s.press("Customer and vehicle");
     }},
    {"job_inspect",
     "both",
     "Tia Moreno",
     [](DemoShop& s) {
       s.jobTab("inspecting", "Inspect");
       s.openSections();
     },
     {"Front brake pads: Soon", "Front brake pads: Pad thickness", "Steering wheel", "Pull",
      "Tire wear", "LF Tread*", "RR PSI*", "Spare Tread*", "Recommended job 1",
      "Recommended job 1: Photo 2 of 2"}},
    {"job_parts", "both", "Pat Lee", [](DemoShop& s) { s.jobTab("inspecting", "Parts"); }},
    {"job_invoice", "both", "Max Rivera", [](DemoShop& s) { s.jobTab("advisor", "Invoice"); }},
    {"job_warranty",
     "both",
     "Tia Moreno",
     [](DemoShop& s) {
       s.jobTab("advisor", "Warranty");
       s.press("Warranty admin tips");
     },
     {"Year", "Make", "Quick story", "Maker tips", "Warranty wording"}},
    {"job_chat", "both", "Tia Moreno", [](DemoShop& s) { s.jobTab("inspecting", "Chat"); }},
    {"delete_job", "shop", "Max Rivera",
     [](DemoShop& s) {
       s.jobTab("inspecting", "Write-up");
       s.press("Delete job");
       s.dialog("confirmArchive");
     }},
    {"signature_pad", "shop", "Ada Park",
     [](DemoShop& s) {
       s.jobTab("writeup", "Write-up");
       auto* card = s.app->pages()->top()->findChild<AuthCard*>();
       ASSERT_TRUE(card);
       card->take();
       QTest::qWait(60);
     }},
    {"send_to_which", "shop", "Ada Park",
     [](DemoShop& s) {
       AppData::i().users << User(QStringLiteral("Sam Ortega"), QStringLiteral("tech"));
       s.forward("writeup");
       s.dialog("pickDialog");
     }},
    {"check_out", "shop", "Max Rivera",
     [](DemoShop& s) {
       s.forward("invoiced");
       s.dialog("checkoutDialog");
     }},
    {"examples", "both", "Tia Moreno",
     [](DemoShop& s) {
       s.jobTab("advisor", "Warranty");
       s.press("Examples");
     }},
    {"year_open", "both", "Tia Moreno",
     [](DemoShop& s) {
       s.jobTab("advisor", "Warranty");
       s.press("Year", QAccessible::ComboBox);
     }},
    {"saved_stories", "both", "Tia Moreno",
     [](DemoShop& s) {
       s.jobTab("advisor", "Warranty");
       s.press("Saved stories");
     }},

    // A warranty story on its own page.
    {"story", "warranty", "", [](DemoShop& s) { s.story(); }},
    {"story_name",
     "warranty",
     "",
     [](DemoShop& s) {
       s.story();
       s.press("Saved stories");
       s.press("Save this story");
       s.dialog("storyName");
     },
     {"Story name"}},
};

// One screen of the table over the demo shop, its mode and user seeded, not yet opened.
class ShownScreen : public DemoShop, public ::testing::WithParamInterface<Screen> {
 protected:
  void SetUp() override {
    DemoShop::SetUp();
    seed(GetParam().mode, GetParam().user);
  }
};

struct Shown {
  QAccessibleInterface* i;
  QString name;
  QWidget* window;
};

// The shown, enabled controls of every shown window, with their names.
QList<Shown> shownControls() {
  QList<Shown> out;
  QSet<QObject*> seen;
  QWidget* top = nullptr;
  std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* i, int depth) {
    if (!i || !i->isValid() || depth > 80) return;
    QObject* o = i->object();
    if (o && seen.contains(o)) return;
    if (o) seen.insert(o);
    const QAccessible::State s = i->state();
    if (s.invisible) return;
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isVisible()) return;
    if (!s.disabled && interactive(i->role()))
      out << Shown{i, i->text(QAccessible::Name).simplified(), top};
    for (int c = 0; c < i->childCount(); ++c) walk(i->child(c), depth + 1);
  };
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) {
      top = w;
      walk(QAccessible::queryAccessibleInterface(w), 0);
    }
  return out;
}

}  // namespace

// The window a person works in, where the keys go: the newest shown dialog, else the main window.
inline QWidget* workWindow() {
  QWidget* main = nullptr;
  QWidget* dialog = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || w->windowType() == Qt::Popup) continue;
    if (qobject_cast<QDialog*>(w))
      dialog = w;
    else
      main = w;
  }
  return dialog ? dialog : main;
}
