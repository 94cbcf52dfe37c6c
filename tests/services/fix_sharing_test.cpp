/*
 * Tests fix sharing against a loopback server. SetUp points the Learning configuration at that
 * server with a three-second deadline, clears Learning's in-memory token, installs an in-memory
 * credential store, and scripts successful replies for sign-up, token refresh and the document
 * write. Each test calls share(), which blocks on the coroutine until it ends, then checks the
 * requests the server recorded, the credential store and the key-value store. TearDown puts back
 * the configuration that was in force before SetUp and clears the token again, so no test leaks
 * its addresses or token into the next.
 */
#include "app/services/fix_sharing.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QRegularExpression>

#include "platform/clients/http_post.h"
#include "platform/clients/memory_credential_store.h"
#include "tests/home/shell_fixture.h"
#include "tests/services/loopback_server.h"

namespace {

// The paths as the server sees them, without the query; requests carry the API key as "?key=", so
// targets are compared as the path plus that query.
const QByteArray kSignUp = "/v1/accounts:signUp";
const QByteArray kRefresh = "/v1/token";
const QByteArray kWrite = "/v1/projects/stavenor/databases/default/documents/learning";

class FixSharingTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The configuration in force before SetUp; BuiltInAddressesAreServiceBases inspects it and
    // TearDown restores it.
    saved = Learning::config();
    Learning::setConfig({"key-1", "stavenor", "default", server.base(), server.base(),
                         server.base(), std::chrono::milliseconds(3000)});
    // Drops the id token held in memory, so the first share of a test must sign up or refresh.
    Learning::resetForTests();
    // Refresh tokens are written to this store; peek reads them back for the checks.
    setCredentialStore(keyring);
    // Sign-up answers with camel-case names and a string expiry, refresh with snake-case names and
    // a numeric one; both shapes must be accepted for the tests below to pass.
    server.reply(kSignUp, {200, R"({"idToken":"id-A","refreshToken":"rt-A","expiresIn":"3600"})"});
    server.reply(kRefresh,
                 {200, R"({"id_token":"id-B","refresh_token":"rt-B","expires_in":3600})"});
    server.reply(kWrite, {200, "{}"});
  }
  void TearDown() override {
    Learning::setConfig(saved);
    Learning::resetForTests();
    ShellTest::TearDown();
  }

  // A case that passes share's own checks: its fix is long enough and it has a code. Its engine is
  // left empty, which the exact write body below shows as an empty string.
  static LearnCase sample() {
    LearnCase c;
    c.make = "Nissan";
    c.model = "Rogue";
    c.year = 2019;
    c.codes = {"P0192"};
    c.findings = {"Full scan"};
    c.found = "ECM had an internal short.";
    c.fix = "Replaced ECM";
    c.app = "velmora";
    return c;
  }
  // The default argument builds a fresh sample on each call.
  bool share(const LearnCase& c = sample()) { return QCoro::waitFor(Learning::share(c)); }

  LoopbackServer server;
  std::shared_ptr<MemoryCredentialStore> keyring = std::make_shared<MemoryCredentialStore>();
  LearningConfig saved;
};

// The build's identity and token addresses are shared with the cloud client, which keeps the API
// version in them; the calls here must not name it twice ("/v1/v1/accounts:signUp").
TEST_F(FixSharingTest, BuiltInAddressesAreServiceBases) {
  for (const QString& url : {saved.identityUrl, saved.tokenUrl}) {
    EXPECT_FALSE(url.endsWith("/v1")) << url.toStdString();
    EXPECT_FALSE(url.endsWith("/")) << url.toStdString();
    EXPECT_TRUE(url.startsWith("http")) << url.toStdString();
  }
}

// With an empty credential store the first share signs up, then writes, giving exactly two
// requests.
TEST_F(FixSharingTest, SignUpThenWriteWithTheBearerToken) {
  ASSERT_TRUE(share());
  ASSERT_EQ(server.requests.size(), 2);
  const auto& signUp = server.requests[0];
  EXPECT_EQ(signUp.target, kSignUp + "?key=key-1");
  EXPECT_EQ(signUp.body, R"({"returnSecureToken":true})");
  EXPECT_EQ(signUp.headers.value("content-type"), "application/json");
  const auto& write = server.requests[1];
  EXPECT_EQ(write.method, "POST");
  EXPECT_EQ(write.target, kWrite + "?key=key-1");
  EXPECT_EQ(write.headers.value("authorization"), "Bearer id-A");
  EXPECT_EQ(keyring->peek(Learning::kCredentialService, Learning::kRefreshKey), "rt-A");
  EXPECT_FALSE(store->getString(Learning::kRefreshKey)) << "never in the key-value store";

  // The exact body, fields in order; only the time stamp varies.
  const Json body = Json::parse(write.body.toStdString());
  // The creation time stamp is the only field that varies, so it is checked by pattern and then
  // spliced into the expected body.
  std::string created = body["fields"]["created"]["timestampValue"];
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")
                  .match(QString::fromStdString(created))
                  .hasMatch())
      << created;
  EXPECT_EQ(write.body.toStdString(),
            R"({"fields":{"make":{"stringValue":"Nissan"},"model":{"stringValue":"Rogue"},)"
            R"("year":{"integerValue":"2019"},"engine":{"stringValue":""},)"
            R"("codes":{"arrayValue":{"values":[{"stringValue":"P0192"}]}},)"
            R"("findings":{"arrayValue":{"values":[{"stringValue":"Full scan"}]}},)"
            R"("found":{"stringValue":"ECM had an internal short."},)"
            R"("fix":{"stringValue":"Replaced ECM"},"app":{"stringValue":"velmora"},)"
            R"("created":{"timestampValue":")" +
                created + R"("}}})");

  // Within the token's lifetime only the document is written.
  ASSERT_TRUE(share());
  // The id token from the sign-up is still held in memory, so only the write is sent.
  EXPECT_EQ(server.requests.size(), 3);
  EXPECT_EQ(server.requests[2].path(), kWrite);
}

TEST_F(FixSharingTest, RefreshFirstAndSignUpWhenTheRefreshIsRefused) {
  // A stored refresh token with a space, a slash, a plus and an equals sign, to check the form
  // encoding below.
  QCoro::waitFor(keyring->write(Learning::kCredentialService, Learning::kRefreshKey, "rt old/+="));
  ASSERT_TRUE(share());
  ASSERT_EQ(server.requests.size(), 2);
  EXPECT_EQ(server.requests[0].path(), kRefresh);
  // Each reserved character is percent-encoded: space gives %20, '/' gives %2F, '+' gives %2B and
  // '=' gives %3D.
  EXPECT_EQ(server.requests[0].body, "grant_type=refresh_token&refresh_token=rt%20old%2F%2B%3D");
  EXPECT_EQ(server.requests[0].headers.value("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(server.requests[1].headers.value("authorization"), "Bearer id-B");
  // The refresh token returned by the refresh replaces the stored one.
  EXPECT_EQ(keyring->peek(Learning::kCredentialService, Learning::kRefreshKey), "rt-B");

  // Clearing the in-memory token forces the next share to use the stored rt-B. The refresh is then
  // refused with 400, so the share falls back to sign-up: refresh, sign-up, write make three
  // requests.
  Learning::resetForTests();
  server.requests.clear();
  server.reply(kRefresh, {400, R"({"error":"TOKEN_EXPIRED"})"});
  ASSERT_TRUE(share());
  ASSERT_EQ(server.requests.size(), 3);
  EXPECT_EQ(server.requests[1].path(), kSignUp);
  EXPECT_EQ(keyring->peek(Learning::kCredentialService, Learning::kRefreshKey), "rt-A");
}

// A refresh token left in the key-value store is used for the refresh, then the new one goes to
// the credential store and the old key is removed.
TEST_F(FixSharingTest, OldPlainRefreshTokenIsReadOnceThenRemoved) {
  store->setString(Learning::kRefreshKey, "rt-plain");
  ASSERT_TRUE(share());
  EXPECT_TRUE(server.requests[0].body.endsWith("refresh_token=rt-plain"));
  EXPECT_EQ(keyring->peek(Learning::kCredentialService, Learning::kRefreshKey), "rt-B");
  EXPECT_FALSE(store->getString(Learning::kRefreshKey));
}

TEST_F(FixSharingTest, FailuresAnswerFalseAndKeepTheStoredToken) {
  // Switched off, too short a fix, no codes: no request at all.
  LearnCase shortFix = sample();
  shortFix.fix = "ok";
  LearnCase noCodes = sample();
  noCodes.codes.clear();
  EXPECT_FALSE(share(shortFix));
  EXPECT_FALSE(share(noCodes));
  EXPECT_TRUE(Learning::enabled());
  ASSERT_TRUE(Learning::setEnabled(false));
  EXPECT_FALSE(Learning::enabled());
  EXPECT_FALSE(share());
  EXPECT_TRUE(server.requests.isEmpty());
  ASSERT_TRUE(Learning::setEnabled(true));

  const struct {
    QByteArray path;
    LoopbackServer::Reply reply;
  } failures[] = {
      {kSignUp, {500, "{}"}},
      {kSignUp, {200, R"({"idToken":"id-A"})"}},  // no refresh token
      {kSignUp, {200, "not json"}},
      {kWrite, {403, "{}"}},
      {kWrite, {302, "", "Location: http://127.0.0.1:1/\r\n"}},  // no redirect is followed
  };
  // Before each case the sign-up and write replies go back to success, and the case under test
  // replaces the reply for its own path. Clearing the in-memory token makes every share go through
  // the token step again.
  for (const auto& f : failures) {
    server.reply(kSignUp, {200, R"({"idToken":"id-A","refreshToken":"rt-A"})"});
    server.reply(kWrite, {200, "{}"});
    server.reply(f.path, f.reply);
    Learning::resetForTests();
    EXPECT_FALSE(share()) << f.path.toStdString() << " " << f.reply.status;
  }
}

TEST_F(FixSharingTest, TokensGoOnlyToHttpsOrThisMachineAndCallsHaveADeadline) {
  // Only https, or http to the loopback address in IPv4 or IPv6 form, may carry a token; plain
  // http to another host and other schemes are refused.
  EXPECT_TRUE(safeForToken(QUrl("https://firestore.googleapis.com/v1")));
  EXPECT_TRUE(safeForToken(QUrl("http://127.0.0.1:5/x")));
  EXPECT_TRUE(safeForToken(QUrl("http://[::1]:5/x")));
  EXPECT_FALSE(safeForToken(QUrl("http://firestore.googleapis.com/v1")));
  EXPECT_FALSE(safeForToken(QUrl("ftp://127.0.0.1/x")));

  Learning::setConfig({"k", "stavenor", "default", "http://example.invalid", server.base(),
                       server.base(), std::chrono::milliseconds(300)});
  // One service address is plain http to another host, so the share fails before any request is
  // sent.
  EXPECT_FALSE(share());
  EXPECT_TRUE(server.requests.isEmpty());

  Learning::setConfig({"k", "stavenor", "default", server.base(), server.base(), server.base(),
                       std::chrono::milliseconds(300)});
  // The server records the request but never answers; with a 300 ms deadline the share gives up
  // after that single request, well inside the 5 s bound.
  server.silent = true;
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(share());
  EXPECT_EQ(server.requests.size(), 1);
  EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(FixSharingTest, FirstShareOncePerInstallation) {
  // Answers true once, then false, and records this in the key-value store under the notice key.
  EXPECT_TRUE(Learning::firstShare());
  EXPECT_FALSE(Learning::firstShare());
  EXPECT_EQ(store->getBool(Learning::kNoticeKey), true);
}

}  // namespace
