// Google sign-in: the loopback listener's answers to every kind of request, the relay address,
// and the whole sign-in through a test relay against the Authentication emulator.
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include "app/services/google_auth.h"
#include "app/services/google_loopback_io.h"
#include "platform/clients/platform_channels.h"
#include "tests/cloud/cloud_peers.h"

namespace {

using velmora::embedding::Messenger;
using velmora::embedding::Responder;

// Sends raw bytes (in pieces, `gapMs` apart) and returns all that came back before the server
// closed the connection.
QByteArray exchange(quint16 port, const QList<QByteArray>& pieces, int gapMs = 0,
                    int waitMs = 5000) {
  // Connects to the listener on the loopback address; a failed connect returns a marker text that
  // status() reads as 0, so a case that never reaches the listener fails its status check instead
  // of hanging.
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!socket.waitForConnected(3000)) return "<no connection>";
  for (const QByteArray& piece : pieces) {
    socket.write(piece);
    socket.flush();
    // A gap between pieces makes the listener see a request arrive in parts, as a slow or split
    // upload would.
    if (gapMs > 0) QTest::qWait(gapMs);
  }
  QByteArray got;
  // Polls until the server closes the connection or waitMs runs out, reading as it goes, so the
  // result is everything the listener sent before hanging up.
  QTest::qWaitFor(
      [&] {
        got += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
      },
      waitMs);
  // Bytes that arrive together with the close are read here, after the wait has seen the socket
  // unconnected.
  got += socket.readAll();
  return got;
}

QByteArray post(quint16 port, const QByteArray& body, const QByteArray& path = "/google",
                const QByteArray& host = {}) {
  const QByteArray h = host.isEmpty() ? "127.0.0.1:" + QByteArray::number(port) : host;
  // Content-Length is the body's real size, so "a=b" gives "Content-Length: 3"; cases that need a
  // wrong or missing length build the request by hand.
  return "POST " + path + " HTTP/1.1\r\nHost: " + h +
         "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

int status(const QByteArray& response) {
  // Reads the three digits after "HTTP/1.1 ", so "HTTP/1.1 404 Not Found" gives 404; a reply that
  // doesn't start with that status line gives 0.
  return response.startsWith("HTTP/1.1 ") ? response.mid(9, 3).toInt() : 0;
}

class GoogleLoopbackTest : public CloudTest {
 protected:
  // limits() is a shared reference that tests change, so it goes back to the defaults after each
  // test and the next one starts clean.
  void TearDown() override { GoogleLoopback::limits() = GoogleLoopback::Limits{}; }
};

TEST_F(GoogleLoopbackTest, RelayAnswersAreReadWithThisAttemptsState) {
  const QString state = QStringLiteral("AbC123");
  struct Case {
    const char* body;
    RelayAnswer::Kind kind;
    const char* token;
  };
  // The state must equal the attempt's state exactly: one changed character or a prefix gives
  // None. The token is form-decoded, so "a%2Bb+c" becomes "a+b c". canceled=0 does not cancel. A
  // bad percent escape or bytes that aren't valid UTF-8 give Undecodable.
  const Case cases[] = {
      {"state=AbC123&id_token=tok.en-1", RelayAnswer::Token, "tok.en-1"},
      {"id_token=a%2Bb+c&state=AbC123", RelayAnswer::Token, "a+b c"},
      {"state=AbC124&id_token=t", RelayAnswer::None, ""},
      {"state=AbC12&id_token=t", RelayAnswer::None, ""},
      {"id_token=t", RelayAnswer::None, ""},
      {"state=AbC123&id_token=", RelayAnswer::None, ""},
      {"state=AbC123", RelayAnswer::None, ""},
      {"state=AbC123&canceled=1", RelayAnswer::Canceled, ""},
      {"state=AbC123&canceled=0&id_token=t", RelayAnswer::Token, "t"},
      {"state=other&canceled=1", RelayAnswer::None, ""},
      {"state=AbC123&id_token=%zz", RelayAnswer::Undecodable, ""},
      {"state=AbC123&id_token=%C3%28", RelayAnswer::Undecodable, ""},
  };
  for (const Case& c : cases) {
    RelayAnswer a = readRelayAnswer(c.body, state);
    EXPECT_EQ(a.kind, c.kind) << c.body;
    EXPECT_EQ(a.token, c.token) << c.body;
  }
}

TEST_F(GoogleLoopbackTest, StateAndRelayAddress) {
  const QString s = newState();
  // A state is 32 ASCII letters or digits, and two calls give different states.
  static const QRegularExpression alnum32(QStringLiteral("^[A-Za-z0-9]{32}$"));
  EXPECT_TRUE(alnum32.match(s).hasMatch()) << s.toStdString();
  EXPECT_NE(newState(), s);
  // The relay base keeps only its scheme and host: its path, old query and fragment are replaced
  // by the relay page and the port and state.
  const QUrl url = relayUri(5123, "st8", "https://maker.example/path?old=1#frag");
  EXPECT_EQ(url.toString(), "https://maker.example/google-signin.html?port=5123&state=st8");
  // Without a base, relayUri uses googleRelayBase().
  EXPECT_EQ(relayUri(1, "s").host(), QUrl(googleRelayBase()).host());
}

TEST_F(GoogleLoopbackTest, EachRequestGetsItsAnswerAndOnlyTheRightStateEndsTheWait) {
  // A 400 ms connection limit makes the slow cases end with 408 quickly. A 4096-byte body limit
  // makes a declared Content-Length of 5000 give 413 before any body is sent.
  GoogleLoopback::limits().connectionMs = 400;
  GoogleLoopback::limits().maxBody = 4096;
  const QString state = newState();
  GoogleLoopback listener(state);
  ASSERT_TRUE(listener.listen());
  const quint16 port = listener.port();
  const QByteArray st = state.toLatin1();
  QByteArray wrongState = st;
  // Changing the first character to 'a', or to 'b' if it already is 'a', always gives a state that
  // differs in exactly one place.
  wrongState[0] = wrongState[0] == 'a' ? 'b' : 'a';
  const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
  struct Case {
    const char* name;
    QList<QByteArray> pieces;
    int status;
  };
  // Only a POST to /google reaches the state check; other methods or paths give 404. Headers that
  // never end and pass the limit give 413. A request that stops partway, in its headers or with 6
  // of 50 declared body bytes, gives 408 once connectionMs runs out.
  const QList<Case> refused = {
      {"GET", {"GET /google HTTP/1.1\r\nHost: " + host + "\r\n\r\n"}, 404},
      {"other path", {post(port, "state=" + st + "&id_token=t", "/other")}, 404},
      {"state off by one", {post(port, "state=" + wrongState + "&id_token=t")}, 400},
      {"empty token", {post(port, "state=" + st + "&id_token=")}, 400},
      {"no state", {post(port, "id_token=t")}, 400},
      {"undecodable body", {post(port, "state=" + st + "&id_token=%zz")}, 400},
      {"wrong host", {post(port, "state=" + st + "&id_token=t", "/google", "evil.example")}, 400},
      {"other port in host",
       {post(port, "state=" + st + "&id_token=t", "/google", "127.0.0.1:1")},
       400},
      {"no host", {"POST /google HTTP/1.1\r\nContent-Length: 3\r\n\r\na=b"}, 400},
      {"junk", {QByteArray("\x16\x03\x01\x02\x00garbage\r\n\r\n", 16)}, 400},
      {"no length", {"POST /google HTTP/1.1\r\nHost: " + host + "\r\n\r\nstate=" + st}, 400},
      {"chunked",
       {"POST /google HTTP/1.1\r\nHost: " + host +
        "\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n"
        "\r\n"},
       400},
      {"oversized headers", {"GET / HTTP/1.1\r\nX: " + QByteArray(9000, 'x')}, 413},
      {"oversized body",
       {"POST /google HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 5000\r\n\r\n"},
       413},
      {"slow request", {"POST /google HTTP/1.1\r\nHo"}, 408},
      {"slow body",
       {"POST /google HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 50\r\n\r\nstate="},
       408},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(status(exchange(port, c.pieces)), c.status) << c.name;
    // No refused request may set an outcome, or a stray or forged request could end a real
    // sign-in.
    EXPECT_FALSE(listener.outcome()) << c.name << " must not end the attempt";
  }
  // A body that arrives in pieces is read whole; the right state with a token ends the wait.
  const QByteArray body = "state=" + st + "&id_token=the-token";
  const QByteArray request = post(port, body);
  const QByteArray answer =
      exchange(port, {request.left(30), request.mid(30, 40), request.mid(70)}, 50);
  EXPECT_EQ(status(answer), 200);
  EXPECT_TRUE(answer.contains("Content-Type: text/html; charset=utf-8"));
  EXPECT_TRUE(answer.contains("<h1>You're signed in</h1>"));
  ASSERT_TRUE(listener.outcome());
  EXPECT_EQ(listener.outcome()->kind, RelayAnswer::Token);
  EXPECT_EQ(listener.outcome()->token, "the-token");
  // The state is spent: the same answer again changes nothing.
  EXPECT_EQ(status(exchange(port, {post(port, "state=" + st + "&canceled=1")})), 400);
  EXPECT_EQ(listener.outcome()->kind, RelayAnswer::Token);

  // Closed: the port is free again.
  listener.close();
  // Listening on the same port again succeeds only if close() released it.
  QTcpServer again;
  EXPECT_TRUE(again.listen(QHostAddress::LocalHost, port));
}

TEST_F(GoogleLoopbackTest, CancelOnThePageShowsTheCanceledPage) {
  const QString state = newState();
  GoogleLoopback listener(state);
  ASSERT_TRUE(listener.listen());
  // This test keeps the default limits, since TearDown reset them.
  const QByteArray answer =
      exchange(listener.port(), {post(listener.port(), "canceled=1&state=" + state.toLatin1())});
  EXPECT_EQ(status(answer), 200);
  EXPECT_TRUE(answer.contains("<h1>Sign-in canceled</h1>"));
  EXPECT_TRUE(answer.contains("<title>Velmora</title>"));
  ASSERT_TRUE(listener.outcome());
  EXPECT_EQ(listener.outcome()->kind, RelayAnswer::Canceled);
}

// A stand-in for the browser and the relay page: the URL launcher channel, which answers the
// listener as the relay page would.
struct TestRelay {
  TestRelay() {
    setPlatformMessenger(&messenger);
    messenger.setHandler(UrlLauncher::kChannel, [this](const QString&, const Json& args,
                                                       const Responder& reply) {
      const QUrl url(QString::fromStdString(args.value("url", "")));
      opened << url;
      reply.success(browserOpens);
      // With no browser or no answer function, nothing is posted, so the attempt waits for its
      // deadline or a newer attempt.
      if (!browserOpens || !answer) return;
      const QUrlQuery q(url);
      const quint16 port = q.queryItemValue("port").toUShort();
      const QByteArray body = answer(q.queryItemValue("state").toLatin1());
      if (body.isEmpty()) return;
      // The page posts once the browser has it: later, on the event loop.
      QTimer::singleShot(20, [port, body, this] { pages << exchange(port, {post(port, body)}); });
    });
  }
  // The messenger is unregistered so later tests don't reach a destroyed relay.
  ~TestRelay() { setPlatformMessenger(nullptr); }
  Messenger messenger;
  bool browserOpens = true;
  // The relay's POST body for a state; empty: nothing is posted.
  std::function<QByteArray(const QByteArray& state)> answer;
  QList<QUrl> opened;
  QList<QByteArray> pages;
};

class GoogleSignInTest : public CloudTest {
 protected:
  // Tests shorten the sign-in deadline, so it goes back to 300000 ms afterwards.
  void TearDown() override { setGoogleDeadlineForTests(std::chrono::milliseconds(300000)); }
};

TEST_F(GoogleSignInTest, BrowserTokenEndsByAnswerCancelTimeoutOrANewerAttempt) {
  TestRelay relay;
  relay.answer = [](const QByteArray& state) { return "state=" + state + "&id_token=tok"; };
  GoogleToken t = wait(browserGoogleToken());
  EXPECT_EQ(t.kind, GoogleToken::Token);
  EXPECT_EQ(t.token, "tok");
  ASSERT_EQ(relay.opened.size(), 1);
  EXPECT_EQ(relay.opened[0].path(), "/google-signin.html");

  // A launcher that reports failure ends the attempt at once with Failed and a user-facing
  // message.
  relay.browserOpens = false;
  t = wait(browserGoogleToken());
  EXPECT_EQ(t.kind, GoogleToken::Failed);
  EXPECT_EQ(t.message, "Couldn't open your web browser.");

  // Nobody answers: canceled when the time runs out, and the port is free.
  relay.browserOpens = true;
  relay.answer = nullptr;
  // With nobody answering, the 300 ms deadline ends the attempt as Canceled.
  setGoogleDeadlineForTests(std::chrono::milliseconds(300));
  t = wait(browserGoogleToken());
  EXPECT_EQ(t.kind, GoogleToken::Canceled);
  // The port comes from the last opened relay URL, and it must be free once the timed-out attempt
  // is over.
  const quint16 port = QUrlQuery(relay.opened.last()).queryItemValue("port").toUShort();
  QTcpServer again;
  EXPECT_TRUE(again.listen(QHostAddress::LocalHost, port));

  // A second attempt cancels the first, which is still waiting.
  setGoogleDeadlineForTests(std::chrono::milliseconds(5000));
  int launches = 0;
  // The first launch posts nothing, so the first attempt keeps waiting; only the second launch
  // posts a token.
  relay.answer = [&launches](const QByteArray& state) {
    return ++launches == 2 ? "state=" + state + "&id_token=second" : QByteArray();
  };
  auto first = browserGoogleToken();
  // The short wait lets the first attempt open its browser before the second starts.
  QTest::qWait(50);
  t = wait(browserGoogleToken());
  EXPECT_EQ(t.token, "second");
  // Starting the second attempt ended the first, which resolves Canceled.
  EXPECT_EQ(wait(std::move(first)).kind, GoogleToken::Canceled);
}

TEST_F(GoogleSignInTest, SignsInThroughTheRelayAndOpensTheShop) {
  REQUIRE_PEERS();
  TestRelay relay;
  Device a, b;
  wait(a.cloud->start());
  wait(b.cloud->start());
  // A new Google account founds a shop named after nobody, with its Google name.
  const QString mail = uniqueId("goo") + "@example.com";
  relay.answer = [&](const QByteArray& state) {
    QUrlQuery q;
    q.addQueryItem("state", QString::fromLatin1(state));
    q.addQueryItem("id_token", googleToken(mail, "Gail Google"));
    // Built with QUrlQuery and fully encoded, so any characters in the test token are
    // percent-escaped as a real form post would be.
    return q.toString(QUrl::FullyEncoded).toUtf8();
  };
  // signInWithGoogle resolves to std::nullopt on success and to a user-facing message on failure.
  ASSERT_EQ(wait(a.cloud->signInWithGoogle()), std::nullopt);
  ASSERT_TRUE(a.cloud->profile);
  EXPECT_EQ(a.cloud->profile->name, "Gail Google");
  EXPECT_EQ(a.cloud->profile->role, "manager");
  ASSERT_EQ(relay.pages.size(), 1);
  EXPECT_TRUE(relay.pages[0].contains("You're signed in"));

  // An invited Google address (confirmed by Google) joins, with the invite's name.
  const QString invited = uniqueId("inv") + "@example.com";
  ASSERT_EQ(wait(a.cloud->invite(invited, "Ivy", "advisor")), std::nullopt);
  relay.answer = [&](const QByteArray& state) {
    return "state=" + state + "&id_token=" + googleToken(invited, "Google Name").toLatin1();
  };
  // Device b signs in as the invited address, so it joins a's shop with the invite's name and
  // role, not the Google name.
  ASSERT_EQ(wait(b.cloud->signInWithGoogle()), std::nullopt);
  ASSERT_TRUE(b.cloud->profile);
  EXPECT_EQ(b.cloud->profile->shopId, a.cloud->profile->shopId);
  EXPECT_EQ(b.cloud->profile->role, "advisor");
  EXPECT_EQ(b.cloud->profile->name, "Ivy");
  wait(b.cloud->signOut());

  // Canceled on the page; no address; a token the service refuses.
  relay.answer = [](const QByteArray& state) { return "state=" + state + "&canceled=1"; };
  EXPECT_EQ(wait(b.cloud->signInWithGoogle()), QString("Google sign-in canceled."));
  relay.answer = [](const QByteArray& state) {
    // googleToken({}) gives a token with no email, which the sign-in refuses with its own message.
    return "state=" + state + "&id_token=" + googleToken({}).toLatin1();
  };
  EXPECT_EQ(wait(b.cloud->signInWithGoogle()),
            QString("That Google account has no email address. Use a different account."));
  // After that refusal the client has no current user, so a failed Google sign-in leaves nobody
  // signed in.
  EXPECT_FALSE(wait(b.cloud->client().currentUser()).value) << "signed out again";
  relay.answer = [](const QByteArray& state) { return "state=" + state + "&id_token=garbage"; };
  // A token the service refuses is reported with the same message as a wrong email or password,
  // and no profile is set.
  EXPECT_EQ(wait(b.cloud->signInWithGoogle()), QString("Email or password is wrong."));
  EXPECT_FALSE(b.cloud->profile);
}

}  // namespace
