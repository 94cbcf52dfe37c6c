/*
 * Runs one desktop Google sign-in at a time. A fresh random state and a loopback listener are
 * made, then the relay page, carrying the listener's port and that state, opens in the browser.
 * The coroutine then waits for the listener's ended signal or the deadline. A process-wide guarded
 * pointer tracks the waiting listener, so a newer attempt cancels the older one.
 * browserGoogleToken yields a token, a cancel or a failure. googleFirebaseSignIn hands the token
 * to the cloud client. Cloud::signInWithGoogle turns each outcome into a user message and opens
 * the shop only for an account with an email address.
 */
#include "app/services/google_auth.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <memory>

#include "app/services/cloud.h"
#include "app/services/google_loopback_io.h"
#include "platform/clients/platform_channels.h"

#ifndef VELMORA_SITE_URL
#define VELMORA_SITE_URL "https://velmora.app"
#endif

namespace {

// A function-local static, so setGoogleDeadlineForTests can shorten the 300000 ms (300 s) wait for
// every later attempt.
std::chrono::milliseconds& deadline() {
  static std::chrono::milliseconds ms{300000};
  return ms;
}

// The attempt that waits now; a newer one cancels it.
QPointer<GoogleLoopback>& waiting() {
  // The guarded pointer turns null once its listener is destroyed, so the cancel of an older
  // attempt never touches freed memory.
  static QPointer<GoogleLoopback> listener;
  return listener;
}

// The listener goes with the event loop's next turn, never inside one of its own handlers.
struct DeleteLater {
  // Used as the unique_ptr deleter, so the listener is released with deleteLater when the
  // coroutine frame ends, on any of its return paths.
  void operator()(QObject* o) const { o->deleteLater(); }
};

const QString kNoBrowser = QStringLiteral("Couldn't open your web browser.");
const QString kNoToken = QStringLiteral("Google didn't send a sign-in token. Try again.");

}  // namespace

QString googleRelayBase() { return QStringLiteral(VELMORA_SITE_URL); }

void setGoogleDeadlineForTests(std::chrono::milliseconds ms) { deadline() = ms; }

QString newState() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QString state;
  state.reserve(32);
  QRandomGenerator* random = QRandomGenerator::system();
  // A draw of 247 gives 247 % 62 = 61, the last character. Draws from 248 to 255 are drawn again,
  // so each of the 62 characters comes from exactly 4 byte values.
  while (state.size() < 32) {
    const quint32 byte = random->generate() & 0xFF;
    if (byte >= 248) continue;  // 248 = 4 × 62: every character equally likely
    state += QLatin1Char(kChars[byte % 62]);
  }
  return state;
}

QUrl relayUri(quint16 port, const QString& state, const QString& base) {
  // An empty base falls back to the build's relay base. The path, fragment and query are all
  // replaced, so port 5123 and state "abc" give <base>/google-signin.html?port=5123&state=abc.
  QUrl url(base.isEmpty() ? googleRelayBase() : base);
  url.setPath(QStringLiteral("/google-signin.html"));
  url.setFragment({});
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("port"), QString::number(port));
  query.addQueryItem(QStringLiteral("state"), state);
  url.setQuery(query);
  return url;
}

QCoro::Task<GoogleToken> browserGoogleToken() {
  GoogleToken out;
  const QString state = newState();
  std::unique_ptr<GoogleLoopback, DeleteLater> listener(new GoogleLoopback(state));
  QString error;
  if (!listener->listen(&error)) {
    out.message = QStringLiteral("Couldn't start Google sign-in: %1").arg(error);
    co_return out;
  }
  // The older attempt finishes as Canceled, and its own coroutine then resumes from its ended
  // signal.
  if (waiting()) waiting()->cancel();
  waiting() = listener.get();
  const QString url = relayUri(listener->port(), state).toString(QUrl::FullyEncoded);
  ChannelResult<bool> launched = co_await UrlLauncher::launch(url);
  if (!launched.ok() || !launched.value) {
    listener->close();
    out.message = kNoBrowser;
    co_return out;
  }
  // The answer may already have arrived while the launch was awaited. ended has then been emitted
  // already, so waiting for it would only end at the deadline.
  if (!listener->outcome()) {
    // The wait ends on ended or when the deadline passes. A timeout leaves outcome empty, which is
    // reported as Canceled below.
    auto ended = qCoro(listener.get(), &GoogleLoopback::ended, deadline());
    co_await std::move(ended);
  }
  // Closed before the outcome is read, so no later request is accepted for this state.
  listener->close();
  const std::optional<RelayAnswer> answer = listener->outcome();
  if (answer && answer->kind == RelayAnswer::Token) {
    out.kind = GoogleToken::Token;
    out.token = answer->token;
  } else {
    out.kind = GoogleToken::Canceled;  // canceled on the page, by a newer attempt, or no answer
  }
  co_return out;
}

QCoro::Task<GoogleSignIn> googleFirebaseSignIn(CloudClient& client) {
  GoogleSignIn out;
  GoogleToken token = co_await browserGoogleToken();
  if (token.kind == GoogleToken::Canceled) {
    out.kind = GoogleSignIn::Canceled;
    co_return out;
  }
  // GoogleSignIn's kind defaults to Failed, so only the message has to be set here.
  if (token.kind == GoogleToken::Failed) {
    out.message = token.message;
    co_return out;
  }
  if (token.token.isEmpty()) {
    out.message = kNoToken;
    co_return out;
  }
  CloudResult<CloudAccount> account = co_await client.signInWithGoogleIdToken(token.token);
  if (!account.ok()) {
    out.kind = GoogleSignIn::AuthError;
    out.code = account.code;
    out.message = account.message;
    co_return out;
  }
  out.kind = GoogleSignIn::SignedIn;
  out.account = account.value;
  co_return out;
}

void googleSignOut() {}

QCoro::Task<Cloud::Message> Cloud::signInWithGoogle() {
  GoogleSignIn r = co_await googleFirebaseSignIn(client_);
  switch (r.kind) {
    case GoogleSignIn::Canceled:
      co_return QStringLiteral("Google sign-in canceled.");
    case GoogleSignIn::Failed:
      co_return r.message;
    case GoogleSignIn::AuthError:
      co_return _authMsg(r.code, r.message);
    case GoogleSignIn::SignedIn:
      break;
  }
  // An account with no usable address is signed back out at once rather than left signed in
  // without a shop.
  const QString address = addressOf(r.account.email);
  if (address.isEmpty()) {
    co_await signOut();
    co_return QStringLiteral("That Google account has no email address. Use a different account.");
  }
  co_return co_await _openShop(r.account, address, r.account.displayName);
}
