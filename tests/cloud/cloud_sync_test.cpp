// The cloud service and sync against the local peers: devices in one process, each with its
// own bridges, store and service.
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "tests/cloud/cloud_peers.h"

namespace {

using Clock = std::chrono::steady_clock;

QByteArray compact(const Json& j) {
  return QByteArray::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

struct Member {
  QString uid;
  QString email;
  QString shopId;
};

// Creates an account and its member document (a founder's shop when `shopId` is empty).
Member makeMember(Device& d, const QString& role, const QString& shopId = {},
                  const QString& name = QStringLiteral("Sam")) {
  const QString mail = uniqueId("m") + "@example.com";
  auto acc = wait(d.cloud->client().createUserWithEmail(mail, QStringLiteral("secret-pw")));
  EXPECT_TRUE(acc.ok()) << acc.message.toStdString();
  Member m{acc.value.uid, mail, shopId.isEmpty() ? acc.value.uid : shopId};
  Json w = Json::array();
  w.push_back(Json{{"op", "set"},
                   {"path", ("users/" + m.uid).toStdString()},
                   {"data",
                    {{"email", mail.toStdString()},
                     {"name", name.toStdString()},
                     {"role", role.toStdString()},
                     {"shopId", m.shopId.toStdString()}}}});
  EXPECT_TRUE(wait(d.cloud->client().commit(w)).ok());
  return m;
}

// A manager who owns the shops (an admins document under the account's id).
Member makeOwner(Device& d) {
  Member m = makeMember(d, "manager");
  EXPECT_TRUE(
      wait(d.cloud->client().commit(Json::array({Json{{"op", "set"},
                                                      {"path", ("admins/" + m.uid).toStdString()},
                                                      {"data", Json::object()}}})))
          .ok());
  return m;
}

// Starts a device's service (its kept account loads its profile).
void startDevice(Device& d) {
  wait(d.cloud->start());
  ASSERT_TRUE(d.cloud->available) << d.cloud->lastError.toStdString();
}

// Signs a fresh device in as `m` and loads the profile, as the account operations do.
void signIn(Device& d, const Member& m) {
  startDevice(d);
  auto acc = wait(d.cloud->client().signInWithEmail(m.email, QStringLiteral("secret-pw")));
  ASSERT_TRUE(acc.ok());
  EXPECT_EQ(wait(d.cloud->_loadProfile(acc.value)), QString());
  ASSERT_TRUE(d.cloud->profile);
}

Ticket job(const QString& customer) {
  Ticket t;
  t.customer = customer;
  return t;
}

int cloudCount(Device& d, const QString& shop) {
  auto docs = wait(d.cloud->client().query(QStringLiteral("shops/%1/tickets").arg(shop)));
  EXPECT_TRUE(docs.ok()) << docs.message.toStdString();
  return docs.value.size();
}

const Ticket* find(const Device& d, const QString& id) {
  for (const Ticket& t : d.data.tickets)
    if (t.id == id) return &t;
  return nullptr;
}

// Until a device's cloud service has announced nothing for half a second: deliveries of earlier
// writes have all come in.
void settle(const Device& d) {
  int seen = d.cloud->changes();
  QElapsedTimer quiet;
  quiet.start();
  QTest::qWaitFor(
      [&] {
        if (d.cloud->changes() != seen) {
          seen = d.cloud->changes();
          quiet.restart();
        }
        return quiet.elapsed() >= 500;
      },
      kPeerWaitMs);
}

class CloudSyncTest : public CloudTest {};

TEST_F(CloudSyncTest, TwoDevicesConvergeAndAnOwnEchoChangesNothing) {
  REQUIRE_PEERS();
  Device a, b;
  startDevice(a);
  Member manager = makeMember(a, "manager");
  signIn(a, manager);
  startDevice(b);
  Member tech = makeMember(b, "tech", manager.shopId, "Terry");
  signIn(b, tech);
  EXPECT_EQ(b.data.me->name, "Terry");
  EXPECT_EQ(b.data.me->id, tech.uid);

  Ticket first = job("Ada");
  a.data.tickets.prepend(first);
  ASSERT_EQ(wait(a.data.saveNow()), QString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(b, first.id); }, kPeerWaitMs));
  EXPECT_EQ(compact(find(b, first.id)->toJson()), compact(first.toJson()));
  // B's store has it at once (saved without a push back).
  EXPECT_TRUE(b.store->getString(AppData::kTicketsKey)->contains(first.id));

  // B changes the job; A takes B's version. A's own write came back without a notification.
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.cloud->members.size() == 2; }, kPeerWaitMs));
  settle(a);
  const int aChanges = a.cloud->changes();
  b.data.job(first.id)->customer = QStringLiteral("Ada Lovelace");
  ASSERT_EQ(wait(b.data.saveNow()), QString());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return find(a, first.id) && find(a, first.id)->customer == "Ada Lovelace"; },
      kPeerWaitMs));
  EXPECT_EQ(a.cloud->changes(), aChanges + 1) << "only B's change notifies A";

  // Members reach the staff list, the shop's settings keep each device's mode.
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.cloud->members.size() == 2; }, kPeerWaitMs));
  EXPECT_EQ(b.data.users.size(), 2);
  b.data.shop.mode = QStringLiteral("both");
  a.data.shop.mode = QStringLiteral("shop");
  a.data.shop.name = QStringLiteral("Bay Motors");
  ASSERT_EQ(wait(a.data.saveNow()), QString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.data.shop.name == "Bay Motors"; }, kPeerWaitMs));
  EXPECT_EQ(b.data.shop.mode, "both");

  // Sign-out empties the cloud state and keeps the device's jobs.
  wait(b.cloud->signOut());
  EXPECT_FALSE(b.cloud->profile);
  EXPECT_TRUE(b.cloud->members.isEmpty());
  EXPECT_TRUE(find(b, first.id));
  const int bChanges = b.cloud->changes();
  a.data.tickets.prepend(job("After"));
  ASSERT_EQ(wait(a.data.saveNow()), QString());
  QTest::qWait(500);
  EXPECT_EQ(b.cloud->changes(), bChanges) << "nothing arrives after sign-out";
}

TEST_F(CloudSyncTest, PushesAtMost400JobsACommitAndRetriesAFailedCommit) {
  REQUIRE_PEERS();
  Device d;
  Recorder& recorder = d.record();
  startDevice(d);
  Member m = makeMember(d, "tech");
  signIn(d, m);
  for (int i = 0; i < 401; ++i) d.data.tickets.prepend(job(QStringLiteral("C%1").arg(i)));
  recorder.commits.clear();
  ASSERT_EQ(wait(d.data.saveNow()), QString());
  EXPECT_EQ(cloudCount(d, m.shopId), 400);
  // The newest 400 went first; the oldest goes with the next push, alone.
  const QString oldest = d.data.tickets.last().id;
  EXPECT_FALSE(wait(d.cloud->client().getDocuments({"shops/" + m.shopId + "/tickets/" + oldest}))
                   .value[0]
                   .exists);
  ASSERT_EQ(wait(d.data.saveNow()), QString());
  EXPECT_EQ(cloudCount(d, m.shopId), 401);
  ASSERT_EQ(wait(d.data.saveNow()), QString());
  EXPECT_EQ(recorder.commits, (QList<int>{400, 1})) << "an unchanged job is never written again";

  // One job edited as a screen edits it: its row written, that one job pushed, and one row of
  // the sync record written after the commit.
  const int rows = d.store->rowsWritten;
  const qsizetype commits = recorder.commits.size();
  const QString edited = d.data.tickets.at(200).id;
  d.data.job(edited)->inspectNote = QStringLiteral("One edit");
  ASSERT_EQ(wait(d.data.saveNow()), QString());
  EXPECT_EQ(d.store->rowsWritten, rows + 2);
  EXPECT_EQ(recorder.commits.mid(commits), QList<int>{1});
  EXPECT_EQ(wait(d.cloud->client().getDocuments({"shops/" + m.shopId + "/tickets/" + edited}))
                .value[0]
                .data["json"]
                .get<std::string>(),
            encodeTicket(*d.data.job(edited)));

  // A commit that fails leaves the cache as it was: the job goes up with the next push.
  d.data.job(d.data.tickets.first().id)->customer = QStringLiteral("Changed while offline");
  {
    velmora::embedding::Messenger nowhere;  // answers nothing: "not implemented"
    d.current = &nowhere;
    wait(d.cloud->pushAll());
    d.current = &recorder.front;
  }
  EXPECT_FALSE(d.cloud->lastError.isEmpty());
  wait(d.cloud->pushAll());
  EXPECT_EQ(recorder.commits.last(), 1);
  auto doc = wait(d.cloud->client().getDocuments(
      {"shops/" + m.shopId + "/tickets/" + d.data.tickets.first().id}));
  ASSERT_TRUE(doc.value[0].exists);
  EXPECT_EQ(doc.value[0].data["json"].get<std::string>(),
            compact(d.data.tickets.first().toJson()).toStdString());
}

// Two quick saves of one job and of the settings: the echo of the first push may be delivered
// after the second push. It is ours, so it never puts the older text back; another device's
// text still comes through.
TEST_F(CloudSyncTest, ALateEchoOfAnOlderPushChangesNothing) {
  REQUIRE_PEERS();
  Device d;
  d.record();  // no listeners: the test delivers the snapshots itself
  startDevice(d);
  Member m = makeMember(d, "manager");
  signIn(d, m);
  const auto deliver = [&](const QString& id, const char* field, const QByteArray& text) {
    CloudChange c;
    c.type = CloudChange::Modified;
    c.doc.id = id;
    c.doc.data = Json{{field, text.toStdString()}};
    if (QLatin1String(field) == QLatin1String("json"))
      d.cloud->_onTickets({c});
    else
      d.cloud->_onShop({c});
  };
  d.data.tickets.prepend(job(QStringLiteral("First")));
  d.data.shop.name = QStringLiteral("First name");
  ASSERT_EQ(wait(d.data.saveNow()), QString());
  const QString id = d.data.tickets.first().id;
  const QByteArray firstJob = compact(d.data.tickets.first().toJson());
  const QByteArray firstShop = compact(d.data.shop.toJson());
  d.data.job(id)->customer = QStringLiteral("Second");
  d.data.shop.name = QStringLiteral("Second name");
  ASSERT_EQ(wait(d.data.saveNow()), QString());
  const QByteArray secondJob = compact(d.data.tickets.first().toJson());

  const int before = d.cloud->changes();
  deliver(id, "json", firstJob);
  deliver(QStringLiteral("x"), "settings", firstShop);
  EXPECT_EQ(d.data.tickets.first().customer, "Second");
  EXPECT_EQ(d.data.shop.name, "Second name");
  deliver(id, "json", secondJob);
  EXPECT_EQ(d.cloud->changes(), before) << "our own pushes notify nobody";

  // Another device's text is applied, also when it equals an earlier text of ours.
  deliver(id, "json", firstJob);
  EXPECT_EQ(d.data.tickets.first().customer, "First");
  EXPECT_EQ(d.cloud->changes(), before + 1);
}

// The listener's deliveries that come in a quick burst are applied, stored and announced together,
// not one pass each.
TEST_F(CloudSyncTest, AQuickBurstOfDeliveriesIsAppliedInAtMostTwoPasses) {
  REQUIRE_PEERS();
  Device d;
  Recorder& recorder = d.record();
  startDevice(d);
  Member m = makeMember(d, "tech");
  signIn(d, m);
  for (int i = 0; i < 300; ++i) d.data.tickets.append(job(QStringLiteral("Stored %1").arg(i)));
  ASSERT_EQ(wait(d.data.saveNow()), QString());
  const qint64 tickets = recorder.listenerOn("/tickets");
  ASSERT_NE(tickets, 0);
  const int changes = d.cloud->changes();
  const int transactions = d.store->transactions;
  QList<Ticket> sent;
  for (int i = 0; i < 100; ++i) {
    // Half are new jobs, half change stored ones.
    Ticket t = i % 2 ? job(QStringLiteral("New %1").arg(i)) : d.data.tickets.at(i * 2);
    t.customer = QStringLiteral("Delivered %1").arg(i);
    sent << t;
    recorder.deliver(
        tickets,
        Json::array({Json{{"type", i % 2 ? "added" : "modified"},
                          {"id", t.id.toStdString()},
                          {"path", ("shops/" + m.shopId + "/tickets/" + t.id).toStdString()},
                          {"data", {{"json", encodeTicket(t)}}}}}));
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::all_of(sent.begin(), sent.end(), [&](const Ticket& t) {
          return find(d, t.id) && find(d, t.id)->customer == t.customer;
        });
      },
      kPeerWaitMs));
  QTest::qWait(50);
  EXPECT_LE(d.cloud->changes() - changes, 2);
  EXPECT_LE(d.store->transactions - transactions, 2);
  EXPECT_EQ(d.data.tickets.size(), 350);
  EXPECT_TRUE(
      std::is_sorted(d.data.tickets.begin(), d.data.tickets.end(),
                     [](const Ticket& a, const Ticket& b) { return a.created > b.created; }));
  // All of it reached the store, with the record of what was synced: a restart sends nothing.
  Device again(Peers::get().options(), d.secrets, d.store);
  Recorder& quiet = again.record();
  signIn(again, m);
  EXPECT_EQ(again.data.tickets.size(), 350);
  EXPECT_EQ(find(again, sent.last().id)->customer, sent.last().customer);
  EXPECT_TRUE(quiet.commits.isEmpty()) << quiet.commits.size();
}

// The record of what was synced outlives the device's run: a restart pushes nothing that is in
// the cloud already, also from a record kept in the earlier single-text form.
TEST_F(CloudSyncTest, WhatWasSyncedIsNotPushedAgainAfterARestart) {
  REQUIRE_PEERS();
  auto keyring = std::make_shared<MemoryCredentialStore>();
  auto store = std::make_shared<MemoryKvStore>();
  Member m;
  Ticket mine = job("Pushed here");
  Ticket theirs = job("Pushed there");
  {
    Device other;
    startDevice(other);
    m = makeMember(other, "manager");
    signIn(other, m);
    other.data.tickets.prepend(theirs);
    ASSERT_EQ(wait(other.data.saveNow()), QString());
  }
  {
    Device d(Peers::get().options(), keyring, store);
    signIn(d, m);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(d, theirs.id); }, kPeerWaitMs));
    d.data.tickets.prepend(mine);
    ASSERT_EQ(wait(d.data.saveNow()), QString());
  }
  auto restart = [&] {
    Device d(Peers::get().options(), keyring, store);
    Recorder& recorder = d.record();
    signIn(d, m);
    EXPECT_TRUE(find(d, mine.id) && find(d, theirs.id));
    EXPECT_TRUE(recorder.commits.isEmpty()) << recorder.commits.size();
  };
  restart();
  // The same record as one text, as earlier versions kept it.
  const std::optional<QList<KvRow>> rows = store->getRows(Cloud::kSyncJobsKey);
  ASSERT_TRUE(rows);
  Json jobs = Json::object();
  for (const KvRow& row : *rows)
    jobs[row.first.toStdString()] = Json::parse(row.second.toStdString());
  Json header = Json::parse(store->getString(Cloud::kSyncKey)->toStdString());
  header["jobs"] = jobs;
  store->remove(Cloud::kSyncJobsKey);
  store->setString(Cloud::kSyncKey, QString::fromStdString(header.dump()));
  restart();
}

TEST_F(CloudSyncTest, DocumentsAreByteExactWithTheOtherClient) {
  REQUIRE_PEERS();
  Device d;
  startDevice(d);
  Member m = makeMember(d, "manager", {}, "Mona");
  signIn(d, m);

  // What the application pushes reads back through the independent client byte for byte.
  Ticket mine = job("Ünïcode ✓ \"quoted\"");
  mine.stage = QStringLiteral("parts");
  d.data.tickets.prepend(mine);
  d.data.shop.name = QStringLiteral("Mona's");
  const std::string pushed = compact(d.data.shop.toJson()).toStdString();
  ASSERT_EQ(wait(d.data.saveNow()), QString());
  auto read = Peers::get().node({"get", "shops/" + m.shopId + "/tickets/" + mine.id});
  ASSERT_TRUE(read);
  Json doc = Json::parse(read->toStdString());
  EXPECT_EQ(doc["json"].get<std::string>(), compact(mine.toJson()).toStdString());
  EXPECT_EQ(doc["stage"], "parts");
  EXPECT_EQ(doc["by"], "Mona");
  EXPECT_TRUE(doc["updated"].contains("$timestamp"));
  auto shop = Peers::get().node({"get", "shops/" + m.shopId});
  ASSERT_TRUE(shop);
  EXPECT_EQ(Json::parse(shop->toStdString())["settings"].get<std::string>(), pushed);
  // The listener's first snapshot may still show the settings from before the push for a
  // moment; the device ends on the pushed text.
  EXPECT_TRUE(QTest::qWaitFor([&] { return compact(d.data.shop.toJson()).toStdString() == pushed; },
                              kPeerWaitMs));

  // A job written by the other client arrives through the listener.
  Ticket theirs = job("From Node");
  ASSERT_TRUE(Peers::get().node(
      {"set", "shops/" + m.shopId + "/tickets/" + theirs.id,
       QString::fromStdString(
           Json{{"json", compact(theirs.toJson()).toStdString()}, {"stage", "writeup"}}.dump())}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(d, theirs.id); }, kPeerWaitMs));
  EXPECT_EQ(compact(find(d, theirs.id)->toJson()), compact(theirs.toJson()));

  // A document that breaks the rules is skipped and reported, the rest applies; a removed
  // document removes the job.
  Ticket other = job("Wrong place");
  const QString path = "shops/" + m.shopId + "/tickets/not-" + other.id;
  ASSERT_TRUE(Peers::get().node(
      {"set", path,
       QString::fromStdString(Json{{"json", compact(other.toJson()).toStdString()}}.dump())}));
  ASSERT_TRUE(
      Peers::get().node({"set", "shops/" + m.shopId + "/tickets/junk", R"({"json":"{not json"})"}));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return d.cloud->lastError.contains("does not match"); }, kPeerWaitMs));
  EXPECT_FALSE(find(d, other.id));
  EXPECT_FALSE(find(d, QStringLiteral("junk")));
  EXPECT_FALSE(d.store->getString(AppData::kTicketsKey)->contains(other.id));
  ASSERT_TRUE(wait(d.cloud->client().commit(Json::array({Json{
                       {"op", "delete"},
                       {"path", ("shops/" + m.shopId + "/tickets/" + theirs.id).toStdString()}}})))
                  .ok());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !find(d, theirs.id); }, kPeerWaitMs));
}

TEST_F(CloudSyncTest, SettingsAndAJobNamedLikeTheSettingsEntryStayApart) {
  REQUIRE_PEERS();
  Device d;
  startDevice(d);
  Member m = makeMember(d, "manager");
  signIn(d, m);
  Ticket odd = job("Odd id");
  odd.id = QStringLiteral("__shop");
  d.data.tickets.prepend(odd);
  d.data.shop.name = QStringLiteral("First name");
  ASSERT_EQ(wait(d.data.saveNow()), QString());
  // Both went up; a later settings change still goes up, and so does a change of the job.
  d.data.shop.name = QStringLiteral("Second name");
  d.data.job(odd.id)->customer = QStringLiteral("Odd id, changed");
  ASSERT_EQ(wait(d.data.saveNow()), QString());
  auto docs = wait(d.cloud->client().getDocuments(
      {"shops/" + m.shopId, "shops/" + m.shopId + "/tickets/__shop"}));
  ASSERT_TRUE(docs.ok());
  EXPECT_TRUE(QString::fromStdString(docs.value[0].data["settings"].get<std::string>())
                  .contains("Second name"));
  EXPECT_TRUE(QString::fromStdString(docs.value[1].data["json"].get<std::string>())
                  .contains("Odd id, changed"));

  // A job too large for a document is skipped and reported; the others still go.
  Ticket big = job("Big");
  big.vehicle = QString(1100000, QLatin1Char('x'));
  Ticket small = job("Small");
  d.data.tickets.prepend(big);
  d.data.tickets.prepend(small);
  ASSERT_EQ(wait(d.data.saveNow()), QString());
  EXPECT_TRUE(d.cloud->lastError.contains("too large"));
  auto sent = wait(d.cloud->client().getDocuments(
      {"shops/" + m.shopId + "/tickets/" + big.id, "shops/" + m.shopId + "/tickets/" + small.id}));
  EXPECT_FALSE(sent.value[0].exists);
  EXPECT_TRUE(sent.value[1].exists);
}

TEST_F(CloudSyncTest, AnOwnerViewIsNeverPushedIntoTheOwnShopAndSwitchesDropLateDeliveries) {
  REQUIRE_PEERS();
  auto keyring = std::make_shared<MemoryCredentialStore>();
  auto store = std::make_shared<MemoryKvStore>();
  Member ownerAcc, other;
  Ticket ownJob = job("Own shop job");
  Ticket otherJob = job("Other shop job");
  Ticket deviceOnly = job("Made while signed out");
  {
    Device elsewhere;
    startDevice(elsewhere);
    other = makeMember(elsewhere, "manager");
    signIn(elsewhere, other);
    elsewhere.data.tickets.prepend(otherJob);
    ASSERT_EQ(wait(elsewhere.data.saveNow()), QString());
  }
  {
    Device d(Peers::get().options(), keyring, store);
    startDevice(d);
    ownerAcc = makeOwner(d);
    signIn(d, ownerAcc);
    ASSERT_TRUE(d.cloud->owner);
    EXPECT_TRUE(d.data.isOwner);
    d.data.tickets.prepend(ownJob);
    ASSERT_EQ(wait(d.data.saveNow()), QString());

    wait(d.cloud->loadShops());
    EXPECT_TRUE(std::any_of(d.cloud->shops.begin(), d.cloud->shops.end(),
                            [&](const CloudShopEntry& s) { return s.id == other.shopId; }));
    wait(d.cloud->openShop(other.shopId, QStringLiteral("Other")));
    EXPECT_EQ(d.cloud->viewShopId, other.shopId);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(d, otherJob.id); }, kPeerWaitMs));
    EXPECT_FALSE(find(d, ownJob.id));

    // A job written to the own shop after the switch never lands here.
    Ticket late = job("Late for the old view");
    ASSERT_TRUE(
        wait(d.cloud->client().commit(Json::array(
                 {Json{{"op", "set"},
                       {"path", ("shops/" + ownerAcc.shopId + "/tickets/" + late.id).toStdString()},
                       {"data", {{"json", compact(late.toJson()).toStdString()}}}}})))
            .ok());
    QTest::qWait(700);
    EXPECT_FALSE(find(d, late.id));
    ASSERT_TRUE(d.store->getString(AppData::kTicketsKey)->contains(otherJob.id));
    // Signed out, the device makes a job of its own.
    wait(d.cloud->signOut());
    EXPECT_FALSE(d.data.isOwner);
    d.data.tickets.prepend(deviceOnly);
    ASSERT_EQ(wait(d.data.saveNow()), QString());
  }
  // After a restart the stored jobs of the other shop are not pushed into the own shop, the own
  // shop's jobs come back, and the job made on the device alone goes up.
  Device again(Peers::get().options(), keyring, store);
  signIn(again, ownerAcc);
  EXPECT_FALSE(again.cloud->viewShopId);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(again, ownJob.id); }, kPeerWaitMs));
  EXPECT_FALSE(find(again, otherJob.id));
  EXPECT_TRUE(find(again, deviceOnly.id));
  auto docs = wait(again.cloud->client().getDocuments(
      {"shops/" + ownerAcc.shopId + "/tickets/" + otherJob.id,
       "shops/" + ownerAcc.shopId + "/tickets/" + deviceOnly.id}));
  ASSERT_TRUE(docs.ok());
  EXPECT_FALSE(docs.value[0].exists);
  EXPECT_TRUE(docs.value[1].exists);
}

TEST_F(CloudSyncTest, KeptAccountLoadsItsProfileAtStartAndOfflineStartEndsWithinTheDeadline) {
  REQUIRE_PEERS();
  auto keyring = std::make_shared<MemoryCredentialStore>();
  Member m;
  {
    Device d(Peers::get().options(), keyring);
    startDevice(d);
    m = makeMember(d, "advisor");
  }
  {
    Device d(Peers::get().options(), keyring);
    startDevice(d);
    ASSERT_TRUE(d.cloud->profile);
    EXPECT_EQ(d.cloud->profile->role, "advisor");
    EXPECT_EQ(d.data.me->role, "advisor");
  }
  // Services that accept connections and never answer: the start still ends in time, the
  // cloud is not available, and the device's work goes on.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  QList<QTcpSocket*> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (auto* s = silent.nextPendingConnection()) held << s;
  });
  CloudOptions offline = Peers::get().options();
  const QString url = QStringLiteral("http://127.0.0.1:%1/v1").arg(silent.serverPort());
  offline.identityToolkitUrl = offline.secureTokenUrl = url;
  offline.firestoreHost = QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());
  Device d(offline, keyring);
  const auto began = Clock::now();
  wait(d.cloud->start());
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
  EXPECT_LE(took.count(), Cloud::kStartDeadlineMs + 2000);
  EXPECT_FALSE(d.cloud->available);
  EXPECT_FALSE(d.cloud->lastError.isEmpty());
  EXPECT_FALSE(d.cloud->profile);
  d.data.tickets.prepend(job("Offline"));
  EXPECT_EQ(wait(d.data.saveNow()), QString());
}

}  // namespace

namespace {

Json shopSettings(Device& d, const QString& shop) {
  auto docs = wait(d.cloud->client().getDocuments({"shops/" + shop}));
  EXPECT_TRUE(docs.ok() && docs.value[0].exists);
  if (!docs.ok() || !docs.value[0].exists) return Json::object();
  return Json::parse(docs.value[0].data.value("settings", std::string("{}")), nullptr, false);
}

}  // namespace

TEST(ShopSettingsMerge, KeepsTheirsAndLaysOnlyThisDevicesChangesOverIt) {
  const Json base{{"name", "Bay"},
                  {"laborRate", 100},
                  {"nextInvoice", 1001},
                  {"nextTag", 998},
                  {"stories", Json::array({{{"id", "s1"}, {"name", "One"}}})}};
  Json theirs = base;
  theirs["laborRate"] = 120;  // another device's change
  theirs["stories"].push_back({{"id", "s2"}, {"name", "Theirs"}});
  theirs["nextInvoice"] = 1005;
  Json mine = base;
  mine["name"] = "Bay Motors";  // this device's change
  mine["stories"].push_back({{"id", "s3"}, {"name", "Mine"}});
  mine["nextTag"] = 2;  // past 999 and round again

  Json merged = mergeShopSettings(theirs, &base, mine, true);
  EXPECT_EQ(merged["name"], "Bay Motors");
  EXPECT_EQ(merged["laborRate"], 120);
  EXPECT_EQ(merged["nextInvoice"], 1005) << "a counter never goes back";
  EXPECT_EQ(merged["nextTag"], 2) << "tags run round";
  std::vector<std::string> ids;
  for (const Json& s : merged["stories"]) ids.push_back(s["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"s1", "s2", "s3"}));

  // A member who is not a manager adds stories and numbers, nothing else.
  Json other = mergeShopSettings(theirs, &base, mine, false);
  EXPECT_EQ(other["name"], "Bay");
  EXPECT_EQ(other["stories"].size(), 3u);
  mine["stories"] = Json::array();  // deleted here
  EXPECT_EQ(mergeShopSettings(theirs, &base, mine, false)["stories"],
            Json::array({{{"id", "s2"}, {"name", "Theirs"}}}));
  // Without a record of this shop, the shop's settings hold, counters and all.
  EXPECT_EQ(mergeShopSettings(theirs, nullptr, mine, true), theirs);
}

TEST_F(CloudSyncTest, AManagersSecondDeviceTakesTheShopsSettingsAndNeverWritesOverNewerOnes) {
  REQUIRE_PEERS();
  Device a;
  startDevice(a);
  Member manager = makeMember(a, "manager");
  signIn(a, manager);
  a.data.shop.name = QStringLiteral("Bay Motors");
  a.data.shop.laborRate = 120;
  a.data.shop.mode = QStringLiteral("shop");
  ASSERT_EQ(wait(a.data.saveNow()), QString());

  // A new computer with an empty store: the shop's settings come down, its own mode stays.
  Device b;
  Recorder& quiet = b.record();  // b hears nothing more from the shop after its first read
  b.data.shop.mode = QStringLiteral("warranty");
  signIn(b, manager);
  EXPECT_EQ(b.data.shop.name, "Bay Motors");
  EXPECT_EQ(b.data.shop.laborRate, 120);
  EXPECT_EQ(b.data.shop.mode, "warranty");
  EXPECT_EQ(shopSettings(a, manager.shopId)["name"], "Bay Motors");
  EXPECT_TRUE(quiet.commits.isEmpty()) << "nothing to write";

  // Each changes something else: b's push, over a change b never heard of, keeps it.
  a.data.shop.phone = QStringLiteral("555-0100");
  ASSERT_EQ(wait(a.data.saveNow()), QString());
  b.data.shop.laborRate = 130;
  ASSERT_EQ(wait(b.data.saveNow()), QString());
  const Json cloud = shopSettings(a, manager.shopId);
  EXPECT_EQ(cloud["phone"], "555-0100");
  EXPECT_EQ(cloud["laborRate"], 130);
  EXPECT_EQ(b.data.shop.phone, "555-0100");
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.data.shop.laborRate == 130; }, kPeerWaitMs));
  EXPECT_EQ(a.data.shop.phone, "555-0100");
  EXPECT_EQ(a.data.shop.mode, "shop");
}

TEST_F(CloudSyncTest, NumbersTakenInTurnOnTwoDevicesNeverRepeatAndAStorySurvivesAManagersPush) {
  REQUIRE_PEERS();
  Device a, b;
  startDevice(a);
  Member manager = makeMember(a, "manager");
  signIn(a, manager);
  ASSERT_EQ(wait(a.data.saveNow()), QString());
  startDevice(b);
  Member advisor = makeMember(b, "advisor", manager.shopId, "Ada");
  signIn(b, advisor);
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.data.shop.nextInvoice == 1001; }, kPeerWaitMs));

  // In turn, each after the other's push; the manager also pushes settings in between.
  const QList<ShopCounter> all{ShopCounter::Invoice, ShopCounter::WorkOrder, ShopCounter::Tag};
  QSet<qint64> invoices, orders, tags;
  for (int round = 0; round < 3; ++round) {
    for (Device* d : {&a, &b}) {
      const QList<qint64> n = wait(d->data.takeNumbers(all));
      ASSERT_EQ(n.size(), 3);
      EXPECT_FALSE(invoices.contains(n[0]) || orders.contains(n[1]) || tags.contains(n[2]))
          << "number repeated: " << n[0] << " " << n[1] << " " << n[2];
      invoices << n[0];
      orders << n[1];
      tags << n[2];
      ASSERT_EQ(wait(d->data.saveNow()), QString());
    }
    a.data.shop.name = QStringLiteral("Round %1").arg(round);
    ASSERT_EQ(wait(a.data.saveNow()), QString());
  }
  EXPECT_EQ(invoices, (QSet<qint64>{1001, 1002, 1003, 1004, 1005, 1006}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.data.shop.name == "Round 2"; }, kPeerWaitMs));
  EXPECT_EQ(b.data.shop.nextInvoice, 1007) << "a manager's settings never lower a counter";

  // A technician saves a story; the manager, who has not heard of it yet, pushes other
  // settings.
  Device c;
  startDevice(c);
  Member tech = makeMember(c, "tech", manager.shopId, "Tia");
  signIn(c, tech);
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.data.shop.name == "Round 2"; }, kPeerWaitMs));
  Recorder& deaf = a.record();
  Q_UNUSED(deaf);
  a.cloud->_listen();
  WarrantyInput w;
  w.concern = QStringLiteral("Misfire at idle");
  c.data.shop.stories.append(StoryTemplate::from(QStringLiteral("Misfire"), w));
  ASSERT_EQ(wait(c.data.saveNow()), QString());
  a.data.shop.laborRate = 140;
  ASSERT_EQ(wait(a.data.saveNow()), QString());
  const Json cloud = shopSettings(a, manager.shopId);
  EXPECT_EQ(cloud["stories"].size(), 1u);
  EXPECT_EQ(cloud["laborRate"], 140);
  for (Device* d : {&b, &c}) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->data.shop.laborRate == 140; }, kPeerWaitMs));
    ASSERT_EQ(d->data.shop.stories.size(), 1);
    EXPECT_EQ(d->data.shop.stories[0].name, "Misfire");
  }
}

TEST_F(CloudSyncTest, AnOwnerSwitchWhileCommitsFailKeepsEveryJob) {
  REQUIRE_PEERS();
  Device d;
  Recorder& recorder = d.record();
  startDevice(d);
  Member other = makeMember(d, "manager");
  Member owner = makeOwner(d);
  signIn(d, owner);
  ASSERT_TRUE(d.cloud->owner);
  // More jobs than one commit takes, none of them in the cloud yet.
  QSet<QString> ids;
  for (int i = 0; i < Cloud::kMaxBatchWrites + 5; ++i) {
    d.data.tickets.prepend(job(QStringLiteral("Job %1").arg(i)));
    ids << d.data.tickets.first().id;
  }
  {
    velmora::embedding::Messenger nowhere;  // every call fails
    d.current = &nowhere;
    const Cloud::Message refused = wait(d.cloud->openShop(other.shopId, QStringLiteral("Other")));
    d.current = &recorder.front;
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->startsWith("The shop was not switched")) << refused->toStdString();
  }
  EXPECT_FALSE(d.cloud->viewShopId);
  EXPECT_EQ(d.data.tickets.size(), ids.size());

  EXPECT_FALSE(wait(d.cloud->openShop(other.shopId, QStringLiteral("Other"))));
  EXPECT_EQ(d.cloud->viewShopId, other.shopId);
  EXPECT_EQ(cloudCount(d, owner.shopId), ids.size());
}

TEST_F(CloudSyncTest, ASlowFirstPushLeavesTheCloudAvailable) {
  REQUIRE_PEERS();
  auto keyring = std::make_shared<MemoryCredentialStore>();
  auto store = std::make_shared<MemoryKvStore>();
  Member m;
  {
    Device first(Peers::get().options(), keyring, store);
    startDevice(first);
    m = makeMember(first, "advisor");
  }
  Device d(Peers::get().options(), keyring, store);
  d.data.tickets.prepend(job(QStringLiteral("Changed offline")));
  ASSERT_EQ(d.data.saveLocalOnly(), QString());
  SlowCommits slow(d.messenger.get(), 6000);
  d.current = &slow.front;
  d.cloud->startDeadlineMs = 3000;  // the commit is answered well after it
  QCoro::Task<> starting = d.cloud->start();
  // What waits for the start (the home page's sign-in step) goes on before the push is
  // answered.
  ASSERT_TRUE(QTest::qWaitFor([&] { return d.cloud->hasStarted(); }, kPeerWaitMs));
  EXPECT_TRUE(d.cloud->available);
  ASSERT_TRUE(d.cloud->profile);
  wait(std::move(starting));
  EXPECT_TRUE(d.cloud->available) << d.cloud->lastError.toStdString();
  ASSERT_TRUE(d.cloud->profile);
  EXPECT_EQ(cloudCount(d, m.shopId), 1);
}
