/*
 * Tests a message channel on which named handlers answer method calls asynchronously. A handler
 * receives the method, JSON arguments and a Responder, and answers with success, an error or
 * not-implemented; the sender gets a ChannelReply either in a callback passed to send or by
 * co_await on invoke. The fixture registers one handler whose methods each produce one kind of
 * reply. roundTrip sends a message and spins the Qt event loop until the answer comes. Further
 * tests cover first-answer-wins, removing a handler, destroying the messenger while requests wait,
 * and decoding malformed wire text.
 */
#include "platform/embedding/channel.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <optional>

using velmora::embedding::ChannelReply;
using velmora::embedding::Json;
using velmora::embedding::Messenger;
using velmora::embedding::Responder;

namespace {

// Sends one message and waits for its reply.
ChannelReply roundTrip(Messenger& m, const QString& channel, const QString& method,
                       const Json& args) {
  std::optional<ChannelReply> reply;
  m.send(channel, method, args, [&](const ChannelReply& r) { reply = r; });
  // Checked before any waiting: send must never call back synchronously, so code after send always
  // runs before the reply arrives.
  EXPECT_FALSE(reply.has_value()) << "replies must come on a later turn of the loop";
  // qWaitFor keeps processing events for up to 2000 ms until the callback has filled reply.
  EXPECT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 2000));
  // If nothing arrived, an error reply with code "timeout" is returned, so the caller's
  // expectations fail instead of value() throwing.
  return reply.value_or(ChannelReply::error("timeout", "no reply in the test"));
}

class ChannelTest : public ::testing::Test {
 protected:
  // The methods used below: "strict" reads "needed" as an int, so a missing key or a string makes
  // the handler throw, and the tests expect the messenger to answer that with a "bad-args" error.
  void SetUp() override {
    messenger.setHandler("test/echo",
                         [](const QString& method, const Json& args, const Responder& reply) {
                           if (method == "echo") return reply.success(args);
                           if (method == "fail") return reply.error("denied", "Not allowed here.");
                           if (method == "strict")
                             return reply.success(args.at("needed").get<int>() + 1);
                           if (method == "later") {
                             // The Responder is captured by value, so the request can still be
                             // answered after the handler has returned.
                             QTimer::singleShot(10, [reply] { reply.success("late"); });
                             return;
                           }
                           if (method == "twice") {
                             reply.success(1);
                             reply.success(2);
                             return;
                           }
                           // Nothing answers here; RepliesOfEachKind expects the sender to get a
                           // "no-reply" error anyway.
                           if (method == "drop") return;
                           reply.notImplemented();
                         });
  }
  Messenger messenger;
};

TEST_F(ChannelTest, SuccessCarriesAnIndependentCopyOfTheValue) {
  Json args = {{"name", "RO 5001.pdf"}, {"pages", {1, 2}}, {"note", "zürich \"quoted\""}};
  ChannelReply r = roundTrip(messenger, "test/echo", "echo", args);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), args);
  EXPECT_EQ(r.value().begin().key(), "name");  // key order survives the trip
}

TEST_F(ChannelTest, RepliesOfEachKind) {
  struct Case {
    QString channel, method;
    Json args;
    ChannelReply::Kind kind;
    QString code;
  };
  // Unknown methods and unknown channels both give NotImplemented with an empty code, and a
  // missing key and a wrong-typed key both give "bad-args".
  const Case cases[] = {
      {"test/echo", "fail", nullptr, ChannelReply::Kind::Error, "denied"},
      {"test/echo", "unknownMethod", nullptr, ChannelReply::Kind::NotImplemented, ""},
      {"test/nobody", "echo", nullptr, ChannelReply::Kind::NotImplemented, ""},
      {"test/echo", "strict", Json{{"other", 1}}, ChannelReply::Kind::Error, "bad-args"},
      {"test/echo", "strict", Json{{"needed", "text"}}, ChannelReply::Kind::Error, "bad-args"},
      {"test/echo", "drop", nullptr, ChannelReply::Kind::Error, "no-reply"},
      {"test/echo", "later", nullptr, ChannelReply::Kind::Success, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method.toStdString() + " on " + c.channel.toStdString());
    ChannelReply r = roundTrip(messenger, c.channel, c.method, c.args);
    EXPECT_EQ(r.kind(), c.kind);
    EXPECT_EQ(r.errorCode(), c.code);
    // describe() is empty only for Success; every other kind must carry a description.
    EXPECT_EQ(r.describe().isEmpty(), c.kind == ChannelReply::Kind::Success);
  }
  // The handler's human message travels apart from its error code.
  EXPECT_EQ(roundTrip(messenger, "test/echo", "fail", nullptr).errorMessage(), "Not allowed here.");
}

TEST_F(ChannelTest, OnlyTheFirstReplyCounts) {
  int calls = 0;
  Json value;
  messenger.send("test/echo", "twice", nullptr, [&](const ChannelReply& r) {
    ++calls;
    value = r.value();
  });
  // A fixed wait rather than qWaitFor, because the point is that no second callback arrives within
  // 50 ms.
  QTest::qWait(50);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(value, 1);
}

TEST_F(ChannelTest, RemovedHandlerMeansNotImplemented) {
  // An empty function removes the handler instead of installing one.
  messenger.setHandler("test/echo", {});
  EXPECT_FALSE(messenger.hasHandler("test/echo"));
  EXPECT_EQ(roundTrip(messenger, "test/echo", "echo", 1).kind(),
            ChannelReply::Kind::NotImplemented);
}

TEST_F(ChannelTest, InvokeIsAwaitable) {
  // (GCC 12 rejects string literals inside this coroutine's braced initialisers.)
  const Json strictArgs = {{"needed", 41}};
  // The lambda captures nothing; messenger and arguments come in as coroutine parameters, which
  // are copied into the coroutine frame and stay valid across both awaits.
  auto task = [](Messenger* m, Json args) -> QCoro::Task<Json> {
    const QString channel = QStringLiteral("test/echo");
    ChannelReply first = co_await m->invoke(channel, QStringLiteral("later"), nullptr);
    ChannelReply second = co_await m->invoke(channel, QStringLiteral("strict"), args);
    Json both = Json::array();
    both.push_back(first.value());
    both.push_back(second.value());
    co_return both;
  };
  // "later" answers "late" from its timer, and "strict" answers 41 + 1 = 42.
  EXPECT_EQ(QCoro::waitFor(task(&messenger, strictArgs)), Json::array({"late", 42}));
}

// A step awaiting a reply goes on when the messenger goes first: the request the handler still
// holds, one not yet delivered, and one the step sends while the messenger is being destroyed
// are all answered "no-reply"; the handler's late answer is dropped.
TEST(MessengerTest, RequestsStillWaitingAreAnsweredWhenItIsDestroyed) {
  auto messenger = std::make_unique<Messenger>();
  std::optional<Responder> held;
  messenger->setHandler("test/slow", [&](const QString&, const Json&, const Responder& reply) {
    // Only the first request's Responder is kept, so that request stays open in the handler's
    // hands.
    if (!held) held = reply;
  });
  QStringList codes;
  auto step = [](Messenger* m, QStringList* codes) -> QCoro::Task<> {
    const QString channel = QStringLiteral("test/slow");
    ChannelReply first = co_await m->invoke(channel, QStringLiteral("first"), nullptr);
    codes->append(first.errorCode());
    ChannelReply second = co_await m->invoke(channel, QStringLiteral("second"), nullptr);
    codes->append(second.errorCode());
  }(messenger.get(), &codes);
  // Wait until the handler has received "first".
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.has_value(); }, 2000));
  std::optional<ChannelReply> undelivered;
  // The handler would only see this on a later turn of the loop, so it is still undelivered when
  // the messenger is reset.
  messenger->send("test/slow", "queued", nullptr,
                  [&](const ChannelReply& r) { undelivered = r; });

  // Destruction answers "first" with "no-reply", which resumes the step at once; the step then
  // invokes "second" on the dying messenger and is answered at once too, so step is ready without
  // any further events.
  messenger.reset();
  EXPECT_TRUE(step.isReady());
  EXPECT_EQ(codes, QStringList({"no-reply", "no-reply"}));
  ASSERT_TRUE(undelivered.has_value());
  EXPECT_EQ(undelivered->errorCode(), "no-reply");
  (*held)(ChannelReply::success(1));
  QTest::qWait(20);
  EXPECT_EQ(codes.size(), 2);
}

TEST(ChannelReplyTest, MalformedWireTextDecodesAsAnError) {
  // Empty, truncated, non-object, unrecognised-key and non-string-error texts all decode the same
  // way.
  for (const char* text : {"", "{", "[]", "{\"something\":1}", "{\"error\":3}"}) {
    SCOPED_TRACE(text);
    ChannelReply r = ChannelReply::decode(text);
    EXPECT_EQ(r.kind(), ChannelReply::Kind::Error);
    EXPECT_EQ(r.errorCode(), "channel-error");
  }
}

}  // namespace
