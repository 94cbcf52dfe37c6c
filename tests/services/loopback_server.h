/*
 * Each connection's bytes collect in a dynamic "seen" property until the blank line after the
 * headers and Content-Length bytes of body have arrived. Then read parses one request, appends it
 * to requests and, unless silent, writes the reply scripted for its path and closes the
 * connection. Tests set replies with reply() before the client call and inspect requests, or to()
 * for one path, afterwards.
 */
#pragma once

// A small HTTP server on 127.0.0.1 for tests: records each request and answers it with the
// reply set for its path (the last one set stays), or never answers while `silent`.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class LoopbackServer : public QObject {
 public:
  struct Request {
    QByteArray method;
    QByteArray target;                      // path and query
    QHash<QByteArray, QByteArray> headers;  // lower-case names
    QByteArray body;
    QByteArray path() const {
      // Cuts off the query: "/v1/token?key=k" gives "/v1/token"; a target with no '?' is returned
      // whole.
      return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    }
  };
  struct Reply {
    // Defaults to 200 with an empty body; extraHeaders are copied into the head verbatim, so each
    // line must end in CRLF.
    Reply(int status = 200, QByteArray body = {}, QByteArray extraHeaders = {})
        : status(status), body(std::move(body)), extraHeaders(std::move(extraHeaders)) {}
    int status;
    QByteArray body;
    QByteArray extraHeaders;  // "Name: value\r\n" lines
  };

  LoopbackServer() {
    // Port 0 lets the system pick a free port; base() reads the port back.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        // Parenting to the server object deletes the sockets along with it.
        s->setParent(this);
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { read(s); });
      }
    });
  }

  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  void reply(const QByteArray& path, Reply r) { replies_[path] = std::move(r); }
  QList<Request> requests;
  bool silent = false;

  QList<Request> to(const QByteArray& path) const {
    QList<Request> out;
    for (const Request& r : requests)
      if (r.path() == path) out << r;
    return out;
  }

 private:
  void read(QTcpSocket* s) {
    // A request may arrive over several readyRead signals, so the bytes are kept on the socket
    // until it is complete.
    QByteArray seen = s->property("seen").toByteArray() + s->readAll();
    s->setProperty("seen", seen);
    const qsizetype end = seen.indexOf("\r\n\r\n");
    if (end < 0) return;
    Request req;
    const QList<QByteArray> lines = seen.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    req.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0)
        req.headers.insert(lines[i].left(colon).trimmed().toLower(),
                           lines[i].mid(colon + 1).trimmed());
    }
    // No Content-Length means no body. For example, headers ending at 100 with a length of 20 need
    // 124 bytes before parsing goes on.
    const qsizetype length = req.headers.value("content-length", "0").toLongLong();
    if (seen.size() < end + 4 + length) return;
    req.body = seen.mid(end + 4, length);
    s->setProperty("seen", QByteArray());
    requests << req;
    if (silent) return;
    // A path with no scripted reply gets 404 with "{}".
    const Reply r = replies_.value(req.path(), Reply{404, "{}", {}});
    // The reason phrase is a fixed placeholder. Connection: close, followed by the disconnect,
    // ends the exchange after one reply.
    const QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) +
                            " X\r\nContent-Type: application/json\r\nContent-Length: " +
                            QByteArray::number(r.body.size()) + "\r\n" + r.extraHeaders +
                            "Connection: close\r\n\r\n";
    s->write(head + r.body);
    s->disconnectFromHost();
  }

  QTcpServer server_;
  QHash<QByteArray, Reply> replies_;
};
