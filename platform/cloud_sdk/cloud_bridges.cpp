/*
 * Binds the three messenger channels to one shared State that holds the auth client, the Firestore
 * client, the signed-in user and a renewal timer. Each incoming call runs as a coroutine that gets
 * a QPointer guard to the bridges and the raw State. After every await it checks the guard before
 * it touches State or replies. initializeApp must succeed first: until it has built the auth
 * client, auth and Firestore calls answer "no-app". The current ID token reaches the Firestore
 * client through the shared TokenSlot, and the user record in the credential store is rewritten on
 * sign-in, on renewal with a new refresh token and on reload, and removed on sign-out or when the
 * service rejects the token.
 */
#include "platform/cloud_sdk/cloud_bridges.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <optional>
#include <set>

#include "platform/clients/credential_store.h"
#include "platform/cloud_sdk/auth_rest.h"
#include "platform/cloud_sdk/firestore_grpc.h"
#include "platform/embedding/channel.h"
#include "platform/embedding/engine.h"

namespace velmora::cloud {

using embedding::Messenger;
using embedding::Responder;

namespace {

// Channel names; kEvents carries listener events back to the application, and the other three
// receive calls from it.
const QString kCore = QStringLiteral("velmora/cloud_core");
const QString kAuth = QStringLiteral("velmora/cloud_auth");
const QString kFirestore = QStringLiteral("velmora/cloud_firestore");
const QString kEvents = QStringLiteral("velmora/cloud_firestore/events");

// Renew the ID token this long before it runs out.
constexpr qint64 kRenewAheadMs = 5 * 60 * 1000;

// Missing keys and non-string values both give an empty string, so callers cannot tell an absent
// argument from an empty one.
QString textArg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                             : QString();
}

// The user as the application sees it: the ID token, refresh token and expiry are never included.
Json userJson(const AuthUser& u) {
  return Json{{"uid", u.uid.toStdString()},
              {"email", u.email.toStdString()},
              {"displayName", u.displayName.toStdString()},
              {"isAnonymous", u.anonymous},
              {"emailVerified", u.emailVerified}};
}

// What is kept in the secret store: enough to restore the user without a network call.
QString keptUser(const AuthUser& u) {
  // The ID token, its expiry and the anonymous flag are left out, so a restored user has an empty
  // idToken and expiresAtMs 0, and ensureToken refreshes it on first use.
  QJsonObject o{{QStringLiteral("uid"), u.uid},
                {QStringLiteral("email"), u.email},
                {QStringLiteral("displayName"), u.displayName},
                {QStringLiteral("emailVerified"), u.emailVerified},
                {QStringLiteral("refreshToken"), u.refreshToken}};
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Text that does not parse gives an empty object, hence an empty uid and nullopt below.
std::optional<AuthUser> restoredUser(const QString& kept) {
  QJsonObject o = QJsonDocument::fromJson(kept.toUtf8()).object();
  AuthUser u;
  u.uid = o.value(QStringLiteral("uid")).toString();
  u.email = o.value(QStringLiteral("email")).toString();
  u.displayName = o.value(QStringLiteral("displayName")).toString();
  u.emailVerified = o.value(QStringLiteral("emailVerified")).toBool();
  u.refreshToken = o.value(QStringLiteral("refreshToken")).toString();
  // Without a uid or a refresh token the user could never be refreshed, so nothing is restored.
  if (u.uid.isEmpty() || u.refreshToken.isEmpty()) return std::nullopt;
  return u;
}

// Codes after which the refresh token is treated as dead and the user is signed out. Any other
// failure, such as a network error or a deadline, keeps the user for a later retry.
bool tokenRejected(const QString& code) {
  return code == QLatin1String("invalid-user-token") || code == QLatin1String("user-not-found") ||
         code == QLatin1String("user-disabled") || code == QLatin1String("user-token-expired");
}

}  // namespace

// Shared by the three channels' handlers. CloudBridges owns it, and coroutines reach it by raw
// pointer only after checking their Self guard.
struct CloudBridges::State {
  CloudBridges* owner = nullptr;
  // Weak, so the destructor and listener callbacks can tell when the messenger is gone.
  QPointer<Messenger> messenger;
  CredentialStore* secrets = nullptr;
  QString projectId;
  std::unique_ptr<AuthRest> auth;
  std::unique_ptr<FirestoreGrpc> firestore;
  // Shared with FirestoreGrpc, which reads it whenever it prepares a request. setUser is the only
  // writer here.
  std::shared_ptr<TokenSlot> token = std::make_shared<TokenSlot>();
  std::optional<AuthUser> user;
  QTimer renewTimer;
  // When a later listen finds its id here, it consumes the id and starts nothing.
  std::set<qint64> droppedListeners;  // unlistened while their listen still waited

  static QString service() { return QString::fromLatin1(kCredentialService); }
  // One stored user per project id.
  QString secretKey() const { return QStringLiteral("cloud_user:") + projectId; }

  // Replaces the user, publishes its ID token (empty when signed out) and re-arms the timer for
  // kRenewAheadMs before expiry, clamped to 1 s..1 h. Example: expiry in 60 min fires in 55 min,
  // while expiry in 3 min gives -2 min, clamped to 1 s. A user with expiresAtMs 0 gets no timer.
  void setUser(std::optional<AuthUser> u) {
    user = std::move(u);
    token->set(user ? user->idToken.toStdString() : std::string());
    renewTimer.stop();
    if (user && user->expiresAtMs > 0) {
      qint64 in = user->expiresAtMs - kRenewAheadMs - QDateTime::currentMSecsSinceEpoch();
      renewTimer.start(int(std::clamp<qint64>(in, 1000, 3600 * 1000)));
    }
  }
};

namespace {

using Self = QPointer<CloudBridges>;

// Answers "no-app" and returns true until initializeApp has created the auth client.
bool notReady(CloudBridges::State* s, const Responder& reply) {
  if (s->auth) return false;
  reply.error(QStringLiteral("no-app"), QStringLiteral("The cloud app is not initialised."));
  return true;
}

// A valid ID token for the signed-in user, renewed when it runs out soon. A user whose refresh
// token the service refuses is signed out.
QCoro::Task<> ensureToken(Self self, CloudBridges::State* s) {
  if (!s->user) co_return;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // No refresh while more than 5 min remain; an empty token, as a restored user has, is always
  // refreshed.
  if (!s->user->idToken.isEmpty() && s->user->expiresAtMs - now > kRenewAheadMs) co_return;
  // Kept so that a sign-out or a different sign-in during the await is noticed and this refresh
  // result is dropped.
  const QString uid = s->user->uid;
  AuthResult r = co_await s->auth->refresh(*s->user);
  if (!self || !s->user || s->user->uid != uid) co_return;
  if (r.ok()) {
    // The store is rewritten only when the service issued a new refresh token.
    const bool renewed = r.user->refreshToken != s->user->refreshToken;
    s->setUser(r.user);
    if (renewed) co_await s->secrets->write(s->service(), s->secretKey(), keptUser(*r.user));
  } else if (tokenRejected(r.code)) {
    // Sign-out on a rejected token; other errors leave the user and its old token in place.
    s->setUser(std::nullopt);
    co_await s->secrets->remove(s->service(), s->secretKey());
  }
}

QCoro::Task<> initializeApp(Self self, CloudBridges::State* s, Json args, Responder reply) {
  const QString project = textArg(args, "projectId");
  const QString host = textArg(args, "firestoreHost");
  // Only projectId and firestoreHost are checked; the API key and the auth URLs are passed on as
  // given, even when empty.
  if (project.isEmpty() || host.isEmpty()) {
    reply.error(QStringLiteral("invalid-argument"), QStringLiteral("Cloud options incomplete."));
    co_return;
  }
  // Destroys the old client, and with it its listeners, before the new one is created.
  s->firestore.reset();
  s->projectId = project;
  s->auth = std::make_unique<AuthRest>(AuthConfig{textArg(args, "apiKey"),
                                                  textArg(args, "identityToolkitUrl"),
                                                  textArg(args, "secureTokenUrl")});
  // The new client shares the TokenSlot, so it sends the current user's token.
  s->firestore = std::make_unique<FirestoreGrpc>(host, project, s->token);
  // The user of an earlier run, restored without the network; its token is renewed on use.
  std::optional<QString> kept = co_await s->secrets->read(s->service(), s->secretKey());
  // Bridges destroyed during the read: no reply is sent.
  if (!self) co_return;
  // An already signed-in user is not replaced by the stored one, so re-initialising keeps the
  // session.
  if (!s->user && kept) s->setUser(restoredUser(*kept));
  reply.success(Json::object());
}

QCoro::Task<> signIn(Self self, CloudBridges::State* s, QString method, Json args,
                     Responder reply) {
  // Any method other than the two e-mail ones is treated as Google sign-in; authCall routes only
  // these three here.
  AuthResult r;
  if (method == QLatin1String("signInWithEmail"))
    r = co_await s->auth->signInWithPassword(textArg(args, "email"), textArg(args, "password"));
  else if (method == QLatin1String("createUserWithEmail"))
    r = co_await s->auth->signUp(textArg(args, "email"), textArg(args, "password"));
  else
    r = co_await s->auth->signInWithGoogleIdToken(textArg(args, "idToken"));
  if (!self) co_return;
  if (!r.ok() || !r.user) {
    // A result with an empty code but no user is reported as "internal-error".
    reply.error(r.code.isEmpty() ? QStringLiteral("internal-error") : r.code, r.message);
    co_return;
  }
  // The token is published before the store write, so Firestore calls can use it at once, while
  // the reply waits for the write.
  s->setUser(r.user);
  co_await s->secrets->write(s->service(), s->secretKey(), keptUser(*r.user));
  if (!self) co_return;
  reply.success(userJson(*s->user));
}

// Calls that act on the signed-in account with its ID token: "reload" answers the account as
// the service holds it now (and keeps the fresh fields), "sendEmailVerification" mails it the
// link that confirms its address.
QCoro::Task<> accountCall(Self self, CloudBridges::State* s, QString method, Responder reply) {
  // Refreshes first. If the refresh fails but the user remains, their token may still be empty,
  // which leads to the "no-current-user" answer below.
  co_await ensureToken(self, s);
  if (!self) co_return;
  if (!s->user || s->user->idToken.isEmpty()) {
    reply.error(QStringLiteral("no-current-user"), QStringLiteral("Not signed in."));
    co_return;
  }
  const QString uid = s->user->uid;
  const bool reload = method == QLatin1String("reload");
  AuthResult r;
  if (reload)
    r = co_await s->auth->lookup(s->user->idToken);
  else
    r = co_await s->auth->sendEmailVerification(s->user->idToken);
  if (!self) co_return;
  if (!r.ok()) {
    reply.error(r.code, r.message);
    co_return;
  }
  // The account changed while the call was in flight, so its result is not applied to the new
  // user.
  if (!s->user || s->user->uid != uid) {
    reply.error(QStringLiteral("no-current-user"), QStringLiteral("Not signed in."));
    co_return;
  }
  if (!reload) {
    reply.success();
    co_return;
  }
  // Only e-mail, name and verified flag are copied, because lookup returns no tokens; the current
  // tokens stay.
  if (r.user && r.user->uid == uid) {
    s->user->email = r.user->email;
    s->user->displayName = r.user->displayName;
    s->user->emailVerified = r.user->emailVerified;
    co_await s->secrets->write(s->service(), s->secretKey(), keptUser(*s->user));
    // The user may have signed out during the write.
    if (!self || !s->user) co_return;
  }
  reply.success(userJson(*s->user));
}

QCoro::Task<> authCall(Self self, CloudBridges::State* s, QString method, Json args,
                       Responder reply) {
  if (notReady(s, reply)) co_return;
  if (method == QLatin1String("currentUser")) {
    // Signed out answers JSON null rather than an error.
    reply.success(s->user ? userJson(*s->user) : Json());
  } else if (method == QLatin1String("signInWithEmail") ||
             method == QLatin1String("createUserWithEmail") ||
             method == QLatin1String("signInWithGoogleIdToken")) {
    co_await signIn(self, s, method, std::move(args), reply);
  } else if (method == QLatin1String("sendPasswordResetEmail")) {
    AuthResult r = co_await s->auth->sendPasswordReset(textArg(args, "email"));
    if (!self) co_return;
    if (r.ok())
      reply.success();
    else
      reply.error(r.code, r.message);
  } else if (method == QLatin1String("reload") ||
             method == QLatin1String("sendEmailVerification")) {
    co_await accountCall(self, s, method, reply);
  } else if (method == QLatin1String("signOut")) {
    // Cleared before the store removal, so a call arriving meanwhile already sees no user.
    s->setUser(std::nullopt);
    co_await s->secrets->remove(s->service(), s->secretKey());
    if (!self) co_return;
    reply.success();
  } else if (method == QLatin1String("getIdToken")) {
    co_await ensureToken(self, s);
    if (!self) co_return;
    if (!s->user || s->user->idToken.isEmpty())
      reply.error(QStringLiteral("no-current-user"), QStringLiteral("Not signed in."));
    else
      reply.success(s->user->idToken.toStdString());
  } else {
    reply.notImplemented();
  }
}

QCoro::Task<> firestoreCall(Self self, CloudBridges::State* s, QString method, Json args,
                            Responder reply) {
  if (notReady(s, reply)) co_return;
  // Handled at once, with no token refresh. The id is recorded so that a listen with the same id
  // still waiting in ensureToken starts nothing.
  if (method == QLatin1String("unlisten")) {
    const qint64 id = args.value("id", qint64(0));
    s->droppedListeners.insert(id);
    s->firestore->unlisten(id);
    reply.success();
    co_return;
  }
  co_await ensureToken(self, s);
  // Nothing is answered when the bridges went away during the refresh.
  if (!self || !s->firestore) co_return;
  // FirestoreGrpc invokes this on the owner's thread with the call's result.
  auto answer = [reply](CallResult r) {
    if (r.ok)
      reply.success(std::move(r.value));
    else
      reply.error(r.code, r.message);
  };
  if (method == QLatin1String("commit")) {
    s->firestore->commit(args, answer);
  } else if (method == QLatin1String("batchGet")) {
    s->firestore->batchGet(args, answer);
  } else if (method == QLatin1String("beginTransaction")) {
    s->firestore->beginTransaction(args, answer);
  } else if (method == QLatin1String("rollback")) {
    s->firestore->rollback(args, answer);
  } else if (method == QLatin1String("runQuery")) {
    s->firestore->runQuery(args, answer);
  } else if (method == QLatin1String("listen")) {
    const qint64 id = args.value("id", qint64(0));
    // An unlisten that overtook this listen wins: success is reported, but no stream is opened.
    if (s->droppedListeners.erase(id)) {
      reply.success();
      co_return;
    }
    // Events are tagged with the listener id for routing, and the weak pointer keeps a late event
    // from reaching a destroyed messenger.
    QPointer<Messenger> messenger(s->messenger);
    QString error;
    const bool ok = s->firestore->listen(
        id, args.value("target", Json::object()),
        [messenger, id](Json event) {
          if (messenger)
            messenger->send(kEvents, QStringLiteral("event"),
                            Json{{"id", id}, {"event", std::move(event)}});
        },
        &error);
    // listen only fails for a malformed target; stream errors arrive later as "error" events.
    if (ok)
      reply.success();
    else
      reply.error(QStringLiteral("invalid-argument"), error);
  } else {
    reply.notImplemented();
  }
}

}  // namespace

CloudBridges::CloudBridges(Messenger* messenger, CredentialStore* secrets, QObject* parent)
    : QObject(parent), d(std::make_unique<State>()) {
  d->owner = this;
  d->messenger = messenger;
  d->secrets = secrets;
  d->renewTimer.setSingleShot(true);
  // Handlers capture the raw State, and each call wraps `this` in a fresh Self so its coroutine
  // can detect destruction.
  State* s = d.get();
  // The returned task is not awaited; ensureToken runs to its first suspension and resumes on its
  // own.
  connect(&d->renewTimer, &QTimer::timeout, this, [this, s] { ensureToken(Self(this), s); });
  messenger->setHandler(kCore,
                        [this, s](const QString& method, const Json& args, const Responder& reply) {
                          if (method == QLatin1String("initializeApp"))
                            initializeApp(Self(this), s, args, reply);
                          else
                            reply.notImplemented();
                        });
  messenger->setHandler(kAuth,
                        [this, s](const QString& method, const Json& args, const Responder& reply) {
                          authCall(Self(this), s, method, args, reply);
                        });
  messenger->setHandler(kFirestore,
                        [this, s](const QString& method, const Json& args, const Responder& reply) {
                          firestoreCall(Self(this), s, method, args, reply);
                        });
}

CloudBridges::~CloudBridges() {
  // Handlers are removed first, so no further call reaches State while it is destroyed.
  if (d->messenger) {
    d->messenger->setHandler(kCore, {});
    d->messenger->setHandler(kAuth, {});
    d->messenger->setHandler(kFirestore, {});
  }
  d->firestore.reset();  // stops the listeners' threads
}

namespace {

// All three registrations end here. The map keyed by messenger makes the first call create the
// bridges and later ones return. The bridges are parented to the messenger, so when it is
// destroyed the QPointer turns null and a new messenger gets new bridges. One credential store
// serves every messenger in the process.
void ensureBridges(embedding::PluginRegistrar* registrar) {
  static QHash<Messenger*, QPointer<CloudBridges>> bridges;
  static const std::shared_ptr<CredentialStore> keyring = credentialStore();
  Messenger* m = registrar->messenger();
  if (!m || bridges.value(m)) return;
  bridges.insert(m, new CloudBridges(m, keyring.get(), m));
}

}  // namespace

void registerCloudCore(embedding::PluginRegistrar* registrar) { ensureBridges(registrar); }
void registerCloudFirestore(embedding::PluginRegistrar* registrar) { ensureBridges(registrar); }
void registerCloudAuth(embedding::PluginRegistrar* registrar) { ensureBridges(registrar); }

}  // namespace velmora::cloud
