/*
 * Shares a repair fix as an anonymous learning record. It keeps the consent setting and the
 * one-time notice flag in the key-value store, and reads its service settings from build macros
 * into a process-wide config that tests may replace. Before each share, auth() gets an ID token: a
 * cached one until it expires, else one from the refresh token kept in the keyring, else a fresh
 * anonymous sign-up. share() then posts the scrubbed fix as a new document in the learning
 * collection over the REST API.
 */
#include "app/services/fix_sharing.h"

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

#include "app/records/data.h"
#include "platform/clients/credential_store.h"
#include "platform/clients/http_post.h"
#include "platform/clients/kv_store.h"

#ifndef VELMORA_FIREBASE_API_KEY
#define VELMORA_FIREBASE_API_KEY ""
#endif
#ifndef VELMORA_FIREBASE_PROJECT_ID
#define VELMORA_FIREBASE_PROJECT_ID "stavenor"
#endif
#ifndef VELMORA_FIRESTORE_DATABASE_ID
#define VELMORA_FIRESTORE_DATABASE_ID "default"
#endif
#ifndef VELMORA_IDENTITY_TOOLKIT_URL
#define VELMORA_IDENTITY_TOOLKIT_URL "https://identitytoolkit.googleapis.com"
#endif
#ifndef VELMORA_SECURE_TOKEN_URL
#define VELMORA_SECURE_TOKEN_URL "https://securetoken.googleapis.com"
#endif
#ifndef VELMORA_FIRESTORE_REST_URL
#define VELMORA_FIRESTORE_REST_URL "https://firestore.googleapis.com"
#endif

namespace {

// The build's identity and token addresses are the cloud client's, which carry the API version
// ("…/v1"); the calls here name the version themselves.
QString serviceBase(QString url) {
  while (url.endsWith(QLatin1Char('/'))) url.chop(1);
  // A base ending in "/v1/" loses the slash and then the "/v1", so a call that appends "/v1/token"
  // does not name the version twice.
  if (url.endsWith(QLatin1String("/v1"))) url.chop(3);
  return url;
}

// Built once, on first use. setConfig replaces the whole config, and every later request uses the
// new one.
LearningConfig& cfg() {
  static LearningConfig c{QStringLiteral(VELMORA_FIREBASE_API_KEY),
                          QStringLiteral(VELMORA_FIREBASE_PROJECT_ID),
                          QStringLiteral(VELMORA_FIRESTORE_DATABASE_ID),
                          serviceBase(QStringLiteral(VELMORA_IDENTITY_TOOLKIT_URL)),
                          serviceBase(QStringLiteral(VELMORA_SECURE_TOKEN_URL)),
                          QStringLiteral(VELMORA_FIRESTORE_REST_URL)};
  return c;
}

// The cached ID token and the moment after which it is no longer used.
struct TokenCache {
  std::optional<QString> idToken;
  QDateTime expires;
};
// Process-wide and shared by every auth() call; resetForTests empties it.
TokenCache& cache() {
  static TokenCache c;
  return c;
}

KvStore* store() { return AppData::i().store(); }

// Trailing slashes are stripped so that the path joins with a single slash. setQuery replaces any
// query in the base, leaving the API key as the only item.
QUrl endpoint(QString base, const QString& path) {
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  QUrl url(base + path);
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("key"), cfg().apiKey);
  url.setQuery(q);
  return url;
}

QString textMember(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

// Seconds as a number or numeric text; 3600 when missing or not a number.
qint64 seconds(const Json& j, const char* key) {
  // A fractional number is cut toward zero (3599.9 gives 3599), and text is trimmed first (" 3600
  // " gives 3600).
  const auto it = j.find(key);
  if (it != j.end()) {
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_number()) return qint64(it->get<double>());
    if (it->is_string()) {
      bool ok = false;
      const qint64 n = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok);
      if (ok) return n;
    }
  }
  return 3600;
}

// Keeps the tokens of a 200 reply; false when the reply lacks either of them.
QCoro::Task<bool> keep(const QByteArray& body, const char* idKey, const char* refreshKey,
                       const char* expiresKey) {
  // Parsing does not throw: malformed text yields a discarded value, which is refused here.
  const Json doc = Json::parse(body.begin(), body.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) co_return false;
  const QString id = textMember(doc, idKey);
  const QString refresh = textMember(doc, refreshKey);
  if (id.isEmpty() || refresh.isEmpty()) co_return false;
  cache().idToken = id;
  // The token is treated as expired 300 s early: an expiresIn of 3600 lets it be reused for 3300
  // s, so it is renewed before the service rejects it.
  cache().expires = QDateTime::currentDateTimeUtc().addSecs(seconds(doc, expiresKey) - 300);
  // Only the keyring holds the refresh token; an earlier version's plain entry goes once the
  // new token is kept.
  const bool stored = co_await credentialStore()->write(Learning::kCredentialService,
                                                        Learning::kRefreshKey, refresh);
  KvStore* s = store();
  // The plain store entry is removed only after the keyring write succeeded, so a failed write
  // keeps the old fallback readable.
  if (stored && s && s->getString(Learning::kRefreshKey)) s->remove(Learning::kRefreshKey);
  co_return true;
}

}  // namespace

bool Learning::enabled() {
  KvStore* s = store();
  // Sharing is on by default: without a store, or with no saved choice, this answers true.
  return !s || s->getBool(kConsentKey).value_or(true);
}

bool Learning::setEnabled(bool on) {
  KvStore* s = store();
  // Answers false when there is no store or the write fails.
  return s && s->setBool(kConsentKey, on);
}

bool Learning::firstShare() {
  KvStore* s = store();
  // Answers true exactly once per store: the first call sets the flag and every later call sees
  // it. Without a store it always answers false.
  if (!s || s->getBool(kNoticeKey).value_or(false)) return false;
  s->setBool(kNoticeKey, true);
  return true;
}

LearningConfig Learning::config() { return cfg(); }
void Learning::setConfig(const LearningConfig& config) { cfg() = config; }
void Learning::resetForTests() { cache() = {}; }

QCoro::Task<std::optional<QString>> Learning::auth() {
  if (cache().idToken && QDateTime::currentDateTimeUtc() < cache().expires)
    co_return cache().idToken;
  try {
    std::optional<QString> refresh =
        co_await credentialStore()->read(kCredentialService, kRefreshKey);
    // An empty or missing keyring entry falls back to the plain store entry that older saves left
    // there.
    if (!refresh || refresh->isEmpty())
      if (KvStore* s = store()) refresh = s->getString(kRefreshKey);
    if (refresh && !refresh->isEmpty()) {
      HttpPost post;
      post.url = endpoint(cfg().tokenUrl, QStringLiteral("/v1/token"));
      post.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
      post.body = "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(*refresh);
      post.deadline = cfg().deadline;
      const HttpReply reply = co_await httpPost(std::move(post));
      // A refresh that fails, answers other than 200, or lacks either token falls through to a new
      // sign-up, so the device then uses a new anonymous account.
      if (reply.reached && reply.status == 200) {
        const bool kept = co_await keep(reply.body, "id_token", "refresh_token", "expires_in");
        if (kept) co_return cache().idToken;
      }
    }
    HttpPost post;
    post.url = endpoint(cfg().identityUrl, QStringLiteral("/v1/accounts:signUp"));
    post.headers = {{"Content-Type", "application/json"}};
    // A sign-up with no e-mail or password creates an anonymous account.
    post.body = R"({"returnSecureToken":true})";
    post.deadline = cfg().deadline;
    const HttpReply reply = co_await httpPost(std::move(post));
    if (reply.reached && reply.status == 200) {
      const bool kept = co_await keep(reply.body, "idToken", "refreshToken", "expiresIn");
      if (kept) co_return cache().idToken;
    }
  } catch (...) {
  }
  // Any exception on the way, such as a failing keyring read, also ends here with no token.
  co_return std::nullopt;
}

QCoro::Task<bool> Learning::share(LearnCase c) {
  try {
    if (!enabled()) co_return false;
    // Private values are scrubbed before the length check. A fix under 3 characters, or a case
    // with no codes, is not sent and does not trigger sign-in.
    const QString fix = scrub(c.fix, c.privateValues);
    if (fix.size() < 3 || c.codes.isEmpty()) co_return false;
    const std::optional<QString> token = co_await auth();
    if (!token) co_return false;
    // Both ids are percent-encoded, so each stays a single path segment.
    const QString path = QStringLiteral("/v1/projects/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(cfg().projectId)) +
                         QStringLiteral("/databases/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(cfg().databaseId)) +
                         QStringLiteral("/documents/learning");
    HttpPost post;
    post.url = endpoint(cfg().firestoreUrl, path);
    post.headers = {{"Content-Type", "application/json"},
                    {"Authorization", "Bearer " + token->toUtf8()}};
    const QString created = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    post.body = QByteArray::fromStdString(learnDocument(c, fix, created).dump());
    post.deadline = cfg().deadline;
    const HttpReply reply = co_await httpPost(std::move(post));
    // Only a reached 200 reply counts as shared; an exception anywhere above gives false.
    co_return reply.reached&& reply.status == 200;
  } catch (...) {
  }
  co_return false;
}
