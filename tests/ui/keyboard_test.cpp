#include "app/ui/keyboard.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "app/ui/controls.h"
#include "app/ui/ui.h"

namespace {

// A window with a page holding a column of buttons that a test may rebuild.
class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<VelmoraApp>();
    page = new QWidget(app->pages());
    column = new QVBoxLayout(page);
    app->pages()->push(page, [] {});
    app->resize(600, 500);
    app->show();
    app->activateWindow();
    QTest::qWaitForWindowActive(app.get());
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(w) && w->isVisible()) w->hide();
    app.reset();
  }

  QPushButton* button(const QString& text) {
    QPushButton* b = makeButton(text, QStringLiteral("outlined"), 0, page);
    b->setObjectName(text);
    column->addWidget(b);
    b->show();
    return b;
  }

  // A dialog with a field and Cancel / Save answers, opened and left waiting.
  AppDialog* openDialog(bool dismissable, QString* answer) {
    auto* d =
        new AppDialog(page, QStringLiteral("testDialog"), QStringLiteral("Test"), dismissable);
    auto* field = new QLineEdit(d);
    field->setObjectName(QStringLiteral("field"));
    d->content()->addWidget(field);
    auto* cancel = makeButton(QStringLiteral("Cancel"), QStringLiteral("text"), 0, d);
    auto* save = makeButton(QStringLiteral("Save"), QStringLiteral("filled"), 0, d);
    d->content()->addWidget(cancel);
    d->content()->addWidget(save);
    QObject::connect(cancel, &QPushButton::clicked, d,
                     [d] { d->choose(QStringLiteral("cancel")); });
    QObject::connect(save, &QPushButton::clicked, d, [d] { d->choose(QStringLiteral("save")); });
    [](AppDialog* d, QString* answer) -> QCoro::Task<> {
      const QVariant v = co_await d->ask();
      *answer = v.isValid() ? v.toString() : QStringLiteral("dismissed");
    }(d, answer);
    QTest::qWaitFor([d] { return d->isVisible(); }, 2000);
    QTest::qWait(30);
    return d;
  }

  std::unique_ptr<VelmoraApp> app;
  QWidget* page = nullptr;
  QVBoxLayout* column = nullptr;
};

TEST_F(KeyboardTest, ACardIsATabStopTappedByReturnAndSpace) {
  auto* card = new TapCard(page);
  column->addWidget(card);
  card->setMinimumSize(100, 40);
  card->show();
  QSignalSpy taps(card, &TapCard::tapped);
  EXPECT_TRUE(card->focusPolicy() & Qt::TabFocus);
  card->setFocus(Qt::TabFocusReason);
  QTest::keyClick(card, Qt::Key_Return);
  QTest::keyClick(card, Qt::Key_Space);
  QTest::keyClick(card, Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClick(card, Qt::Key_Return, Qt::ControlModifier);  // not a tap
  QTest::keyClick(card, Qt::Key_A);
  EXPECT_EQ(taps.size(), 3);
}

TEST_F(KeyboardTest, ReturnPressesAFocusedToolButtonAndNoBareScrollAreaIsATabStop) {
  auto* tool = new QToolButton(page);
  column->addWidget(tool);
  auto* area = new QScrollArea(page);
  column->addWidget(area);
  tool->show();
  area->show();
  QSignalSpy clicks(tool, &QToolButton::clicked);
  tool->setFocus(Qt::TabFocusReason);
  QTest::keyClick(tool, Qt::Key_Return);
  EXPECT_EQ(clicks.size(), 1);
  EXPECT_FALSE(isTabStop(area));
}

TEST_F(KeyboardTest, ADialogOpensOnItsFieldAnswersReturnAndEscapeAndGivesTheFocusBack) {
  struct Case {
    bool dismissable;
    Qt::Key key;
    const char* answer;  // what the dialog answered; empty: still open
  } cases[] = {
      {true, Qt::Key_Return, "save"},
      {true, Qt::Key_Escape, "dismissed"},
      {false, Qt::Key_Escape, ""},
  };
  QPushButton* opener = button(QStringLiteral("Open"));
  button(QStringLiteral("Other"));
  for (const Case& c : cases) {
    opener->setFocus(Qt::TabFocusReason);
    QString answer;
    AppDialog* d = openDialog(c.dismissable, &answer);
    QWidget* field = d->findChild<QLineEdit*>(QStringLiteral("field"));
    EXPECT_EQ(d->focusWidget(), field);
    QTest::keyClick(field, c.key);
    QTest::qWait(60);
    EXPECT_EQ(answer, QString::fromLatin1(c.answer)) << c.key;
    if (!*c.answer) {
      EXPECT_TRUE(d->isVisible());
      d->choose(QString());
      QTest::qWait(60);
    }
    EXPECT_EQ(app->focusWidget(), opener) << c.key;
  }
}

TEST_F(KeyboardTest, AControlRebuiltAfterItsDialogOrUnderTheFocusHandsTheFocusToItsLike) {
  button(QStringLiteral("Before"));
  QPointer<QPushButton> opener = button(QStringLiteral("Open"));
  button(QStringLiteral("After"));
  opener->setFocus(Qt::TabFocusReason);
  QString answer;
  AppDialog* d = openDialog(true, &answer);
  // The answer rebuilds the page: the opener goes and a new one takes its place.
  QObject::connect(d, &QDialog::finished, page, [&] {
    const int at = column->indexOf(opener);
    delete opener;
    QPushButton* fresh = makeButton(QStringLiteral("Open"), QStringLiteral("outlined"), 0, page);
    fresh->setObjectName(QStringLiteral("Open"));
    column->insertWidget(at, fresh);
    fresh->show();
  });
  d->reject();
  QTest::qWait(100);
  QWidget* now = app->focusWidget();
  ASSERT_TRUE(now);
  EXPECT_EQ(now->objectName(), QStringLiteral("Open"));

  // Rebuilt while it has the focus, with no dialog: the same.
  now->setFocus(Qt::TabFocusReason);
  const int at = column->indexOf(now);
  delete now;
  auto* again = makeButton(QStringLiteral("Open"), QStringLiteral("outlined"), 0, page);
  again->setObjectName(QStringLiteral("Open"));
  column->insertWidget(at, again);
  again->show();
  QTest::qWait(60);
  EXPECT_EQ(app->focusWidget(), again);
}

// The focused button goes (the bill is settled) with a "Remove" right beside it: the stand-in is
// the nearest control that removes nothing, never the Remove.
TEST_F(KeyboardTest, AStandInForTheFocusIsNeverOneThatRemovesDeletesOrRestores) {
  auto* field = new QLineEdit(page);
  field->setAccessibleName(QStringLiteral("Discount"));
  column->addWidget(field);
  field->show();
  for (const char* harmful : {"Remove payment", "Delete", "Restore RO 1042"}) {
    QPushButton* take = button(QStringLiteral("Take payment"));
    QPushButton* danger = button(QString::fromLatin1(harmful));
    QTest::qWait(20);
    take->setFocus(Qt::TabFocusReason);
    take->hide();
    QTest::qWait(60);
    EXPECT_EQ(app->focusWidget(), field) << harmful;
    delete take;
    delete danger;
  }
}

// Back gives the focus to the page's opener; when a rebuild then replaces the opener (the home
// page does after the settings are saved), the new one takes the focus, not a neighbour.
TEST_F(KeyboardTest, TheOpenerKeepsTheFocusThroughARebuildAfterBack) {
  button(QStringLiteral("Select jobs"));
  QPushButton* opener = button(QStringLiteral("Shop settings"));
  QTest::qWait(20);
  opener->setFocus(Qt::TabFocusReason);
  auto* settings = new QWidget(app->pages());
  auto* name = new QLineEdit(settings);
  name->setAccessibleName(QStringLiteral("Shop name"));
  (new QVBoxLayout(settings))->addWidget(name);
  app->pages()->push(settings, [] {});
  QTest::qWait(60);
  app->pages()->pop();
  QTest::qWait(60);
  ASSERT_EQ(app->focusWidget(), opener);
  delete opener;  // the rebuild takes it away, and brings its new one a moment later
  QTest::qWait(30);
  QPushButton* again = button(QStringLiteral("Shop settings"));
  QTest::qWait(500);
  EXPECT_EQ(app->focusWidget(), again);
}

// A confirmation of a destructive act opens on its safe answer, which Return presses.
TEST_F(KeyboardTest, AConfirmationDefaultsToTheSafeAnswer) {
  QPushButton* opener = button(QStringLiteral("Delete job"));
  opener->setFocus(Qt::TabFocusReason);
  auto* d =
      new AppDialog(page, QStringLiteral("confirm"), QStringLiteral("Delete this job?"), true);
  auto* keep = makeButton(QStringLiteral("Keep"), QStringLiteral("text"), 0, d);
  auto* del = makeButton(QStringLiteral("Delete"), QStringLiteral("filled"), 0, d);
  d->content()->addWidget(keep);
  d->content()->addWidget(del);
  QString answer;
  QObject::connect(keep, &QPushButton::clicked, d, [d, &answer] {
    answer = QStringLiteral("keep");
    d->accept();
  });
  QObject::connect(del, &QPushButton::clicked, d, [d, &answer] {
    answer = QStringLiteral("delete");
    d->accept();
  });
  d->open();
  QTest::qWait(60);
  EXPECT_EQ(d->focusWidget(), keep);
  EXPECT_TRUE(keep->isDefault());
  EXPECT_FALSE(del->isDefault());
  QTest::keyClick(d->focusWidget(), Qt::Key_Return);
  QTest::qWait(60);
  EXPECT_EQ(answer, QStringLiteral("keep"));
  EXPECT_EQ(app->focusWidget(), opener);
}

// A dialog opened from a dialog belongs to it, so the window manager hands the keys back to the
// first when the second closes; a page pushed takes the focus and Back gives it to the opener.
TEST_F(KeyboardTest, DialogsStackAndPagesGiveTheFocusBack) {
  QString answer;
  AppDialog* first = openDialog(true, &answer);
  QTest::qWait(60);
  auto* inFirst = first->findChild<QLineEdit*>(QStringLiteral("field"));
  auto* second = new AppDialog(inFirst, QStringLiteral("second"), QStringLiteral("Second"), true);
  EXPECT_EQ(second->parentWidget(), first);
  second->open();
  QTest::qWait(60);
  second->reject();
  QTest::qWait(100);
  EXPECT_EQ(QApplication::activeWindow(), first);
  EXPECT_EQ(QApplication::focusWidget(), inFirst);
  first->reject();
  QTest::qWait(100);

  QPushButton* opener = button(QStringLiteral("Open settings"));
  opener->setFocus(Qt::TabFocusReason);
  auto* next = new Page(QStringLiteral("Settings"), app->pages());
  auto* name = new QLineEdit(next->body());
  name->setAccessibleName(QStringLiteral("Shop name"));
  (new QVBoxLayout(next->body()))->addWidget(name);
  app->pages()->push(next, [] {});
  QTest::qWait(100);
  EXPECT_EQ(QApplication::focusWidget(), name);
  next->close();
  QTest::qWait(100);
  EXPECT_EQ(QApplication::focusWidget(), opener);
}

}  // namespace
