#pragma once

// The local cloud peers (started once per test run by peers.sh) and a test device: a messenger
// with the cloud bridges, a store, and a cloud service of its own, so that several devices can
// share one process.

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUuid>
#include <memory>

#include "app/cloud/cloud.h"
#include "app/records/data.h"
#include "platform/clients/cloud_client.h"
#include "platform/clients/memory_kv_store.h"
#include "platform/clients/secret_store.h"
#include "platform/cloud_sdk/cloud_bridges.h"
#include "platform/embedding/channel.h"

using Json = nlohmann::ordered_json;

struct Peers {
  int authPort = 0;
  int firestorePort = 0;
  QString nodeModules;

  // Read from the state folder; empty ports when the peers are not running.
  static const Peers& get() {
    static const Peers peers = [] {
      Peers p;
      QFile f(QStringLiteral(VELMORA_PEERS_DIR "/peers.env"));
      if (!f.open(QIODevice::ReadOnly)) return p;
      for (const QByteArray& line : f.readAll().split('\n')) {
        const QString l = QString::fromUtf8(line);
        const QString value = l.section(QLatin1Char('='), 1);
        if (l.startsWith(QLatin1String("AUTH_PORT="))) p.authPort = value.toInt();
        if (l.startsWith(QLatin1String("FIRESTORE_PORT="))) p.firestorePort = value.toInt();
        if (l.startsWith(QLatin1String("NODE_MODULES="))) p.nodeModules = value;
      }
      return p;
    }();
    return peers;
  }
  bool running() const { return authPort > 0 && firestorePort > 0; }

  static QString projectId() { return QStringLiteral("demo-test"); }

  CloudOptions options() const {
    CloudOptions o;
    o.apiKey = QStringLiteral("test-key");
    o.projectId = projectId();
    const QString auth = QStringLiteral("http://127.0.0.1:%1/").arg(authPort);
    o.identityToolkitUrl = auth + QStringLiteral("identitytoolkit.googleapis.com/v1");
    o.secureTokenUrl = auth + QStringLiteral("securetoken.googleapis.com/v1");
    o.firestoreHost = QStringLiteral("127.0.0.1:%1").arg(firestorePort);
    return o;
  }

  // Runs the independent Node client; its standard output, or none when it failed.
  std::optional<QByteArray> node(const QStringList& args) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_MODULES"), nodeModules);
    env.insert(QStringLiteral("FIRESTORE_EMULATOR_HOST"),
               QStringLiteral("127.0.0.1:%1").arg(firestorePort));
    env.insert(QStringLiteral("PROJECT"), projectId());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("node"),
            QStringList{QStringLiteral(VELMORA_CLOUD_TESTS_DIR "/node_client.js")} + args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
      ADD_FAILURE() << "node client failed: " << p.readAllStandardError().toStdString();
      return std::nullopt;
    }
    return p.readAllStandardOutput();
  }
};

#define REQUIRE_PEERS()                              \
  if (!Peers::get().running())                       \
  GTEST_FAIL() << "the cloud peers are not running " \
                  "(ctest starts them with peers.sh)"

inline QString uniqueId(const QString& prefix) {
  return prefix + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Every test may use an event loop with the network.
class CloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "cloud_tests";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }
};

template <typename T>
T wait(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

// Stands between a cloud service and its bridges: counts the writes of every commit and, unless
// told otherwise, keeps listeners away from the peer (whose listeners re-send a whole collection
// at every write, which makes large pushes slow there).
struct Recorder {
  explicit Recorder(velmora::embedding::Messenger* back) {
    for (const char* channel :
         {"velmora/cloud_core", "velmora/cloud_auth", "velmora/cloud_firestore"}) {
      const QString ch = QString::fromLatin1(channel);
      front.setHandler(ch, [this, back, ch](const QString& method, const Json& args,
                                            const velmora::embedding::Responder& reply) {
        const bool firestore = ch.endsWith(QLatin1String("firestore"));
        if (firestore && method == QLatin1String("commit")) commits << int(args["writes"].size());
        if (firestore &&
            (method == QLatin1String("listen") || method == QLatin1String("unlisten"))) {
          reply.success();
          return;
        }
        back->send(ch, method, args,
                   [reply](const velmora::embedding::ChannelReply& r) { reply(r); });
      });
    }
  }
  velmora::embedding::Messenger front;
  QList<int> commits;
};

// One running copy of the application, as far as the cloud is concerned.
struct Device {
  explicit Device(CloudOptions options = Peers::get().options(),
                  std::shared_ptr<MemorySecretStore> keep = nullptr,
                  std::shared_ptr<MemoryKvStore> kept = nullptr)
      : secrets(keep ? std::move(keep) : std::make_shared<MemorySecretStore>()),
        store(kept ? std::move(kept) : std::make_shared<MemoryKvStore>()) {
    messenger = std::make_unique<velmora::embedding::Messenger>();
    bridges = std::make_unique<velmora::cloud::CloudBridges>(messenger.get(), secrets.get());
    data.load(*store);
    cloud = std::make_unique<Cloud>(
        data, [this] { return current; }, options);
    current = messenger.get();
    data.afterSave = [this] { return cloud->pushAll(); };
  }
  ~Device() {
    cloud.reset();
    recorder.reset();
    bridges.reset();
  }

  // Puts a recorder between the service and its bridges.
  Recorder& record() {
    recorder = std::make_unique<Recorder>(messenger.get());
    current = &recorder->front;
    return *recorder;
  }

  std::shared_ptr<MemorySecretStore> secrets;
  std::shared_ptr<MemoryKvStore> store;
  std::unique_ptr<velmora::embedding::Messenger> messenger;
  std::unique_ptr<velmora::cloud::CloudBridges> bridges;
  std::unique_ptr<Recorder> recorder;
  velmora::embedding::Messenger* current = nullptr;  // what the cloud service talks to
  AppData data;
  std::unique_ptr<Cloud> cloud;
};
