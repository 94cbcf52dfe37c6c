#pragma once

// One HTTP POST with a total deadline. A call that carries a token (a bearer token, a refresh
// token, or one whose answer holds tokens) goes only to https, or to this machine over plain
// http, and never follows a redirect. Nothing here logs a request or a reply.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>
#include <chrono>

struct HttpPost {
  QUrl url;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  std::chrono::milliseconds deadline{30000};
  bool carriesToken = true;
};

struct HttpReply {
  bool reached = false;  // an answer with a status arrived within the deadline
  int status = 0;
  QByteArray body;
};

// True for https, or http to a loopback address.
bool safeForToken(const QUrl& url);

// Never throws; a refused address, a network error or the deadline give `reached` false.
QCoro::Task<HttpReply> httpPost(HttpPost request);
