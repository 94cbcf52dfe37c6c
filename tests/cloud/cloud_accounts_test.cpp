// Accounts, invites, roles and removals against the local peers: each device a cloud service of
// its own, as a second copy of the application would be.
#include <QTcpServer>
#include <QTcpSocket>

#include "app/services/translator.h"
#include "tests/cloud/cloud_peers.h"

namespace {

// One password for every account these tests create; it passes the service's six-character
// minimum, which only the "short password" case below undercuts on purpose.
const QString kPw = QStringLiteral("secret-pw");

// uniqueId adds a fresh random suffix, so every call gives an address that no earlier test or run
// has registered on the shared peer. Callers pass mixed case such as "Founder" to check that the
// stored address is lower-cased.
QString mailOf(const char* who) { return uniqueId(QString::fromLatin1(who)) + "@example.com"; }

// On failure this fails the test and prints the service's last error, but the ASSERT only returns
// from this helper. The caller keeps running.
void startDevice(Device& d) {
  wait(d.cloud->start());
  ASSERT_TRUE(d.cloud->available) << d.cloud->lastError.toStdString();
}

// A document's data, or none when it does not exist.
std::optional<Json> doc(Device& d, const QString& path) {
  // One path in, so the answer holds at most one entry. Its exists flag separates a missing
  // document from an empty one.
  auto r = wait(d.cloud->client().getDocuments(QStringList(path)));
  EXPECT_TRUE(r.ok()) << r.message.toStdString();
  // A failed call is already recorded by the EXPECT above and also yields nullopt, so an absence
  // check after an error passes on its own.
  if (!r.ok() || r.value.isEmpty() || !r.value.first().exists) return std::nullopt;
  return r.value.first().data;
}

QString field(const std::optional<Json>& data, const char* key) {
  return data ? QString::fromStdString(data->value(key, std::string("<none>"))) : QString();
}

// The pointer aims into d.cloud->members and is good only until the service replaces that list.
// For that reason, the wait predicates below look it up again on each poll.
const CloudUser* memberOf(const Device& d, const QString& uid) {
  for (const CloudUser& u : d.cloud->members)
    if (u.uid == uid) return &u;
  return nullptr;
}

class CloudAccountsTest : public CloudTest {};

TEST_F(CloudAccountsTest, AuthenticationErrorsBecomeTheirMessages) {
  // The table, and what any other error shows.
  const std::pair<const char*, const char*> table[] = {
      {"email-already-in-use", "That email already has an account. Sign in instead."},
      {"invalid-email", "That email address doesn't look right."},
      {"weak-password", "Use a password with at least 6 characters."},
      {"user-not-found", "Email or password is wrong."},
      {"wrong-password", "Email or password is wrong."},
      {"invalid-credential", "Email or password is wrong."},
      {"network-request-failed", "No internet connection."},
      {"account-exists-with-different-credential",
       "That email already has a Velmora account. Sign in with your email and password."},
      {"popup-closed-by-user", "Google sign-in canceled."},
      {"cancelled-popup-request", "Google sign-in canceled."},
      {"popup-blocked",
       "Your browser blocked the Google window. Allow pop-ups for this site and try again."},
  };
  // Each known code maps to its fixed text, whatever text the service sent with it.
  for (const auto& [code, message] : table)
    EXPECT_EQ(Cloud::_authMsg(code, "service text"), message) << code;
  // An unknown code shows the service's text, or the code itself when there is none.
  EXPECT_EQ(Cloud::_authMsg("user-disabled", "Disabled."), "Disabled.");
  EXPECT_EQ(Cloud::_authMsg("user-disabled"), "user-disabled");

  // The same messages from the service itself.
  REQUIRE_PEERS();
  Device d;
  startDevice(d);
  const QString taken = mailOf("taken");
  // createShop answers std::nullopt on success and the message to show otherwise. The sign-out
  // that follows makes every case below start signed out.
  ASSERT_EQ(wait(d.cloud->createShop(taken, kPw, "Ann", "Shop")), std::nullopt);
  wait(d.cloud->signOut());
  struct Case {
    const char* name;
    std::function<QCoro::Task<Cloud::Message>()> call;
    const char* message;
  };
  const Case cases[] = {
      {"address in use", [&] { return d.cloud->createShop(taken, kPw, "", ""); },
       "That email already has an account. Sign in instead."},
      {"malformed address", [&] { return d.cloud->createShop("not-an-address", kPw, "", ""); },
       "That email address doesn't look right."},
      {"short password", [&] { return d.cloud->createShop(mailOf("weak"), "123", "", ""); },
       "Use a password with at least 6 characters."},
      {"no such account", [&] { return d.cloud->signIn(mailOf("ghost"), kPw); },
       "Email or password is wrong."},
      {"wrong password", [&] { return d.cloud->signIn(taken, "wrong-pw"); },
       "Email or password is wrong."},
      {"reset for no account", [&] { return d.cloud->resetPassword(mailOf("ghost")); },
       "Email or password is wrong."},
  };
  // Each case runs its service call through the lambda and compares the message the user would
  // see.
  for (const Case& c : cases) EXPECT_EQ(wait(c.call()), QString(c.message)) << c.name;
  // None of the refused calls leaves a signed-in profile behind.
  EXPECT_FALSE(d.cloud->profile);

  // No service to reach: no internet.
  CloudOptions dead = Peers::get().options();
  // Listening and then closing learns the number of a free local port. The identity URL then
  // points where nothing listens, so the connection is refused.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  dead.identityToolkitUrl = QStringLiteral("http://127.0.0.1:%1/v1").arg(closed.serverPort());
  closed.close();
  // Only the identity URL is broken, so the device still starts and startDevice passes. Only
  // signing in meets the dead port.
  Device offline(dead);
  startDevice(offline);
  EXPECT_EQ(wait(offline.cloud->signIn(taken, kPw)), QString("No internet connection."));
}

TEST_F(CloudAccountsTest, CreatingWithoutAnInviteFoundsTheShopInOneCommit) {
  REQUIRE_PEERS();
  Device d;
  // The recorder is set up first, so the service's calls, the founding commit included, pass
  // through it from the start.
  Recorder& recorder = d.record();
  startDevice(d);
  const QString mail = mailOf("Founder");
  // Leading and trailing spaces and a mixed-case address are passed on purpose. The profile's
  // email must come back trimmed and lower-cased.
  ASSERT_EQ(wait(d.cloud->createShop("  " + mail + " ", kPw, "Maria", "Bay Motors")), std::nullopt);
  ASSERT_TRUE(d.cloud->profile);
  const CloudUser me = *d.cloud->profile;
  EXPECT_EQ(me.shopId, me.uid);
  EXPECT_EQ(me.role, "manager");
  EXPECT_EQ(me.email, mail.toLower());
  EXPECT_EQ(me.name, "Maria");
  ASSERT_FALSE(recorder.commits.isEmpty());
  // commits holds the write count of each commit in order. The founding must be a single commit of
  // two writes.
  EXPECT_EQ(recorder.commits.first(), 2) << "the shop and its manager in one commit";
  const auto shop = doc(d, "shops/" + me.uid);
  EXPECT_EQ(field(shop, "name"), "Bay Motors");
  EXPECT_EQ(field(shop, "owner"), me.uid);
  EXPECT_TRUE(shop && (*shop)["created"].is_string());

  // Signing in later opens the same shop; an account with neither profile nor invite founds an
  // unnamed one.
  wait(d.cloud->signOut());
  ASSERT_EQ(wait(d.cloud->signIn(mail, kPw)), std::nullopt);
  EXPECT_EQ(d.cloud->profile->shopId, me.uid);
  wait(d.cloud->signOut());
  const QString bare = mailOf("bare");
  // The account is made directly through the client, bypassing createShop, so it has no profile
  // document and no invite. Signing in then founds a shop keyed by its uid.
  auto acc = wait(d.cloud->client().createUserWithEmail(bare, kPw));
  ASSERT_TRUE(acc.ok());
  ASSERT_EQ(wait(d.cloud->signIn(bare, kPw)), std::nullopt);
  EXPECT_EQ(d.cloud->profile->shopId, acc.value.uid);
  EXPECT_EQ(d.cloud->profile->role, "manager");
  EXPECT_EQ(field(doc(d, "shops/" + acc.value.uid), "name"), "");
}

TEST_F(CloudAccountsTest, InviteJoinsOnlyAConfirmedAddressThenRolesChangeAndRemovalEnds) {
  REQUIRE_PEERS();
  Device a, b;
  startDevice(a);
  startDevice(b);
  ASSERT_EQ(wait(a.cloud->createShop(mailOf("boss"), kPw, "Boss", "Bay")), std::nullopt);
  const QString shop = a.cloud->profile->shopId;

  // Refusals write nothing.
  const QString tech = mailOf("tech");
  EXPECT_EQ(wait(a.cloud->invite("no-at-sign", "X", "tech")),
            QString("Enter their email address."));
  // This address contains a path into users/, the manager's own document. It must be refused, and
  // the check below shows that document still reads "manager".
  EXPECT_EQ(wait(a.cloud->invite("a@b/users/" + a.cloud->profile->uid, "X", "tech")),
            QString("That email address can't be used for an invite."));
  EXPECT_EQ(wait(a.cloud->invite("..", "X", "tech")), QString("Enter their email address."));
  EXPECT_EQ(field(doc(a, "users/" + a.cloud->profile->uid), "role"), "manager");

  // Spaces and upper case are accepted. The invite is stored under the trimmed, lower-cased
  // address, with the trimmed name and the inviter's name in "by".
  ASSERT_EQ(wait(a.cloud->invite(" " + tech.toUpper() + " ", " Terry ", "tech")), std::nullopt);
  const auto invite = doc(a, "invites/" + tech.toLower());
  EXPECT_EQ(field(invite, "shopId"), shop);
  EXPECT_EQ(field(invite, "name"), "Terry");
  EXPECT_EQ(field(invite, "by"), "Boss");
  // The manager's invite list is filled by a listener, so it is polled rather than read at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.cloud->invites.size() == 1; }, kPeerWaitMs));

  // A new password account for the invited address is not yet its owner's: no shop is founded
  // and the invite waits until the address is confirmed.
  const auto pending = wait(b.cloud->createShop(tech, kPw, "", "Other shop"));
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending->startsWith("Confirm your email first")) << pending->toStdString();
  EXPECT_FALSE(b.cloud->profile);
  EXPECT_TRUE(doc(a, "invites/" + tech.toLower()));
  EXPECT_EQ(wait(b.cloud->invite(mailOf("x"), "", "tech")),
            QString("Only a manager can invite people."));
  // verifyEmail follows the link the emulator mailed. After that, signing in turns the invite into
  // membership.
  ASSERT_TRUE(Peers::get().verifyEmail(tech));
  ASSERT_EQ(wait(b.cloud->signIn(tech, kPw)), std::nullopt);
  ASSERT_TRUE(b.cloud->profile);
  const CloudUser joined = *b.cloud->profile;
  EXPECT_EQ(joined.shopId, shop);
  EXPECT_EQ(joined.role, "tech");
  EXPECT_EQ(joined.name, "Terry");
  EXPECT_FALSE(doc(a, "invites/" + tech.toLower())) << "the invite became the member";
  EXPECT_FALSE(doc(a, "shops/" + joined.uid)) << "no shop of its own";
  // Even with a profile, a "tech" member is refused: inviting needs the manager role.
  EXPECT_EQ(wait(b.cloud->invite(mailOf("x"), "", "tech")),
            QString("Only a manager can invite people."));

  // The manager sees the member, changes the role, removes them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return memberOf(a, joined.uid); }, kPeerWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.cloud->invites.isEmpty(); }, kPeerWaitMs));
  // setRole takes the member entry from the manager's list. The new role shows only once the
  // listener re-delivers that list.
  wait(a.cloud->setRole(*memberOf(a, joined.uid), "parts"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return memberOf(a, joined.uid) && memberOf(a, joined.uid)->role == "parts"; },
      kPeerWaitMs));
  wait(a.cloud->remove(joined));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !memberOf(a, joined.uid); }, kPeerWaitMs));
  // setRole on a removed member must not write its user document back.
  wait(a.cloud->setRole(joined, "manager"));
  EXPECT_FALSE(doc(a, "users/" + joined.uid)) << "a role change brings no member back";

  // An invite can be cancelled; the removed account founds its own shop at its next sign-in.
  const QString later = mailOf("later");
  ASSERT_EQ(wait(a.cloud->invite(later, "", "advisor")), std::nullopt);
  // Invites are keyed by the lower-cased address, so cancelling uses the same key.
  wait(a.cloud->cancelInvite(later.toLower()));
  EXPECT_FALSE(doc(a, "invites/" + later.toLower()));
  wait(b.cloud->signOut());
  // Once removed, b has no user document and no invite. Its next sign-in founds a shop keyed by
  // its own uid, as for a bare account.
  ASSERT_EQ(wait(b.cloud->signIn(tech, kPw)), std::nullopt);
  EXPECT_EQ(b.cloud->profile->shopId, joined.uid);
}

TEST_F(CloudAccountsTest, PasswordResetMailsACodeThatSetsANewPassword) {
  REQUIRE_PEERS();
  Device d;
  startDevice(d);
  const QString mail = mailOf("reset");
  ASSERT_EQ(wait(d.cloud->createShop(mail, kPw, "", "")), std::nullopt);
  wait(d.cloud->signOut());
  // The address is trimmed before the reset is requested.
  ASSERT_EQ(wait(d.cloud->resetPassword("  " + mail + " ")), std::nullopt);
  const QString code = Peers::get().oobCode(mail, "PASSWORD_RESET");
  ASSERT_FALSE(code.isEmpty());
  // This posts the mailed code straight to the emulator's resetPassword, as following the mail's
  // link would.
  Peers::get().authCall(
      "POST", "/identitytoolkit.googleapis.com/v1/accounts:resetPassword?key=k",
      QByteArray::fromStdString(
          Json{{"oobCode", code.toStdString()}, {"newPassword", "fresh-pw"}}.dump()));
  EXPECT_EQ(wait(d.cloud->signIn(mail, kPw)), QString("Email or password is wrong."));
  EXPECT_EQ(wait(d.cloud->signIn(mail, "fresh-pw")), std::nullopt);
}

TEST_F(CloudAccountsTest, TranslationSignsItsCallsWithTheSignedInAccount) {
  REQUIRE_PEERS();
  // The translation service stand-in: keeps what it was sent, answers 401.
  QTcpServer site;
  ASSERT_TRUE(site.listen(QHostAddress::LocalHost));
  QByteArray received;
  QObject::connect(&site, &QTcpServer::newConnection, [&] {
    QTcpSocket* s = site.nextPendingConnection();
    // Bytes build up until the blank line that ends the headers. Only then does it answer and
    // close, so a request split over several reads is still kept whole.
    QObject::connect(s, &QTcpSocket::readyRead, [&received, s] {
      received += s->readAll();
      if (!received.contains("\r\n\r\n")) return;
      s->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      s->disconnectFromHost();
    });
  });
  // Translation is pointed at this server. This setting and the account provider are global, so
  // both are reset at the end of the test.
  setTranslateBaseForTests(QStringLiteral("http://127.0.0.1:%1").arg(site.serverPort()));
  Device d;
  startDevice(d);
  // The service becomes the source of the account translation calls sign with.
  d.cloud->provideTranslateAccount();
  const TextFields fields{{"concern", "ruido"}};
  // While no one is signed in, translation fails with the sign-in error.
  Translated before = wait(translateFields(fields, {}));
  ASSERT_TRUE(before.error);
  EXPECT_EQ(before.error->message, TranslateError::signIn().message);
  ASSERT_EQ(wait(d.cloud->createShop(mailOf("tr"), kPw, "", "")), std::nullopt);
  Translated after = wait(translateFields(fields, {}));
  ASSERT_TRUE(after.error);
  // Once signed in, the call reaches the server, and its 401 comes back as the status error.
  EXPECT_EQ(after.error->message, TranslateError::status(401).message);
  // The recorded request must carry a bearer token from the signed-in account.
  EXPECT_TRUE(received.contains("Authorization: Bearer ey")) << received.left(400).toStdString();
  wait(d.cloud->signOut());
  EXPECT_EQ(wait(translateFields(fields, {})).error->message, TranslateError::signIn().message);
  setTranslateAccountProvider(nullptr);
  setTranslateBaseForTests({});
}

}  // namespace
