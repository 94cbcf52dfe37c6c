// First pull of a shop's 10,000 jobs from a local Firestore peer through the cloud service's
// tickets listener, into the store, beside the vendor's Node client reading the same
// collection in the same run. Counter "x_node_read" is the ratio.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>

#include "app/cloud/cloud.h"
#include "app/records/data.h"
#include "platform/clients/memory_kv_store.h"
#include "platform/clients/memory_credential_store.h"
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

void BM_FirstPullOf10000Jobs(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench_cloud";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  Q_UNUSED(app);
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

}  // namespace
