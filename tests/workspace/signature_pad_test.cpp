/*
 * Tests the signature pad, the authorization dialog and the card that lists and adds
 * authorizations. They drive these widgets with synthesized mouse events and read back the records
 * stored on the tickets. The Consent fixture pins the clock, signs in an advisor and empties the
 * ticket list before each test. Afterwards it drops any pending save, restores the clock, signs
 * out, clears the tickets and flushes deferred deletions, so one test's dialogs and saves cannot
 * reach the next. Mouse events go straight to the widget through sendEvent, so each stroke is
 * recorded by the time the helper returns, with no event loop needed.
 */
#include "app/workspace/signature_pad.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>

#include "app/records/data.h"
#include "app/ui/theme.h"
#include "tests/documents/doc_fixtures.h"

using namespace fixtures;

namespace {

// Each fixture setup calls this before any widget is built, because Qt widgets need a QApplication
// to exist first.
QApplication& app() { return application(); }

// Runs the pending deferred deletions and events.
void settle() {
  // Objects queued with deleteLater are destroyed only by this explicit DeferredDelete pass, which
  // processEvents alone does not do; the second call then runs whatever those deletions posted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// The event's button is LeftButton for a press or release and NoButton for a move, while buttons
// carries the held state, so callers pass NoButton on a release; the global point comes from
// mapToGlobal so both positions agree.
void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
  QMouseEvent e(type, at, w->mapToGlobal(at),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
  // sendEvent is synchronous, so the widget has handled the event before this returns.
  QApplication::sendEvent(w, &e);
}

// Sends a press at the first point, a left-held move to each later point and a release at the
// last; for example, {{10, 10}, {100, 100}} gives press, one move and release. The list must not
// be empty, since first() is read unconditionally.
void drag(SignaturePad* pad, const QList<QPointF>& points) {
  mouse(pad, QEvent::MouseButtonPress, points.first(), Qt::LeftButton);
  for (int i = 1; i < points.size(); ++i) mouse(pad, QEvent::MouseMove, points[i], Qt::LeftButton);
  mouse(pad, QEvent::MouseButtonRelease, points.last(), Qt::NoButton);
}

class Consent : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    // With the clock fixed, a saved authorization's time can be compared exactly against the same
    // at(...) value.
    setNowForTests([] { return at(2026, 1, 9, 13, 7); });
    // The signed-in user's name is what a saved authorization records in its by field.
    AppData::i().me = User("Chris Moore", "advisor");
    AppData::i().tickets.clear();
  }
  void TearDown() override {
    AppData::i().setSaveTimer(nullptr);  // drops a pending save
    // An empty function hands the clock back to real time.
    setNowForTests({});
    AppData::i().me.reset();
    AppData::i().tickets.clear();
    // Dialogs closed during the test are destroyed here, not in the next test.
    settle();
  }
};

}  // namespace

// A press and release at one point makes no stroke, while two drags make two. The PNG matches the
// pad's size and shows the strokes dark on white.
TEST_F(Consent, PadRecordsDragsAndRendersThemOnWhite) {
  SignaturePad pad;
  // After this resize to 400 wide and kHeight high, padSize is expected to report 400 x 160, and
  // the PNG uses that size too.
  pad.resize(400, SignaturePad::kHeight);
  pad.show();
  EXPECT_TRUE(pad.isEmpty());
  // a tap adds nothing
  mouse(&pad, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
  mouse(&pad, QEvent::MouseButtonRelease, {50, 50}, Qt::NoButton);
  EXPECT_TRUE(pad.strokes().isEmpty());
  // This stroke runs along y = 80 from x = 20 to x = 200, so pixel (150, 80) lies on it; the next
  // one runs down x = 300, covering (300, 100).
  drag(&pad, {{20, 80}, {100, 80}, {200, 80}});
  drag(&pad, {{300, 20}, {300, 140}});
  ASSERT_EQ(pad.strokes().size(), 2);
  EXPECT_EQ(pad.strokes()[0].first(), QPointF(20, 80));
  EXPECT_FALSE(pad.isEmpty());
  EXPECT_EQ(pad.padSize(), QSizeF(400, 160));

  // toPngBase64 returns text, so it is decoded back into bytes before being loaded as a PNG.
  const QByteArray png = QByteArray::fromBase64(pad.toPngBase64().toLatin1());
  QImage img;
  ASSERT_TRUE(img.loadFromData(png, "PNG"));
  EXPECT_EQ(img.size(), QSize(400, 160));
  EXPECT_EQ(img.pixelColor(150, 80).lightness(), 0);  // on the stroke
  EXPECT_EQ(img.pixelColor(300, 100).lightness(), 0);
  EXPECT_EQ(img.pixelColor(150, 130), QColor(Qt::white));  // no base line in the image
  EXPECT_EQ(img.pixelColor(10, 10), QColor(Qt::white));
  // Clearing removes every stroke, so the pad counts as empty again.
  pad.clear();
  EXPECT_TRUE(pad.isEmpty());
}

// The dialog is seeded from the card: the amount 1234.5 shows as "1234.50" in the field and as
// "$1,234.50" in the wording, and the way starts as "In person".
TEST_F(Consent, DialogStartsFromTheCardAndRecordsAConsent) {
  AuthDialog d("estimate", 1234.5, "Jordan Ellis");
  EXPECT_EQ(d.amountEdit()->text(), "1234.50");
  EXPECT_EQ(d.nameEdit()->text(), "Jordan Ellis");
  EXPECT_EQ(d.way(), "In person");
  EXPECT_TRUE(d.wording().contains("$1,234.50"));
  // in person with no drawing (or a single point): nothing happens
  d.save();
  EXPECT_FALSE(d.result());
  // The pad is sized first so the tap at (50, 50) lands inside it; a single tap still does not
  // count as a signature.
  d.pad()->resize(520, 160);
  mouse(d.pad(), QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
  mouse(d.pad(), QEvent::MouseButtonRelease, {50, 50}, Qt::NoButton);
  d.save();
  EXPECT_FALSE(d.result());

  drag(d.pad(), {{40, 100}, {200, 60}, {400, 110}});
  // A comma-grouped amount is still read as 1234.5.
  d.amountEdit()->setText("1,234.50");
  d.save();
  ASSERT_TRUE(d.result());
  const Auth& a = *d.result();
  EXPECT_EQ(a.kind, "estimate");
  EXPECT_EQ(a.name, "Jordan Ellis");
  EXPECT_EQ(a.how, "In person");
  EXPECT_DOUBLE_EQ(a.amount, 1234.5);
  EXPECT_EQ(a.by, "Chris Moore");
  EXPECT_EQ(a.time, at(2026, 1, 9, 13, 7));
  // sigBytes yields the decoded signature image bytes, or nothing; here it must hold a value
  // before it is dereferenced.
  ASSERT_TRUE(sigBytes(a));
  QImage sig;
  EXPECT_TRUE(sig.loadFromData(*sigBytes(a)));
  // The stored image keeps the pad's 160-pixel height.
  EXPECT_EQ(sig.height(), 160);
}

TEST_F(Consent, DialogRefusesWhatItCannotRecord) {
  // With an amount of 0 the amount field starts empty and the wording refers to "the amount
  // shown".
  AuthDialog d("dropoff", 0, "");
  EXPECT_TRUE(d.amountEdit()->text().isEmpty());
  EXPECT_TRUE(d.wording().contains("the amount shown"));
  d.chooseWay("Phone");
  // Choosing Phone removes the pad, so pad() returns null.
  EXPECT_FALSE(d.pad());
  d.save();  // blank name: stays open, no message
  EXPECT_FALSE(d.result());
  EXPECT_TRUE(d.message().isEmpty());
  // The name is trimmed: "  Pat  " is saved as "Pat".
  d.nameEdit()->setText("  Pat  ");
  // A non-number amount blocks the save and shows a message, while an empty amount below is
  // accepted as 0.
  d.amountEdit()->setText("abc");
  d.save();
  EXPECT_FALSE(d.result());
  EXPECT_FALSE(d.message().isEmpty());
  d.amountEdit()->setText("");
  d.save();
  ASSERT_TRUE(d.result());
  EXPECT_EQ(d.result()->name, "Pat");
  EXPECT_EQ(d.result()->how, "Phone");
  // Without a pad, nothing is drawn, so the record has an empty signature.
  EXPECT_TRUE(d.result()->signature.isEmpty());
  EXPECT_DOUBLE_EQ(d.result()->amount, 0);
}

// Going to Phone and back to In person builds a new pad, so the drawing made before is lost.
TEST_F(Consent, SwitchingWaysLosesTheDrawing) {
  AuthDialog d("dropoff", 0, "Pat");
  d.pad()->resize(300, 160);
  drag(d.pad(), {{10, 10}, {100, 100}});
  EXPECT_FALSE(d.pad()->isEmpty());
  d.chooseWay("Phone");
  d.chooseWay("In person");
  ASSERT_TRUE(d.pad());
  EXPECT_TRUE(d.pad()->isEmpty());
}

TEST_F(Consent, PickupRecordsTheCardAmountToTheCent) {
  AppData::i().me.reset();
  // A pickup dialog has no amount field: the card's 100.456 is saved rounded to 100.46, and with
  // nobody signed in the by field stays empty.
  AuthDialog d("pickup", 100.456, "Pat");
  EXPECT_FALSE(d.amountEdit());
  d.chooseWay("Text");
  d.save();
  ASSERT_TRUE(d.result());
  EXPECT_DOUBLE_EQ(d.result()->amount, 100.46);
  EXPECT_TRUE(d.result()->by.isEmpty());
}

TEST_F(Consent, CardListsRecordsAndAddsNewOnes) {
  Ticket t("job-1");
  AppData::i().tickets = {t};
  // The arguments are the job id, the kind, the amount and a read-only flag; with the flag false
  // the card shows a button to take a new authorization.
  AuthCard card(QStringLiteral("job-1"), "dropoff", 0, false);
  EXPECT_EQ(card.rows(), 0);
  ASSERT_TRUE(card.button());
  EXPECT_EQ(card.button()->text(), "Get customer authorization");

  // take() opens the dialog, which the test reaches through dialog().
  card.take();
  ASSERT_TRUE(card.dialog());
  card.dialog()->nameEdit()->setText("Jordan Ellis");
  card.dialog()->chooseWay("Phone");
  card.dialog()->save();
  // Pending events run before the store is read, so the saved record and the card's rows are up to
  // date.
  settle();
  Ticket& stored = AppData::i().tickets.first();
  ASSERT_EQ(stored.auths.size(), 1);
  // The authorized name fills the job's customer only while it is empty, as the second save below
  // shows.
  EXPECT_EQ(stored.customer, "Jordan Ellis");  // filled in when the job had none
  EXPECT_TRUE(AppData::i().savePending());
  EXPECT_EQ(card.rows(), 1);
  // Once a record exists the button offers "Add another".
  EXPECT_EQ(card.button()->text(), "Add another");

  // a job with a name keeps it
  card.take();
  card.dialog()->nameEdit()->setText("Someone Else");
  card.dialog()->chooseWay("Email");
  card.dialog()->save();
  settle();
  EXPECT_EQ(AppData::i().tickets.first().customer, "Jordan Ellis");
  EXPECT_EQ(AppData::i().tickets.first().auths.size(), 2);
  EXPECT_EQ(card.rows(), 2);

  // cancelling records nothing
  card.take();
  // Rejecting closes the dialog without a record.
  card.dialog()->reject();
  settle();
  EXPECT_EQ(AppData::i().tickets.first().auths.size(), 2);

  // another kind's card shows none of them; a read-only card has no button
  AuthCard other(QStringLiteral("job-1"), "pickup", 0, true);
  EXPECT_EQ(other.rows(), 0);
  EXPECT_FALSE(other.button());
}

// The job is removed while the dialog is open, and saving afterwards must not bring it back.
TEST_F(Consent, AJobThatVanishedIsNotWrittenTo) {
  AppData::i().tickets = {Ticket("job-2")};
  AuthCard card(QStringLiteral("job-2"), "estimate", 50, false);
  card.take();
  ASSERT_TRUE(card.dialog());
  card.dialog()->chooseWay("Phone");
  card.dialog()->nameEdit()->setText("Pat");
  AppData::i().tickets.clear();  // a cloud change removed the job meanwhile
  card.dialog()->save();
  settle();
  EXPECT_TRUE(AppData::i().tickets.isEmpty());
}

TEST_F(Consent, DialogOverItsWindow) {
  AppData::i().tickets = {Ticket("job-3")};
  // theme::apply changes the stylesheet and palette for the whole application, so the previous
  // palette is kept and the Restore destructor puts both back, even when an ASSERT leaves the test
  // early.
  const QPalette palette = app().palette();
  theme::apply(app());
  struct Restore {
    QPalette palette;
    ~Restore() {
      app().setStyleSheet(QString());
      app().setPalette(palette);
    }
  } restore{palette};
  auto* page = new Page("Job");
  VelmoraApp window(page);
  window.resize(1000, 760);
  // The card is a child of the page body, so Qt deletes it along with the page.
  auto* card = new AuthCard(QStringLiteral("job-3"), "estimate", 80, false, page->body());
  card->move(20, 20);
  window.show();
  card->take();
  AuthDialog* d = card->dialog();
  ASSERT_TRUE(d);
  settle();
  ASSERT_TRUE(d->isVisible());
  // its backdrop covers the window, as far as the screen shows it
  const auto shown = [&] { return window.geometry() & window.screen()->availableGeometry(); };
  EXPECT_EQ(d->geometry(), shown());
  // When the window grows, the backdrop must follow it.
  window.resize(1100, 780);
  settle();
  EXPECT_EQ(window.width(), 1100);
  EXPECT_EQ(d->geometry(), shown());
  ASSERT_TRUE(d->pad());
  // The pad and the name field share the dialog's fixed content width.
  EXPECT_EQ(d->pad()->width(), AuthDialog::kContentWidth);
  EXPECT_EQ(d->nameEdit()->width(), AuthDialog::kContentWidth);

  // the "not a number" message goes when the amount is corrected or the way changes
  d->nameEdit()->setText("Jordan Ellis");
  // A name is set and the way is Phone, which has no pad, so only the amount can block the save.
  d->chooseWay("Phone");
  d->amountEdit()->setText("abc");
  d->save();
  EXPECT_FALSE(d->message().isEmpty());
  d->amountEdit()->setText("ab");  // still not a number: the message stays
  EXPECT_FALSE(d->message().isEmpty());
  // A valid number clears the message at once, without another save.
  d->amountEdit()->setText("8");
  EXPECT_TRUE(d->message().isEmpty());
  d->amountEdit()->setText("8a");
  d->save();
  ASSERT_FALSE(d->message().isEmpty());
  // Changing the way also clears the message.
  d->chooseWay("Text");
  EXPECT_TRUE(d->message().isEmpty());
  // Going back to In person gives a fresh pad, which the screenshot drag below draws on.
  d->chooseWay("In person");
  d->amountEdit()->setText("80");

  settle();
  drag(d->pad(), {{40, 100}, {260, 40}, {500, 120}});
  // A screenshot of the dialog is written under this directory, and the test fails if it cannot be
  // saved.
  const QString dir = QStringLiteral("/tmp/shots/consent");
  QDir().mkpath(dir);
  EXPECT_TRUE(d->grab().save(dir + QStringLiteral("/estimate_dialog.png")));

  // a press on the card keeps the dialog; a press on the backdrop asks before the drawn
  // signature and the typed name go
  QTest::mouseClick(d, Qt::LeftButton, {}, d->card()->geometry().topLeft() + QPoint(6, 6));
  // A press inside the card must leave the dialog open.
  settle();
  EXPECT_TRUE(d->isVisible());
  // A press at (4, 4) of the backdrop must ask first, because a signature is drawn and a name is
  // typed.
  QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(4, 4));
  // The question is a separate top-level window, so it is found by scanning the visible top-level
  // widgets for the object name.
  QDialog* ask = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->objectName() == "discardDialog") ask = qobject_cast<QDialog*>(w);
    return ask != nullptr;
  }));
  EXPECT_EQ(ask->windowTitle(), "Discard this authorization?");
  // The dialog stays up underneath while the question waits for an answer.
  EXPECT_TRUE(d->isVisible());
  ask->findChild<QPushButton*>("discard")->click();
  // Discarding closes the dialog without writing anything, so the job still has no authorizations.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !(card->dialog() && card->dialog()->isVisible()); }));
  EXPECT_TRUE(AppData::i().tickets.first().auths.isEmpty());

  // saved in person at the full width, the signature is 520 x 160
  card->take();
  // A new take() builds a new dialog, so the pointer is read again instead of reusing the old one.
  d = card->dialog();
  ASSERT_TRUE(d);
  settle();
  d->nameEdit()->setText("Jordan Ellis");
  drag(d->pad(), {{40, 100}, {260, 40}, {500, 120}});
  d->save();
  settle();
  ASSERT_EQ(AppData::i().tickets.first().auths.size(), 1);
  QImage sig;
  ASSERT_TRUE(sig.loadFromData(*sigBytes(AppData::i().tickets.first().auths.first())));
  // The drag spans most of the full-width pad, and the stored image keeps the pad's whole 520 x
  // 160.
  EXPECT_EQ(sig.size(), QSize(520, 160));
}
