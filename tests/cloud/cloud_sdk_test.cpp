// The cloud client against the local peers, through the bridge channels as the application
// uses them.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

#include "tests/cloud/cloud_peers.h"

namespace {

// Wires one client the way the application does: a credential store, a messenger, bridges bound to
// that messenger and store, and a client that reaches the messenger through a callback. Members
// are built in declaration order, so the bridges see a constructed messenger and store before the
// client starts. They are destroyed in reverse, so the client goes first.
struct Rig {
  // Passing the keyring of an earlier Rig stands for a restart of the application, because
  // whatever the earlier run kept is still there. Null gives a fresh, empty store; the options
  // default to the local peers.
  explicit Rig(std::shared_ptr<MemoryCredentialStore> keep = nullptr,
               CloudOptions options = Peers::get().options())
      : secrets(keep ? std::move(keep) : std::make_shared<MemoryCredentialStore>()),
        bridges(&messenger, secrets.get()),
        client([this] { return &messenger; }) {
    // A failed initialisation is recorded, but the Rig is still built, so later calls report their
    // own errors.
    auto init = wait(client.initializeApp(options));
    EXPECT_TRUE(init.ok()) << init.message.toStdString();
  }
  std::shared_ptr<MemoryCredentialStore> secrets;
  velmora::embedding::Messenger messenger;
  velmora::cloud::CloudBridges bridges;
  CloudClient client;
};

// The label is passed through uniqueId and given a fixed domain. A second account on an address
// already in use fails with email-already-in-use (see the first case below), so each account needs
// its own address.
QString email(const char* who) { return uniqueId(QString::fromLatin1(who)) + "@example.com"; }

// The service name under which the bridges keep the signed-in user; the entry is keyed
// "cloud_user:demo-test", and demo-test is the project in the emulator URL below.
const QString kKeyring = QString::fromLatin1(velmora::cloud::CloudBridges::kCredentialService);

class AuthTest : public CloudTest {};
class FirestoreTest : public CloudTest {};

// Three Rigs on one keyring stand for three runs of the application.
TEST_F(AuthTest, SignsUpSignsInAndKeepsTheUserAcrossRestartsInTheKeyringOnly) {
  REQUIRE_PEERS();
  auto keyring = std::make_shared<MemoryCredentialStore>();
  const QString mail = email("keep");
  QString uid;
  {
    // The scope ends before the checks, so the Rig is gone and only the keyring holds the user.
    Rig rig(keyring);
    auto created = wait(rig.client.createUserWithEmail(mail, QStringLiteral("secret-pw")));
    ASSERT_TRUE(created.ok()) << created.message.toStdString();
    uid = created.value.uid;
    EXPECT_EQ(created.value.email, mail);
    EXPECT_FALSE(created.value.anonymous);
    auto token = wait(rig.client.idToken());
    EXPECT_TRUE(token.ok());
    EXPECT_FALSE(token.value.isEmpty());
  }
  // peek answers at once, while read is awaited. Both must find the entry the first run left.
  EXPECT_TRUE(keyring->peek(kKeyring, QStringLiteral("cloud_user:demo-test")).has_value());
  auto kept = wait(keyring->read(kKeyring, QStringLiteral("cloud_user:demo-test")));
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->contains(QStringLiteral("secret-pw")));  // never the password
  {
    // A new run: the user is back without signing in, and a token is renewed on demand.
    Rig rig(keyring);
    // The keyring alone brings the user back; nothing here signs in.
    auto current = wait(rig.client.currentUser());
    ASSERT_TRUE(current.ok());
    ASSERT_TRUE(current.value);
    EXPECT_EQ(current.value->uid, uid);
    EXPECT_EQ(current.value->email, mail);
    auto token = wait(rig.client.idToken());
    EXPECT_TRUE(token.ok()) << token.message.toStdString();
    EXPECT_TRUE(wait(rig.client.signOut()).ok());
    EXPECT_FALSE(wait(rig.client.currentUser()).value);
  }
  // Signing out removed the keyring entry, so the third run starts with nobody.
  EXPECT_FALSE(keyring->peek(kKeyring, QStringLiteral("cloud_user:demo-test")).has_value());
  // Signing in again with the password works; a wrong one does not and keeps nobody.
  Rig rig(keyring);
  // The wrong password must leave currentUser empty, as the next line checks, before the right
  // password is tried.
  auto wrong = wait(rig.client.signInWithEmail(mail, QStringLiteral("nope-nope")));
  EXPECT_EQ(wrong.code, "wrong-password");
  EXPECT_FALSE(wait(rig.client.currentUser()).value);
  auto right = wait(rig.client.signInWithEmail(mail, QStringLiteral("secret-pw")));
  EXPECT_TRUE(right.ok());
  EXPECT_EQ(right.value.uid, uid);
}

TEST_F(AuthTest, ErrorsComeAsTheClientSdkCodes) {
  REQUIRE_PEERS();
  Rig rig;
  const QString taken = email("taken");
  ASSERT_TRUE(wait(rig.client.createUserWithEmail(taken, QStringLiteral("secret-pw"))).ok());
  // Every case below starts signed out, which is what the loop's check after each call relies on.
  // The password account on `taken` is also what the Google case needs.
  ASSERT_TRUE(wait(rig.client.signOut()).ok());
  // Each case holds a factory rather than a started task, so every call begins only when the loop
  // awaits it.
  struct Case {
    const char* name;
    std::function<QCoro::Task<CloudResult<CloudAccount>>()> call;
    const char* code;
  };
  const Case cases[] = {
      {"address in use", [&] { return rig.client.createUserWithEmail(taken, "secret-pw"); },
       "email-already-in-use"},
      {"malformed address",
       [&] { return rig.client.createUserWithEmail("not-an-address", "secret-pw"); },
       "invalid-email"},
      {"short password", [&] { return rig.client.createUserWithEmail(email("weak"), "123"); },
       "weak-password"},
      {"no such account", [&] { return rig.client.signInWithEmail(email("ghost"), "secret-pw"); },
       "user-not-found"},
      {"not a Google token", [&] { return rig.client.signInWithGoogleIdToken("garbage"); },
       "invalid-credential"},
      // The service asks to confirm with the password account first.
      {"unconfirmed Google address of a password account",
       [&] { return rig.client.signInWithGoogleIdToken(googleToken(taken, "Tak", false)); },
       "account-exists-with-different-credential"},
  };
  for (const Case& c : cases) {
    auto r = wait(c.call());
    // The name and the service message are streamed with the failure, so a wrong code shows which
    // case produced it.
    EXPECT_EQ(r.code.toStdString(), c.code) << c.name << ": " << r.message.toStdString();
    EXPECT_FALSE(wait(rig.client.currentUser()).value) << c.name << ": nobody is signed in";
  }
  // A service that cannot be reached is a network failure, not a hang.
  CloudOptions dead = Peers::get().options();
  // A free port is found by listening and then closing. Nothing listens there afterwards, so a
  // connection is refused rather than left hanging.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const quint16 port = closed.serverPort();
  closed.close();
  dead.identityToolkitUrl = QStringLiteral("http://127.0.0.1:%1/v1").arg(port);
  Rig offline(nullptr, dead);
  EXPECT_EQ(wait(offline.client.signInWithEmail(taken, "secret-pw")).code,
            "network-request-failed");
}

TEST_F(AuthTest, GoogleIdTokenSignsInAndResetMailIsSent) {
  REQUIRE_PEERS();
  Rig rig;
  const QString mail = email("gmail");
  auto r = wait(rig.client.signInWithGoogleIdToken(googleToken(mail)));
  ASSERT_TRUE(r.ok()) << r.message.toStdString();
  EXPECT_EQ(r.value.email, mail);
  EXPECT_FALSE(r.value.uid.isEmpty());

  const QString resetMail = email("reset");
  ASSERT_TRUE(wait(rig.client.createUserWithEmail(resetMail, QStringLiteral("secret-pw"))).ok());
  EXPECT_TRUE(wait(rig.client.sendPasswordResetEmail(resetMail)).ok());
  QNetworkAccessManager net;
  // The emulator's list of out-of-band codes for the project shows whether a reset mail was
  // recorded for the address.
  QNetworkReply* codes = net.get(QNetworkRequest(
      QUrl(QStringLiteral("http://127.0.0.1:%1/emulator/v1/projects/demo-test/oobCodes")
               .arg(Peers::get().authPort))));
  // qWaitFor runs the event loop, which the reply needs in order to finish, for up to kPeerWaitMs.
  ASSERT_TRUE(QTest::qWaitFor([&] { return codes->isFinished(); }, kPeerWaitMs));
  const QByteArray listed = codes->readAll();
  EXPECT_TRUE(listed.contains(resetMail.toUtf8()));
  EXPECT_TRUE(listed.contains("PASSWORD_RESET"));
  codes->deleteLater();
}

// Builds one write in the commit format: a "set" op with its path and data. Callers add "merge" or
// "exists" keys themselves when they need them.
Json setWrite(const QString& path, Json data) {
  return Json{{"op", "set"}, {"path", path.toStdString()}, {"data", std::move(data)}};
}

TEST_F(FirestoreTest, WritesReadsAndQueriesAsTheOtherClientSeesThem) {
  REQUIRE_PEERS();
  Rig rig;
  const QString shop = uniqueId("shop");
  const QString doc = QStringLiteral("shops/%1").arg(shop);
  Json w = Json::array();
  // "$serverTimestamp" asks the service to fill in the time. The check on "created" further down
  // reads it back through the other client as a "$timestamp" object.
  w.push_back(setWrite(
      doc, Json{{"name", "Bay 1"}, {"owner", "u1"}, {"created", {{"$serverTimestamp", true}}}}));
  w.push_back(
      setWrite(doc + "/tickets/a", Json{{"json", "{\"id\":\"a\"}"}, {"n", 3}, {"ok", true}}));
  ASSERT_TRUE(wait(rig.client.commit(w)).ok());

  // A merge touches only its fields; an update needs the document; a delete removes it.
  Json merge = Json::array({Json{{"op", "set"},
                                 {"path", doc.toStdString()},
                                 {"data", {{"settings", "{}"}, {"name", "ignored"}}},
                                 {"merge", Json::array({"settings"})}}});
  ASSERT_TRUE(wait(rig.client.commit(merge)).ok());
  Json missing = Json::array({Json{{"op", "update"},
                                   {"path", (doc + "/tickets/none").toStdString()},
                                   {"data", {{"role", "x"}}}}});
  EXPECT_FALSE(wait(rig.client.commit(missing)).ok());
  // exists:false is a precondition that fails on the existing ticket "a", and the whole commit
  // fails with it.
  Json create = Json::array({Json{{"op", "set"},
                                  {"path", (doc + "/tickets/a").toStdString()},
                                  {"data", {{"json", "again"}}},
                                  {"exists", false}}});
  EXPECT_FALSE(wait(rig.client.commit(create)).ok()) << "a failed precondition fails the commit";

  // The read goes through the independent Node client, so it shows what another SDK sees rather
  // than this client's own view.
  auto node = Peers::get().node({"get", doc});
  ASSERT_TRUE(node);
  Json seen = Json::parse(node->toStdString());
  EXPECT_EQ(seen["name"], "Bay 1");
  EXPECT_EQ(seen["settings"], "{}");
  EXPECT_TRUE(seen["created"].contains("$timestamp")) << seen.dump();

  // The answer has one entry per requested path, in request order, and a missing document comes
  // back with exists false rather than being left out.
  auto got = wait(rig.client.getDocuments({doc + "/tickets/a", doc + "/tickets/b"}));
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got.value.size(), 2);
  EXPECT_TRUE(got.value[0].exists);
  EXPECT_EQ(got.value[0].data, (Json{{"json", "{\"id\":\"a\"}"}, {"n", 3}, {"ok", true}}));
  EXPECT_FALSE(got.value[1].exists);

  Json users = Json::array();
  users.push_back(
      setWrite("users/" + uniqueId("m"), {{"shopId", shop.toStdString()}, {"role", "tech"}}));
  users.push_back(
      setWrite("users/" + uniqueId("m"), {{"shopId", shop.toStdString()}, {"role", "parts"}}));
  users.push_back(setWrite("users/" + uniqueId("m"), {{"shopId", "elsewhere"}, {"role", "tech"}}));
  ASSERT_TRUE(wait(rig.client.commit(users)).ok());
  // Equality filters are combined: the shop alone matches two of the three users, and the shop
  // together with "tech" matches one.
  auto mine = wait(rig.client.query("users", {{"shopId", shop}}));
  ASSERT_TRUE(mine.ok());
  EXPECT_EQ(mine.value.size(), 2);
  auto techs = wait(rig.client.query("users", {{"shopId", shop}, {"role", "tech"}}));
  ASSERT_EQ(techs.value.size(), 1);
  EXPECT_EQ(techs.value[0].data["role"], "tech");

  ASSERT_TRUE(wait(rig.client.commit(Json::array(
                       {Json{{"op", "delete"}, {"path", (doc + "/tickets/a").toStdString()}}})))
                  .ok());
  EXPECT_FALSE(wait(rig.client.getDocuments({doc + "/tickets/a"})).value[0].exists);
}

TEST_F(FirestoreTest, PathsThatAreNotSafeSegmentsAreRefused) {
  REQUIRE_PEERS();
  Rig rig;
  // Refused paths include collection paths with an odd number of segments, empty, "." and ".."
  // segments, a name wrapped in double underscores, and a leading or trailing slash.
  for (const char* path : {"shops", "shops/a/tickets", "shops//x", "shops/..", "shops/.",
                           "shops/__x__", "/shops/a", "shops/a/"}) {
    auto r =
        wait(rig.client.commit(Json::array({setWrite(QString::fromLatin1(path), {{"a", 1}})})));
    EXPECT_EQ(r.code, "invalid-argument") << path;
  }
  // "shops/a" names a document, not a collection, so a query on it is refused too.
  EXPECT_EQ(wait(rig.client.query("shops/a")).code, "invalid-argument");
}

// Collects a listener's snapshots.
struct Watch {
  // Each callback appends one snapshot's list of changes, and error keeps the latest error text.
  QList<QList<CloudChange>> snapshots;
  QString error;
  CloudClient::OnChanges changes() {
    // The callback captures this, so changes are written into this Watch.
    return [this](const QList<CloudChange>& c) { snapshots.append(c); };
  }
  CloudClient::OnError errors() {
    return [this](const QString& e) { error = e; };
  }
  // Counts every snapshot so far, not only new ones, so callers pass running totals such as 1 and
  // then 2.
  bool waitFor(int count, int ms = kPeerWaitMs) {
    return QTest::qWaitFor([&] { return snapshots.size() >= count; }, ms);
  }
};

TEST_F(FirestoreTest, ListenerDeliversAddedModifiedRemovedAndNothingAfterUnlisten) {
  REQUIRE_PEERS();
  Rig rig;
  const QString col = QStringLiteral("shops/%1/tickets").arg(uniqueId("shop"));
  ASSERT_TRUE(wait(rig.client.commit(Json::array({setWrite(col + "/one", {{"json", "1"}})}))).ok());
  Watch watch;
  // Empty filters watch the whole collection. The id returned here is the one unlisten takes
  // later.
  const qint64 id = rig.client.listenCollection(col, {}, watch.changes(), watch.errors());
  ASSERT_TRUE(watch.waitFor(1));
  ASSERT_EQ(watch.snapshots[0].size(), 1);
  EXPECT_EQ(watch.snapshots[0][0].type, CloudChange::Added);
  EXPECT_EQ(watch.snapshots[0][0].doc.id, "one");

  // The peer re-sends the whole collection on a change: only the difference arrives.
  ASSERT_TRUE(Peers::get().node({"set", col + "/two", R"({"json":"2"})"}));
  ASSERT_TRUE(watch.waitFor(2));
  ASSERT_EQ(watch.snapshots[1].size(), 1);
  EXPECT_EQ(watch.snapshots[1][0].type, CloudChange::Added);
  EXPECT_EQ(watch.snapshots[1][0].doc.data["json"], "2");
  ASSERT_TRUE(wait(rig.client.commit(Json::array(
                       {setWrite(col + "/one", {{"json", "1b"}}),
                        Json{{"op", "delete"}, {"path", (col + "/two").toStdString()}}})))
                  .ok());
  // The modification and the removal may come in one snapshot or in several, so every snapshot
  // after the first two is counted, and exactly one of each is required.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        int modified = 0, removed = 0;
        for (const auto& s : watch.snapshots.mid(2))
          for (const CloudChange& c : s) {
            modified +=
                c.type == CloudChange::Modified && c.doc.id == "one" && c.doc.data["json"] == "1b";
            removed += c.type == CloudChange::Removed && c.doc.id == "two";
          }
        return modified == 1 && removed == 1;
      },
      kPeerWaitMs));

  rig.client.unlisten(id);
  // Taking the count after unlisten means any later snapshot raises it above `seen`.
  const auto seen = watch.snapshots.size();
  ASSERT_TRUE(
      wait(rig.client.commit(Json::array({setWrite(col + "/three", {{"json", "3"}})}))).ok());
  // A fixed wait, since the test is checking that nothing arrives.
  QTest::qWait(500);
  EXPECT_EQ(watch.snapshots.size(), seen);
  EXPECT_TRUE(watch.error.isEmpty());

  // A document listener: a missing document is an empty first snapshot.
  Watch single;
  // The missing document "four" gives an empty first snapshot; the write that follows gives the
  // second.
  rig.client.listenDocument(col + "/four", single.changes(), single.errors());
  ASSERT_TRUE(single.waitFor(1));
  EXPECT_TRUE(single.snapshots[0].isEmpty());
  ASSERT_TRUE(
      wait(rig.client.commit(Json::array({setWrite(col + "/four", {{"settings", "s"}})}))).ok());
  ASSERT_TRUE(single.waitFor(2));
  EXPECT_EQ(single.snapshots[1].value(0).doc.data["settings"], "s");
}

// A peer of our own that the test can stop and start again on the same port.
struct PrivatePeer {
  int port = 0;
  // The Node process is owned here, and the destructor stops it so it does not outlive the test.
  QProcess process;
  explicit PrivatePeer(int p) : port(p) {}
  ~PrivatePeer() { stop(); }
  // Runs a Node script that binds a Firestore emulator server to the port and prints "ready". It
  // waits up to 15 s for that line or for the process to exit, and succeeds only if the process is
  // still running.
  bool start() {
    const QString m = Peers::get().nodeModules;
    const QString script =
        QStringLiteral(
            "const {FirestoreServer}=require('%1/@firestore-emulator/server');"
            "const {ServerCredentials}=require('%1/@grpc/grpc-js');"
            "const s=new FirestoreServer();"
            "s.server.bindAsync('127.0.0.1:%2',ServerCredentials.createInsecure(),"
            "(e)=>{if(e){console.error(e);process.exit(1)}console.log('ready')});")
            .arg(m)
            .arg(port);
    process.start(QStringLiteral("node"), {QStringLiteral("-e"), script});
    return QTest::qWaitFor(
               [&] {
                 return process.readAllStandardOutput().contains("ready") ||
                        process.state() == QProcess::NotRunning;
               },
               15000) &&
           process.state() == QProcess::Running;
  }
  // Does nothing on a stopped process; otherwise it kills the process and waits up to 5 s for it
  // to end.
  void stop() {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(5000);
  }
};

TEST_F(FirestoreTest, ListenerReconnectsAfterThePeerWentAway) {
  REQUIRE_PEERS();
  // The same free-port trick as above. The peer restarts on this one port, so the client's options
  // stay valid across the restart.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const int port = probe.serverPort();
  probe.close();
  PrivatePeer peer(port);
  ASSERT_TRUE(peer.start());
  CloudOptions options = Peers::get().options();
  options.firestoreHost = QStringLiteral("127.0.0.1:%1").arg(port);
  Rig rig(nullptr, options);
  ASSERT_TRUE(
      wait(rig.client.commit(Json::array({setWrite("shops/s/tickets/old", {{"json", "o"}})})))
          .ok());
  Watch watch;
  rig.client.listenCollection("shops/s/tickets", {}, watch.changes(), watch.errors());
  ASSERT_TRUE(watch.waitFor(1));

  // The peer restarts empty: its documents are gone, and a new one arrives on the new stream.
  peer.stop();
  // The restarted peer holds no documents, so "old" disappears from the listener's view.
  ASSERT_TRUE(peer.start());
  // Commits are retried until the restarted peer accepts one, for up to 20 s, with each attempt
  // awaited.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return wait(rig.client.commit(
                        Json::array({setWrite("shops/s/tickets/new", {{"json", "n"}})})))
            .ok();
      },
      20000));
  // Added and removed changes are searched across all snapshots, since the reconnect can deliver
  // them in any grouping, for up to 30 s.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        bool added = false, removed = false;
        for (const auto& s : watch.snapshots)
          for (const CloudChange& c : s) {
            added |= c.type == CloudChange::Added && c.doc.id == "new";
            removed |= c.type == CloudChange::Removed && c.doc.id == "old";
          }
        return added && removed;
      },
      30000));
  // The reconnect must happen without reporting an error to the listener.
  EXPECT_TRUE(watch.error.isEmpty()) << watch.error.toStdString();
}

}  // namespace
