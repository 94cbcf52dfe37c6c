/*
 * Wraps an account REST service in coroutine calls that sign users up and in, send password-reset
 * and verification mails, look up accounts and renew tokens. Each public call builds a body with a
 * helper and awaits post. post adds the API key, bounds the wait by kDeadlineMs and parses the
 * JSON answer into a Reply. fromReply then turns that Reply into an AuthResult. Account-style
 * answers go through account, while lookup and refresh read their own field names. Service errors
 * become short codes through codeFor.
 */
#include "platform/cloud_sdk/auth_rest.h"

#include <QCoro/QCoroNetworkReply>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace velmora::cloud {

// Raw outcome of one post: status stays 0 when no HTTP status arrived, and body is an empty object
// when the answer was not a JSON object.
struct AuthRest::Reply {
  bool networkFailed = false;
  int status = 0;
  QJsonObject body;
};

namespace {

QByteArray jsonBody(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray credentialsBody(const QString& email, const QString& password) {
  return jsonBody(QJsonObject{{QStringLiteral("email"), email},
                              {QStringLiteral("password"), password},
                              {QStringLiteral("returnSecureToken"), true}});
}

// The ID token travels as a URL-encoded form string inside the JSON postBody field with a fixed
// providerId; requestUri is a fixed localhost address, and returnIdpCredential asks for the
// provider credential in the answer.
QByteArray idpBody(const QString& googleIdToken) {
  QUrlQuery post;
  post.addQueryItem(QStringLiteral("id_token"), googleIdToken);
  post.addQueryItem(QStringLiteral("providerId"), QStringLiteral("google.com"));
  return jsonBody(QJsonObject{{QStringLiteral("postBody"), post.toString(QUrl::FullyEncoded)},
                              {QStringLiteral("requestUri"), QStringLiteral("http://localhost")},
                              {QStringLiteral("returnSecureToken"), true},
                              {QStringLiteral("returnIdpCredential"), true}});
}

// Password reset and email verification share the sendOobCode call; requestType picks the mail,
// and verification names the account by its ID token rather than by its address.
QByteArray resetBody(const QString& email) {
  return jsonBody(QJsonObject{{QStringLiteral("requestType"), QStringLiteral("PASSWORD_RESET")},
                              {QStringLiteral("email"), email}});
}

QByteArray verifyBody(const QString& idToken) {
  return jsonBody(QJsonObject{{QStringLiteral("requestType"), QStringLiteral("VERIFY_EMAIL")},
                              {QStringLiteral("idToken"), idToken}});
}

QByteArray lookupBody(const QString& idToken) {
  return jsonBody(QJsonObject{{QStringLiteral("idToken"), idToken}});
}

// Unlike the JSON helpers this builds a form-encoded body, which is why refresh posts it as
// application/x-www-form-urlencoded.
QByteArray refreshBody(const QString& refreshToken) {
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
  q.addQueryItem(QStringLiteral("refresh_token"), refreshToken);
  return q.toString(QUrl::FullyEncoded).toUtf8();
}

// expiresIn comes as a text of seconds ("3600"); read numbers too.
qint64 expiryFrom(const QJsonValue& v) {
  qint64 secs = v.isString() ? v.toString().toLongLong() : qint64(v.toDouble());
  if (secs <= 0) secs = 3600;
  return QDateTime::currentMSecsSinceEpoch() + secs * 1000;
}

// Builds a result holding only a code and a message, which callers return as is.
AuthResult failure(QString code, QString message) {
  AuthResult r;
  r.code = std::move(code);
  r.message = std::move(message);
  return r;
}

}  // namespace

// The manager is created without a Qt parent, so this object owns it until the destructor releases
// it.
AuthRest::AuthRest(AuthConfig config)
    : config_(std::move(config)), network_(new QNetworkAccessManager) {}

// deleteLater frees the manager once control returns to the event loop rather than at once.
AuthRest::~AuthRest() { network_->deleteLater(); }

QString AuthRest::codeFor(const QString& serviceMessage) {
  // Service messages may carry detail after a colon: "WEAK_PASSWORD : Password should be at least
  // 6 characters" gives the key "WEAK_PASSWORD" and the code "weak-password".
  const QString key = serviceMessage.section(QLatin1Char(':'), 0, 0).trimmed();
  static const QHash<QString, QString> codes{
      {QStringLiteral("EMAIL_EXISTS"), QStringLiteral("email-already-in-use")},
      {QStringLiteral("INVALID_EMAIL"), QStringLiteral("invalid-email")},
      {QStringLiteral("MISSING_EMAIL"), QStringLiteral("invalid-email")},
      {QStringLiteral("WEAK_PASSWORD"), QStringLiteral("weak-password")},
      {QStringLiteral("MISSING_PASSWORD"), QStringLiteral("missing-password")},
      {QStringLiteral("EMAIL_NOT_FOUND"), QStringLiteral("user-not-found")},
      {QStringLiteral("USER_NOT_FOUND"), QStringLiteral("user-not-found")},
      {QStringLiteral("INVALID_PASSWORD"), QStringLiteral("wrong-password")},
      {QStringLiteral("INVALID_LOGIN_CREDENTIALS"), QStringLiteral("invalid-credential")},
      {QStringLiteral("INVALID_IDP_RESPONSE"), QStringLiteral("invalid-credential")},
      {QStringLiteral("USER_DISABLED"), QStringLiteral("user-disabled")},
      {QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"), QStringLiteral("too-many-requests")},
      {QStringLiteral("OPERATION_NOT_ALLOWED"), QStringLiteral("operation-not-allowed")},
      {QStringLiteral("FEDERATED_USER_ID_ALREADY_LINKED"),
       QStringLiteral("credential-already-in-use")},
      {QStringLiteral("TOKEN_EXPIRED"), QStringLiteral("user-token-expired")},
      {QStringLiteral("INVALID_REFRESH_TOKEN"), QStringLiteral("invalid-user-token")},
      {QStringLiteral("INVALID_ID_TOKEN"), QStringLiteral("invalid-user-token")},
      {QStringLiteral("INVALID_GRANT_TYPE"), QStringLiteral("internal-error")},
      {QStringLiteral("MISSING_REFRESH_TOKEN"), QStringLiteral("internal-error")},
      {QStringLiteral("API_KEY_INVALID"), QStringLiteral("invalid-api-key")},
  };
  // Any key not in the table maps to "internal-error". This includes the "HTTP 503" text that
  // fromReply makes when the body has no message.
  return codes.value(key, QStringLiteral("internal-error"));
}

QCoro::Task<AuthRest::Reply> AuthRest::post(QString url, QByteArray body, QByteArray contentType) {
  QUrl u(url);
  QUrlQuery q(u);
  // The API key is appended as the key query item, after any query the URL already has.
  q.addQueryItem(QStringLiteral("key"), config_.apiKey);
  u.setQuery(q);
  QNetworkRequest request(u);
  request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  // These calls carry passwords and tokens: never follow a redirect.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = network_->post(request, body);
  // The timer lives in the coroutine frame, so it survives the co_await. On timeout it aborts the
  // reply, which then finishes with no HTTP status and is reported as a network failure.
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, reply, &QNetworkReply::abort);
  timer.start(kDeadlineMs);
  co_await qCoro(reply).waitForFinished();
  timer.stop();
  Reply out;
  // With no status attribute, toInt gives 0.
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray data = reply->readAll();
  // Any answer with an HTTP status, even 500 or an unfollowed redirect, counts as reached; only
  // status 0 is a network failure.
  out.networkFailed = out.status == 0;
  // Data that is not a JSON object gives an empty object, so later reads see empty strings and
  // false.
  out.body = QJsonDocument::fromJson(data).object();
  // The reply is scheduled for deletion only after its data has been read.
  reply->deleteLater();
  co_return out;
}

namespace {

AuthResult fromReply(int status, bool networkFailed, const QJsonObject& body) {
  if (networkFailed)
    return failure(QStringLiteral("network-request-failed"),
                   QStringLiteral("A network error occurred."));
  // Any status other than 200 is an error whose message comes from error.message. For example, a
  // 400 with {"error":{"message":"EMAIL_EXISTS"}} yields the code "email-already-in-use".
  if (status != 200) {
    QString message =
        body.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
    if (message.isEmpty()) message = QStringLiteral("HTTP %1").arg(status);
    return failure(AuthRest::codeFor(message), message);
  }
  // A success carries no user here; each caller fills user from the body itself.
  AuthResult r;
  return r;
}

AuthUser userFromAccountReply(const QJsonObject& b) {
  AuthUser u;
  u.uid = b.value(QStringLiteral("localId")).toString();
  u.email = b.value(QStringLiteral("email")).toString();
  u.displayName = b.value(QStringLiteral("displayName")).toString();
  u.emailVerified = b.value(QStringLiteral("emailVerified")).toBool();
  u.idToken = b.value(QStringLiteral("idToken")).toString();
  u.refreshToken = b.value(QStringLiteral("refreshToken")).toString();
  // Turns the relative expiresIn into an absolute time in milliseconds since the epoch.
  u.expiresAtMs = expiryFrom(b.value(QStringLiteral("expiresIn")));
  return u;
}

}  // namespace

// op names the endpoint after "/accounts:", so "signUp" posts to identityToolkitUrl +
// "/accounts:signUp".
QCoro::Task<AuthResult> AuthRest::account(QString op, QByteArray body) {
  Reply reply = co_await post(config_.identityToolkitUrl + QStringLiteral("/accounts:") + op,
                              std::move(body), "application/json");
  AuthResult r = fromReply(reply.status, reply.networkFailed, reply.body);
  if (!r.ok()) co_return r;
  // The address already has an account that signs in another way: nobody is signed in until
  // the user has signed in with that one.
  if (reply.body.value(QStringLiteral("needConfirmation")).toBool())
    co_return failure(QStringLiteral("account-exists-with-different-credential"),
                      QStringLiteral("An account already exists with the same email address."));
  // An answer without localId returns success with no user. One with localId keeps the user only
  // if both uid and idToken are non-empty.
  if (reply.body.contains(QStringLiteral("localId"))) {
    r.user = userFromAccountReply(reply.body);
    if (r.user->uid.isEmpty() || r.user->idToken.isEmpty())
      co_return failure(QStringLiteral("internal-error"), QStringLiteral("Unexpected answer."));
  }
  co_return r;
}

// The public wrappers below differ only in op and in the body helper they pass.
QCoro::Task<AuthResult> AuthRest::signInWithPassword(QString email, QString password) {
  return account(QStringLiteral("signInWithPassword"), credentialsBody(email, password));
}

QCoro::Task<AuthResult> AuthRest::signUp(QString email, QString password) {
  return account(QStringLiteral("signUp"), credentialsBody(email, password));
}

QCoro::Task<AuthResult> AuthRest::signInWithGoogleIdToken(QString googleIdToken) {
  return account(QStringLiteral("signInWithIdp"), idpBody(googleIdToken));
}

QCoro::Task<AuthResult> AuthRest::sendPasswordReset(QString email) {
  return account(QStringLiteral("sendOobCode"), resetBody(email));
}

QCoro::Task<AuthResult> AuthRest::sendEmailVerification(QString idToken) {
  return account(QStringLiteral("sendOobCode"), verifyBody(idToken));
}

QCoro::Task<AuthResult> AuthRest::lookup(QString idToken) {
  Reply reply = co_await post(config_.identityToolkitUrl + QStringLiteral("/accounts:lookup"),
                              lookupBody(idToken), "application/json");
  AuthResult r = fromReply(reply.status, reply.networkFailed, reply.body);
  if (!r.ok()) co_return r;
  const QJsonArray users = reply.body.value(QStringLiteral("users")).toArray();
  // Zero or several entries both give "user-not-found"; only a single match is accepted.
  if (users.size() != 1)
    co_return failure(QStringLiteral("user-not-found"), QStringLiteral("No such account."));
  const QJsonObject u = users.first().toObject();
  // Only profile fields are copied, so the returned user carries no tokens or expiry.
  AuthUser user;
  user.uid = u.value(QStringLiteral("localId")).toString();
  user.email = u.value(QStringLiteral("email")).toString();
  user.displayName = u.value(QStringLiteral("displayName")).toString();
  user.emailVerified = u.value(QStringLiteral("emailVerified")).toBool();
  if (user.uid.isEmpty())
    co_return failure(QStringLiteral("internal-error"), QStringLiteral("Unexpected answer."));
  r.user = user;
  co_return r;
}

// user is taken by value and returned updated in r.user; the caller's own copy stays unchanged.
QCoro::Task<AuthResult> AuthRest::refresh(AuthUser user) {
  Reply reply = co_await post(config_.secureTokenUrl + QStringLiteral("/token"),
                              refreshBody(user.refreshToken), "application/x-www-form-urlencoded");
  AuthResult r = fromReply(reply.status, reply.networkFailed, reply.body);
  if (!r.ok()) co_return r;
  const QJsonObject& b = reply.body;
  // The token endpoint answers with snake_case names, unlike the account answers read by
  // userFromAccountReply.
  user.idToken = b.value(QStringLiteral("id_token")).toString();
  const QString renewed = b.value(QStringLiteral("refresh_token")).toString();
  // If the answer carries no new refresh_token, the old one is kept.
  if (!renewed.isEmpty()) user.refreshToken = renewed;
  user.expiresAtMs = expiryFrom(b.value(QStringLiteral("expires_in")));
  if (user.idToken.isEmpty())
    co_return failure(QStringLiteral("internal-error"), QStringLiteral("Unexpected answer."));
  r.user = user;
  co_return r;
}

}  // namespace velmora::cloud
