/*
 * Sends one POST through a network manager local to the coroutine and awaits the reply, with a
 * single-shot timer that aborts it once the total deadline passes. Token-carrying calls are
 * checked by safeForToken before any request is built, and they use the manual redirect policy. A
 * reply that ends without an HTTP status, for any reason, comes back with `reached` false.
 */
#include "platform/clients/http_post.h"

#include <QCoro/QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <memory>

bool safeForToken(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  if (scheme != QLatin1String("http")) return false;
  const QString host = url.host().toLower();
  if (host == QLatin1String("localhost")) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

QCoro::Task<HttpReply> httpPost(HttpPost request) {
  HttpReply out;
  // A refused address returns the empty reply without any network traffic.
  if (request.carriesToken && !safeForToken(request.url)) co_return out;
  QNetworkAccessManager network;
  QNetworkRequest req(request.url);
  // With the manual policy a 302 is returned as status 302 with its own body, and its Location is
  // not followed.
  if (request.carriesToken)
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : request.headers) req.setRawHeader(name, value);
  std::unique_ptr<QNetworkReply> reply(network.post(req, request.body));
  // setTransferTimeout only measures silence; the deadline covers the whole call.
  QTimer timer;
  timer.setSingleShot(true);
  // abort ends the reply with an error, so waitForFinished still resumes; the status attribute is
  // then invalid and the call reads as unreached.
  QObject::connect(&timer, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
  timer.start(request.deadline);
  auto finished = qCoro(reply.get()).waitForFinished();
  co_await finished;
  timer.stop();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) co_return out;  // no answer: refused, aborted, unreachable
  out.reached = true;
  out.status = status.toInt();
  out.body = reply->readAll();
  co_return out;
}
