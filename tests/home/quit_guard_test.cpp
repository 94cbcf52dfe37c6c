// Closing the window while saves fail: with a dialog holding typed work open, the typed work is
// asked about first and discarding it closes through the save guard's question, which a second
// close leaves showing.

#include "app/home/quit_guard.h"

#include <QtTest/qtestspontaneevent.h>

#include <QCloseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell_fixture.h"

namespace {

// Alt+F4: the window system's close of the window that has the focus.
void windowSystemClose(QWidget* w) {
  QCloseEvent e;
  QSpontaneKeyEvent::setSpontaneous(&e);
  qApp->notify(w, &e);  // sendEvent() would take it for the program's own
}

TEST_F(ShellTest, DiscardingTypedWorkAtCloseGoesThroughTheSaveGuard) {
  open(800, 600);
  app->setAttribute(Qt::WA_QuitOnClose, false);
  guardQuit(app.get());
  store->failWrites = true;
  Ticket t;
  t.customer = QStringLiteral("Typed while saves fail");
  AppData::i().tickets.prepend(t);
  AppData::i().save();

  auto* form = new AppDialog(app.get(), "form", "New appointment", true);
  auto* field = new QLineEdit(form);
  form->content()->addWidget(field);
  form->keepTypedWork("Discard this appointment?");
  form->open();
  QTest::qWait(10);
  QTest::keyClicks(field, "Ada Lane");

  app->close();
  QDialog* ask = waitDialog("discardDialog");
  ASSERT_TRUE(ask);
  EXPECT_FALSE(quitQuestion());  // typed work first
  ask->findChild<QPushButton*>("discard")->click();
  ASSERT_TRUE(QTest::qWaitFor([] { return quitQuestion() && quitQuestion()->isVisible(); }));
  EXPECT_FALSE(form->isVisible());
  QWidget* question = quitQuestion();

  // Its close button again, and Alt+F4 on the question: the question stays, nothing quits.
  app->close();
  QTest::qWait(20);
  windowSystemClose(question);
  QTest::qWait(20);
  EXPECT_EQ(quitQuestion(), question);
  EXPECT_TRUE(question->isVisible());
  EXPECT_TRUE(app->isVisible());

  question->findChild<QPushButton*>("quitWithoutSaving")->click();
  EXPECT_TRUE(QTest::qWaitFor([this] { return !app->isVisible(); }));
  delete form;
  store->failWrites = false;
  EXPECT_TRUE(AppData::i().flush());  // the tests after this one start with saves that work
}

}  // namespace
