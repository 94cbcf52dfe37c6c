/*
 * Drives the write-up tab of one job inside WorkspaceTest's root view. FakePlatform answers file
 * picks, and a CannedHttp server stands in for VIN decoding. makeTab builds a tab whose change
 * callback counts into changed. Tests click or type through widgets found by object name, then
 * check the ticket and the shop counters in AppData. Several tests delete and rebuild the tab to
 * see what a fresh build shows from the store.
 */
#include "app/workspace/write_up_tab.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/services/vin.h"
#include "app/ui/controls.h"
#include "app/workspace/media_strip.h"
#include "tests/workspace/workspace_fixture.h"

class WriteUpTabTest : public WorkspaceTest {
 protected:
  // Builds a new tab over job1 and keeps it in tab; callers delete the old one first when they
  // rebuild.
  WriteUpTab* makeTab() {
    tab = show(new WriteUpTab(
        QStringLiteral("job1"), [this] { ++changed; }, app.get()));
    return tab;
  }
  template <typename T = QWidget>
  T* in(const QString& name) const {
    return tab->findChild<T*>(name);
  }
  // Only for one-line fields; for a multi-line input qobject_cast gives null.
  QLineEdit* line(const QString& field) const {
    return qobject_cast<QLineEdit*>(in<Field>(field)->input());
  }
  // Types into a one-line field as a person would.
  void type(const QString& field, const QString& text) {
    QLineEdit* e = line(field);
    // Selecting everything first makes the typing replace the field's whole text.
    e->selectAll();
    QTest::keyClicks(e, text);
  }
  QString label(const QString& name) const { return in<QLabel>(name)->text(); }

  QPointer<WriteUpTab> tab;
  int changed = 0;
};

// Each case resets the store and counters, then presses Create RO. The work order takes 5001 and
// the counter moves to 5002. The tag takes nextTag, and after 999 the counter wraps to 1. An empty
// advisor is filled from the current user along with the user's id, an advisor already set is
// kept, and with neither the label shows "-".
TEST_F(WriteUpTabTest, CreateRoNumberAndTagTakesTheShopCounters) {
  const struct {
    const char* name;
    qint64 nextTag;
    std::optional<User> me;
    QString advisor;
    QString tag, shownAdvisor;
    qint64 tagAfter;
  } cases[] = {
      {"fresh", 1, std::nullopt, "", "1", "-", 2},
      {"tag wraps", 999, std::nullopt, "", "999", "-", 1},
      {"current user becomes advisor", 5, User("Dana", "advisor", {}, QString("uid-d")), "", "5",
       "Dana", 6},
      {"advisor kept", 5, User("Dana", "advisor"), "Bob", "5", "Bob", 6},
  };
  for (const auto& c : cases) {
    AppData& d = AppData::i();
    d.tickets = {Ticket(QStringLiteral("job1"))};
    job().advisor = c.advisor;
    d.shop.nextWorkOrder = 5001;
    d.shop.nextTag = c.nextTag;
    d.me = c.me;
    makeTab();
    // The RO numbers are hidden until an RO exists.
    EXPECT_FALSE(in("roNumbers")->isVisible()) << c.name;
    click(in<QPushButton>("createRo"));
    EXPECT_EQ(job().workOrder, 5001) << c.name;
    EXPECT_EQ(job().ro, "5001") << c.name;
    EXPECT_EQ(job().tag, c.tag) << c.name;
    EXPECT_EQ(d.shop.nextWorkOrder, 5002) << c.name;
    EXPECT_EQ(d.shop.nextTag, c.tagAfter) << c.name;
    EXPECT_EQ(label("advisorValue"), c.shownAdvisor) << c.name;
    if (c.me && c.advisor.isEmpty()) EXPECT_EQ(job().advisorId, c.me->id) << c.name;
    EXPECT_FALSE(in("createRo")->isVisible()) << c.name;
    EXPECT_EQ(label("roValue"), "5001") << c.name;
    EXPECT_TRUE(d.savePending());
    // Deleted so that the next case builds a fresh tab over the reset store.
    delete tab;
  }
}

// An RO typed without Create RO shows the numbers, with an empty tag and no button.
TEST_F(WriteUpTabTest, AnRoNumberAloneShowsTheNumbersAndNoButton) {
  job().ro = QStringLiteral("A-77");
  makeTab();
  EXPECT_TRUE(in("roNumbers")->isVisible());
  EXPECT_FALSE(in("createRo")->isVisible());
  EXPECT_EQ(label("roValue"), "A-77");
  EXPECT_EQ(label("tagValue"), "");
  EXPECT_EQ(label("advisorValue"), "-");
}

TEST_F(WriteUpTabTest, VehicleHistoryListsEarlierJobsOfTheSameVin) {
  const QString vin = QStringLiteral("1HGCM82633A");  // 11 characters
  QList<Ticket> all;
  // Eight earlier jobs, dated month N day N of the same year, share the VIN. The copy with
  // trailing spaces still matches, while the lower-case VIN counts as another vehicle.
  for (int i = 0; i < 8; ++i) {
    Ticket t(QStringLiteral("old%1").arg(i),
             DateTime::parse(QStringLiteral("2025-0%1-0%1T10:00:00.000").arg(i + 1)));
    t.vin = vin + (i == 3 ? QStringLiteral("  ") : QString());
    t.ro = i == 7 ? QString() : QStringLiteral("R%1").arg(i);
    if (i == 7) t.workOrder = 5009;
    t.mileageIn = i == 7 ? QStringLiteral("42,000") : QString();
    Rec a(QStringLiteral("x"), QStringLiteral("Brake job"), QStringLiteral("now"));
    a.status = QStringLiteral("approved");
    Rec b(QStringLiteral("x"), QStringLiteral("Wipers"), QStringLiteral("soon"));
    Rec c(QStringLiteral("x"), QStringLiteral("Oil"), QStringLiteral("soon"));
    c.status = QStringLiteral("approved");
    // Only the newest job has recommendations, and only the approved ones are named in its line.
    if (i == 7) t.recs = {a, b, c};
    all << t;
  }
  Ticket other(QStringLiteral("other"));
  other.vin = QStringLiteral("1hgcm82633a");  // case differs: another vehicle
  all << other;
  Ticket self(QStringLiteral("job1"));
  self.vin = vin;
  AppData::i().tickets = QList<Ticket>{self} + all;
  makeTab();
  EXPECT_EQ(label("historyHeading"), "Vehicle history: 8 earlier ROs");
  QStringList lines;
  for (QLabel* l : in("vehicleHistory")->findChildren<QLabel*>("historyLine")) lines << l->text();
  // The heading counts all 8 earlier jobs but only six lines are listed, newest first.
  ASSERT_EQ(lines.size(), 6);
  // With no RO text, the line falls back to the work order number; the mileage is shown as stored.
  EXPECT_EQ(lines[0], "8/8/2025  ·  RO 5009  ·  42,000 mi  ·  Brake job, Oil");
  EXPECT_EQ(lines[1], "7/7/2025  ·  RO R6  ·  ");
  EXPECT_EQ(lines[5], "3/3/2025  ·  RO R2  ·  ");

  // One earlier job: singular; ten characters: no box.
  AppData::i().tickets = {self, all[0]};
  delete tab;
  makeTab();
  EXPECT_EQ(label("historyHeading"), "Vehicle history: 1 earlier RO");
  // A ten-character VIN removes the history box entirely.
  type("vin", vin.left(10));
  QTest::qWait(1);
  EXPECT_FALSE(in("vehicleHistory"));
}

// A chip set a second time clears back to no value. For the yes/no pair, the trace runs yes →
// true, no → false, no → cleared, yes → true, yes → cleared.
TEST_F(WriteUpTabTest, DropOffChipsSetAndClear) {
  makeTab();
  QWidget* keys = in("keys");
  click(keys->findChild<QPushButton*>("keys2"));
  EXPECT_EQ(job().keys, 2);
  EXPECT_TRUE(keys->findChild<QPushButton*>("keys2")->property("selected").toBool());
  click(keys->findChild<QPushButton*>("keys2"));
  EXPECT_EQ(job().keys, std::nullopt);

  QWidget* glass = in("windshield");
  click(glass->findChild<QPushButton*>("yes"));
  EXPECT_EQ(job().windshieldCracked, true);
  click(glass->findChild<QPushButton*>("no"));
  EXPECT_EQ(job().windshieldCracked, false);
  click(glass->findChild<QPushButton*>("no"));
  click(glass->findChild<QPushButton*>("yes"));
  click(glass->findChild<QPushButton*>("yes"));
  EXPECT_EQ(job().windshieldCracked, std::nullopt);
  EXPECT_EQ(in("wheelLock")->findChild<QPushButton*>("no")->text(), "None");
}

TEST_F(WriteUpTabTest, ConcernCardsFollowTheList) {
  makeTab();
  click(in<QPushButton>("addConcern"));
  click(in<QPushButton>("addConcern"));
  QTest::qWait(1);
  auto cards = [this] {
    QList<QWidget*> out;
    for (QWidget* c : tab->findChildren<QWidget*>("concernCard"))
      if (!c->isHidden()) out << c;
    return out;
  };
  ASSERT_EQ(cards().size(), 2);
  // Fills the second card; its service key is "cs12".
  QTest::keyClicks(cards()[1]->findChild<Field*>("concernText")->input(), "Squeal");
  QTest::keyClicks(cards()[1]->findChild<Field*>("concernService")->input(), "Oil change");
  EXPECT_EQ(cards()[1]->findChild<Field*>("concernService")->key(), "cs12");
  // Removing the first card moves the second card's text into the one left, now titled "Concern
  // 1".
  click(cards()[0]->findChild<QToolButton*>("removeConcern"));
  QTest::qWait(1);
  ASSERT_EQ(cards().size(), 1);
  QWidget* card = cards()[0];
  EXPECT_EQ(card->findChild<QLabel*>("concernTitle")->text(), "Concern 1");
  EXPECT_EQ(card->findChild<Field*>("concernText")->text(), "Squeal");
  EXPECT_EQ(card->findChild<Field*>("concernService")->text(), "Oil change");
  // A service chip replaces the service text, and the job's concern list follows.
  click(card->findChild<QPushButton*>("svc_Brakes"));
  EXPECT_EQ(card->findChild<Field*>("concernService")->text(), "Brakes");
  EXPECT_EQ(job().concerns, QList<Concern>({Concern{"Squeal", "Brakes"}}));
}

TEST_F(WriteUpTabTest, VinDecodeFillsTheVehicleOrSaysItCouldNot) {
  CannedHttp server;
  setVpicForTests(server.base(), std::chrono::milliseconds(2000));
  server.body = R"({"Results":[{"ModelYear":"2019","Make":"NISSAN","Model":"Rogue","Trim":"SV",)"
                R"("DisplacementL":"2.5"}]})";
  job().vehicle = QStringLiteral("old text");
  makeTab();
  // The VIN is upper-cased as it is typed; at 16 characters no decode button shows, and at 17 it
  // does.
  type("vin", QStringLiteral("5n1at2mv7kc12345"));
  EXPECT_EQ(job().vin, "5N1AT2MV7KC12345");
  EXPECT_FALSE(in("decodeVin")->isVisible());
  type("vin", QStringLiteral("5n1at2mv7kc123456"));
  EXPECT_TRUE(in("decodeVin")->isVisible());

  // While decoding, the spinner replaces the button.
  auto task = tab->decode();
  EXPECT_TRUE(in("spinner")->isVisible());
  EXPECT_FALSE(in("decodeVin")->isVisible());
  QCoro::waitFor(std::move(task));
  QTest::qWait(1);
  // The vehicle is built from the year, the make in title case, the model, the trim, and the
  // displacement with "L". It raises the vehicle generation, so the field's key becomes "veh1".
  EXPECT_EQ(job().vehicle, "2019 Nissan Rogue SV 2.5L");
  EXPECT_EQ(tab->vehicleGeneration(), 1);
  EXPECT_EQ(in<Field>("vehicle")->key(), "veh1");
  EXPECT_EQ(in<Field>("vehicle")->text(), "2019 Nissan Rogue SV 2.5L");
  EXPECT_EQ(currentMessage(tab), "Vehicle: 2019 Nissan Rogue SV 2.5L");
  EXPECT_TRUE(in("decodeVin")->isVisible());

  // A 404 leaves the vehicle and the generation unchanged and shows the failure message.
  server.status = "404 Not Found";
  QCoro::waitFor(tab->decode());
  EXPECT_EQ(job().vehicle, "2019 Nissan Rogue SV 2.5L");
  EXPECT_EQ(tab->vehicleGeneration(), 1);
  EXPECT_EQ(currentMessage(tab),
            "Couldn't decode that VIN. Check the 17 characters and your internet.");

  // A tab replaced while the answer is on its way leaves the job alone.
  server.status = "200 OK";
  // The reply is delayed so the tab can be deleted before it arrives; the job keeps its typed
  // vehicle.
  server.delayMs = 200;
  job().vehicle = QStringLiteral("typed");
  auto late = tab->decode();
  delete tab;
  QCoro::waitFor(std::move(late));
  EXPECT_EQ(job().vehicle, "typed");
  setVpicForTests(QString());
}

TEST_F(WriteUpTabTest, SpotSheetAddsPhotosAndTheTileTurnsGreen) {
  makeTab();
  QWidget* tile = in("spot_Front");
  EXPECT_FALSE(tile->property("done").toBool());
  click(tile);
  QDialog* sheet = waitDialog("spotSheet");
  ASSERT_TRUE(sheet);
  // Opening the sheet adds an empty "Front" entry before any photo is added.
  EXPECT_TRUE(job().walk.contains("Front"));
  EXPECT_TRUE(job().walk.value("Front").isEmpty());
  QImage img(20, 20, QImage::Format_RGB32);
  img.fill(Qt::white);
  QTemporaryDir source;
  img.save(source.filePath("f.png"));
  platform.picks = {source.filePath("f.png")};
  // Adding one picked photo marks the tile done with a count of 1.
  QCoro::waitFor(sheet->findChild<MediaStrip*>()->addPhotos());
  EXPECT_EQ(job().walk.value("Front").size(), 1);
  EXPECT_TRUE(tile->property("done").toBool());
  EXPECT_EQ(tile->findChild<QLabel*>("count")->text(), "1");
  // The done tile's check mark is drawn in the tile's dark ink, not in the light accent.
  const QImage shot = tile->grab().toImage();
  // Counts pixels in the light accent's colour range; zero means the check mark is not drawn in
  // that colour.
  int accent = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      accent += c.red() > 150 && c.blue() > 200 && c.green() < 190 ? 1 : 0;
    }
  EXPECT_EQ(accent, 0);
  click(sheet->findChild<QPushButton*>("done"));
  EXPECT_TRUE(AppData::i().savePending());
}
