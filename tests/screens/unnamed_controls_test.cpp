// Every screen the picture script reaches, opened in the process as a person opens it, and read
// through the accessibility tree as a screen reader reads it: each visible, enabled control
// (button, dropdown, field, switch, slider, tab, menu entry) has a name of its own; a dropdown
// named only by the item it shows has none.

#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <cstdlib>
#include <tuple>

#include "tests/screens/screen_table.h"

namespace {

// The controls of every shown window that have no name of their own; `count` gets how many
// controls were read.
QStringList unnamedControls(int* count) {
  QStringList out;
  const QList<Shown> controls = shownControls();
  *count = int(controls.size());
  for (const Shown& c : controls) {
    if (qEnvironmentVariableIsSet("SHOW_CONTROLS")) qDebug() << describe(c.i);
    const QString name = c.i->text(QAccessible::Name).trimmed();
    if (!sayable(name) ||
        (c.i->role() == QAccessible::ComboBox && name == c.i->text(QAccessible::Value).trimmed()))
      out << describe(c.i);
  }
  return out;
}

using Screens = ShownScreen;

TEST_P(Screens, EveryControlHasAName) {
  GetParam().open(*this);
  int count = 0;
  const QStringList unnamed = unnamedControls(&count);
  EXPECT_GT(count, 0) << GetParam().name << " shows no control: it did not open";
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.size() << " controls without a name on "
                                 << GetParam().name << ":\n  "
                                 << unnamed.join(QStringLiteral("\n  ")).toStdString();
  for (const char* name : GetParam().reads)
    EXPECT_TRUE(named(QString::fromUtf8(name))) << GetParam().name << " reads no " << name;
}

INSTANTIATE_TEST_SUITE_P(All, Screens, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return std::string(info.param.name);
                         });

// The group a control is read in: the nearest named group, tab list, dialog or window round it.
QAccessibleInterface* groupOf(QAccessibleInterface* i) {
  for (QAccessibleInterface* p = i->parent(); p; p = p->parent())
    switch (p->role()) {
      case QAccessible::Grouping:
      case QAccessible::PageTabList:
      case QAccessible::Dialog:
      case QAccessible::Window:
        return p;
      default:
        break;
    }
  return nullptr;
}

// Read as a screen reader reads them, the controls of every screen tell apart what they do and
// what state they are in: no two controls of one role share a name in one group, the program's
// window is a frame named for its page, a walk-around spot says in words whether its photo is
// taken (its colour shows it), and a tire's reading says its grade.
TEST_P(Screens, ControlsDifferAndSayTheirStateInWords) {
  GetParam().open(*this);
  QStringList faults;
  // What an expander hides is read too, once it says it is expanded.
  for (QWidget* w : QApplication::allWidgets()) {
    QAccessibleInterface* i = w->isVisible() && w->property("expanded").isValid()
                                  ? QAccessible::queryAccessibleInterface(w)
                                  : nullptr;
    if (!i || !qobject_cast<QPushButton*>(w) || w->property("expanded").toBool()) continue;
    EXPECT_TRUE(i->state().expandable && i->state().collapsed) << describe(i).toStdString();
    static_cast<QPushButton*>(w)->click();
    QTest::qWait(30);
    EXPECT_TRUE(i->state().expanded) << describe(i).toStdString();
  }
  QHash<QString, QString> seen;
  for (const Shown& c : shownControls()) {
    QAccessibleInterface* group = groupOf(c.i);
    const QString key = QStringLiteral("%1|%2|%3")
                            .arg(quintptr(group ? group->object() : nullptr))
                            .arg(int(c.i->role()))
                            .arg(c.name);
    if (seen.contains(key) && !c.name.isEmpty())
      faults << QStringLiteral("twice in %1: %2")
                    .arg(group ? group->text(QAccessible::Name) : QStringLiteral("?"),
                         describe(c.i));
    seen.insert(key, c.name);
    auto* w = qobject_cast<QWidget*>(c.i->object());
    if (!w) continue;
    if (w->property("done").isValid() &&
        !(c.name.endsWith(QLatin1String("photo taken")) ||
          c.name.endsWith(QLatin1String("photos taken")) ||
          c.name.endsWith(QLatin1String("no photo yet"))))
      faults << QStringLiteral("done by colour only: ") + describe(c.i);
    auto* combo = qobject_cast<QComboBox*>(w);
    if (combo && combo->parentWidget() &&
        combo->parentWidget()->objectName().startsWith(QLatin1String("tire_")) &&
        combo->currentIndex() >= 0 && !c.name.contains(QLatin1String(", ")))
      faults << QStringLiteral("grade by colour only: ") + describe(c.i);
  }
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(app.get());
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_TRUE(window->text(QAccessible::Name).endsWith(QStringLiteral(" - ") + VelmoraApp::kTitle))
      << window->text(QAccessible::Name).toStdString();
  EXPECT_TRUE(faults.isEmpty()) << GetParam().name << ":\n  "
                                << faults.join(QStringLiteral("\n  ")).toStdString();
}

// Every window a screen opens (dialogs, sheets, menus, open dropdown lists), with the program's
// window filling a screen of each picture size: none reaches past that screen, and each
// dialog's card stands inside the program's window.
class Fits : public DemoShop, public ::testing::WithParamInterface<std::tuple<Screen, QSize>> {};

TEST_P(Fits, EverythingOpenStaysOnTheScreen) {
  const auto& [shown, size] = GetParam();
  QScreen* screen = nullptr;
  for (QScreen* s : QGuiApplication::screens())
    if (s->geometry().size() == size) screen = s;
  ASSERT_TRUE(screen) << "no screen of that size";
  seed(shown.mode, shown.user);
  app->windowHandle()->setScreen(screen);
  const QMargins frame(app->geometry().left() - app->frameGeometry().left(),
                       app->geometry().top() - app->frameGeometry().top(),
                       app->frameGeometry().right() - app->geometry().right(),
                       app->frameGeometry().bottom() - app->geometry().bottom());
  app->setGeometry(screen->availableGeometry().marginsRemoved(frame));
  QTest::qWait(30);
  ASSERT_EQ(app->screen(), screen);
  shown.open(*this);
  QTest::qWait(120);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || w == app.get()) continue;
    const QString what =
        QStringLiteral("%1 %2 at %3,%4 %5x%6")
            .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
            .arg(w->frameGeometry().x())
            .arg(w->frameGeometry().y())
            .arg(w->frameGeometry().width())
            .arg(w->frameGeometry().height());
    EXPECT_TRUE(screen->geometry().contains(w->frameGeometry()))
        << what.toStdString() << " leaves the screen";
    if (auto* d = qobject_cast<AppDialog*>(w)) {
      const QRect card(d->card()->mapToGlobal(QPoint(0, 0)), d->card()->size());
      EXPECT_TRUE(app->geometry().contains(card))
          << what.toStdString() << ": its card leaves the window";
      if (d->objectName() == QLatin1String("jobPicker"))
        EXPECT_EQ(d->card()->height(), int(d->height() * 0.8)) << what.toStdString();
      // Centred on the window, or a sheet along its bottom.
      EXPECT_LE(std::abs(card.center().x() - app->geometry().center().x()), 1)
          << what.toStdString();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AtEachSize, Fits,
                         ::testing::Combine(::testing::ValuesIn(kScreens),
                                            ::testing::Values(QSize(1280, 800), QSize(700, 900),
                                                              QSize(800, 600))),
                         [](const ::testing::TestParamInfo<std::tuple<Screen, QSize>>& info) {
                           const QSize size = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(size.width()) + "x" +
                                  std::to_string(size.height());
                         });

// Every dialog a screen opens follows its window: opened at 1280x800, then with the window
// narrowed to 560x520, maximised, and moved partly off its screen, each card stays inside the
// window and the screen, with its title and its answer buttons whole inside the card.
using Follows = ShownScreen;

TEST_P(Follows, DialogsFollowTheirWindow) {
  GetParam().open(*this);
  QTest::qWait(60);
  auto dialogs = [] {
    QList<AppDialog*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<AppDialog*>(w); d && d->isVisible()) out << d;
    return out;
  };
  if (dialogs().isEmpty()) return;  // a page, a menu or a list: nothing over the window
  QScreen* screen = app->screen();
  const QRect home = screen->availableGeometry();
  const struct {
    const char* name;
    std::function<void(QWidget*)> change;
  } steps[] = {
      {"narrowed",
       [&](QWidget* w) {
         w->setGeometry(QRect(home.topLeft() + QPoint(40, 30), QSize(560, 520)));
       }},
      {"maximised", [](QWidget* w) { w->showMaximized(); }},
      {"partly off screen",
       [&](QWidget* w) {
         w->showNormal();
         w->setGeometry(QRect(home.topLeft() + QPoint(-380, -140), QSize(900, 700)));
       }},
  };
  for (const auto& step : steps) {
    step.change(app.get());
    QTest::qWait(80);
    const QRect room = app->geometry() & screen->geometry();
    for (AppDialog* d : dialogs()) {
      const std::string what =
          std::string(GetParam().name) + " " + step.name + " " + d->objectName().toStdString();
      auto global = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
      const QRect card = global(d->card());
      EXPECT_TRUE(screen->geometry().contains(d->geometry())) << what << ": leaves the screen";
      EXPECT_TRUE(room.contains(card)) << what << ": its card leaves the window or the screen";
      if (auto* t = d->findChild<QWidget*>("dialogTitle"); t && t->isVisible())
        EXPECT_TRUE(card.contains(global(t))) << what << ": its title is cut";
      if (auto* row = d->findChild<QWidget*>("dialogActions"); row && row->isVisible())
        for (QPushButton* b : row->findChildren<QPushButton*>()) {
          if (!b->isVisible()) continue;
          EXPECT_TRUE(card.contains(global(b))) << what << ": " << b->text().toStdString();
          EXPECT_GE(b->height(), b->minimumSizeHint().height())
              << what << ": " << b->text().toStdString() << " squeezed";
        }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, Follows, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return std::string(info.param.name);
                         });

// What a screen reader does with the controls, beyond naming them.
using ThroughTheTree = DemoShop;

TEST_F(ThroughTheTree, ToolsMenuEntriesAreTheButtonsChildrenAndOpenTheirPages) {
  seed("shop", "Max Rivera");
  QAccessibleInterface* tools = named(QStringLiteral("Customers, appointments and reports"));
  ASSERT_TRUE(tools);
  QAccessibleInterface* menu = tools->child(tools->childCount() - 1);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
  EXPECT_EQ(tools->indexOfChild(menu), tools->childCount() - 1);
  QStringList entries;
  for (int i = 0; i < menu->childCount(); ++i) entries << menu->child(i)->text(QAccessible::Name);
  EXPECT_EQ(entries,
            QStringList({"Appointments", "Customers, service due and declined work", "Reports"}));
  // Chosen while the menu is closed, as a screen reader may.
  menu->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  page("calendarPage");
}

TEST_F(ThroughTheTree, ADaysActionSelectsItAndBookOpensOnThatDay) {
  seed("shop", "Max Rivera");
  tool("calendar");
  const QDate today = QDate::currentDate();
  const QDate other = today.addDays(today.dayOfWeek() == 7 ? -1 : 1);
  const QString name = QStringLiteral("%1 %2/%3/%4, *")
                           .arg(QLocale::c().dayName(other.dayOfWeek(), QLocale::ShortFormat))
                           .arg(other.month())
                           .arg(other.day())
                           .arg(other.year());
  QAccessibleInterface* day = named(name);
  ASSERT_TRUE(day) << name.toStdString();
  EXPECT_EQ(day->role(), QAccessible::RadioButton);
  EXPECT_FALSE(day->state().checked);
  EXPECT_EQ(day->actionInterface()->actionNames().value(0),
            QAccessibleActionInterface::pressAction());
  day->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QTest::qWait(60);
  day = named(name);
  ASSERT_TRUE(day);
  EXPECT_TRUE(day->state().checked);
  press(QStringLiteral("Book"));
  dialog("apptDialog");
  auto* date = waitDialog(QStringLiteral("apptDialog"))->findChild<QPushButton*>("apptDate");
  ASSERT_TRUE(date);
  EXPECT_TRUE(date->text().endsWith(
      QStringLiteral(" %1/%2/%3").arg(other.month()).arg(other.day()).arg(other.year())));
}

TEST_F(ThroughTheTree, RecommendedJobsAreReadInTheOrderShown) {
  seed("shop", "Tia Moreno");
  jobTab("inspecting", "Inspect");
  openSections();
  auto cardsInTreeOrder = [this] {
    QList<QWidget*> cards;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* i) {
      if (!i) return;
      if (auto* w = qobject_cast<QWidget*>(i->object());
          w && w->objectName() == QLatin1String("recCard") && w->isVisible())
        cards << w;
      for (int c = 0; c < i->childCount(); ++c) walk(i->child(c));
    };
    walk(QAccessible::queryAccessibleInterface(app.get()));
    return cards;
  };
  const qsizetype before = cardsInTreeOrder().size();
  // A grade of Now adds a job that is shown first, after the cards made before it.
  press(QStringLiteral("Battery test: Now"));
  QTest::qWait(60);
  const QList<QWidget*> cards = cardsInTreeOrder();
  ASSERT_EQ(cards.size(), before + 1);
  QList<int> tops;
  for (QWidget* c : cards) tops << c->mapTo(app.get(), QPoint(0, 0)).y();
  EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end())) << QDebug::toString(tops).toStdString();
}

}  // namespace
