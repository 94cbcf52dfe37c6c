#pragma once

// The local cloud peers (started once per test run by peers.sh) and a test device: a messenger
// with the cloud bridges, a store, and a cloud service of its own, so that several devices can
// share one process.

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <memory>

#include "app/records/data.h"
#include "app/services/cloud.h"
#include "app/ui/theme.h"
#include "platform/clients/cloud_client.h"
#include "platform/clients/memory_credential_store.h"
#include "platform/clients/memory_kv_store.h"
#include "platform/cloud_sdk/cloud_bridges.h"
#include "platform/embedding/channel.h"

using Json = nlohmann::ordered_json;

// How long a test waits for the peers to deliver. One peer serves every test of a run, and with
// the other tests loading it on a small machine a delivery that takes milliseconds alone can take
// many seconds; a wait ends as soon as what it waits for is there.
inline constexpr int kPeerWaitMs = 60000;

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

  // One call to the Authentication emulator (`path` from the server's root); the answer's body.
  QByteArray authCall(const QByteArray& verb, const QString& path,
                      const QByteArray& body = {}) const {
    QNetworkAccessManager net;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(authPort).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = net.sendCustomRequest(request, verb, body);
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, kPeerWaitMs))
      ADD_FAILURE() << "the emulator did not answer " << path.toStdString();
    const QByteArray out = reply->readAll();
    delete reply;
    return out;
  }

  // The last mailed code of `requestType` ("PASSWORD_RESET", "VERIFY_EMAIL") for `mail`.
  QString oobCode(const QString& mail, const QString& requestType) const {
    const Json listed = Json::parse(
        authCall("GET", QStringLiteral("/emulator/v1/projects/%1/oobCodes").arg(projectId()))
            .toStdString(),
        nullptr, false);
    QString code;
    if (listed.is_object() && listed.contains("oobCodes"))
      for (const Json& c : listed["oobCodes"])
        if (c.value("email", "") == mail.toStdString() &&
            c.value("requestType", "") == requestType.toStdString())
          code = QString::fromStdString(c.value("oobCode", ""));
    return code;
  }

  // Confirms `mail`'s address with the link the emulator mailed, as its owner would.
  bool verifyEmail(const QString& mail) const {
    const QString code = oobCode(mail, QStringLiteral("VERIFY_EMAIL"));
    if (code.isEmpty()) return false;
    const QByteArray answer =
        authCall("POST", QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:update?key=k"),
                 QByteArray::fromStdString(Json{{"oobCode", code.toStdString()}}.dump()));
    return !answer.isEmpty() && !answer.contains("\"error\"");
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

// An unsigned Google ID token, as the Authentication emulator accepts it; no "email" claim when
// `mail` is empty.
inline QString googleToken(const QString& mail, const QString& name = QStringLiteral("Gail Google"),
                           bool verified = true) {
  auto b64 = [](const QByteArray& b) {
    return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  };
  Json claims{{"iss", "https://accounts.google.com"},
              {"aud", "x"},
              {"sub", uniqueId(QStringLiteral("g")).toStdString()},
              {"name", name.toStdString()}};
  if (!mail.isEmpty()) {
    claims["email"] = mail.toStdString();
    claims["email_verified"] = verified;
  }
  return QString::fromLatin1(b64(R"({"alg":"none","typ":"JWT"})") + "." +
                             b64(QByteArray::fromStdString(claims.dump())) + ".");
}

// Every test may use an event loop with the network, and widgets.
class CloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "cloud_tests";
      static char* argv[] = {name, nullptr};
      qputenv("QT_QPA_PLATFORM", "offscreen");
      theme::apply(*new QApplication(argc, argv));  // the cloud page's tests show widgets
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
        if (firestore && method == QLatin1String("listen")) listens << args;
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
  // Delivers a snapshot to the listener with `id` as the bridge does.
  void deliver(qint64 id, Json changes) {
    front.send(
        QStringLiteral("velmora/cloud_firestore/events"), QStringLiteral("event"),
        Json{{"id", id}, {"event", {{"type", "snapshot"}, {"changes", std::move(changes)}}}});
  }
  // The id of the last listener asked for on `target` (a collection or document path).
  qint64 listenerOn(const QString& target) const {
    for (qsizetype i = listens.size() - 1; i >= 0; --i)
      if (QString::fromStdString(listens[i]["target"].dump()).contains(target))
        return listens[i].value("id", qint64(0));
    return 0;
  }
  velmora::embedding::Messenger front;
  QList<int> commits;
  QList<Json> listens;  // the arguments of every listen asked for
};

// Answers a device's commits late, as a slow service would (everything else as it comes,
// listener events too).
struct SlowCommits {
  SlowCommits(velmora::embedding::Messenger* back, int delayMs) : back(back) {
    const QString events = QStringLiteral("velmora/cloud_firestore/events");
    back->setHandler(events, [this, events](const QString& method, const Json& args,
                                            const velmora::embedding::Responder& reply) {
      reply.success();
      front.send(events, method, args);
    });
    for (const char* channel :
         {"velmora/cloud_core", "velmora/cloud_auth", "velmora/cloud_firestore"}) {
      const QString ch = QString::fromLatin1(channel);
      front.setHandler(ch, [back, ch, delayMs](const QString& method, const Json& args,
                                               const velmora::embedding::Responder& reply) {
        const int delay = method == QLatin1String("commit") ? delayMs : 0;
        back->send(ch, method, args, [reply, delay](const velmora::embedding::ChannelReply& r) {
          QTimer::singleShot(delay, [reply, r] { reply(r); });
        });
      });
    }
  }
  ~SlowCommits() { back->setHandler(QStringLiteral("velmora/cloud_firestore/events"), {}); }
  velmora::embedding::Messenger* back;
  velmora::embedding::Messenger front;
};

// One running copy of the application, as far as the cloud is concerned.
struct Device {
  explicit Device(CloudOptions options = Peers::get().options(),
                  std::shared_ptr<MemoryCredentialStore> keep = nullptr,
                  std::shared_ptr<MemoryKvStore> kept = nullptr)
      : secrets(keep ? std::move(keep) : std::make_shared<MemoryCredentialStore>()),
        store(kept ? std::move(kept) : std::make_shared<MemoryKvStore>()) {
    messenger = std::make_unique<velmora::embedding::Messenger>();
    bridges = std::make_unique<velmora::cloud::CloudBridges>(messenger.get(), secrets.get());
    data.load(*store);
    cloud = std::make_unique<Cloud>(
        data, [this] { return current; }, options);
    current = messenger.get();
    data.afterSave = [this] { return push(this); };
  }
  ~Device() {
    // A push still on its way is answered before the service and its bridges go: the steps
    // awaiting it would otherwise never resume.
    EXPECT_TRUE(QTest::qWaitFor([this] { return pushing == 0; }, kPeerWaitMs))
        << "a push got no answer";
    // The messengers go before the service: they answer its requests still waiting while it is
    // there to take the answers, and what it sends after that finds no messenger.
    current = nullptr;
    recorder.reset();
    bridges.reset();
    messenger.reset();
    cloud.reset();
  }

  // Puts a recorder between the service and its bridges.
  Recorder& record() {
    recorder = std::make_unique<Recorder>(messenger.get());
    current = &recorder->front;
    return *recorder;
  }

  static QCoro::Task<> push(Device* d) {
    ++d->pushing;
    QCoro::Task<> pending = d->cloud->pushAll();
    co_await std::move(pending);
    --d->pushing;
  }

  int pushing = 0;  // pushes after a save, not yet answered
  std::shared_ptr<MemoryCredentialStore> secrets;
  std::shared_ptr<MemoryKvStore> store;
  std::unique_ptr<velmora::embedding::Messenger> messenger;
  std::unique_ptr<velmora::cloud::CloudBridges> bridges;
  std::unique_ptr<Recorder> recorder;
  velmora::embedding::Messenger* current = nullptr;  // what the cloud service talks to
  AppData data;
  std::unique_ptr<Cloud> cloud;
};
