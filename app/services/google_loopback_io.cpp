/*
 * Implements the loopback listener. accept takes each connection up to a cap, gives it an empty
 * buffer and a timer. read gathers bytes until the headers and the declared body are complete,
 * then checks the request line, Host, method, path and Content-Length. handle then parses the form
 * with readRelayAnswer. respond writes one HTTP/1.1 reply and drops the socket's buffer. finish
 * keeps the first Token or Canceled outcome and emits ended on a later event-loop turn. buffers_
 * is the shared state: a socket with an entry is one still waiting for a reply.
 */
#include "app/services/google_loopback_io.h"

#include <QHostAddress>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// One value of a URL-encoded form: "+" is a space; a "%" must start two hex digits; the bytes
// must be UTF-8. None when it is not.
std::optional<QString> formValue(QByteArray raw) {
  // Plus signs become spaces before percent-decoding, so "a+b%2B" yields "a b+": an encoded plus
  // survives as a plus.
  raw.replace('+', ' ');
  // Each "%" is checked before decoding. "%4" at the end or "%zz" rejects the value instead of
  // passing through literally.
  for (qsizetype i = raw.indexOf('%'); i >= 0; i = raw.indexOf('%', i + 1)) {
    if (i + 2 >= raw.size() || !isxdigit(static_cast<unsigned char>(raw[i + 1])) ||
        !isxdigit(static_cast<unsigned char>(raw[i + 2])))
      return std::nullopt;
  }
  const QByteArray bytes = QByteArray::fromPercentEncoding(raw);
  // A stateless decoder with hasError rejects invalid UTF-8, such as a lone 0xFF byte, instead of
  // substituting replacement characters.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(bytes);
  if (utf8.hasError()) return std::nullopt;
  return text;
}

// The same length and characters, compared without stopping at the first difference.
bool sameState(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  char16_t diff = 0;
  // Every pair is XORed and ORed into diff, so the loop's time depends only on the length, not on
  // where the strings first differ.
  for (qsizetype i = 0; i < a.size(); ++i) diff |= a[i].unicode() ^ b[i].unicode();
  return diff == 0;
}

// Names only the statuses this listener sends. Anything else would read "Error".
QByteArray reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 413:
      return "Content Too Large";
    default:
      return "Error";
  }
}

}  // namespace

RelayAnswer readRelayAnswer(const QByteArray& body, const QString& state) {
  std::optional<QString> gotState, token, canceled;
  // Empty pairs, as in "a=1&&b=2", are skipped. A pair without "=" has an empty value.
  for (const QByteArray& pair : body.split('&')) {
    if (pair.isEmpty()) continue;
    const qsizetype eq = pair.indexOf('=');
    const std::optional<QString> key = formValue(eq < 0 ? pair : pair.left(eq));
    const std::optional<QString> value = formValue(eq < 0 ? QByteArray() : pair.mid(eq + 1));
    // One badly encoded pair makes the whole body Undecodable.
    if (!key || !value) return {RelayAnswer::Undecodable, {}};
    // The first of a repeated key counts.
    if (*key == QLatin1String("state") && !gotState) gotState = value;
    if (*key == QLatin1String("id_token") && !token) token = value;
    if (*key == QLatin1String("canceled") && !canceled) canceled = value;
  }
  // A missing or wrong state gives None even when canceled=1 is present, so an answer meant for
  // another attempt can neither cancel nor end this one.
  if (!gotState || !sameState(*gotState, state)) return {};
  // Cancel is checked before the token, so a body carrying both canceled=1 and an id_token ends as
  // Canceled.
  if (canceled && *canceled == QLatin1String("1")) return {RelayAnswer::Canceled, {}};
  if (!token || token->isEmpty()) return {};
  return {RelayAnswer::Token, *token};
}

QByteArray relayPage(bool signedIn) {
  return QByteArrayLiteral(
             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Velmora</title></head>"
             "<body style=\"background:#0E0B14;color:#F5F2FA;font:18px system-ui,sans-serif;"
             "text-align:center;padding:60px 20px\"><h1>") +
         (signedIn ? QByteArrayLiteral("You're signed in")
                   : QByteArrayLiteral("Sign-in canceled")) +
         QByteArrayLiteral("</h1><p>Go back to Velmora. You can close this tab.</p></body></html>");
}

// One static set of limits, shared by every listener and read on each use, so changes take effect
// on later connections.
GoogleLoopback::Limits& GoogleLoopback::limits() {
  static Limits l;
  return l;
}

GoogleLoopback::GoogleLoopback(QString state, QObject* parent)
    : QObject(parent), state_(std::move(state)), server_(new QTcpServer(this)) {
  server_->setMaxPendingConnections(limits().maxConnections);
  connect(server_, &QTcpServer::newConnection, this, &GoogleLoopback::accept);
}

GoogleLoopback::~GoogleLoopback() { close(); }

bool GoogleLoopback::listen(QString* error) {
  // Port 0 lets the system choose a free port, bound to the loopback address only.
  if (server_->listen(QHostAddress(QHostAddress::LocalHost), 0)) return true;
  if (error) *error = server_->errorString();
  return false;
}

quint16 GoogleLoopback::port() const { return server_->serverPort(); }

void GoogleLoopback::close() {
  server_->close();
  // The keys are copied and the hash cleared before aborting, so any disconnected handler run
  // meanwhile finds no entry in a hash that is being walked.
  const auto sockets = buffers_.keys();
  buffers_.clear();
  for (QTcpSocket* s : sockets) {
    s->abort();
    s->deleteLater();
  }
}

void GoogleLoopback::cancel() { finish({RelayAnswer::Canceled, {}}); }

void GoogleLoopback::finish(RelayAnswer answer) {
  // This also keeps a cancel from a newer attempt from overwriting a token that already arrived.
  if (outcome_) return;  // only the first end counts
  outcome_ = std::move(answer);
  // Announced from the event loop: whoever waits may close and drop this listener, which must
  // not happen inside one of its own sockets' handlers.
  QTimer::singleShot(0, this, [this] { Q_EMIT ended(); });
}

void GoogleLoopback::accept() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    // Only sockets still awaiting a reply count toward the cap. Answered ones have left buffers_.
    if (buffers_.size() >= limits().maxConnections) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Parented to the listener, so connections still open when it is destroyed go with it.
    socket->setParent(this);
    buffers_.insert(socket, QByteArray());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      buffers_.remove(socket);
      socket->deleteLater();
    });
    // A request that does not arrive in time gets 408 and the connection ends.
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, socket] {
      if (buffers_.contains(socket)) respond(socket, 408);
    });
    timer->start(limits().connectionMs);
  }
}

void GoogleLoopback::read(QTcpSocket* socket) {
  auto it = buffers_.find(socket);
  if (it == buffers_.end()) {
    // The socket is drained so unread data does not pile up.
    socket->readAll();  // answered already: the rest is dropped
    return;
  }
  QByteArray& buf = *it;
  buf += socket->readAll();
  const qsizetype headerEnd = buf.indexOf("\r\n\r\n");
  if (headerEnd < 0) {
    // With no blank line yet, a buffer beyond maxHeader gets 413. With 8 KiB, 9000 bytes without
    // "\r\n\r\n" end the connection.
    if (buf.size() > limits().maxHeader) respond(socket, 413);
    return;
  }
  if (headerEnd > limits().maxHeader) return respond(socket, 413);

  // Request line: METHOD SP PATH SP HTTP/1.x
  const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
  // The lines were split on '\n' only, so trimmed removes the trailing '\r'.
  const QList<QByteArray> request = lines.first().trimmed().split(' ');
  if (request.size() != 3 || !request[2].startsWith("HTTP/1.") || !request[1].startsWith('/'))
    return respond(socket, 400);
  std::optional<QByteArray> host, length;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    // A header line with no name before a colon, or no colon at all, is malformed.
    if (colon <= 0) return respond(socket, 400);
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    std::optional<QByteArray>* slot = name == "host"             ? &host
                                      : name == "content-length" ? &length
                                                                 : nullptr;
    if (name == "transfer-encoding") return respond(socket, 400);  // only plain bodies
    if (!slot) continue;
    // A second Host or Content-Length is refused rather than choosing one of them.
    if (*slot) return respond(socket, 400);  // given twice
    *slot = value;
  }
  // Only a request addressed to this listener: a page elsewhere that resolves its own name to
  // 127.0.0.1 sends its own host name.
  const QByteArray port = QByteArray::number(this->port());
  const QByteArray h = host ? host->toLower() : QByteArray();
  if (h != "127.0.0.1:" + port && h != "localhost:" + port) return respond(socket, 400);

  const QByteArray& method = request[0];
  // The query is cut off, so "/google?x=1" still matches "/google".
  const QByteArray path =
      request[1].left(request[1].indexOf('?') < 0 ? request[1].size() : request[1].indexOf('?'));
  if (method != "POST" || path != "/google") return respond(socket, 404);
  // An absent or empty length, or one with any non-digit such as "-1" or "1e3", gets 400.
  bool numeric = length && !length->isEmpty();
  for (char c : length.value_or(QByteArray()))
    if (c < '0' || c > '9') numeric = false;
  if (!numeric) return respond(socket, 400);
  // The 9-digit cap keeps toLongLong within range before the comparison with maxBody (16384 by
  // default).
  if (length->size() > 9 || length->toLongLong() > limits().maxBody) return respond(socket, 413);
  // The body starts after the 4 bytes of "\r\n\r\n". Headers ending at 100 with a length of 50
  // need 154 bytes in the buffer.
  const qsizetype need = headerEnd + 4 + length->toLongLong();
  if (buf.size() < need) return;  // the rest of the body is on its way
  // Bytes past the declared length are ignored.
  handle(socket, buf.mid(headerEnd + 4, length->toLongLong()));
}

void GoogleLoopback::handle(QTcpSocket* socket, const QByteArray& body) {
  // The state is single-use: once the attempt has ended, nothing more is taken.
  if (outcome_) return respond(socket, 400);
  RelayAnswer answer = readRelayAnswer(body, state_);
  switch (answer.kind) {
    case RelayAnswer::None:
    case RelayAnswer::Undecodable:
      return respond(socket, 400);
    case RelayAnswer::Token:
      respond(socket, 200, relayPage(true));
      break;
    case RelayAnswer::Canceled:
      respond(socket, 200, relayPage(false));
      break;
  }
  // The reply is written first, so the browser gets its page before ended can lead the waiter to
  // close the listener.
  finish(std::move(answer));
}

void GoogleLoopback::respond(QTcpSocket* socket, int status, const QByteArray& html) {
  // Removing the entry first makes later readyRead calls drop their data, and stops the socket's
  // timer from answering again.
  buffers_.remove(socket);
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
  if (!html.isEmpty()) head += "Content-Type: text/html; charset=utf-8\r\n";
  head += "Content-Length: " + QByteArray::number(html.size()) +
          "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  socket->write(head + html);
  socket->flush();
  // Qt writes any pending data before closing, so the reply is sent before the connection ends.
  socket->disconnectFromHost();
}
