#pragma once

// The application's side of the cloud bridge plugins: app initialisation, the authentication
// client and the Firestore client, as messages on their channels. Results arrive on the UI
// thread; a listener's events after unlisten() are dropped.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace velmora::embedding {
class Messenger;
}

// The deployment's cloud options (build settings); tests point the addresses at local peers.
struct CloudOptions {
  QString apiKey;
  QString appId;
  QString messagingSenderId;
  QString projectId;
  QString authDomain;
  QString storageBucket;
  QString identityToolkitUrl;
  QString secureTokenUrl;
  QString firestoreHost;
  static CloudOptions fromBuild();
};

struct CloudAccount {
  QString uid;
  QString email;
  QString displayName;
  bool anonymous = false;
  bool emailVerified = false;
};

// One call's outcome: a value, or an error code ("wrong-password", "unavailable", ...) and text.
template <typename T>
struct CloudResult {
  T value{};
  QString code;
  QString message;
  bool ok() const { return code.isEmpty(); }
};

struct CloudDoc {
  QString path;
  QString id;
  bool exists = false;
  nlohmann::ordered_json data;  // field values as plain JSON
};

struct CloudChange {
  enum Type { Added, Modified, Removed };
  Type type = Added;
  CloudDoc doc;
};

class CloudClient {
 public:
  using Json = nlohmann::ordered_json;
  // `messenger` is asked at every call (it may be set after this object is made).
  explicit CloudClient(std::function<velmora::embedding::Messenger*()> messenger);
  ~CloudClient();
  CloudClient(const CloudClient&) = delete;
  CloudClient& operator=(const CloudClient&) = delete;

  QCoro::Task<CloudResult<bool>> initializeApp(CloudOptions options);

  // Authentication. The account calls answer the signed-in account.
  QCoro::Task<CloudResult<std::optional<CloudAccount>>> currentUser();
  QCoro::Task<CloudResult<CloudAccount>> signInWithEmail(QString email, QString password);
  QCoro::Task<CloudResult<CloudAccount>> createUserWithEmail(QString email, QString password);
  QCoro::Task<CloudResult<CloudAccount>> signInWithGoogleIdToken(QString idToken);
  QCoro::Task<CloudResult<bool>> sendPasswordResetEmail(QString email);
  // The signed-in account as the service holds it now (its verified flag fresh).
  QCoro::Task<CloudResult<CloudAccount>> reloadUser();
  QCoro::Task<CloudResult<bool>> sendEmailVerification();
  QCoro::Task<CloudResult<bool>> signOut();
  QCoro::Task<CloudResult<QString>> idToken();

  // Firestore. Writes in the bridge's JSON form, all in one commit; with a transaction, the
  // commit fails when a document read in it changed meanwhile.
  QCoro::Task<CloudResult<bool>> commit(Json writes, QString transaction = {});
  // The documents in the order asked; a missing one has exists = false.
  QCoro::Task<CloudResult<QList<CloudDoc>>> getDocuments(QStringList paths,
                                                         QString transaction = {});
  // A read-write transaction's id, for getDocuments and commit; rollback ends it unused.
  QCoro::Task<CloudResult<QString>> beginTransaction();
  QCoro::Task<CloudResult<bool>> rollback(QString transaction);
  // The documents of a collection whose fields equal the given values (none: all of them).
  QCoro::Task<CloudResult<QList<CloudDoc>>> query(QString collection,
                                                  QList<std::pair<QString, QString>> equals = {});

  // A live listener on a collection (with equality conditions) or on one document. `onChanges`
  // gets each snapshot's changes (the first snapshot always, maybe empty); `onError` a failure
  // after which the listener has ended. Returns the listener's id.
  using OnChanges = std::function<void(const QList<CloudChange>&)>;
  using OnError = std::function<void(const QString& message)>;
  qint64 listenCollection(QString collection, QList<std::pair<QString, QString>> equals,
                          OnChanges onChanges, OnError onError);
  qint64 listenDocument(QString path, OnChanges onChanges, OnError onError);
  void unlisten(qint64 id);
  bool listening(qint64 id) const { return listeners_.contains(id); }

 private:
  struct Listener {
    OnChanges onChanges;
    OnError onError;
  };
  QCoro::Task<CloudResult<Json>> call(const char* channel, const char* method, Json args);
  qint64 listen(Json target, OnChanges onChanges, OnError onError);
  void onEvent(const Json& args);
  void attach();

  std::function<velmora::embedding::Messenger*()> messenger_;
  QPointer<velmora::embedding::Messenger> attached_;
  QHash<qint64, Listener> listeners_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
