/*
 * Tests the shop settings page: the free functions wholeSetting and readLogo are checked on their
 * own, then ShopPageTest builds a ShopPage on top of the ShellTest home page and drives it through
 * child widgets found by object name. The fixture helpers type into a field's inner "input" line
 * edit, answer the platform file picker through a Messenger handler, and open the add-person
 * dialog without submitting it. Tests set AppData (users, me, mode, rate) before openPage so the
 * page is built from them, and call rebuild() when they change data under a page that is already
 * open.
 */
#include "app/home/shop_page.h"

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/records/money.h"
#include "app/services/fix_sharing.h"
#include "app/ui/controls.h"
#include "platform/clients/platform_channels.h"
#include "platform/embedding/channel.h"
#include "tests/home/shell_fixture.h"

using Json = nlohmann::ordered_json;

namespace {

// The exact texts the tests expect for a logo over the size limit and for a file that is neither
// PNG nor JPEG; they are compared word for word, both from readLogo and from the page's message.
const QString kTooBig = QStringLiteral("That picture is over 600 KB. Pick a smaller logo.");
const QString kNotImage = QStringLiteral("That file is not a PNG or JPEG picture. Pick another.");
// Every section's object name in the order the tests expect; shownSections filters this list, so
// each expected list below must keep the same order.
const QStringList kAllSections = {"section_mode",    "section_info",  "section_cloud",
                                  "section_team",    "section_rates", "section_pricing",
                                  "section_reports", "section_learn"};

// Encodes a fresh 8x8 solid image in the given Qt format. Tests compare the bytes of two separate
// calls, so they rely on the encoder giving the same bytes each time.
QByteArray picture(const char* format) {
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::darkMagenta);
  QByteArray bytes;
  QBuffer buf(&bytes);
  // The buffer must be open for writing before QImage::save can write into it.
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, format);
  return bytes;
}

}  // namespace

TEST(ShopSettings, WholeNumberSettingsAreTruncatedDefaultedAndClamped) {
  const double inf = std::numeric_limits<double>::infinity();
  // Each case gives the typed value, the value to use for anything below 1, and the expected
  // result, where nullopt means the entry is refused. For example 0.99 with 6 gives 6; 12.9 with
  // 5000 gives 12, because it is truncated rather than rounded and the below-1 value is ignored
  // once the entry reaches 1; 1e30 gives kMaxCounter.
  const struct {
    double entry;
    qint64 below1;
    std::optional<qint64> stored;
  } cases[] = {
      {0, 1, 1},
      {7.9, 1, 7},
      {-3.5, 1, 1},
      {0.99, 6, 6},
      {12.9, 5000, 12},
      {5001, 1, 5001},
      {999'999'998.7, 1, 999'999'998},
      {999'999'999, 1, kMaxCounter},
      {1e30, 1, kMaxCounter},  // beyond any 64-bit number
      {inf, 1, std::nullopt},
      {-inf, 1, std::nullopt},
      {std::nan(""), 1, std::nullopt},
  };
  // Streaming the entry into the failure message shows which row failed, since the table rows have
  // no names.
  for (const auto& c : cases) EXPECT_EQ(wholeSetting(c.entry, c.below1), c.stored) << c.entry;
}

TEST(ShopSettings, LogoFilesAreCheckedForSizeAndKind) {
  QTemporaryDir dir;
  // Writes the bytes to a file in the temporary directory and returns its full path for readLogo.
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  // A PNG of exactly 600 KB (the picture, then padding after its end) is accepted.
  QByteArray png = picture("PNG");
  // Pads the PNG with zero bytes up to exactly kMaxLogoBytes. The limit is inclusive: this file is
  // accepted, and its bytes come back unchanged, padding included.
  png.append(QByteArray(kMaxLogoBytes - png.size(), '\0'));
  const LogoFile atLimit = readLogo(write("limit.png", png));
  EXPECT_EQ(atLimit.error, QString());
  EXPECT_EQ(atLimit.bytes, png);
  // One byte more than the limit is refused.
  EXPECT_EQ(readLogo(write("over.png", png + '\0')).error, kTooBig);
  EXPECT_EQ(readLogo(write("logo.jpg", picture("JPEG"))).bytes, picture("JPEG"));

  // A huge file is refused from its size alone (a sparse file: reading it would take long).
  QFile huge(dir.filePath("huge.png"));
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  huge.write(picture("PNG"));
  // 8 << 30 is 8,589,934,592 bytes, or 8 GiB. The cast to qint64 comes first because that shift
  // overflows an int.
  ASSERT_TRUE(huge.resize(qint64(8) << 30));
  huge.close();
  EXPECT_EQ(readLogo(huge.fileName()).error, kTooBig);

  // Not a picture, whatever its name says.
  EXPECT_EQ(readLogo(write("notes.png", "hello, not a picture")).error, kNotImage);
  // A GIF header is refused even with a picture extension: only PNG and JPEG are taken.
  EXPECT_EQ(readLogo(write("logo.gif", "GIF89a\x08\x00\x08\x00")).error, kNotImage);
  // A PNG cut to its first 20 bytes is refused, so a correct opening alone does not pass the
  // check.
  EXPECT_EQ(readLogo(write("broken.png", picture("PNG").left(20))).error, kNotImage);
  EXPECT_EQ(readLogo(write("empty.jpg", {})).error, kNotImage);
  // A missing file gives some error, but its wording is not pinned here.
  EXPECT_FALSE(readLogo(dir.filePath("missing.png")).error.isEmpty());
}

class ShopPageTest : public ShellTest {
 protected:
  // The global messenger may point at this fixture's member, so it is cleared before the shell's
  // teardown and before the fixture and its messenger are destroyed.
  void TearDown() override {
    setPlatformMessenger(nullptr);
    ShellTest::TearDown();
  }

  ShopPage* openPage(int height = 800) {
    open(1000, height);
    // The page's mode-change callback awaits the home page's mode picker. It captures this, so it
    // relies on home living as long as the app does.
    page = new ShopPage([this]() -> QCoro::Task<> { co_await home->_pickMode(false); });
    app->pages()->push(page, [] {});
    // Lets the event loop run once so the pushed page is laid out before tests look at it.
    QTest::qWait(1);
    return page;
  }
  template <typename T = QWidget>
  T* in(const QString& name) const {
    return page->findChild<T*>(name);
  }
  // A missing widget counts as hidden. isVisibleTo asks about visibility relative to the page, not
  // whether the window is on screen.
  bool shown(const QString& name) const {
    QWidget* w = in(name);
    return w && w->isVisibleTo(page);
  }
  QStringList shownSections() const {
    QStringList out;
    for (const QString& s : kAllSections)
      if (shown(s)) out << s;
    return out;
  }
  // Clears the field with select-all and Backspace, then types key by key, so the field reacts as
  // it would to a person typing. It returns void because ASSERT_TRUE can only return from a void
  // function.
  void type(const QString& field, const QString& text) {
    auto* input = in(field)->findChild<QLineEdit*>("input");
    ASSERT_TRUE(input) << field.toStdString();
    input->selectAll();
    QTest::keyClick(input, Qt::Key_Backspace);
    QTest::keyClicks(input, text);
  }
  // Answers the file picker with `path`.
  void pickerAnswers(const QString& path) {
    // Every file-picker request is answered with this path as a JSON string. An empty path stands
    // for a cancelled picker (see the logo test).
    messenger.setHandler(FilePicker::kChannel, [path](const QString&, const Json&,
                                                      const velmora::embedding::Responder& reply) {
      reply.success(Json(path.toStdString()));
    });
    setPlatformMessenger(&messenger);
  }
  // Fills the add-person dialog but leaves it open, so the caller chooses add, cancel or reject.
  // The role chip is tapped only when a role is given. Returns null if the dialog does not appear
  // within waitDialog's default 2000 ms.
  QDialog* addPerson(const QString& name, const QString& role, const QString& pin) {
    page->_addUser();
    QDialog* d = waitDialog("addPersonDialog");
    if (!d) return nullptr;
    QTest::keyClicks(d->findChild<QLineEdit*>("personName"), name);
    if (!role.isEmpty()) d->findChild<QPushButton*>("role_" + role)->click();
    QTest::keyClicks(d->findChild<QLineEdit*>("personPin"), pin);
    return d;
  }

  ShopPage* page = nullptr;
  velmora::embedding::Messenger messenger;
};

TEST_F(ShopPageTest, SectionsFollowModeRoleAndCloud) {
  const QStringList everything = kAllSections;
  const QStringList staff = {"section_mode",  "section_info",    "section_cloud",
                             "section_rates", "section_reports", "section_learn"};
  const QStringList warranty = {"section_mode", "section_info", "section_cloud", "section_reports",
                                "section_learn"};
  const struct {
    const char* name;
    const char* mode;
    const char* role;  // "" nobody signed in
    bool member;
    QStringList sections;
    // When true, the manager Max gets the PIN "1234". This turns a session with nobody signed in
    // from manager-level into staff-level, as the two "with a PIN" rows expect.
    bool pins = false;  // the manager has a PIN
  } cases[] = {
      {"nobody signed in", "shop", "", false, everything},
      {"manager", "both", "manager", false, everything},
      {"advisor", "shop", "advisor", false, staff},
      {"technician", "shop", "tech", false, staff},
      {"parts", "", "parts", false, staff},
      {"manager in warranty mode", "warranty", "manager", false, warranty},
      {"technician in warranty mode", "warranty", "tech", false, warranty},
      {"nobody signed in with a PIN in the team", "shop", "", false, staff, true},
      {"nobody signed in with a PIN in warranty mode", "warranty", "", false, warranty, true},
      {"cloud member manager",
       "shop",
       "manager",
       true,
       {"section_mode", "section_info", "section_cloud", "section_rates", "section_pricing",
        "section_reports", "section_learn"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppData& data = AppData::i();
    data.shop.mode = c.mode;
    data.shop.laborRate = 150;
    data.users = {user("Max", "manager", c.pins ? "1234" : ""),
                  user("Tia", QString::fromUtf8(c.role))};
    // An empty role means nobody is signed in, so me is cleared. Otherwise the second user (Tia,
    // with that role) is signed in.
    if (*c.role)
      data.me = data.users[1];
    else
      data.me.reset();
    // Setting a cloud profile makes this case a cloud member, which adds the row "Signed in as …"
    // to the cloud section.
    if (c.member) Cloud::i().profile = CloudUser{"uid1", "", "max@shop.example", "manager"};
    openPage();
    EXPECT_EQ(shownSections(), c.sections);
    // Trace: with nobody signed in and no PIN, the session counts as a manager; the "with a PIN"
    // cases do not. In shop mode they therefore show rateNote instead of laborRate.
    const bool manager = (!*c.role && !c.pins) || QString::fromUtf8(c.role) == "manager";
    // An empty mode (the "parts" case) counts as a shop mode, not warranty.
    const bool shopMode = QString::fromUtf8(c.mode) != "warranty";
    EXPECT_EQ(shown("laborRate"), shopMode && manager);
    EXPECT_EQ(shown("rateNote"), shopMode && !manager);
    // The notices and terms only in the shop modes; the footer always.
    EXPECT_TRUE(shown("field_footer"));
    EXPECT_EQ(shown("field_notices"), QString::fromUtf8(c.mode) != "warranty");
    EXPECT_TRUE(shown("checkUpdates"));
    EXPECT_EQ(in<QLabel>("version")->text(),
              "Velmora by Stavenor v0.9.0\nEverything you enter stays on this device.");
    EXPECT_EQ(in<QLabel>("mode")->text(), QString::fromUtf8(c.mode) == "warranty"
                                              ? "Dealership warranty"
                                          : QString::fromUtf8(c.mode) == "shop" ? "Shop"
                                                                                : "Both");
    if (c.member)
      EXPECT_EQ(in("cloudRow")->findChild<QLabel*>("title")->text(),
                "Signed in as max@shop.example");
    // Destroying the app each round makes the next openPage build a new page from the next case's
    // data. The profile is cleared so later cases are not cloud members.
    app.reset();
    Cloud::i().profile.reset();
  }
}

TEST_F(ShopPageTest, ATechnicianReadsTheRate) {
  AppData& data = AppData::i();
  data.users = {user("Max", "manager"), user("Tia", "tech")};
  data.me = data.users[1];
  data.shop.laborRate = 150;
  openPage();
  // The rate is formatted as dollars with two decimals: 150 shows as $150.00.
  EXPECT_EQ(in<QLabel>("rateNote")->text(), "Labor rate $150.00 an hour, set by the manager.");
  data.shop.laborRate = 0;
  // With the rate at 0, the rebuilt page shows the general note instead of a figure.
  page->rebuild();
  EXPECT_EQ(in<QLabel>("rateNote")->text(),
            "The manager sets the labor rate, tax and shop supplies here.");
}

TEST_F(ShopPageTest, EditsAreStoredByTheirRules) {
  openPage();
  AppData& data = AppData::i();
  type("field_name", "Northside Auto");
  // The dollar sign and thousands comma are accepted: "$1,250.50" is stored as 1250.5.
  type("laborRate", "$1,250.50");
  type("nextWorkOrder", "0");
  type("nextInvoice", "999999999");
  QTest::keyClick(in("nextInvoice")->findChild<QLineEdit*>("input"), Qt::Key_Return);
  type("nextInvoice", "99999999999999999999999");  // refused, not cut: the number before stays
  type("serviceMonths", "");
  type("serviceMiles", "12.9");
  EXPECT_EQ(data.shop.name, "Northside Auto");
  EXPECT_EQ(data.shop.laborRate, 1250.5);
  // "0" is below 1, so the next work order becomes 1. serviceMonths left empty becomes 6, and
  // serviceMiles "12.9" is truncated to 12, matching the wholeSetting table.
  EXPECT_EQ(data.shop.nextWorkOrder, 1);
  // 999999999 was stored as kMaxCounter. The later over-long entry was refused with the message
  // below, so that value stays.
  EXPECT_EQ(data.shop.nextInvoice, kMaxCounter);
  EXPECT_EQ(in<NumField>("nextInvoice")->refusal(), "Velmora takes numbers up to 999,999,999.99.");
  EXPECT_EQ(data.shop.serviceMonths, 6);
  EXPECT_EQ(data.shop.serviceMiles, 12);
  // The manual save timer never fires, so the edits are still waiting to be saved.
  EXPECT_TRUE(data.savePending());
  // The typed text stays as typed.
  EXPECT_EQ(in("nextWorkOrder")->findChild<QLineEdit*>("input")->text(), "0");

  // Reset replaces edited notices, and the input shows the default text.
  auto* notices = in("field_notices")->findChild<QPlainTextEdit*>("input");
  notices->setPlainText("Our own notice");
  EXPECT_EQ(data.shop.notices, "Our own notice");
  // The data takes the default at once, but the input only shows it after events run, hence the
  // wait below.
  click(in("resetNotices"));
  EXPECT_EQ(data.shop.notices, kDefaultNotices);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return in("field_notices")->findChild<QPlainTextEdit*>("input")->toPlainText() ==
           kDefaultNotices;
  }));
}

TEST_F(ShopPageTest, ManagerSettingsAreRefusedOnceTheUserIsNoLongerAManager) {
  AppData& data = AppData::i();
  data.users = {user("Max", "manager"), user("Tia", "tech")};
  data.me = data.users[0];
  data.shop.laborRate = 90;
  openPage();
  ASSERT_TRUE(shown("laborRate"));
  // Someone else signs in while the page stays open.
  data.me = data.users[1];
  type("laborRate", "1");
  type("nextWorkOrder", "7");
  EXPECT_EQ(data.shop.laborRate, 90);
  // Both manager fields keep their earlier values (5001 is the next work order SetUp's fresh Shop
  // left in place). The page then hides the manager-only parts.
  EXPECT_EQ(data.shop.nextWorkOrder, 5001);
  EXPECT_EQ(currentMessage(app.get()), "Only a manager can change that.");
  EXPECT_FALSE(shown("laborRate"));
  EXPECT_FALSE(shown("section_team"));
  // Shop details are anyone's.
  type("field_phone", "555-0100");
  EXPECT_EQ(data.shop.phone, "555-0100");
}

TEST_F(ShopPageTest, PeopleAreAddedWithHashedPinsAndRemoved) {
  AppData& data = AppData::i();
  data.users = {user("Max", "manager"), user("Tia", "tech")};
  // Signed in: once a PIN is set, the team is the manager's alone.
  data.me = data.users[0];
  openPage();

  // The surrounding spaces are trimmed: the stored name is "Sam", and the user helper gives the
  // same text as the id.
  QDialog* d = addPerson("  Sam  ", "advisor", "1234");
  ASSERT_TRUE(d);
  screenshot(d, "shop_add_person");
  EXPECT_TRUE(d->findChild<QPushButton*>("role_advisor")->isChecked());
  EXPECT_FALSE(d->findChild<QPushButton*>("role_tech")->isChecked());
  EXPECT_EQ(d->findChild<QLineEdit*>("personPin")->echoMode(), QLineEdit::Password);
  d->findChild<QPushButton*>("add")->click();
  // The person is added after the dialog's button is handled, so the test waits for the list to
  // grow.
  ASSERT_TRUE(QTest::qWaitFor([&] { return data.users.size() == 3; }));
  const User sam = data.users[2];
  EXPECT_EQ(sam.name, "Sam");
  EXPECT_EQ(sam.id, "Sam");
  EXPECT_EQ(sam.role, "advisor");
  EXPECT_TRUE(sam.hasPin());
  // The PIN is stored hashed. pinMatches does not trim input, so "1234 " fails.
  EXPECT_NE(sam.pin, "1234");  // never in clear
  EXPECT_TRUE(sam.pinMatches("1234"));
  EXPECT_FALSE(sam.pinMatches("1234 "));
  EXPECT_EQ(in("person_2")->findChild<QLabel*>("line")->text(), "Service advisor · PIN set");

  // A PIN of spaces is no PIN; the role stays "Technician" when no chip is tapped.
  d = addPerson("Lee", "", "  ");
  ASSERT_TRUE(d);
  d->findChild<QPushButton*>("add")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return data.users.size() == 4; }));
  EXPECT_EQ(data.users[3].role, "tech");
  EXPECT_FALSE(data.users[3].hasPin());
  EXPECT_EQ(in("person_3")->findChild<QLabel*>("line")->text(), "Technician");

  // An empty name, Cancel or a dismissed dialog adds nobody.
  d = addPerson("   ", "", "1");
  d->findChild<QPushButton*>("add")->click();
  d = addPerson("Zed", "", "");
  d->findChild<QPushButton*>("cancel")->click();
  d = addPerson("Zed", "", "");
  d->reject();
  // Gives the dismissed dialogs time to finish, so an add that happened late would still show in
  // the count.
  QTest::qWait(5);
  EXPECT_EQ(data.users.size(), 4);

  // The only manager has no delete button; everyone else has one. Every row's pencil stands
  // in one column all the same.
  EXPECT_FALSE(in("person_0")->findChild<QToolButton*>("delete"));
  // Waits for layout, so the edit buttons' geometry is final before their right edges are
  // compared.
  QTest::qWait(5);
  const int pencil = in("person_0")->findChild<QToolButton*>("edit")->geometry().right();
  for (const char* row : {"person_1", "person_2", "person_3"})
    EXPECT_EQ(in(row)->findChild<QToolButton*>("edit")->geometry().right(), pencil) << row;
  // Deleting happens at once, with no confirmation: the count drops from 4 to 3 right after the
  // click.
  click(in("person_1")->findChild<QToolButton*>("delete"));
  EXPECT_EQ(data.users.size(), 3);
  EXPECT_FALSE(data.users.contains(user("Tia", "tech")));
  EXPECT_TRUE(data.savePending());

  // With two managers both can go, but never the last one.
  data.users.append(user("Kim", "manager"));
  page->rebuild();
  ASSERT_TRUE(QTest::qWaitFor([&] { return in("person_3") != nullptr; }));
  QToolButton* first = in("person_0")->findChild<QToolButton*>("delete");
  ASSERT_TRUE(first);
  // Kim is removed after the rows were built, so the delete button still shows. The click must
  // still keep the last manager, so the check happens when clicked, not when the row is built.
  data.users.removeLast();  // the other manager leaves while the button is shown
  click(first);
  EXPECT_EQ(data.users.first().name, "Max");
}

TEST_F(ShopPageTest, RoleAndPinAreChangedButTheLastManagerStays) {
  AppData& data = AppData::i();
  data.users = {user("Max", "manager"), user("Tia", "tech", "1111")};
  data.me = data.users[1];
  // isOwner lets Tia open and save the edit dialogs even though her role is tech.
  data.isOwner = true;  // the cloud owner may manage while signed in as Tia
  openPage();
  auto edit = [&](int row) {
    click(in(QStringLiteral("person_%1").arg(row))->findChild<QToolButton*>("edit"));
    return waitDialog("editPersonDialog");
  };
  QDialog* d = edit(1);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->findChild<QPushButton*>("role_tech")->isChecked());
  d->findChild<QPushButton*>("role_parts")->click();
  QTest::keyClicks(d->findChild<QLineEdit*>("personPin"), "2222");
  d->findChild<QPushButton*>("save")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return data.users[1].role == "parts"; }));
  EXPECT_TRUE(data.users[1].pinMatches("2222"));
  EXPECT_FALSE(data.users[1].pinMatches("1111"));
  // me is a copy of the row, and it is updated to match the edited person.
  EXPECT_EQ(data.me, data.users[1]);  // the signed-in person follows

  d = edit(1);
  ASSERT_TRUE(d);
  // Ticking clearPin and saving removes the PIN without typing a new one.
  d->findChild<QCheckBox*>("clearPin")->click();
  d->findChild<QPushButton*>("save")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !data.users[1].hasPin(); }));

  d = edit(0);
  ASSERT_TRUE(d);
  // Turning the only manager into an advisor is refused with a message, and the role stays
  // manager.
  d->findChild<QPushButton*>("role_advisor")->click();
  d->findChild<QPushButton*>("save")->click();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return currentMessage(app.get()) == "Keep at least one manager."; }));
  EXPECT_EQ(data.users[0].role, "manager");
}

TEST_F(ShopPageTest, AddingAfterTheManagerLeftAddsNobody) {
  AppData& data = AppData::i();
  data.users = {user("Max", "manager"), user("Tia", "tech")};
  data.me = data.users[0];
  openPage();
  QDialog* d = addPerson("Sam", "manager", "");
  ASSERT_TRUE(d);
  // The manager leaves while the dialog is open, so the add is refused when submitted. Only a
  // non-empty message is checked, not its wording.
  data.me = data.users[1];
  d->findChild<QPushButton*>("add")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !currentMessage(app.get()).isEmpty(); }));
  EXPECT_EQ(data.users.size(), 2);
}

TEST_F(ShopPageTest, LogoIsPickedCheckedAndRemoved) {
  QTemporaryDir dir;
  AppData& data = AppData::i();
  openPage();
  EXPECT_EQ(in<QPushButton>("pickLogo")->text(), "Add your logo");
  EXPECT_FALSE(shown("removeLogo"));

  QFile big(dir.filePath("big.png"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // The file holds only zero bytes but is one byte over the limit. It gets the size message, not
  // the not-a-picture one.
  ASSERT_TRUE(big.resize(kMaxLogoBytes + 1));
  big.close();
  pickerAnswers(big.fileName());
  // QCoro::waitFor runs the pick coroutine to its end, so its effects can be checked right after.
  QCoro::waitFor(page->_pickLogo());
  EXPECT_EQ(currentMessage(app.get()), kTooBig);
  EXPECT_EQ(data.shop.logo, QString());

  QFile png(dir.filePath("logo.png"));
  ASSERT_TRUE(png.open(QIODevice::WriteOnly));
  png.write(picture("PNG"));
  png.close();
  pickerAnswers(png.fileName());
  QCoro::waitFor(page->_pickLogo());
  // The logo is kept as base64 text of the file's exact bytes.
  EXPECT_EQ(QByteArray::fromBase64(data.shop.logo.toLatin1()), picture("PNG"));
  EXPECT_EQ(in<QPushButton>("pickLogo")->text(), "Change logo");
  EXPECT_FALSE(in<QLabel>("logoBox")->pixmap().isNull());

  // Cancelling the picker keeps the logo; Remove clears it.
  pickerAnswers(QString());
  QCoro::waitFor(page->_pickLogo());
  EXPECT_FALSE(data.shop.logo.isEmpty());
  click(in("removeLogo"));
  EXPECT_EQ(data.shop.logo, QString());
  EXPECT_EQ(in<QPushButton>("pickLogo")->text(), "Add your logo");
}

TEST_F(ShopPageTest, ModeChangeAndSharingSwitch) {
  AppData& data = AppData::i();
  // An empty mode shows as "Both", and the dialog marks mode_both.
  data.shop.mode.clear();
  openPage();
  EXPECT_EQ(in<QLabel>("mode")->text(), "Both");
  EXPECT_EQ(in<QLabel>("modeText")->text(),
            "Dealership warranty shows the Warranty tab. Shop shows Inspect, Jobs and Invoice.");
  // The dialog marks the mode in use (an empty one works as both).
  auto current = [](QDialog* d) {
    QStringList marked;
    for (TapCard* row : d->findChildren<TapCard*>())
      if (row->findChild<QWidget*>("currentMode") && row->property("chosen").toBool())
        marked << row->objectName();
    return marked;
  };
  click(in("changeMode"));
  QDialog* d = waitDialog("modeDialog");
  ASSERT_TRUE(d);
  EXPECT_EQ(current(d), QStringList{"mode_both"});
  QWidget* warranty = d->findChild<QWidget*>("mode_warranty");
  // A tap on a mode card chooses it without a confirm button. The page label then follows.
  QTest::mouseClick(warranty, Qt::LeftButton, {}, warranty->rect().center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return in<QLabel>("mode")->text() == "Dealership warranty"; }));
  click(in("changeMode"));
  d = waitDialog("modeDialog");
  ASSERT_TRUE(d);
  EXPECT_EQ(current(d), QStringList{"mode_warranty"});
  // Cancel leaves the warranty mode chosen by the tap, which hides the rates and team sections.
  d->findChild<QPushButton*>("cancel")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogOpen("modeDialog"); }));
  EXPECT_EQ(data.shop.mode, "warranty");
  EXPECT_FALSE(shown("section_rates"));
  EXPECT_FALSE(shown("section_team"));

  // Sharing is on until switched off; the choice is kept where fix sharing reads it.
  auto* share = in<QAbstractButton>("shareFixes");
  // A fresh store holds no sharing choice, and the switch starts checked.
  EXPECT_TRUE(share->isChecked());
  share->click();
  // Each click writes the choice to the store under "share_learning" at once. Learning::enabled
  // reads the same choice.
  EXPECT_EQ(store->getBool("share_learning"), false);
  EXPECT_FALSE(Learning::enabled());
  share->click();
  EXPECT_EQ(store->getBool("share_learning"), true);
}

// Once the team has a PIN, Change asks who is using the app first and opens the mode dialog
// only for a manager who gave the PIN; the shop's team then shows as the manager's.
TEST_F(ShopPageTest, ModeChangeWithAPinnedTeamNeedsTheManager) {
  AppData& data = AppData::i();
  data.shop.mode = "warranty";
  // Only Max has a PIN, so Change first asks who is using the app.
  data.users = {user("Max", "manager", "1234"), user("Tia", "tech")};
  openPage();
  auto pick = [](int row) {
    QDialog* picker = waitDialog("userPicker");
    ASSERT_TRUE(picker);
    click(picker->findChild<QWidget*>(QStringLiteral("user_%1").arg(row)));
  };
  auto pin = [](const QString& entry) {
    QDialog* p = waitDialog("pinDialog");
    ASSERT_TRUE(p);
    QTest::keyClicks(p->findChild<QLineEdit*>("pin"), entry);
    p->findChild<QPushButton*>("signIn")->click();
  };

  // A technician is no manager: no mode dialog, the mode stays.
  click(in("changeMode"));
  pick(1);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return currentMessage(app.get()) == "Only a manager can change that."; }));
  EXPECT_FALSE(dialogOpen("modeDialog"));
  EXPECT_EQ(data.me->name, "Tia");

  // The manager with a wrong PIN: refused.
  click(in("changeMode"));
  pick(0);
  pin("9999");
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentMessage(app.get()) == "Wrong PIN."; }));
  // Waits a little longer, so a mode dialog opening late would still be caught.
  QTest::qWait(20);
  EXPECT_FALSE(dialogOpen("modeDialog"));
  EXPECT_EQ(data.shop.mode, "warranty");

  // With the right PIN the mode dialog follows, and the team is the manager's to edit.
  click(in("changeMode"));
  pick(0);
  pin("1234");
  // A longer wait than waitDialog's 2000 ms default.
  QDialog* mode = waitDialog("modeDialog", 10000);
  ASSERT_TRUE(mode);
  click(mode->findChild<QWidget*>("mode_shop"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return in<QLabel>("mode")->text() == "Shop"; }));
  EXPECT_EQ(data.me->name, "Max");
  EXPECT_TRUE(shown("section_team"));

  // A signed-in manager changes it at once.
  click(in("changeMode"));
  ASSERT_TRUE(waitDialog("modeDialog"));
  EXPECT_FALSE(dialogOpen("userPicker"));
}

TEST_F(ShopPageTest, LeavingPricesUnpricedLabourOfOpenJobsOnly) {
  AppData& data = AppData::i();
  Ticket open, closed;
  // Three lines: labour with no price, labour "Brakes" priced at 95, and a part. The closed ticket
  // is a copy of them.
  open.lines = {Line("labor"), Line("labor", {}, "Brakes", {}, 1, 95), Line("part")};
  closed = open;
  closed.stage = "closed";
  data.tickets = {open, closed};
  openPage();
  data.shop.laborRate = 150;  // as typed on the page
  // Closing the page prices labour lines still at 0 with the rate, and only on tickets that are
  // not closed. Trace: open ticket labour 0 becomes 150, Brakes stays 95, the part stays 0, and
  // the closed ticket's labour stays 0.
  page->close();
  EXPECT_EQ(data.tickets[0].lines[0].price, 150);
  EXPECT_EQ(data.tickets[0].lines[1].price, 95);
  EXPECT_EQ(data.tickets[0].lines[2].price, 0);
  EXPECT_EQ(data.tickets[1].lines[0].price, 0);
  EXPECT_TRUE(data.savePending());
}

TEST_F(ShopPageTest, CheckForUpdatesReportsOnThePage) {
  openPage();
  // SetUp points the update check at a local port where nothing listens, so the check fails and
  // the page shows its connection message.
  click(in("checkUpdates"));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return currentMessage(app.get()) ==
           "Couldn't check for updates. Check the internet connection.";
  }));
}

TEST_F(ShopPageTest, Screenshots) {
  AppData& data = AppData::i();
  data.shop.name = "Northside Auto";
  data.shop.laborRate = 150;
  data.users = {user("Max", "manager", "1234"), user("Tia", "tech"), user("Ray", "advisor")};
  data.me = data.users[0];
  QDir().mkpath("/tmp/shots/settings");
  // A tall window (2500) fits the manager's full page; the technician's shorter page uses 1450.
  // Both pictures go to a fixed folder and nothing is asserted.
  openPage(2500);
  QTest::qWait(100);  // the growing inputs settle after the first layout
  app->grab().save("/tmp/shots/settings/manager.png");
  // The app is destroyed so the second openPage builds the page again for Tia.
  app.reset();
  data.me = data.users[1];
  openPage(1450);
  QTest::qWait(100);
  app->grab().save("/tmp/shots/settings/technician.png");
}
