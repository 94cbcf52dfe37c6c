// Every screen of the picture script at a small and a large window: a dialog scrolls in one place
// only, says what it is and can be left with the mouse, and at the end of a page nothing lies
// under its floating button.

#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include "app/workspace/sheet.h"
#include "tests/screens/screen_table.h"

namespace {

// Scrolls what it shows; a field's text box scrolls its text, and the photo viewer pans a
// zoomed photo, which are no more places that scroll.
bool scrollsInside(QAbstractScrollArea* area) {
  if (qobject_cast<QPlainTextEdit*>(area) || qobject_cast<QTextEdit*>(area)) return false;
  if (area->objectName() == QLatin1String("zoomView")) return false;
  return area->isVisible() && area->verticalScrollBar()->maximum() > 0;
}

QString named(QWidget* w) {
  QString text = w->accessibleName();
  if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
  return QStringLiteral("%1 %2 '%3'")
      .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text.left(40));
}

QStringList dialogFaults(AppDialog* d) {
  QStringList out;
  const QString who = d->objectName() + QStringLiteral(": ");
  if (d->windowTitle().trimmed().isEmpty()) out << who + QStringLiteral("no title");
  auto* title = d->findChild<QLabel*>(QStringLiteral("dialogTitle"));
  if (qobject_cast<Sheet*>(d) && (!title || !title->isVisible()))
    out << who + QStringLiteral("a sheet without its title shown");
  if (d->dismissable()) {
    bool button = false;
    if (auto* row = d->findChild<QWidget*>(QStringLiteral("dialogActions"));
        row && row->isVisible())
      for (QAbstractButton* b : row->findChildren<QAbstractButton*>())
        button = button || (b->isVisible() && b->isEnabled());
    if (!button) out << who + QStringLiteral("no button to leave it by");
  }
  // One place scrolls: the dialog's content, or one list inside content that fits.
  QStringList scrolling;
  if (auto* own = d->findChild<QScrollArea*>(QStringLiteral("dialogScroll"));
      own && scrollsInside(own))
    scrolling << QStringLiteral("the dialog");
  auto* body = d->findChild<QWidget*>(QStringLiteral("dialogBody"));
  for (QAbstractScrollArea* area :
       body ? body->findChildren<QAbstractScrollArea*>() : QList<QAbstractScrollArea*>())
    if (scrollsInside(area)) scrolling << named(area);
  if (scrolling.size() > 1)
    out << who + QStringLiteral("scrolls in %1 places: ").arg(scrolling.size()) +
               scrolling.join(QStringLiteral(", "));
  return out;
}

// With the page scrolled to its end, what lies under the floating button.
QStringList underTheButton(QWidget* page) {
  QStringList out;
  QWidget* button = nullptr;
  for (QWidget* w : page->findChildren<QWidget*>())
    if (floating(w) && w->isVisible()) button = w;
  if (!button) return out;
  for (QScrollArea* area : page->findChildren<QScrollArea*>())
    if (area->isVisible() && area->widget() && area->widget()->height() > 200)
      area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  QTest::qWait(30);
  const QRect over(button->mapTo(page, QPoint(0, 0)), button->size());
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (w == button || button->isAncestorOf(w) || !w->isVisible() || !readable(w)) continue;
    const QRect shown = shownPart(w).translated(-page->mapTo(page->window(), QPoint(0, 0)));
    const QRect both = shown & over;
    if (both.width() > 1 && both.height() > 1) out << QStringLiteral("under it: ") + named(w);
  }
  return out;
}

class TheLook : public DemoShop, public ::testing::WithParamInterface<std::tuple<Screen, QSize>> {
 protected:
  void SetUp() override {
    DemoShop::SetUp();
    const Screen& s = std::get<0>(GetParam());
    seed(s.mode, s.user);
  }
};

TEST_P(TheLook, OneScrollPerDialogATitleAWayOutAndNothingUnderTheButton) {
  const auto& [screen, size] = GetParam();
  app->resize(size);
  QTest::qWait(1);
  screen.open(*this);
  QTest::qWait(120);
  QStringList found;
  bool dialog = false;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<AppDialog*>(top); d && d->isVisible()) {
      dialog = true;
      found << dialogFaults(d);
    }
  if (!dialog) found << underTheButton(app->pages()->top());
  EXPECT_TRUE(found.isEmpty()) << screen.name << " at " << size.width() << "x" << size.height()
                               << ":\n  " << found.join(QStringLiteral("\n  ")).toStdString();
}

// A screen reader hears which mode is in use: that row alone is checked and says "Current".
TEST_F(DemoShop, ModeDialogMarksTheModeInUse) {
  seed("shop", "Max Rivera");
  auto asked = home->_pickMode(false);
  dialog("modeDialog");
  for (const char* mode : {"warranty", "shop", "both"}) {
    auto* row = QApplication::activeModalWidget()->findChild<TapCard*>(QStringLiteral("mode_") +
                                                                       QLatin1String(mode));
    ASSERT_TRUE(row) << mode;
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(row);
    const bool current = QLatin1String(mode) == QLatin1String("shop");
    EXPECT_EQ(bool(read->state().checked), current) << mode;
    EXPECT_EQ(read->text(QAccessible::Name).endsWith(QLatin1String("Current")), current) << mode;
  }
  QApplication::activeModalWidget()->findChild<QPushButton*>("cancel")->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return asked.isReady(); }));
  EXPECT_EQ(AppData::i().shop.mode, "shop");
}

INSTANTIATE_TEST_SUITE_P(All, TheLook,
                         ::testing::Combine(::testing::ValuesIn(kScreens),
                                            ::testing::Values(QSize(640, 480), QSize(1280, 800))),
                         [](const ::testing::TestParamInfo<std::tuple<Screen, QSize>>& info) {
                           const QSize size = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(size.width());
                         });

}  // namespace
