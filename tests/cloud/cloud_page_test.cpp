// The cloud account page in its three views, driven as a user would, against the local peers.
// Pictures of each view go to the build tree's screenshots folder.
#include "app/cloud/cloud_page.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "app/ui/controls.h"
#include "tests/cloud/cloud_peers.h"

namespace {

const QString kPw = QStringLiteral("secret-pw");

void shoot(QWidget* w, const QString& name) {
  // The folder sits beside the build's bin folder. mkpath succeeds when it already exists.
  const QString dir = QStringLiteral(VELMORA_BIN_DIR "/../screenshots/cloud");
  QDir().mkpath(dir);
  QTest::qWait(50);  // laid out as shown
  EXPECT_TRUE(w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// A root view with the page on top, as the settings page opens it.
struct Screen {
  // A narrow, phone-sized window with the page pushed on the app's page stack.
  explicit Screen(Device& d) : app(new QWidget) {
    app.resize(430, 900);
    page = new CloudPage(d.cloud.get());
    app.pages()->push(page, {});
    app.show();
  }
  // Looks up by object name. It returns nullptr once the page is gone, because page is a QPointer
  // that clears itself.
  template <typename T = QWidget>
  T* find(const QString& name) const {
    if (!page) return nullptr;
    // A view being replaced may still exist until the event loop turns: the one shown wins.
    const QList<T*> all = page->findChildren<T*>(name);
    for (T* w : all)
      if (w->isVisibleTo(page)) return w;
    return all.isEmpty() ? nullptr : all.first();
  }
  // Visible to the page, meaning shown within it, whether or not the window itself is on screen.
  bool shown(const QString& name) const {
    QWidget* w = find(name);
    return w && w->isVisibleTo(page);
  }
  // Empty when the label is absent, so a missing label compares unequal to any expected text.
  QString text(const QString& name) const {
    auto* l = find<QLabel>(name);
    return l ? l->text() : QString();
  }
  // Typing key by key after clearing makes the edit fire its change signals as it would for a
  // user. A missing field fails the test and returns.
  void type(const QString& field, const QString& value) {
    auto* f = find<Field>(field);
    ASSERT_TRUE(f) << field.toStdString();
    auto* edit = qobject_cast<QLineEdit*>(f->input());
    edit->clear();
    QTest::keyClicks(edit, value);
  }
  void click(const QString& name) {
    auto* b = find<QAbstractButton>(name);
    ASSERT_TRUE(b) << name.toStdString();
    b->click();
  }
  // Titles of the visible rows whose object name starts with prefix, such as "member_", "invite_"
  // or "unsynced_". The list is sorted, so comparisons do not depend on the order of the layout.
  QStringList rowTitles(const QString& prefix) const {
    QStringList out;
    if (!page) return out;
    for (QWidget* w : page->findChildren<QWidget*>())
      if (w->objectName().startsWith(prefix) && w->isVisibleTo(page))
        if (auto* t = w->findChild<QLabel*>(QStringLiteral("title"))) out << t->text();
    out.sort();
    return out;
  }
  QString accountLine() const {
    auto* row = find("accountRow");
    auto* line = row ? row->findChild<QLabel*>(QStringLiteral("line")) : nullptr;
    return line ? line->text() : QString();
  }
  // The title must be a direct child, so the row itself matches rather than an ancestor holding it
  // deeper down. This returns the first visible match.
  QWidget* row(const QString& title) const {
    for (QWidget* w : page->findChildren<QWidget*>())
      if (auto* t = w->findChild<QLabel*>(QStringLiteral("title"), Qt::FindDirectChildrenOnly))
        if (t->text() == title && w->isVisibleTo(page)) return w;
    return nullptr;
  }
  VelmoraApp app;
  // A QPointer so tests can see the page being deleted when it closes itself.
  QPointer<CloudPage> page;
};

class CloudPageTest : public CloudTest {};

TEST_F(CloudPageTest, NotAvailableUntilTheStartEndsThenTheFormSwitches) {
  // Needs no peers: the start is held, and then finished by hand below.
  Device d;
  d.cloud->holdStartForTests();
  d.data.shop.name = QStringLiteral("Bay Motors");
  Screen s(d);
  EXPECT_TRUE(s.shown("section_unavailable"));
  EXPECT_FALSE(s.shown("section_form"));
  EXPECT_EQ(s.text("unavailableText"),
            "Couldn't reach the cloud on this device. Jobs still save here.\n");
  // bumpChanges makes the page re-read the service. The last error is then appended to the
  // unavailable text after a newline.
  d.cloud->lastError = QStringLiteral("The cloud did not answer in time.");
  d.cloud->bumpChanges();
  EXPECT_TRUE(s.text("unavailableText").endsWith("\nThe cloud did not answer in time."));
  shoot(&s.app, "1_not_available");

  // The error is cleared before the start is finished, so it does not carry into the form.
  d.cloud->lastError.clear();
  d.cloud->finishStartForTests(true);
  EXPECT_FALSE(s.shown("section_unavailable"));
  ASSERT_TRUE(s.shown("section_form"));
  EXPECT_EQ(s.find("section_form")->findChild<QLabel*>("sectionTitle")->text(), "Sign in");
  EXPECT_FALSE(s.shown("field_name"));
  EXPECT_TRUE(s.shown("forgotButton"));
  EXPECT_EQ(s.find<QPushButton>("mainButton")->text(), "Sign in");
  shoot(&s.app, "2_sign_in");
  // The create view fills the shop field from the local shop's name.
  s.click("switchButton");
  EXPECT_EQ(s.find("section_form")->findChild<QLabel*>("sectionTitle")->text(),
            "Create your account");
  EXPECT_TRUE(s.shown("field_name"));
  EXPECT_EQ(s.find<Field>("field_shop")->text(), "Bay Motors");
  EXPECT_FALSE(s.shown("forgotButton"));
  EXPECT_EQ(s.find<QPushButton>("mainButton")->text(), "Create account");
  EXPECT_EQ(s.find<QPushButton>("switchButton")->text(), "I already have an account");
  shoot(&s.app, "2_create_account");
}

TEST_F(CloudPageTest, FormShowsMessagesThenCreatesAnAccountThatFoundsMyShop) {
  REQUIRE_PEERS();
  Device d;
  wait(d.cloud->start());
  d.data.shop.name = QStringLiteral("Local name");
  Screen s(d);
  // A wrong password and a reset without an address show their messages under the form.
  s.type("field_email", uniqueId("nobody") + "@example.com");
  s.type("field_password", "whatever-pw");
  s.click("mainButton");
  // The sign-in runs asynchronously, so the test waits for the page to go idle before reading the
  // status.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.page->busy(); }, kPeerWaitMs));
  EXPECT_EQ(s.text("status"), "Email or password is wrong.");
  EXPECT_TRUE(s.shown("status"));
  s.type("field_email", "");
  s.click("forgotButton");
  // The forgot action replaces the status only when its call answers. Waiting for the old text to
  // change avoids reading it too early.
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->status() != "Email or password is wrong."; },
                              kPeerWaitMs));
  EXPECT_EQ(s.text("status"), "That email address doesn't look right.");

  // Creating with an empty shop-name input founds "My shop" and keeps the local name.
  s.click("switchButton");
  const QString mail = uniqueId("maria") + "@example.com";
  s.type("field_name", "Maria");
  // An empty shop field founds "My shop" in the cloud but leaves the local name as it was.
  s.type("field_shop", "");
  s.type("field_email", mail);
  s.type("field_password", kPw);
  s.click("mainButton");
  // While busy: the main and Google buttons are off; the switch stays usable.
  EXPECT_EQ(s.find<QPushButton>("mainButton")->text(), "One moment…");
  EXPECT_FALSE(s.find<QPushButton>("mainButton")->isEnabled());
  EXPECT_FALSE(s.find<QWidget>("googleButton")->isEnabled());
  EXPECT_TRUE(s.find<QPushButton>("switchButton")->isEnabled());
  EXPECT_FALSE(s.shown("status")) << "the status is cleared when an action starts";
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.shown("signedInView"); }, kPeerWaitMs));
  EXPECT_EQ(d.data.shop.name, "Local name");
  auto shop = wait(d.cloud->client().getDocuments({"shops/" + d.cloud->profile->uid}));
  ASSERT_TRUE(shop.ok() && !shop.value.isEmpty());
  EXPECT_EQ(shop.value.first().data.value("name", ""), "My shop");
  EXPECT_FALSE(s.shown("section_form"));

  // Founding with a shop name gives the local shop that name.
  s.click("signOut");
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.shown("section_form"); }, kPeerWaitMs));
  EXPECT_TRUE(s.page->creating());
  s.type("field_shop", "Bay Motors");
  s.type("field_email", uniqueId("second") + "@example.com");
  s.type("field_password", kPw);
  s.click("mainButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.shown("signedInView"); }, kPeerWaitMs));
  // (the echo of the settings pushed with the profile load may pass first)
  EXPECT_TRUE(QTest::qWaitFor([&] { return d.data.shop.name == "Bay Motors"; }, kPeerWaitMs))
      << d.data.shop.name.toStdString();
}

TEST_F(CloudPageTest, SigningOutWhileTheNewAccountStillPushesFreesTheFormAndDropsItsOutcome) {
  REQUIRE_PEERS();
  Device d;
  wait(d.cloud->start());
  d.data.shop.name = QStringLiteral("Local name");
  // Commits are answered 3000 ms late. Pointing current at the slow front sends all of the
  // service's calls through it.
  SlowCommits slow(d.messenger.get(), 3000);
  d.current = &slow.front;
  Screen s(d);
  s.click("switchButton");
  s.type("field_shop", "Bay Motors");
  s.type("field_email", uniqueId("early") + "@example.com");
  s.type("field_password", kPw);
  s.click("mainButton");
  // The account shows once its profile is loaded, while the creation may still be pushing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.shown("signedInView"); }, kPeerWaitMs));
  ASSERT_TRUE(s.page->busy());
  s.click("signOut");
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.shown("section_form"); }, kPeerWaitMs));
  EXPECT_FALSE(s.page->busy());
  EXPECT_TRUE(s.find<QPushButton>("mainButton")->isEnabled());
  EXPECT_EQ(s.find<QPushButton>("mainButton")->text(), "Create account");
  // When the abandoned creation ends, the form stays as it is and the local shop keeps its name.
  QTest::qWait(3500);
  EXPECT_FALSE(s.shown("status")) << s.text("status").toStdString();
  EXPECT_FALSE(s.page->busy());
  EXPECT_EQ(d.data.shop.name, "Local name");
}

TEST_F(CloudPageTest, ManagerInvitesChangesRolesAndRemovesATechnicianWhoSeesNoMenus) {
  REQUIRE_PEERS();
  Device boss, tech;
  wait(boss.cloud->start());
  wait(tech.cloud->start());
  ASSERT_EQ(wait(boss.cloud->createShop(uniqueId("boss") + "@example.com", kPw, "Boss Lady",
                                        "Bay Motors")),
            std::nullopt);
  // The local name matches the founded shop.
  boss.data.shop.name = QStringLiteral("Bay Motors");
  Screen s(boss);
  ASSERT_TRUE(s.shown("signedInView"));
  EXPECT_TRUE(s.accountLine().endsWith(" · Manager")) << s.accountLine().toStdString();
  // Only the manager's own row is listed at first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.rowTitles("member_").size() == 1; }, kPeerWaitMs));
  EXPECT_FALSE(s.row("Boss Lady")->findChild<QToolButton*>("memberMenu")) << "not on own row";

  // Invite through the dialog.
  const QString techMail = uniqueId("terry") + "@example.com";
  s.click("inviteButton");
  QDialog* dialog = nullptr;
  // The dialog is found among the app window's children and counts only once it is visible.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (dialog = s.app.findChild<QDialog*>("inviteDialog")) && dialog->isVisible(); },
      3000));
  dialog->findChild<QLineEdit*>("inviteName")->setText("Terry");
  // The address is given with spaces around it, and the confirmation message shows it trimmed.
  dialog->findChild<QLineEdit*>("inviteEmail")->setText(" " + techMail + " ");
  EXPECT_TRUE(dialog->findChild<QPushButton*>("role_tech")->isChecked());
  shoot(dialog, "3_invite_dialog");
  dialog->findChild<QPushButton*>("invite")->click();
  // currentMessage reads the message the app shows after the invite is sent.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !currentMessage(&s.app).isEmpty(); }, kPeerWaitMs));
  EXPECT_EQ(currentMessage(&s.app),
            "Invited. Have Terry open Velmora, tap Create account, and use " + techMail + ".");
  shoot(&s.app, "4_invited");  // the address the invitee must use, whole in a narrow window
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.rowTitles("invite_").size() == 1; }, kPeerWaitMs));
  EXPECT_EQ(s.rowTitles("invite_"), QStringList{"Terry (invited)"});

  // The technician's own copy: creating the account asks to confirm the address first; after
  // confirming, signing in joins the shop.
  Screen t(tech);
  t.click("switchButton");
  t.type("field_email", techMail);
  t.type("field_password", kPw);
  t.click("mainButton");
  // The first create attempt is refused until the address is confirmed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !t.page->busy(); }, kPeerWaitMs));
  EXPECT_TRUE(t.page->status().startsWith("Confirm your email first"))
      << t.page->status().toStdString();
  ASSERT_TRUE(Peers::get().verifyEmail(techMail));
  // Switching back to sign-in keeps the typed address and password, so the same fields sign in.
  t.click("switchButton");
  t.click("mainButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.shown("signedInView"); }, kPeerWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.rowTitles("member_").size() == 2; }, kPeerWaitMs));
  // A technician gets no row menus and no invite button.
  EXPECT_TRUE(t.page->findChildren<QToolButton*>("memberMenu").isEmpty());
  EXPECT_FALSE(t.find("inviteButton"));

  // The manager's menu on the technician's row: make parts, then remove.
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.rowTitles("member_").size() == 2; }, kPeerWaitMs));
  EXPECT_TRUE(s.rowTitles("invite_").isEmpty());
  shoot(&s.app, "3_signed_in_manager");
  // Rows are rebuilt when the listeners deliver, so the menu is looked up again on each use rather
  // than kept.
  auto menuOf = [&] {
    QWidget* row = s.row("Terry");
    auto* more = row ? row->findChild<QToolButton*>("memberMenu") : nullptr;
    return more ? more->menu() : nullptr;
  };
  ASSERT_TRUE(menuOf());
  QStringList entries;
  for (QAction* a : menuOf()->actions()) entries << a->text();
  // The order is fixed: index 3 is "Make parts" and index 4 is "Remove from shop", the two entries
  // triggered below.
  EXPECT_EQ(entries, (QStringList{"Make manager", "Make service advisor", "Make technician",
                                  "Make parts", "Remove from shop"}));
  menuOf()->actions()[3]->trigger();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QWidget* row = s.row("Terry");
        auto* line = row ? row->findChild<QLabel*>("line") : nullptr;
        // The row's line starts with the role's label, so the wait ends when the new role shows.
        return line && line->text().startsWith("Parts · ");
      },
      kPeerWaitMs));
  shoot(&t.app, "3_signed_in_member");
  menuOf()->actions()[4]->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.rowTitles("member_").size() == 1; }, kPeerWaitMs));
}

// A job too large for a document, one whose id cannot name a document, and one from the cloud
// whose id does not match its document are listed by job with the reason, until they sync.
TEST_F(CloudPageTest, JobsThatDoNotSyncAreListedUntilTheySync) {
  REQUIRE_PEERS();
  Device d;
  wait(d.cloud->start());
  ASSERT_EQ(wait(d.cloud->createShop(uniqueId("big") + "@example.com", kPw, "Bea", "Shop")),
            std::nullopt);
  const QString shop = d.cloud->profile->shopId;
  Ticket big;
  big.ro = QStringLiteral("4711");
  // 1,100,000 characters put the job over the 1 MB limit. The reason below shows it as "1.1 MB".
  big.vehicle = QString(1100000, QLatin1Char('x'));
  Ticket slashed;
  // A slash in the id would make it name a nested path, so it cannot be a document id.
  slashed.id = QStringLiteral("a/b");
  slashed.vehicle = QStringLiteral("2019 Honda Civic");
  d.data.tickets.prepend(big);
  d.data.tickets.prepend(slashed);
  // saveNow answers an empty string on success. The device's afterSave then pushes to the cloud.
  ASSERT_EQ(wait(d.data.saveNow()), QString());
  Ticket stray;
  stray.vehicle = QStringLiteral("2004 Ford Ranger");
  // The path uses "not-" plus the ticket's id, so the document's id differs from the id inside its
  // data.
  const std::string strayPath = ("shops/" + shop + "/tickets/not-" + stray.id).toStdString();
  ASSERT_TRUE(
      wait(d.cloud->client().commit(Json::array({Json{
               {"op", "set"}, {"path", strayPath}, {"data", {{"json", encodeTicket(stray)}}}}})))
          .ok());

  Screen s(d);
  // All three rows must appear.
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.rowTitles("unsynced_").size() == 3; }, kPeerWaitMs))
      << s.rowTitles("unsynced_").join(", ").toStdString();
  // Sorted, the titles read "2004 Ford Ranger", "2019 Honda Civic", then "RO 4711 · xxx…", since
  // digits sort before 'R'. Index 2 is therefore the large job.
  const QString bigTitle = s.rowTitles("unsynced_").at(2);
  EXPECT_TRUE(bigTitle.startsWith("RO 4711 · xxx")) << bigTitle.toStdString();
  // The long vehicle text is cut, so the title stays at 80 characters or fewer.
  EXPECT_LE(bigTitle.size(), 80);
  const auto reason = [&](const QString& title) {
    QWidget* row = s.row(title);
    return row ? row->findChild<QLabel*>("line")->text() : QString();
  };
  EXPECT_EQ(reason(bigTitle),
            "Too large to sync: 1.1 MB, the limit is 1 MB. It stays on this "
            "device.");
  EXPECT_EQ(reason("2019 Honda Civic"),
            "Its id can't name a cloud document. It stays on this device.");
  EXPECT_EQ(reason("2004 Ford Ranger"),
            "Not taken from the cloud: its id does not match its document.");
  shoot(&s.app, "3_not_syncing");

  // The large job shrinks and goes up; the stray document is removed: both leave the list.
  d.data.job(big.id)->vehicle = QStringLiteral("2020 Toyota Tacoma");
  // After shrinking, saving pushes the job, and its row leaves the list.
  ASSERT_EQ(wait(d.data.saveNow()), QString());
  ASSERT_TRUE(
      wait(d.cloud->client().commit(Json::array({Json{{"op", "delete"}, {"path", strayPath}}})))
          .ok());
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.rowTitles("unsynced_").size() == 1; }, kPeerWaitMs));
  // Only the job whose id cannot name a document stays listed.
  EXPECT_EQ(s.rowTitles("unsynced_"), QStringList{"2019 Honda Civic"});
  EXPECT_TRUE(wait(d.cloud->client().getDocuments({"shops/" + shop + "/tickets/" + big.id}))
                  .value[0]
                  .exists);
}

// An invite document whose own "email" field names another address: the row shows the address
// the invite is stored under, and its cancel button deletes that invite, not the other one.
TEST_F(CloudPageTest, CancellingAnInviteDeletesTheInviteOfItsRow) {
  REQUIRE_PEERS();
  Device boss;
  wait(boss.cloud->start());
  ASSERT_EQ(wait(boss.cloud->createShop(uniqueId("boss") + "@example.com", kPw, "Bo", "Shop")),
            std::nullopt);
  const std::string shop = boss.cloud->profile->shopId.toStdString();
  const QString odd = uniqueId("odd") + "@example.com";
  const QString other = uniqueId("other") + "@example.com";
  Json writes = Json::array();
  // Two invites are written. The one stored under odd has an "email" field naming other, while
  // other's own invite is consistent.
  for (const auto& [address, name, field] :
       {std::tuple{odd, "Odd", other}, std::tuple{other, "Other", other}})
    writes.push_back(Json{{"op", "set"},
                          {"path", ("invites/" + address).toStdString()},
                          {"data",
                           {{"shopId", shop},
                            {"role", "tech"},
                            {"name", name},
                            {"by", "Bo"},
                            {"email", field.toStdString()}}}});
  ASSERT_TRUE(wait(boss.cloud->client().commit(writes)).ok());
  Screen s(boss);
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.rowTitles("invite_").size() == 2; }, kPeerWaitMs));
  QWidget* row = s.row("Odd (invited)");
  ASSERT_TRUE(row);
  // The row shows the address the invite is stored under, not its "email" field.
  EXPECT_EQ(row->findChild<QLabel*>("line")->text(), "Technician · " + odd);
  row->findChild<QToolButton*>("cancelInvite")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.rowTitles("invite_").size() == 1; }, kPeerWaitMs));
  EXPECT_EQ(s.rowTitles("invite_"), QStringList{"Other (invited)"});
  auto docs = wait(boss.cloud->client().getDocuments({"invites/" + odd, "invites/" + other}));
  ASSERT_TRUE(docs.ok());
  // Only the row's own invite is deleted.
  EXPECT_FALSE(docs.value[0].exists);
  EXPECT_TRUE(docs.value[1].exists);
}

TEST_F(CloudPageTest, OwnerSeesEveryShopAndOpeningOneClosesThePage) {
  REQUIRE_PEERS();
  Device d;
  wait(d.cloud->start());
  ASSERT_EQ(wait(d.cloud->createShop(uniqueId("own") + "@example.com", kPw, "Olga", "Mine")),
            std::nullopt);
  d.cloud->owner = true;  // the console makes owners; the page only reads the flag
  // Two shops: the owner's own and one that belongs to no one in this test.
  d.cloud->shops = {{d.cloud->profile->shopId, "Mine"}, {"other-shop", "Elm Street Auto"}};
  d.cloud->bumpChanges();
  Screen s(d);
  // The owner section appears only because of the owner flag set above.
  ASSERT_TRUE(s.shown("section_owner"));
  EXPECT_TRUE(s.accountLine().endsWith(" · Owner · Manager")) << s.accountLine().toStdString();
  EXPECT_EQ(s.find<QPushButton>("loadShops")->text(), "Refresh");
  QWidget* other = s.row("Elm Street Auto");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->findChild<QLabel*>("line")->text(), "Shop id other-shop");
  EXPECT_EQ(s.row("Mine")->findChild<QLabel*>("line")->text(), "Your shop");
  shoot(&s.app, "3_signed_in_owner");
  // The listeners may have rebuilt the view meanwhile: its new rows show on a later turn.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (other = s.row("Elm Street Auto")) != nullptr; }, kPeerWaitMs));
  // Opening a shop sets viewShopId and closes the page. The QPointer turns null once the page is
  // deleted.
  other->findChild<QPushButton*>("open")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.page; }, kPeerWaitMs));
  EXPECT_EQ(d.cloud->viewShopId, QString("other-shop"));
}

}  // namespace
