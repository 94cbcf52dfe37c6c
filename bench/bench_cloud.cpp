// First pull of a shop's 10,000 jobs from a local Firestore peer through the cloud service's
// tickets listener, into the store, beside the vendor's Node client reading the same
// collection in the same run. Counter "x_node_read" is the ratio.
//
// A delivery of one job changed on another device, with 10,000 jobs stored, beside decoding
// that job's text and writing its row to the same store. Counter "x_decode_and_row" is the
// ratio (the goal is at most 3). A burst of 100 such deliveries: counter "passes" is how many
// times the list was stored and announced for it (the goal is at most 2).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>

#include "app/records/data.h"
#include "app/records/demo.h"
#include "app/services/cloud.h"
#include "platform/clients/memory_credential_store.h"
#include "platform/clients/memory_kv_store.h"
#include "platform/clients/sqlite_kv_store.h"
#include "platform/cloud_sdk/cloud_bridges.h"
#include "platform/embedding/channel.h"

namespace {

constexpr int kJobs = 10000;
const QString kModules = QStringLiteral(VELMORA_NPM_PEERS);

struct Peer {
  int port = 0;
  QProcess server;
  bool ok = false;

  Peer() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    port = probe.serverPort();
    probe.close();
    const QString script =
        QStringLiteral(
            "const {FirestoreServer}=require('%1/@firestore-emulator/server');"
            "const {ServerCredentials}=require('%1/@grpc/grpc-js');"
            "const s=new FirestoreServer();"
            "s.server.bindAsync('127.0.0.1:%2',ServerCredentials.createInsecure(),"
            "(e)=>{if(e){process.exit(1)}console.log('ready')});")
            .arg(kModules)
            .arg(port);
    server.start(QStringLiteral("node"), {QStringLiteral("-e"), script});
    ok = QTest::qWaitFor([&] { return server.readAllStandardOutput().contains("ready"); }, 20000);
    ok = ok && node({QStringLiteral("fill"), QStringLiteral("shops/bench/tickets"),
                     QString::number(kJobs)})
                   .has_value();
  }
  ~Peer() {
    server.kill();
    server.waitForFinished(5000);
  }

  std::optional<QByteArray> node(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_MODULES"), kModules);
    env.insert(QStringLiteral("FIRESTORE_EMULATOR_HOST"), QStringLiteral("127.0.0.1:%1").arg(port));
    env.insert(QStringLiteral("PROJECT"), QStringLiteral("demo-bench"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("node"), QStringList{QStringLiteral(VELMORA_NODE_CLIENT)} + args);
    if (!p.waitForFinished(300000) || p.exitCode() != 0) return std::nullopt;
    return p.readAllStandardOutput();
  }
};

QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "bench_cloud";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* instance = new QCoreApplication(argc, argv);
  return *instance;
}

void BM_FirstPullOf10000Jobs(benchmark::State& state) {
  app();
  Peer peer;
  if (!peer.ok) {
    state.SkipWithError("the Firestore peer did not start (scripts/test.sh installs it)");
    return;
  }
  CloudOptions options;
  options.projectId = QStringLiteral("demo-bench");
  options.firestoreHost = QStringLiteral("127.0.0.1:%1").arg(peer.port);
  double ours = 0, node = 0;
  for (auto _ : state) {
    MemoryCredentialStore secrets;
    MemoryKvStore store;
    velmora::embedding::Messenger messenger;
    velmora::cloud::CloudBridges bridges(&messenger, &secrets);
    AppData data;
    data.load(store);
    Cloud cloud(
        data, [&] { return &messenger; }, options);
    QCoro::waitFor(cloud.client().initializeApp(options));
    CloudUser member;
    member.uid = member.shopId = QStringLiteral("bench");
    cloud.profile = member;
    const auto start = std::chrono::steady_clock::now();
    cloud._listen();
    const bool pulled = QTest::qWaitFor([&] { return data.tickets.size() == kJobs; }, 300000);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!pulled) state.SkipWithError("not every job arrived");
    ours += took;
    state.SetIterationTime(took);
    std::optional<QByteArray> read =
        peer.node({QStringLiteral("read"), QStringLiteral("shops/bench/tickets")});
    const QJsonObject r = QJsonDocument::fromJson(read.value_or(QByteArray())).object();
    if (r.value(QStringLiteral("count")).toInt() != kJobs) state.SkipWithError("node read failed");
    node += r.value(QStringLiteral("ms")).toDouble() / 1000.0;
  }
  state.counters["jobs"] = kJobs;
  state.counters["x_node_read"] = node > 0 ? ours / node : 0;
}
BENCHMARK(BM_FirstPullOf10000Jobs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

using Clock = std::chrono::steady_clock;

double since(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// A signed-in device with 10,000 stored jobs, all of them in sync with the cloud.
struct SyncedDevice {
  QTemporaryDir dir;
  std::unique_ptr<SqliteKvStore> store = SqliteKvStore::open(dir.filePath("store.sqlite")).store;
  AppData data;
  std::unique_ptr<Cloud> cloud;
  QStringList order;  // the rows' keys, for the yardstick's write
  int edits = 0;

  SyncedDevice() {
    data.load(*store);
    const QList<User> staff{User("Ada Park", "advisor"), User("Tia Moreno", "tech")};
    while (data.tickets.size() < kJobs) {
      for (Ticket t : demoTickets(staff[0], staff)) {
        t.demo = false;
        t.customer = QStringLiteral("Customer %1").arg(data.tickets.size());
        t.ro = QString::number(70000 + data.tickets.size());
        if (data.tickets.size() < kJobs) data.tickets.append(t);
      }
    }
    std::stable_sort(data.tickets.begin(), data.tickets.end(),
                     [](const Ticket& a, const Ticket& b) { return a.created > b.created; });
    data.saveLocalOnly();
    cloud = std::make_unique<Cloud>(
        data, [] { return nullptr; }, CloudOptions());
    CloudUser member;
    member.uid = member.shopId = QStringLiteral("bench");
    cloud->profile = member;
    QList<CloudChange> all;
    for (const Ticket& t : std::as_const(data.tickets)) all << change(t);
    cloud->_onTickets(all);  // as the first pull: every job's text is now known to be in sync
    for (const Ticket& t : std::as_const(data.tickets)) order << t.id;
  }

  static CloudChange change(const Ticket& t) {
    CloudChange c;
    c.type = CloudChange::Modified;
    c.doc.id = t.id;
    c.doc.path = QStringLiteral("shops/bench/tickets/") + t.id;
    c.doc.data = nlohmann::ordered_json{{"json", encodeTicket(t)}};
    return c;
  }

  // The next job as another device changed it.
  CloudChange edited() {
    Ticket t = data.tickets.at((edits * 7919) % kJobs);
    t.inspectNote = QStringLiteral("Edit %1 on another device").arg(++edits);
    return change(t);
  }

  // The yardstick: a changed job's text decoded and its row written, as a save of that job
  // writes it.
  double decodeAndWrite(const CloudChange& c) {
    const std::string text = c.doc.data["json"].get<std::string>();
    const auto start = Clock::now();
    const Ticket t = decodeTicket(text);
    KvRows rows;
    rows.order = order;
    rows.orderUnchanged = true;
    rows.texts.insert(t.id, QByteArray::fromStdString(text));
    rows.tags.insert(t.id, AppData::rowTag(t));
    store->setMany({{AppData::kTicketsKey, KvValue(std::move(rows))}});
    return since(start);
  }
};

void BM_OneJobDeliveryWith10000Stored(benchmark::State& state) {
  app();
  SyncedDevice d;
  double ours = 0, yardstick = 0;
  for (auto _ : state) {
    const CloudChange c = d.edited();
    const auto start = Clock::now();
    d.cloud->_onTickets({c});
    const double took = since(start);
    ours += took;
    state.SetIterationTime(took);
    yardstick += d.decodeAndWrite(d.edited());  // another job: its row really changes
  }
  state.counters["jobs"] = kJobs;
  state.counters["x_decode_and_row"] = yardstick > 0 ? ours / yardstick : 0;
}
BENCHMARK(BM_OneJobDeliveryWith10000Stored)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

void BM_BurstOf100DeliveriesWith10000Stored(benchmark::State& state) {
  app();
  SyncedDevice d;
  int passes = 0, bursts = 0;
  for (auto _ : state) {
    QList<CloudChange> burst;
    for (int i = 0; i < 100; ++i) burst << d.edited();
    const int before = d.cloud->changes();
    const auto start = Clock::now();
    for (const CloudChange& c : burst) d.cloud->deliver(&Cloud::_onTickets, {c});
    if (!QTest::qWaitFor([&] { return d.cloud->changes() != before; }, 5000))
      state.SkipWithError("the burst was not applied");
    QCoreApplication::processEvents();  // anything still due
    state.SetIterationTime(since(start));
    passes += d.cloud->changes() - before;
    ++bursts;
  }
  state.counters["passes"] = bursts > 0 ? double(passes) / bursts : 0;
}
BENCHMARK(BM_BurstOf100DeliveriesWith10000Stored)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
