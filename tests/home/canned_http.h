#pragma once

// A one-answer HTTP server on 127.0.0.1 for tests.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// Answers every request with `status` and `body`, after `delayMs` (never when negative).
class CannedHttp : public QObject {
 public:
  CannedHttp() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        s->setParent(this);
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          QByteArray seen = s->property("seen").toByteArray() + s->readAll();
          s->setProperty("seen", seen);
          if (!seen.contains("\r\n\r\n")) return;
          requests << seen.left(seen.indexOf("\r\n"));
          lastRequest = seen;
          if (delayMs < 0) return;
          QPointer<QTcpSocket> sock = s;
          QTimer::singleShot(delayMs, this, [this, sock] {
            if (!sock) return;
            sock->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\n" +
                        "Content-Length: " + QByteArray::number(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body);
            sock->disconnectFromHost();
          });
        });
      }
    });
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

  QByteArray status = "200 OK";
  QByteArray body;
  int delayMs = 0;
  QList<QByteArray> requests;  // request lines, "GET /path HTTP/1.1"
  QByteArray lastRequest;      // the whole head of the last one

 private:
  QTcpServer server_;
};
