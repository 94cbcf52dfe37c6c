// The cloud service and sync against the local peers: devices in one process, each with its
// own bridges, store and service.
#include <QTcpServer>
#include <QTcpSocket>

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
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(b, first.id); }, 5000));
  EXPECT_EQ(compact(find(b, first.id)->toJson()), compact(first.toJson()));
  // B's store has it at once (saved without a push back).
  EXPECT_TRUE(b.store->getString(AppData::kTicketsKey)->contains(first.id));

  // B changes the job; A takes B's version. A's own write came back without a notification.
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.cloud->members.size() == 2; }, 5000));
  QTest::qWait(300);
  const int aChanges = a.cloud->changes();
  b.data.job(first.id)->customer = QStringLiteral("Ada Lovelace");
  ASSERT_EQ(wait(b.data.saveNow()), QString());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return find(a, first.id) && find(a, first.id)->customer == "Ada Lovelace"; }, 5000));
  EXPECT_EQ(a.cloud->changes(), aChanges + 1) << "only B's change notifies A";

  // Members reach the staff list, the shop's settings keep each device's mode.
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.cloud->members.size() == 2; }, 5000));
  EXPECT_EQ(b.data.users.size(), 2);
  b.data.shop.mode = QStringLiteral("both");
  a.data.shop.mode = QStringLiteral("shop");
  a.data.shop.name = QStringLiteral("Bay Motors");
  ASSERT_EQ(wait(a.data.saveNow()), QString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.data.shop.name == "Bay Motors"; }, 5000));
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
      5000));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(d, theirs.id); }, 5000));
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
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return compact(d.data.shop.toJson()).toStdString() == pushed; }, 5000));

  // A job written by the other client arrives through the listener.
  Ticket theirs = job("From Node");
  ASSERT_TRUE(Peers::get().node(
      {"set", "shops/" + m.shopId + "/tickets/" + theirs.id,
       QString::fromStdString(
           Json{{"json", compact(theirs.toJson()).toStdString()}, {"stage", "writeup"}}.dump())}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(d, theirs.id); }, 5000));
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return d.cloud->lastError.contains("does not match"); }, 5000));
  EXPECT_FALSE(find(d, other.id));
  EXPECT_FALSE(find(d, QStringLiteral("junk")));
  EXPECT_FALSE(d.store->getString(AppData::kTicketsKey)->contains(other.id));
  ASSERT_TRUE(wait(d.cloud->client().commit(Json::array({Json{
                       {"op", "delete"},
                       {"path", ("shops/" + m.shopId + "/tickets/" + theirs.id).toStdString()}}})))
                  .ok());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !find(d, theirs.id); }, 5000));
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
    ownerAcc = makeMember(d, "manager");
    ASSERT_TRUE(wait(d.cloud->client().commit(
                         Json::array({Json{{"op", "set"},
                                           {"path", ("admins/" + ownerAcc.uid).toStdString()},
                                           {"data", Json::object()}}})))
                    .ok());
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(d, otherJob.id); }, 5000));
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(again, ownJob.id); }, 5000));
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
