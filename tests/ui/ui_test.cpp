#include "app/ui/ui.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <memory>

#include "app/records/data.h"
#include "app/ui/accessibility.h"
#include "app/ui/controls.h"
#include "app/ui/save_banner.h"
#include "app/ui/theme.h"
#include "platform/clients/memory_kv_store.h"

namespace {

QCoro::Task<> pushAndNote(PageStack* stack, QWidget* page, QStringList* log, QString name) {
  co_await stack->push(page);
  *log << name;
}

QCoro::Task<> askAndNote(AppDialog* dialog, QStringList* log) {
  const QVariant answer = co_await dialog->ask();
  *log << (answer.isValid() ? answer.toString() : QStringLiteral("dismissed"));
}

QCoro::Task<> runAndNote(QDialog* dialog, QStringList* log) {
  const int r = co_await runDialog(dialog);
  *log << QString::number(r);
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
  QTest::qWait(1);
  EXPECT_EQ(log, QStringList{"b"});
  EXPECT_EQ(stack->top(), b2);

  // Closing a page below closes the ones above it too.
  a->findChild<QToolButton*>("back")->click();
  QTest::qWait(1);
  EXPECT_EQ(log, (QStringList{"b", "a"}));
  EXPECT_EQ(stack->depth(), 1);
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

// Code after an awaited dialog or route runs even when what it waits on is destroyed first.
TEST(Waits, EndWhenWhatTheyWaitOnIsDestroyed) {
  QStringList log;
  auto app = std::make_unique<VelmoraApp>(new Page("Home"));

  // A dialog deleted before it answers counts as dismissed.
  auto* asked = new AppDialog(app.get(), "asked", "Pick one", true);
  askAndNote(asked, &log);
  delete asked;
  EXPECT_EQ(log, QStringList{"dismissed"});
  auto* run = new QDialog(app.get());
  runAndNote(run, &log);
  delete run;
  EXPECT_EQ(log, (QStringList{"dismissed", "0"}));

  // An answered dialog still answers once.
  auto* answered = new AppDialog(app.get(), "answered", "Pick one", true);
  askAndNote(answered, &log);
  answered->choose("shop");
  QTest::qWait(1);
  EXPECT_EQ(log.last(), "shop");
  log.clear();

  // A page deleted from outside, then the whole window with a page, a callback route and a
  // dialog still open (closing the window during the first-run questions).
  auto* gone = new Page("Gone");
  pushAndNote(app->pages(), gone, &log, "gone");
  delete gone;
  QTest::qWait(1);  // an ended route resumes its waiter from the event loop
  EXPECT_EQ(log, QStringList{"gone"});
  pushAndNote(app->pages(), new Page("A"), &log, "a");
  auto* b = new Page("B");
  app->pages()->push(b, [&] { log << "b"; });
  app->pages()->replace(b, new Page("B2"));  // B ends; B2 joins the stack before its route
  EXPECT_EQ(log, (QStringList{"gone", "b"}));
  pushAndNote(app->pages(), new Page("C"), &log, "c");
  askAndNote(new AppDialog(app.get(), "open", "Still open", false), &log);
  app.reset();
  log.sort();
  EXPECT_EQ(log, (QStringList{"a", "b", "c", "dismissed", "gone"}));
}

// The lasting banner of failed saves is an alert to a screen reader, which hears of it as it
// shows (the real program's journey hears it over AT-SPI).
TEST(SaveBanner, IsAnAlertAScreenReaderIsToldOf) {
  installAccessibility();
  static MemoryKvStore store;  // the store outlives every later save of the process
  AppData& data = AppData::i();
  data.load(store);
  data.tickets = {Ticket()};
  ASSERT_TRUE(data.flush());
  QWidget window;
  auto* banner = new SaveBanner(&window);
  window.show();
  QAccessibleInterface* read = QAccessible::queryAccessibleInterface(banner);
  EXPECT_EQ(read->role(), QAccessible::AlertMessage);
  EXPECT_EQ(read->text(QAccessible::Name), "Changes are not saved");
  EXPECT_TRUE(read->state().invisible);
  store.failWrites = true;
  data.tickets.first().customer = QStringLiteral("Ann Smith");
  EXPECT_FALSE(data.flush());
  EXPECT_FALSE(read->state().invisible);
  EXPECT_TRUE(read->text(QAccessible::Description).startsWith("Changes to 1 job are not saved."))
      << read->text(QAccessible::Description).toStdString();
  store.failWrites = false;
  banner->retryButton()->click();
  EXPECT_TRUE(read->state().invisible);
  data.tickets.clear();
}

TEST(MessageBar, ShowsPlainTextForItsTime) {
  VelmoraApp app(new Page("Home"));
  app.resize(800, 600);
  app.show();
  showMessage(&app, "<b>Wrong PIN.</b>", 60000);
  EXPECT_EQ(currentMessage(&app), "<b>Wrong PIN.</b>");
  auto* label = app.messages()->findChild<QLabel*>();
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_TRUE(app.messages()->isVisible());
  EXPECT_LT(app.messages()->geometry().bottom(), app.height());
  auto* timer = app.messages()->findChild<QTimer*>();
  ASSERT_TRUE(timer && timer->isActive());
  EXPECT_GT(timer->remainingTime(), 50000);
  // Its time runs out: it hides.
  timer->start(0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentMessage(&app).isEmpty(); }, 5000));
  EXPECT_FALSE(app.messages()->isVisible());
}

// A narrow window: the bar takes the window's width and wraps inside an address too long for
// one line, so every character stays on screen.
TEST(MessageBar, WrapsLongWordsAndGrowsWithTheWindow) {
  VelmoraApp app(new Page("Home"));
  app.resize(430, 700);
  app.show();
  const QString text =
      "Invite sent. They sign in with service.advisor.northside@family-auto-repair-center.com";
  showMessage(&app, text, 60000);
  const QRect bar = app.messages()->geometry();
  EXPECT_GE(bar.width(), app.width() - 40);
  EXPECT_GE(bar.left(), 0);
  EXPECT_LE(bar.right(), app.width());
  auto* label = app.messages()->findChild<ElidedLabel*>();
  ASSERT_TRUE(label);
  const QStringList lines = label->shownLines(label->contentsRect().width());
  EXPECT_GE(lines.size(), 2);
  EXPECT_EQ(lines.join("").remove(' '), QString(text).remove(' '));
  for (const QString& line : lines)
    EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->contentsRect().width());
  EXPECT_GE(label->height(), int(lines.size()) * label->fontMetrics().lineSpacing());

  // A wide window keeps the bar clear of the floating button's corner.
  app.resize(1280, 800);
  showMessage(&app, text, 60000);
  EXPECT_LE(app.messages()->geometry().right(), app.width() - 200);
}

// The message stands centred, at most 600 wide, in room the window leaves for it below the page:
// it covers none of the page's controls (its tabs, the buttons just above them, the floating
// button), a click on it presses nothing, and the page takes the room back when it goes.
TEST(MessageBar, TheWindowLeavesItRoomBelowThePage) {
  VelmoraApp app(new Page("Home"));
  auto* fab = makeButton("New job", "filled", 0, app.pages()->widget(0));
  fab->setObjectName("newJob");
  fab->setProperty("floating", true);
  for (const QSize size : {QSize(700, 900), QSize(1280, 800), QSize(800, 600), QSize(640, 480)}) {
    const std::string at =
        QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString();
    app.resize(size);
    app.show();
    fab->adjustSize();
    fab->move(app.width() - fab->width() - 24, app.height() - fab->height() - 24);
    QTest::qWait(1);
    auto* tabbed = new QWidget;
    auto* column = new QVBoxLayout(tabbed);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    auto* buttons = new QWidget(tabbed);
    auto* row = new QHBoxLayout(buttons);
    int pressed = 0;
    QList<QWidget*> controls;
    for (const char* name : {"Labor", "Part", "Sublet", "Fee"}) {
      auto* b = makeButton(name, "tonal", 0, buttons);
      QObject::connect(b, &QPushButton::clicked, [&pressed] { ++pressed; });
      row->addWidget(b);
      controls << b;
    }
    column->addWidget(buttons);
    auto* tabs = new QWidget(tabbed);
    tabs->setObjectName("navBar");
    tabs->setFixedHeight(68);
    column->addWidget(tabs);
    controls << tabs;
    app.pages()->push(tabbed, {});
    QTest::qWait(20);
    const int pageHeight = app.pages()->height();
    showMessage(&app, "Ann Lee 2019 Honda Civic: Waiting for a tech", 60000);
    MessageBar* message = app.messages();
    const auto rectOf = [&](QWidget* w) { return QRect(w->mapTo(&app, QPoint(0, 0)), w->size()); };
    const auto clear = [&] {
      if (app.pages()->geometry().bottom() >= message->geometry().top()) return false;
      for (QWidget* c : controls)
        if (rectOf(c).intersects(message->geometry())) return false;
      return true;
    };
    EXPECT_TRUE(QTest::qWaitFor(clear, 1000)) << at;
    QRect bar = message->geometry();
    EXPECT_LE(std::abs(bar.center().x() - app.rect().center().x()), 1) << at;
    EXPECT_EQ(bar.width(), std::min(600, app.width() - 32)) << at;
    EXPECT_LE(bar.bottom(), app.height()) << at;
    for (const QPoint p : {bar.center(), bar.topLeft() + QPoint(30, bar.height() / 2)}) {
      QTest::mouseClick(app.windowHandle(), Qt::LeftButton, {}, p);
      QWidget* under = app.childAt(p);
      EXPECT_TRUE(under == message || message->isAncestorOf(under)) << at;
    }
    EXPECT_EQ(pressed, 0) << at;
    EXPECT_EQ(currentMessage(&app), "Ann Lee 2019 Honda Civic: Waiting for a tech") << at;

    // The page goes, the message stays: still clear of the home page's floating button.
    app.pages()->pop();
    QTest::qWait(20);
    QWidget* home = app.pages()->widget(0);  // placed as the home page places it at each resize
    fab->move(home->width() - fab->width() - 24, home->height() - fab->height() - 24);
    EXPECT_FALSE(message->geometry().intersects(rectOf(fab))) << at;
    // Its time runs out: the page has its whole height again.
    message->findChild<QTimer*>()->start(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.pages()->height() == pageHeight; }, 1000)) << at;
  }
}

// The message takes the clicks on it, and its action button takes its own.
TEST(MessageBar, ActionButtonTakesItsClicks) {
  VelmoraApp app(new Page("Home"));
  app.resize(640, 480);
  app.show();
  bool undone = false;
  showMessage(&app, "Story filled from the example.", 60000, "Undo", [&] { undone = true; });
  QTest::qWait(20);
  MessageBar* bar = app.messages();
  QWidget* under = app.childAt(bar->geometry().topLeft() + QPoint(30, bar->height() / 2));
  EXPECT_TRUE(under == bar || bar->isAncestorOf(under));  // the message's own, not the page's
  QPushButton* undo = bar->actionButton();
  ASSERT_TRUE(bar->geometry().contains(undo->geometry()));
  QTest::mouseClick(app.windowHandle(), Qt::LeftButton, {}, undo->geometry().center());
  EXPECT_TRUE(undone);
  EXPECT_FALSE(bar->isVisible());
}

// A page that puts new tabs in place of its old ones just as the message shows (a rebuild in the
// same turn as the save the message reports): the message covers none of the new tabs.
TEST(MessageBar, FollowsTabsRebuiltAsItShows) {
  VelmoraApp app(new Page("Home"));
  app.resize(800, 600);
  app.show();
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->addStretch(1);
  auto addTabs = [&] {
    auto* tabs = new QWidget(page);
    tabs->setObjectName("navBar");
    tabs->setFixedHeight(68);
    column->addWidget(tabs);
    return tabs;
  };
  QWidget* old = addTabs();
  app.pages()->push(page, {});
  QTest::qWait(20);
  column->removeWidget(old);
  old->hide();
  old->deleteLater();
  QWidget* tabs = addTabs();
  showMessage(&app, "Dana Ruiz clocked in on RO 5001.", 60000);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return tabs->isVisible() && !app.messages()->geometry().intersects(
                                        QRect(tabs->mapTo(&app, QPoint(0, 0)), tabs->size()));
      },
      1000));
}

// A dialog's card has the theme's corner radius of 22: its corner is cut further in than a
// radius of 16 would cut it.
TEST(DialogLook, CardCornersHaveTheThemeRadius) {
  VelmoraApp app(new Page("Home"));
  app.resize(800, 600);
  app.show();
  auto* d = new AppDialog(&app, "ask", "Pick one", true);
  d->open();
  QTest::qWait(20);
  const QImage shown = d->grab().toImage();
  const QPoint corner = d->card()->mapTo(d, QPoint(0, 0));
  const QColor fill(theme::kContainer);
  auto isFill = [&](int x, int y) { return QColor(shown.pixel(corner + QPoint(x, y))) == fill; };
  EXPECT_FALSE(isFill(5, 5));  // inside a radius of 16, outside one of 22
  EXPECT_TRUE(isFill(9, 9));
  EXPECT_TRUE(isFill(d->card()->width() / 2, d->card()->height() / 2));
  delete d;
}

// Disabled buttons of every kind look unlike their enabled selves; a filled one loses its fill.
TEST(Theme, DisabledButtonsLookDisabled) {
  QWidget box;
  box.resize(400, 300);
  auto* layout = new QVBoxLayout(&box);
  QList<QPushButton*> buttons;
  for (const char* kind : {"filled", "outlined", "tonal", "text", ""}) {
    buttons << makeButton("Inspection done: send to parts", QString::fromLatin1(kind), 0, &box);
    layout->addWidget(buttons.last());
  }
  box.show();
  auto colours = [](QWidget* w) {
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) seen.insert(image.pixel(x, y));
    return seen;
  };
  for (QPushButton* b : buttons) {
    const QSet<QRgb> enabled = colours(b);
    b->setEnabled(false);
    const QSet<QRgb> disabled = colours(b);
    EXPECT_NE(enabled, disabled) << b->property("kind").toString().toStdString();
    if (b->property("kind") == "filled") {
      EXPECT_TRUE(enabled.contains(theme::kPrimary.rgb()));
      EXPECT_FALSE(disabled.contains(theme::kPrimary.rgb()));
    }
  }
}

// Turning the wheel over a dropdown scrolls the form it sits in and leaves its value alone.
TEST(Theme, WheelOverADropdownScrollsThePage) {
  QScrollArea area;
  area.resize(300, 200);
  auto* form = new QWidget;
  form->setMinimumSize(280, 1000);
  auto* tread = new QComboBox(form);
  tread->addItems({"Tread", "2/32\"", "4/32\""});
  tread->move(10, 40);
  area.setWidget(form);
  area.show();
  const QPointF at(5, 5);
  QWheelEvent down(at, tread->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(tread, &down);
  EXPECT_EQ(tread->currentIndex(), 0);
  EXPECT_GT(area.verticalScrollBar()->value(), 0);
  EXPECT_FALSE(tread->focusPolicy() & Qt::WheelFocus & ~Qt::StrongFocus);
}

TEST(Theme, DarkPaletteWhateverTheSystem) {
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), theme::kSurface);
  EXPECT_NE(theme::iconFamily(), "");
}

// An icon label draws its glyph in its colour, and in another once it is given one.
TEST(Theme, IconLabelsDrawTheirGlyphInTheirColour) {
  std::unique_ptr<QLabel> label(theme::iconLabel(icons::kAdd, 24, theme::kPrimary));
  auto pixelsOf = [&](const QColor& colour) {
    const QImage image = label->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y).rgb() == colour.rgb()) ++count;
    return count;
  };
  EXPECT_GT(pixelsOf(theme::kPrimary), 10);
  theme::setIconColor(label.get(), theme::kError);
  EXPECT_EQ(pixelsOf(theme::kPrimary), 0);
  EXPECT_GT(pixelsOf(theme::kError), 10);
}

// The icons are drawn from the one TrueType file the theme adds: the system's own copies of the
// family (TrueType, WOFF and WOFF2 on Debian; a WOFF2 copy is unpacked whole when opened) are
// left out of what the toolkit can choose from.
TEST(Theme, IconsComeFromTheOneFontFileTheThemeAdds) {
  ASSERT_EQ(theme::iconFamily(), "Material Icons");
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Material Icons"));
  FcObjectSet* fields = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, fields);
  QStringList files;
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
      files << QString::fromUtf8(reinterpret_cast<const char*>(file));
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(fields);
  FcPatternDestroy(pattern);
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  EXPECT_TRUE(files.first().endsWith(".ttf")) << files.first().toStdString();
}

// Glyph icons are drawn when first shown; what a frame gets is the glyph in the icon's colour at
// each size and scale asked for, and greyed when disabled.
TEST(Theme, GlyphIconsDrawTheirGlyphAtEachSizeAndScale) {
  const QIcon icon = theme::icon(icons::kAdd, theme::kPrimary, 24);
  ASSERT_FALSE(icon.isNull());
  // Pixels with ink, and whether any of them is in the icon's own colour.
  auto ink = [](const QPixmap& pm, int* exact = nullptr) {
    const QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.alpha() < 200) continue;
        ++count;
        if (exact && c.rgb() == theme::kPrimary.rgb()) ++*exact;
      }
    return count;
  };
  struct Case {
    int size;
    qreal ratio;
  };
  for (const Case& c : {Case{24, 1}, Case{24, 2}, Case{16, 1}, Case{40, 1}, Case{64, 1}}) {
    SCOPED_TRACE(testing::Message() << c.size << " at x" << c.ratio);
    const QPixmap pm = icon.pixmap(QSize(c.size, c.size), c.ratio);
    // Never larger than its larger picture; never blown up past it.
    const int side = std::min(qRound(c.size * c.ratio), 48);
    EXPECT_EQ(pm.size(), QSize(side, side));
    int exact = 0;
    EXPECT_GT(ink(pm, &exact), 0);
    EXPECT_GT(exact, 0);
  }
  int exact = 0;
  EXPECT_GT(ink(icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled), &exact), 0);
  EXPECT_EQ(exact, 0);  // greyed
}
