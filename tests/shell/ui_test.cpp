/*
 * Tests the shell's page stack, message bar and theme. pushAndNote awaits a push and logs the
 * page's name only when that await resumes, so the log shows which routes have ended and in what
 * order. Replacing a page ends its route. Closing a page also ends the routes of every page above
 * it. The home page at the bottom cannot be popped.
 */
#include "app/shell/ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include "app/shell/theme.h"

namespace {

QCoro::Task<> pushAndNote(PageStack* stack, QWidget* page, QStringList* log, QString name) {
  co_await stack->push(page);
  *log << name;
}

}  // namespace

TEST(PageStack, RoutesEndWhenClosedOrReplaced) {
  VelmoraApp app(new Page("Home"));
  PageStack* stack = app.pages();
  QStringList log;
  auto* a = new Page("A");
  pushAndNote(stack, a, &log, "a");
  EXPECT_EQ(stack->top(), a);
  auto* b = new Page("B");
  pushAndNote(stack, b, &log, "b");
  EXPECT_EQ(stack->depth(), 3);

  auto* b2 = new Page("B2");
  stack->replace(b, b2);
  // The route's resumption is queued, so a short wait is needed before the log shows it.
  QTest::qWait(1);
  EXPECT_EQ(log, QStringList{"b"});
  EXPECT_EQ(stack->top(), b2);

  // Closing a page below closes the ones above it too.
  a->findChild<QToolButton*>("back")->click();
  QTest::qWait(1);
  EXPECT_EQ(log, (QStringList{"b", "a"}));
  EXPECT_EQ(stack->depth(), 1);
  // At depth 1 only the home page is left, and pop does nothing.
  stack->pop();  // the home page stays
  EXPECT_EQ(stack->depth(), 1);
}

TEST(PageStack, CallbackRoutes) {
  VelmoraApp app(new Page("Home"));
  bool ended = false;
  auto* p = new Page("P");
  app.pages()->push(p, [&] { ended = true; });
  p->close();
  EXPECT_TRUE(ended);
}

TEST(MessageBar, ShowsPlainTextForItsTime) {
  VelmoraApp app(new Page("Home"));
  app.resize(800, 600);
  app.show();
  // The text contains markup and must be shown literally. After 50 ms it is gone, which the wait
  // of 120 ms checks.
  showMessage(&app, "<b>Wrong PIN.</b>", 50);
  EXPECT_EQ(currentMessage(&app), "<b>Wrong PIN.</b>");
  auto* label = app.messages()->findChild<QLabel*>();
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_TRUE(app.messages()->isVisible());
  EXPECT_LT(app.messages()->geometry().bottom(), app.height());
  QTest::qWait(120);
  EXPECT_EQ(currentMessage(&app), "");
}

TEST(Theme, DarkPaletteWhateverTheSystem) {
  // The theme replaces the application palette, so the window colour is the theme's surface
  // whatever the system's setting.
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), theme::kSurface);
  EXPECT_NE(theme::iconFamily(), "");
}
