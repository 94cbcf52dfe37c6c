// Every dialog's one look: over its window, a card centred on the window that stays inside it
// and inside the screen, whatever its content, over a dimmed picture of the window as it is now;
// a press beside the card dismisses a dialog that may be dismissed, and closing the window closes
// the dialogs and the window, asking first over typed work.
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <memory>

#include "app/ui/ui.h"

namespace {

QRect onScreen(QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

TEST(DialogLook, CardCentredInsideTheWindowWhateverItHolds) {
  VelmoraApp app(new Page("Home"));
  const QRect screen = app.screen()->availableGeometry();
  const struct {
    int fields;
    QSize window;
  } cases[] = {{2, {700, 560}}, {40, {700, 560}}, {40, {500, 400}}, {2, {420, 300}}};
  for (const auto& c : cases) {
    app.setGeometry(QRect(screen.topLeft() + QPoint(20, 30), c.window));
    app.show();
    QTest::qWait(1);
    auto* d = new AppDialog(&app, "form", "A long form", true);
    for (int i = 0; i < c.fields; ++i) d->content()->addWidget(new QLineEdit(d));
    d->open();
    QTest::qWait(20);
    const QString what = QStringLiteral("%1 fields in %2x%3")
                             .arg(c.fields)
                             .arg(c.window.width())
                             .arg(c.window.height());
    EXPECT_EQ(d->geometry(), app.geometry()) << what.toStdString();
    const QRect card = onScreen(d->card());
    EXPECT_TRUE(app.geometry().contains(card)) << what.toStdString();
    EXPECT_LE(std::abs(card.center().x() - app.geometry().center().x()), 1) << what.toStdString();
    EXPECT_LE(std::abs(card.center().y() - app.geometry().center().y()), 1) << what.toStdString();
    // What does not fit scrolls; what fits does not.
    auto* scroll = d->findChild<QScrollArea*>("dialogScroll");
    EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, c.fields == 40) << what.toStdString();
    EXPECT_GE(card.width(), std::min(400, c.window.width() - 32)) << what.toStdString();
    delete d;
  }
}

TEST(DialogLook, PressBesideTheCardDismisses) {
  VelmoraApp app(new Page("Home"));
  app.resize(800, 600);
  app.show();
  QTest::qWait(1);
  for (bool dismissable : {true, false}) {
    auto* d = new AppDialog(&app, "ask", "Pick one", dismissable);
    d->content()->addWidget(new QLabel("Something", d));
    d->open();
    QTest::qWait(10);
    QTest::mouseClick(d, Qt::LeftButton, {}, d->card()->geometry().topLeft() + QPoint(8, 8));
    EXPECT_TRUE(d->isVisible());
    QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(d->isVisible(), !dismissable);
    delete d;
  }
}

// The backdrop is the window as it is now: after the window grew (no band of an old, smaller
// picture) and after the page behind changed while the dialog was open.
TEST(DialogLook, BackdropIsTheWindowAsItIsNow) {
  auto* page = new Page("Home");
  VelmoraApp app(page);
  const QRect screen = app.screen()->availableGeometry();
  app.setGeometry(QRect(screen.topLeft() + QPoint(10, 10), QSize(600, 420)));
  app.show();
  QTest::qWait(1);
  auto* d = new AppDialog(&app, "form", "Over the page", true);
  d->content()->addWidget(new QLabel("Something", d));
  d->open();
  QTest::qWait(20);
  // Away from the card, at the right and bottom of the window: the window's own pixel, dimmed.
  auto expectDimmed = [&](const char* when) {
    const QImage shown = d->grab().toImage();
    const QImage window = app.grab().toImage();
    const int keep = 255 - 138;
    for (const QPoint at : {QPoint(d->width() - 6, d->height() - 6), QPoint(6, d->height() - 6),
                            QPoint(d->width() - 6, 60)}) {
      const QColor was = window.pixelColor(at);
      const QColor want(was.red() * keep / 255, was.green() * keep / 255, was.blue() * keep / 255);
      const QColor got = shown.pixelColor(at);
      EXPECT_LE(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                    std::abs(got.blue() - want.blue()),
                6)
          << when << " at " << at.x() << "," << at.y() << ": " << got.name().toStdString()
          << " for " << want.name().toStdString();
    }
  };
  expectDimmed("opened");
  app.setGeometry(
      QRect(screen.topLeft() + QPoint(10, 10),
            QSize(std::min(1100, screen.width() - 20), std::min(760, screen.height() - 20))));
  QTest::qWait(120);
  ASSERT_EQ(d->geometry(), app.geometry());
  expectDimmed("grown");

  // A change behind the dialog shows in its backdrop.
  struct Patch : QWidget {
    using QWidget::QWidget;
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::darkGreen); }
  };
  auto* patch = new Patch(page);
  patch->setGeometry(page->rect());
  patch->show();
  QTest::qWait(120);
  ASSERT_EQ(app.grab().toImage().pixelColor(app.width() - 6, app.height() - 6),
            QColor(Qt::darkGreen));
  expectDimmed("changed");
  delete d;
}

// Alt+F4: the window system's close of the window that has the focus.
void windowSystemClose(QWidget* w) {
  QCloseEvent e;
  QSpontaneKeyEvent::setSpontaneous(&e);
  qApp->notify(w, &e);  // sendEvent() would take it for the program's own
}

AppDialog* discardQuestion() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->objectName() == "discardDialog") return qobject_cast<AppDialog*>(w);
  return nullptr;
}

// A window that counts the closes reaching its own handling, and a form to open over it.
class ClosingWindow : public ::testing::Test, public QObject {
 protected:
  void SetUp() override {
    app.setAttribute(Qt::WA_QuitOnClose, false);
    app.resize(800, 600);
    app.installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Close) ++closes;
    return false;
  }
  // Shows the window afresh with a form over it whose field holds `given`.
  AppDialog* openForm(const QString& given = {}) {
    closes = 0;
    app.show();
    QTest::qWait(1);
    auto* form = new AppDialog(&app, "form", "A form", true);
    field = new QLineEdit(given, form);
    form->content()->addWidget(field);
    form->keepTypedWork("Discard this form?");
    return form;
  }

  VelmoraApp app{new Page("Home")};
  QLineEdit* field = nullptr;
  int closes = 0;
};

// Closing the window with dialogs open (its close button, or Alt+F4 on the dialog that has the
// focus) asks over typed work as Escape does, however many dialogs are stacked: Keep editing keeps
// every dialog and its text, a second close while the question shows keeps the question, and
// Discard closes the dialogs, then the window as its own close does.
TEST_F(ClosingWindow, AsksOverTypedWorkInStackedDialogs) {
  const struct {
    const char* how;
    bool stacked;
    bool altF4;
  } cases[] = {{"close button, one dialog", false, false},
               {"close button, two dialogs", true, false},
               {"Alt+F4, one dialog", false, true},
               {"Alt+F4, two dialogs", true, true}};
  for (const auto& c : cases) {
    AppDialog* form = openForm();
    form->open();
    QTest::qWait(10);
    QTest::keyClicks(field, "typed");
    AppDialog* over = nullptr;
    if (c.stacked) {
      over = new AppDialog(form, "over", "Over the form", true);
      over->open();
      QTest::qWait(10);
    }
    QWidget* top = over ? over : form;
    auto closeWindow = [&] {
      if (c.altF4)
        windowSystemClose(QApplication::activeModalWidget());
      else
        app.close();
      QTest::qWait(20);
    };

    closeWindow();
    AppDialog* ask = discardQuestion();
    ASSERT_TRUE(ask) << c.how;
    EXPECT_EQ(ask->windowTitle(), "Discard this form?") << c.how;
    EXPECT_EQ(ask->parentWidget(), top) << c.how;  // over every dialog open
    QTest::keyClick(ask->findChild<QPushButton*>("keepEditing"), Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_FALSE(discardQuestion()) << c.how;
    EXPECT_TRUE(form->isVisible() && top->isVisible()) << c.how;
    EXPECT_EQ(field->text(), "typed") << c.how;
    EXPECT_TRUE(app.isVisible()) << c.how;
    EXPECT_EQ(closes, 0) << c.how;

    closeWindow();
    ask = discardQuestion();
    ASSERT_TRUE(ask) << c.how;
    closeWindow();  // a second close while the question shows
    EXPECT_EQ(discardQuestion(), ask) << c.how;
    EXPECT_TRUE(app.isVisible()) << c.how;
    ask->findChild<QPushButton*>("discard")->click();
    QTest::qWait(20);
    EXPECT_FALSE(form->isVisible()) << c.how;
    EXPECT_FALSE(top->isVisible()) << c.how;
    EXPECT_EQ(closes, 1) << c.how;
    EXPECT_FALSE(app.isVisible()) << c.how;
    delete form;
  }
}

// Without typed work nothing is asked: the dialogs close (answering "dismissed") and the window
// closes after them, from its close and from Alt+F4 on a dialog alike.
TEST_F(ClosingWindow, ClosesDialogsWithoutWorkAtOnce) {
  for (const bool altF4 : {false, true}) {
    AppDialog* form = openForm("given");
    bool dismissed = false;
    [](AppDialog* d, bool* out) -> QCoro::Task<> { *out = !(co_await d->ask()).isValid(); }(
                                    form, &dismissed);
    QTest::qWait(10);
    QPointer<AppDialog> over = new AppDialog(form, "over", "Over the form", true);
    over->open();
    QTest::qWait(10);
    if (altF4)
      windowSystemClose(over);
    else
      app.close();
    EXPECT_EQ(closes, 0);  // the window's own close comes after the dialogs have gone
    QTest::qWait(20);
    EXPECT_FALSE(discardQuestion());
    EXPECT_TRUE(!over || !over->isVisible());
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(app.isVisible());
  }
}

// A dialog holding typed work asks before a press beside it or Escape throws the work away;
// "Keep editing" is the default answer, and Cancel in the dialog itself does not ask.
TEST(DialogLook, TypedWorkIsKeptUntilTheUserSaysDiscard) {
  VelmoraApp app(new Page("Home"));
  app.resize(800, 600);
  app.show();
  QTest::qWait(1);
  auto* d = new AppDialog(&app, "form", "A form", true);
  auto* field = new QLineEdit("given", d);
  d->content()->addWidget(field);
  d->keepTypedWork("Discard this form?");
  auto* cancel = new QPushButton("Cancel", d);
  d->actions()->addWidget(cancel);
  QObject::connect(cancel, &QPushButton::clicked, d, &AppDialog::reject);
  auto question = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->objectName() == "discardDialog") return qobject_cast<AppDialog*>(w);
    return static_cast<AppDialog*>(nullptr);
  };
  d->open();
  QTest::qWait(10);
  EXPECT_FALSE(d->holdsTypedWork());  // what it opened with is no work
  field->setText("typed");
  const struct {
    const char* how;
    std::function<void()> dismiss;
  } strays[] = {
      {"press beside", [&] { QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(4, 4)); }},
      {"Escape", [&] { QTest::keyClick(field, Qt::Key_Escape); }},
  };
  for (const auto& stray : strays) {
    stray.dismiss();
    QTest::qWait(20);
    AppDialog* ask = question();
    ASSERT_TRUE(ask) << stray.how;
    EXPECT_EQ(ask->windowTitle(), "Discard this form?");
    auto* keep = ask->findChild<QPushButton*>("keepEditing");
    ASSERT_TRUE(keep);
    EXPECT_TRUE(keep->isDefault());
    QTest::keyClick(keep, Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_FALSE(question()) << stray.how;
    EXPECT_TRUE(d->isVisible()) << stray.how;
    EXPECT_EQ(field->text(), "typed");
  }
  // Discard, and the dialog goes.
  QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(4, 4));
  QTest::qWait(20);
  ASSERT_TRUE(question());
  question()->findChild<QPushButton*>("discard")->click();
  QTest::qWait(20);
  EXPECT_FALSE(d->isVisible());

  // Cancel is no stray press: it closes at once.
  d->open();
  QTest::qWait(10);
  field->setText("typed again");
  cancel->click();
  QTest::qWait(20);
  EXPECT_FALSE(question());
  EXPECT_FALSE(d->isVisible());
  delete d;
}

}  // namespace
