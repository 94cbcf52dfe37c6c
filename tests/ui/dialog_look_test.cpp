// Every dialog's one look: over its window, a card centred on the window that stays inside it
// and inside the screen, whatever its content; a press beside the card dismisses a dialog that
// may be dismissed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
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

}  // namespace
