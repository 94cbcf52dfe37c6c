#pragma once

// Firebase Authentication over its REST API (Identity Toolkit and Secure Token). Every call has
// a total deadline, follows no redirect, and reports the service's error as the code the
// vendor's client SDKs use ("wrong-password", "email-already-in-use", ...). Tokens and
// passwords are never logged.

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

class QNetworkAccessManager;

namespace velmora::cloud {

struct AuthConfig {
  QString apiKey;
  QString identityToolkitUrl;  // .../v1, without the trailing "/accounts:op"
  QString secureTokenUrl;      // .../v1, without the trailing "/token"
};

struct AuthUser {
  QString uid;
  QString email;
  QString displayName;
  bool anonymous = false;
  bool emailVerified = false;
  QString idToken;
  QString refreshToken;
  qint64 expiresAtMs = 0;  // when idToken runs out, ms since the epoch
};

struct AuthResult {
  std::optional<AuthUser> user;
  QString code;  // empty on success
  QString message;
  bool ok() const { return code.isEmpty(); }
};

class AuthRest {
 public:
  explicit AuthRest(AuthConfig config);
  ~AuthRest();

  QCoro::Task<AuthResult> signInWithPassword(QString email, QString password);
  QCoro::Task<AuthResult> signUp(QString email, QString password);
  QCoro::Task<AuthResult> signInWithGoogleIdToken(QString googleIdToken);
  QCoro::Task<AuthResult> sendPasswordReset(QString email);
  // Mails the account of `idToken` a link that confirms its address.
  QCoro::Task<AuthResult> sendEmailVerification(QString idToken);
  // The account of `idToken` as the service holds it now (e-mail, name, verified flag); the
  // tokens are not part of the answer.
  QCoro::Task<AuthResult> lookup(QString idToken);
  // A fresh ID token for `user` (kept fields: uid, e-mail, name); the new refresh token too.
  QCoro::Task<AuthResult> refresh(AuthUser user);

  // The vendor's code for a service error text such as "INVALID_PASSWORD : ...".
  static QString codeFor(const QString& serviceMessage);

  static constexpr int kDeadlineMs = 30000;

 private:
  struct Reply;
  QCoro::Task<Reply> post(QString url, QByteArray body, QByteArray contentType);
  QCoro::Task<AuthResult> account(QString op, QByteArray body);
  AuthConfig config_;
  QNetworkAccessManager* network_;
};

}  // namespace velmora::cloud
