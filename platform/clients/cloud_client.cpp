/*
 * Exposes authentication and document-store operations as coroutine tasks built on named messenger
 * channels, turning JSON replies into typed CloudResult values. call obtains the messenger on
 * every use and maps a missing messenger or a failed reply to an error code and message. Small
 * reply adapters then convert the raw JSON into accounts, flags, strings or document lists.
 * Listeners are kept by id. Their change and error events arrive through one handler registered on
 * the events channel by attach, and onEvent dispatches them. Callbacks check a weak reference to
 * alive_ so they do nothing once the client is gone.
 */
#include "platform/clients/cloud_client.h"

#include <atomic>

#include "platform/embedding/channel.h"

using velmora::embedding::ChannelReply;
using velmora::embedding::Messenger;
using velmora::embedding::Responder;
using Json = CloudClient::Json;

namespace {

const char* kCore = "velmora/cloud_core";
const char* kAuth = "velmora/cloud_auth";
const char* kFirestore = "velmora/cloud_firestore";
const QString kEvents = QStringLiteral("velmora/cloud_firestore/events");

std::string utf8(const QString& s) { return s.toStdString(); }

// Gives an empty QString when the key is missing or its value is not a string.
QString textOf(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                          : QString();
}

// True only when the key holds the boolean true; a missing key or any other type counts as false.
bool flagOf(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

CloudAccount accountOf(const Json& j) {
  CloudAccount a;
  a.uid = textOf(j, "uid");
  a.email = textOf(j, "email");
  a.displayName = textOf(j, "displayName");
  a.anonymous = flagOf(j, "isAnonymous");
  a.emailVerified = flagOf(j, "emailVerified");
  return a;
}

// A document exists only when it has an object under "data" and does not carry "exists": false.
// For example, {"data":{},"exists":false} gives exists false and leaves data at its default.
CloudDoc docOf(const Json& j) {
  CloudDoc d;
  d.path = textOf(j, "path");
  d.id = textOf(j, "id");
  auto data = j.find("data");
  d.exists =
      data != j.end() && data->is_object() && !(j.contains("exists") && !flagOf(j, "exists"));
  if (d.exists) d.data = *data;
  return d;
}

// Copies only the error code and message; the value stays default-constructed for the caller to
// fill in.
template <typename T, typename U>
CloudResult<T> carry(const CloudResult<U>& r) {
  CloudResult<T> out;
  out.code = r.code;
  out.message = r.message;
  return out;
}

// Each pair becomes an equality condition {"field","equals"}. An empty list gives an empty array,
// which means no filter.
Json conditions(const QList<std::pair<QString, QString>>& equals) {
  Json where = Json::array();
  for (const auto& [field, value] : equals)
    where.push_back(Json{{"field", utf8(field)}, {"equals", utf8(value)}});
  return where;
}

Json queryArgs(const QString& collection, const QList<std::pair<QString, QString>>& equals) {
  return Json{{"collection", utf8(collection)}, {"where", conditions(equals)}};
}

Json credentials(const QString& email, const QString& password) {
  return Json{{"email", utf8(email)}, {"password", utf8(password)}};
}

}  // namespace

// Every option comes from a compile-time macro, so the build must define all nine of them.
CloudOptions CloudOptions::fromBuild() {
  CloudOptions o;
  o.apiKey = QStringLiteral(VELMORA_CLOUD_API_KEY);
  o.appId = QStringLiteral(VELMORA_CLOUD_APP_ID);
  o.messagingSenderId = QStringLiteral(VELMORA_CLOUD_SENDER_ID);
  o.projectId = QStringLiteral(VELMORA_CLOUD_PROJECT_ID);
  o.authDomain = QStringLiteral(VELMORA_CLOUD_AUTH_DOMAIN);
  o.storageBucket = QStringLiteral(VELMORA_CLOUD_STORAGE_BUCKET);
  o.identityToolkitUrl = QStringLiteral(VELMORA_IDENTITY_TOOLKIT_URL);
  o.secureTokenUrl = QStringLiteral(VELMORA_SECURE_TOKEN_URL);
  o.firestoreHost = QStringLiteral(VELMORA_FIRESTORE_HOST);
  return o;
}

// The factory is stored rather than a messenger, and each operation asks it again, so a messenger
// that appears or changes later is picked up.
CloudClient::CloudClient(std::function<Messenger*()> messenger)
    : messenger_(std::move(messenger)) {}

// Keys are copied before the loop because unlisten removes entries from listeners_. Each listener
// is sent an unlisten, and the events handler is cleared on the messenger this client attached to.
CloudClient::~CloudClient() {
  *alive_ = false;
  const auto ids = listeners_.keys();
  for (qint64 id : ids) unlisten(id);
  if (attached_) attached_->setHandler(kEvents, {});
}

// Not a coroutine itself: GCC 12 mishandles braced initialisers inside coroutines.
QCoro::Task<CloudResult<Json>> CloudClient::call(const char* channel, const char* method,
                                                 Json args) {
  // With no factory, or when it returns null, the task completes at once with the code
  // "unavailable" and sends nothing.
  Messenger* m = messenger_ ? messenger_() : nullptr;
  if (!m) {
    return []() -> QCoro::Task<CloudResult<Json>> {
      CloudResult<Json> r;
      r.code = QStringLiteral("unavailable");
      r.message = QStringLiteral("Not available on this device.");
      co_return r;
    }();
  }
  // Arguments are taken by value, so the coroutine frame owns copies that stay valid across the
  // co_await.
  return [](Messenger* m, QString channel, QString method,
            Json args) -> QCoro::Task<CloudResult<Json>> {
    ChannelReply reply = co_await m->invoke(channel, method, std::move(args));
    CloudResult<Json> r;
    if (reply.ok()) {
      r.value = reply.value();
    } else {
      // A reply of error kind keeps its own code, and any other failed kind becomes
      // "unimplemented". An empty code is replaced with "unknown".
      r.code = reply.kind() == ChannelReply::Kind::Error ? reply.errorCode()
                                                         : QStringLiteral("unimplemented");
      if (r.code.isEmpty()) r.code = QStringLiteral("unknown");
      r.message = reply.describe();
    }
    co_return r;
  }(m, QString::fromLatin1(channel), QString::fromLatin1(method), std::move(args));
}

QCoro::Task<CloudResult<bool>> CloudClient::initializeApp(CloudOptions o) {
  Json args{{"apiKey", utf8(o.apiKey)},
            {"appId", utf8(o.appId)},
            {"messagingSenderId", utf8(o.messagingSenderId)},
            {"projectId", utf8(o.projectId)},
            {"authDomain", utf8(o.authDomain)},
            {"storageBucket", utf8(o.storageBucket)},
            {"identityToolkitUrl", utf8(o.identityToolkitUrl)},
            {"secureTokenUrl", utf8(o.secureTokenUrl)},
            {"firestoreHost", utf8(o.firestoreHost)}};
  auto pending = call(kCore, "initializeApp", std::move(args));
  return [](QCoro::Task<CloudResult<Json>> p) -> QCoro::Task<CloudResult<bool>> {
    auto r = co_await std::move(p);
    auto out = carry<bool>(r);
    // The value is true exactly when the call succeeded.
    out.value = r.ok();
    co_return out;
  }(std::move(pending));
}

namespace {

QCoro::Task<CloudResult<CloudAccount>> accountReply(QCoro::Task<CloudResult<Json>> p) {
  auto r = co_await std::move(p);
  auto out = carry<CloudAccount>(r);
  if (r.ok()) out.value = accountOf(r.value);
  co_return out;
}

QCoro::Task<CloudResult<bool>> doneReply(QCoro::Task<CloudResult<Json>> p) {
  auto r = co_await std::move(p);
  auto out = carry<bool>(r);
  out.value = r.ok();
  co_return out;
}

QCoro::Task<CloudResult<QList<CloudDoc>>> docsReply(QCoro::Task<CloudResult<Json>> p) {
  auto r = co_await std::move(p);
  auto out = carry<QList<CloudDoc>>(r);
  // A successful reply that is not an array gives an empty list with no error.
  if (r.ok() && r.value.is_array())
    for (const Json& d : r.value) out.value.append(docOf(d));
  co_return out;
}

}  // namespace

QCoro::Task<CloudResult<std::optional<CloudAccount>>> CloudClient::currentUser() {
  auto pending = call(kAuth, "currentUser", Json::object());
  return [](QCoro::Task<CloudResult<Json>> p)
             -> QCoro::Task<CloudResult<std::optional<CloudAccount>>> {
    auto r = co_await std::move(p);
    auto out = carry<std::optional<CloudAccount>>(r);
    // A successful reply that is not an object, such as null, leaves the optional empty; this is
    // how "no signed-in user" is reported.
    if (r.ok() && r.value.is_object()) out.value = accountOf(r.value);
    co_return out;
  }(std::move(pending));
}

QCoro::Task<CloudResult<CloudAccount>> CloudClient::signInWithEmail(QString email,
                                                                    QString password) {
  return accountReply(call(kAuth, "signInWithEmail", credentials(email, password)));
}

QCoro::Task<CloudResult<CloudAccount>> CloudClient::createUserWithEmail(QString email,
                                                                        QString password) {
  return accountReply(call(kAuth, "createUserWithEmail", credentials(email, password)));
}

QCoro::Task<CloudResult<CloudAccount>> CloudClient::signInWithGoogleIdToken(QString idToken) {
  return accountReply(call(kAuth, "signInWithGoogleIdToken", Json{{"idToken", utf8(idToken)}}));
}

QCoro::Task<CloudResult<bool>> CloudClient::sendPasswordResetEmail(QString email) {
  return doneReply(call(kAuth, "sendPasswordResetEmail", Json{{"email", utf8(email)}}));
}

QCoro::Task<CloudResult<CloudAccount>> CloudClient::reloadUser() {
  return accountReply(call(kAuth, "reload", Json::object()));
}

QCoro::Task<CloudResult<bool>> CloudClient::sendEmailVerification() {
  return doneReply(call(kAuth, "sendEmailVerification", Json::object()));
}

QCoro::Task<CloudResult<bool>> CloudClient::signOut() {
  return doneReply(call(kAuth, "signOut", Json::object()));
}

QCoro::Task<CloudResult<QString>> CloudClient::idToken() {
  auto pending = call(kAuth, "getIdToken", Json::object());
  return [](QCoro::Task<CloudResult<Json>> p) -> QCoro::Task<CloudResult<QString>> {
    auto r = co_await std::move(p);
    auto out = carry<QString>(r);
    if (r.ok() && r.value.is_string())
      out.value = QString::fromStdString(r.value.get<std::string>());
    co_return out;
  }(std::move(pending));
}

QCoro::Task<CloudResult<bool>> CloudClient::commit(Json writes, QString transaction) {
  Json args{{"writes", std::move(writes)}};
  // The transaction id is sent only when it is non-empty; otherwise the write commits on its own.
  if (!transaction.isEmpty()) args["transaction"] = utf8(transaction);
  return doneReply(call(kFirestore, "commit", std::move(args)));
}

QCoro::Task<CloudResult<QList<CloudDoc>>> CloudClient::getDocuments(QStringList paths,
                                                                    QString transaction) {
  Json list = Json::array();
  for (const QString& p : paths) list.push_back(utf8(p));
  Json args{{"paths", std::move(list)}};
  if (!transaction.isEmpty()) args["transaction"] = utf8(transaction);
  return docsReply(call(kFirestore, "batchGet", std::move(args)));
}

QCoro::Task<CloudResult<QString>> CloudClient::beginTransaction() {
  auto pending = call(kFirestore, "beginTransaction", Json::object());
  return [](QCoro::Task<CloudResult<Json>> p) -> QCoro::Task<CloudResult<QString>> {
    auto r = co_await std::move(p);
    auto out = carry<QString>(r);
    if (r.ok() && r.value.is_string())
      out.value = QString::fromStdString(r.value.get<std::string>());
    else if (r.ok()) {
      out.code = QStringLiteral("internal");
      out.message = QStringLiteral("no transaction id");
    }
    co_return out;
  }(std::move(pending));
}

QCoro::Task<CloudResult<bool>> CloudClient::rollback(QString transaction) {
  return doneReply(call(kFirestore, "rollback", Json{{"transaction", utf8(transaction)}}));
}

QCoro::Task<CloudResult<QList<CloudDoc>>> CloudClient::query(
    QString collection, QList<std::pair<QString, QString>> equals) {
  return docsReply(call(kFirestore, "runQuery", queryArgs(collection, equals)));
}

void CloudClient::attach() {
  Messenger* m = messenger_ ? messenger_() : nullptr;
  // Registers at most once per messenger; calling again with the same messenger does nothing.
  if (!m || attached_ == m) return;
  attached_ = m;
  std::weak_ptr<bool> alive = alive_;
  m->setHandler(kEvents, [this, alive](const QString&, const Json& args, const Responder& reply) {
    // Each event is acknowledged before it is dispatched, and it is dispatched only while the
    // client still exists.
    reply.success();
    if (alive.lock()) onEvent(args);
  });
}

qint64 CloudClient::listen(Json target, OnChanges onChanges, OnError onError) {
  // Ids come from one counter shared by every client and start at 1, so 0 never names a listener.
  static std::atomic<qint64> next{0};
  const qint64 id = ++next;
  attach();
  // The listener is stored before anything is sent, so an early error or event can find it.
  listeners_.insert(id, Listener{std::move(onChanges), std::move(onError)});
  Json args{{"id", id}, {"target", std::move(target)}};
  std::weak_ptr<bool> alive = alive_;
  Messenger* m = messenger_ ? messenger_() : nullptr;
  // The entry is erased before onError runs, and the callback is copied out first because erasing
  // destroys the stored one.
  auto fail = [this, alive, id](const QString& message) {
    if (!alive.lock()) return;
    auto it = listeners_.find(id);
    if (it == listeners_.end()) return;
    OnError onError = it->onError;
    listeners_.erase(it);
    if (onError) onError(message);
  };
  if (!m) {
    fail(QStringLiteral("Not available on this device."));
    // The id is returned even on failure. Its entry is already gone, so a later unlisten with it
    // does nothing.
    return id;
  }
  m->send(QString::fromLatin1(kFirestore), QStringLiteral("listen"), args,
          [fail](const ChannelReply& reply) {
            // Only a failed send is acted on; changes arrive later as events through onEvent.
            if (!reply.ok()) fail(reply.describe());
          });
  return id;
}

qint64 CloudClient::listenCollection(QString collection, QList<std::pair<QString, QString>> equals,
                                     OnChanges onChanges, OnError onError) {
  return listen(queryArgs(collection, equals), std::move(onChanges), std::move(onError));
}

qint64 CloudClient::listenDocument(QString path, OnChanges onChanges, OnError onError) {
  return listen(Json{{"document", utf8(path)}}, std::move(onChanges), std::move(onError));
}

void CloudClient::unlisten(qint64 id) {
  // Only an id that was still registered sends an unlisten, so a repeated call or an unknown id
  // sends nothing.
  if (!listeners_.remove(id)) return;
  if (Messenger* m = messenger_ ? messenger_() : nullptr)
    m->send(QString::fromLatin1(kFirestore), QStringLiteral("unlisten"), Json{{"id", id}});
}

void CloudClient::onEvent(const Json& args) {
  // An event without an id reads as 0, which no listener has, so it is dropped.
  const qint64 id = args.value("id", qint64(0));
  auto it = listeners_.find(id);
  if (it == listeners_.end()) return;  // cancelled meanwhile: dropped
  auto ev = args.find("event");
  if (ev == args.end() || !ev->is_object()) return;
  // An error event ends the listener for good. Its message falls back to the event's code when the
  // message is empty.
  if (textOf(*ev, "type") == QLatin1String("error")) {
    OnError onError = it->onError;
    listeners_.erase(it);
    QString message = textOf(*ev, "message");
    if (onError) onError(message.isEmpty() ? textOf(*ev, "code") : message);
    return;
  }
  QList<CloudChange> changes;
  if (auto list = ev->find("changes"); list != ev->end() && list->is_array()) {
    for (const Json& c : *list) {
      CloudChange change;
      const QString type = textOf(c, "type");
      // Any type other than "removed" or "modified", including a missing type, counts as Added.
      change.type = type == QLatin1String("removed")    ? CloudChange::Removed
                    : type == QLatin1String("modified") ? CloudChange::Modified
                                                        : CloudChange::Added;
      change.doc = docOf(c);
      changes.append(std::move(change));
    }
  }
  OnChanges onChanges = it->onChanges;  // the handler may unlisten
  if (onChanges) onChanges(changes);
}
