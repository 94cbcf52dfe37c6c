/*
 * Tests translateFields against a loopback server. SetUp points the translate address at the
 * server and installs an account provider whose non-anonymous account yields the token "tok-1".
 * run blocks on the coroutine, with default fields that need translating. TearDown clears the
 * provider and the address and restores a 60 s deadline, since these settings are process-wide and
 * would otherwise carry into other tests.
 */
#include "app/services/translator.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include "tests/home/shell_fixture.h"
#include "tests/services/loopback_server.h"

namespace {

const QByteArray kPath = "/api/translate";

class TranslatorTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The base ends in a slash, yet the request target below is "/api/translate" with a single
    // slash.
    setTranslateBaseForTests(server.base() + "/");
    signIn(false);
  }
  void TearDown() override {
    setTranslateAccountProvider(nullptr);
    setTranslateBaseForTests({});
    setTranslateDeadlineForTests(std::chrono::seconds(60));
    ShellTest::TearDown();
  }
  // The anonymous flag is passed through to the account; an anonymous account is refused like no
  // account at all.
  static void signIn(bool anonymous) {
    setTranslateAccountProvider([anonymous]() -> std::optional<TranslateAccount> {
      return TranslateAccount{anonymous, []() -> QCoro::Task<QString> { co_return "tok-1"; }};
    });
  }
  // qText is padded and concern is empty; the expected body shows qText trimmed and concern left
  // out.
  Translated run(TextFields fields = {{"qText", " no arranca "}, {"concern", ""}},
                 QString vehicle = "2019 Nissan") {
    return QCoro::waitFor(translateFields(std::move(fields), std::move(vehicle)));
  }

  LoopbackServer server;
};

TEST_F(TranslatorTest, PostsTheFieldsWithTheIdToken) {
  // A null field in the answer is dropped from the result rather than kept as empty text.
  server.reply(kPath, {200, R"({"fields":{"qText":"won't start","concern":null}})"});
  const Translated t = run();
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.fields, TextFields({{"qText", "won't start"}}));
  ASSERT_EQ(server.requests.size(), 1);
  EXPECT_EQ(server.requests[0].target, kPath);
  EXPECT_EQ(server.requests[0].headers.value("authorization"), "Bearer tok-1");
  EXPECT_EQ(
      server.requests[0].body,
      R"({"mode":"warranty","to":"en","vehicle":"2019 Nissan","fields":{"qText":"no arranca"}})");
}

TEST_F(TranslatorTest, Failures) {
  const struct {
    int status;
    QByteArray body;
    // A null message means the call fails without an error to show.
    const char* message;  // null: a failure that is not shown
  } cases[] = {
      {401, "{}", "Sign in again to use Translate."},
      {503, "{}", "Translate isn't switched on yet. It's coming soon."},
      {500, "{}", "Translate didn't work (500). Try again in a minute."},
      {301, "", "Translate didn't work (301). Try again in a minute."},
      {200, "<html>", nullptr},
      {200, R"({"fields":[1]})", nullptr},
  };
  for (const auto& c : cases) {
    // A 301 carries a Location header; it is not followed, and the result reports the status 301.
    server.reply(kPath, {c.status, c.body, c.status == 301 ? "Location: /x\r\n" : ""});
    const Translated t = run();
    EXPECT_FALSE(t.ok) << c.status;
    if (c.message)
      EXPECT_EQ(t.error ? t.error->message : QString(), QString::fromUtf8(c.message)) << c.status;
    else
      EXPECT_FALSE(t.error) << c.body.toStdString();
  }
}

TEST_F(TranslatorTest, NoAccountNoCallAndNothingToSend) {
  // Fields that are only spaces need no call, so the result is ok even after the provider is
  // removed.
  EXPECT_TRUE(run({{"concern", "  "}}).ok);
  setTranslateAccountProvider(nullptr);
  EXPECT_TRUE(run({{"concern", "  "}}).ok) << "nothing to send needs no account";
  EXPECT_EQ(run().error->message, "Sign in to your shop account (Shop settings) to use Translate.");
  signIn(true);
  EXPECT_EQ(run().error->message, "Sign in to your shop account (Shop settings) to use Translate.");
  // A token coroutine that throws ends the call as a failure with no message, before any request.
  setTranslateAccountProvider([]() -> std::optional<TranslateAccount> {
    return TranslateAccount{false, []() -> QCoro::Task<QString> {
                              throw std::runtime_error("token");
                              co_return QString();
                            }};
  });
  const Translated t = run();
  EXPECT_FALSE(t.ok);
  EXPECT_FALSE(t.error);
  // This covers every run in the test: none of them reached the server.
  EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(TranslatorTest, UnreachableOrTooSlow) {
  const QString unreachable = "Couldn't reach the translator. Check your internet and try again.";
  // Port 1 on the loopback address has no listener.
  setTranslateBaseForTests("http://127.0.0.1:1");
  EXPECT_EQ(run().error->message, unreachable);
  // Plain http to another host is refused before connecting and gets the same message.
  setTranslateBaseForTests("http://translate.example.invalid");  // a token never goes over http
  EXPECT_EQ(run().error->message, unreachable);
  setTranslateBaseForTests(server.base());
  // With a 200 ms deadline and a server that never answers, the call stops after its single
  // request.
  setTranslateDeadlineForTests(std::chrono::milliseconds(200));
  server.silent = true;
  EXPECT_EQ(run().error->message, unreachable);
  EXPECT_EQ(server.requests.size(), 1);
}

}  // namespace
