#pragma once

// Google sign-in on the desktop: the maker's relay page opens in the system browser, signs the
// user in with Google and posts the Google ID token back to a loopback listener of this attempt
// (google_loopback_io.h); the token then signs the authentication client in.

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>

#include "platform/clients/cloud_client.h"

// A token, or how getting one ended.
struct GoogleToken {
  enum Kind { Token, Canceled, Failed };
  Kind kind = Failed;
  QString token;    // Token
  QString message;  // Failed: the text for the user
};

// The outcome of signing the authentication client in with Google.
struct GoogleSignIn {
  enum Kind { SignedIn, Canceled, Failed, AuthError };
  Kind kind = Failed;
  CloudAccount account;  // SignedIn
  QString code;          // AuthError
  QString message;       // Failed: the text for the user; AuthError: the service's text
};

// A new state: 32 characters drawn uniformly from A-Z, a-z and 0-9 by the system's secure
// random generator.
QString newState();
// The relay page for a listener's port and an attempt's state; any query of `base` is replaced.
QUrl relayUri(quint16 port, const QString& state, const QString& base = {});
// Opens the relay page in the browser and waits for this attempt's answer (at most 300 s). A
// newer attempt cancels this one. The listener is closed whatever the outcome.
QCoro::Task<GoogleToken> browserGoogleToken();
QCoro::Task<GoogleSignIn> googleFirebaseSignIn(CloudClient& client);
// Nothing to do on the desktop; sign-out calls it.
void googleSignOut();

// The base address of the relay page (the maker's web site, a build setting).
QString googleRelayBase();
void setGoogleDeadlineForTests(std::chrono::milliseconds ms);
