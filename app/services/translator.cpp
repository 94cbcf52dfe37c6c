/*
 * Sends the non-blank story fields to the translation endpoint with the signed-in account's bearer
 * token. The account provider, base address and deadline are process-wide statics, set by sign-in
 * and by tests. A failure carries a user message only where this code picks a TranslateError. A
 * token that could not be had and an unreadable reply leave the error empty.
 */
#include "app/services/translator.h"

#include "platform/clients/http_post.h"

#ifndef VELMORA_SITE_URL
#define VELMORA_SITE_URL "https://velmora.app"
#endif

namespace {

std::function<std::optional<TranslateAccount>()>& provider() {
  static std::function<std::optional<TranslateAccount>()> p;
  return p;
}
QString& baseOverride() {
  static QString base;
  return base;
}
std::chrono::milliseconds& deadline() {
  static std::chrono::milliseconds ms{60000};
  return ms;
}

}  // namespace

void setTranslateAccountProvider(std::function<std::optional<TranslateAccount>()> p) {
  provider() = std::move(p);
}
void setTranslateBaseForTests(const QString& base) { baseOverride() = base; }
void setTranslateDeadlineForTests(std::chrono::milliseconds ms) { deadline() = ms; }

QCoro::Task<Translated> translateFields(TextFields fields, QString vehicle) {
  Translated out;
  const Json request = translateRequest(fields, vehicle);
  // The request is built first, so all-blank fields answer ok without needing a signed-in account.
  if (request.at("fields").empty()) {
    out.ok = true;
    co_return out;
  }
  // With no provider installed, this counts as nobody signed in.
  const std::optional<TranslateAccount> account = provider() ? provider()() : std::nullopt;
  // An anonymous account, or one that cannot give a token, gets the sign-in message.
  if (!account || account->anonymous || !account->idToken) {
    out.error = TranslateError::signIn();
    co_return out;
  }
  QString token;
  try {
    token = co_await account->idToken();
  } catch (...) {
    co_return out;  // not a translation error: nothing to show
  }
  QString base = baseOverride().isEmpty() ? QStringLiteral(VELMORA_SITE_URL) : baseOverride();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  HttpPost post;
  post.url = QUrl(base + QStringLiteral("/api/translate"));
  post.headers = {{"Content-Type", "application/json"},
                  {"Authorization", "Bearer " + token.toUtf8()}};
  post.body = QByteArray::fromStdString(request.dump());
  post.deadline = deadline();
  const HttpReply reply = co_await httpPost(std::move(post));
  // A call that never got a reply from the service is reported as unreachable, separately from an
  // error status.
  if (!reply.reached) {
    out.error = TranslateError::unreachable();
    co_return out;
  }
  if (reply.status != 200) {
    out.error = TranslateError::status(reply.status);
    co_return out;
  }
  std::optional<TextFields> read = readTranslateReply(reply.body);
  // An unreadable reply leaves both ok and error unset.
  if (!read) co_return out;
  out.ok = true;
  out.fields = std::move(*read);
  co_return out;
}
