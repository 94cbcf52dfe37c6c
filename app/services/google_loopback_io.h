#pragma once

// The short-lived HTTP listener that receives the relay page's answer to one Google sign-in
// attempt. It binds 127.0.0.1 only, reads each request strictly (the Host header must name this
// listener; size and time are capped) and ends the attempt only on an answer that carries this
// attempt's state: a token or a cancel. Anything else gets 400 or 404 and the listener keeps
// waiting. Everything runs on the thread that owns it (the UI event loop).

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

class QTcpServer;
class QTcpSocket;

// What the relay's POST body says for an attempt.
struct RelayAnswer {
  enum Kind {
    None,         // another attempt's state, no state, or no token: refused, the wait goes on
    Token,        // the Google ID token
    Canceled,     // the user canceled on the relay page
    Undecodable,  // not a URL-encoded UTF-8 form
  };
  Kind kind = None;
  QString token;
};

// The relay answer in `body` (key=value pairs joined by "&", URL-encoded) for `state`.
RelayAnswer readRelayAnswer(const QByteArray& body, const QString& state);

// The two pages the browser shows after the answer.
QByteArray relayPage(bool signedIn);

class GoogleLoopback : public QObject {
  Q_OBJECT
 public:
  struct Limits {
    qsizetype maxHeader = 8 * 1024;  // request line and headers
    qsizetype maxBody = 16 * 1024;   // an ID token is about 1 KiB
    int connectionMs = 15000;        // a connection that has not sent its request by then ends
    int maxConnections = 16;         // open at once
  };

  explicit GoogleLoopback(QString state, QObject* parent = nullptr);
  ~GoogleLoopback() override;

  // Listens on 127.0.0.1 on a port the system picks; false (with the reason) when it cannot.
  bool listen(QString* error = nullptr);
  quint16 port() const;
  // Stops listening and drops every open connection; an answer being sent is flushed first.
  void close();
  // Ends the attempt as canceled (a newer attempt replaces this one).
  void cancel();

  // The attempt's end: none while it waits.
  std::optional<RelayAnswer> outcome() const { return outcome_; }

  static Limits& limits();  // tests shorten them

 Q_SIGNALS:
  void ended();

 private:
  void accept();
  void read(QTcpSocket* socket);
  void handle(QTcpSocket* socket, const QByteArray& body);
  void respond(QTcpSocket* socket, int status, const QByteArray& html = {});
  void finish(RelayAnswer answer);

  QString state_;
  QTcpServer* server_;
  QHash<QTcpSocket*, QByteArray> buffers_;
  std::optional<RelayAnswer> outcome_;
};
