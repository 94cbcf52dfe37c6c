// Every screen the picture script reaches, opened in the process as a person opens it, and read
// through the accessibility tree as a screen reader reads it: each visible, enabled control
// (button, dropdown, field, switch, slider, tab, menu entry) has a name of its own; a dropdown
// named only by the item it shows has none.

#include <QAbstractButton>
#include <QAccessible>
#include <QDateEdit>
#include <QDialog>
#include <QImage>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <functional>

#include "app/records/demo.h"
#include "app/ui/controls.h"
#include "app/workspace/signature_pad.h"
#include "app/workspace/ticket_page.h"
#include "tests/home/shell_fixture.h"
#include "tests/screens/screen_table.h"

namespace {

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

// The controls of every shown window that have no name of their own; `count` gets how many
// controls were read.
QStringList unnamedControls(int* count) {
  QStringList out;
  *count = 0;
  QSet<QObject*> seen;
  std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* i, int depth) {
    if (!i || !i->isValid() || depth > 80) return;
    QObject* o = i->object();
    if (o && seen.contains(o)) return;
    if (o) seen.insert(o);
    const QAccessible::State s = i->state();
    if (s.invisible) return;
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isVisible()) return;
    if (!s.disabled && interactive(i->role())) {
      ++*count;
      if (qEnvironmentVariableIsSet("SHOW_CONTROLS")) qDebug() << describe(i);
      const QString name = i->text(QAccessible::Name).trimmed();
      if (!sayable(name) ||
          (i->role() == QAccessible::ComboBox && name == i->text(QAccessible::Value).trimmed()))
        out << describe(i);
    }
    for (int c = 0; c < i->childCount(); ++c) walk(i->child(c), depth + 1);
  };
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) walk(QAccessible::queryAccessibleInterface(w), 0);
  return out;
}

class Screens : public DemoShop, public ::testing::WithParamInterface<Screen> {
 protected:
  void SetUp() override {
    DemoShop::SetUp();
    seed(GetParam().mode, GetParam().user);
  }
};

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
  EXPECT_EQ(day->actionInterface()->actionNames(),
            QStringList{QAccessibleActionInterface::pressAction()});
  day->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QTest::qWait(60);
  day = named(name);
  ASSERT_TRUE(day);
  EXPECT_TRUE(day->state().checked);
  press(QStringLiteral("Book"));
  dialog("apptDialog");
  QDateEdit* date = waitDialog(QStringLiteral("apptDialog"))->findChild<QDateEdit*>("apptDate");
  ASSERT_TRUE(date);
  EXPECT_EQ(date->date(), other);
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
