#pragma once

// Learning: anonymous sharing of fixes. It keeps an anonymous account of its own with the
// identity service (sign-up and token refresh over REST; the refresh token in the system
// keyring) and writes one document per case into the cloud project's "learning" collection
// over the document database's REST interface. Every failure is silent: share answers false.
//
// Consent, for the shop settings page's switch: Learning::enabled() shows it,
// Learning::setEnabled(on) stores it. Sharing is on until switched off.

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

#include "app/story/learning.h"

struct LearningConfig {
  QString apiKey;
  QString projectId;
  QString databaseId;
  QString identityUrl;                        // Identity Toolkit service, without a trailing "/"
  QString tokenUrl;                           // Secure Token service
  QString firestoreUrl;                       // document database REST service
  std::chrono::milliseconds deadline{20000};  // per call
};

class Learning {
 public:
  static inline const QString kConsentKey = QStringLiteral("share_learning");
  static inline const QString kNoticeKey = QStringLiteral("share_notice_seen");
  static inline const QString kRefreshKey = QStringLiteral("learn_refresh");
  static inline const QString kCredentialService = QStringLiteral("Velmora");

  // The stored consent; true when it was never stored.
  static bool enabled();
  // Stores the consent; false when the store could not be written.
  static bool setEnabled(bool on);
  // True the first time it is called on this installation (it then records the notice as seen).
  static bool firstShare();

  // True only when the case was stored (status 200). False when sharing is off, the scrubbed fix
  // has fewer than 3 characters, there are no codes, no token can be had, or on any error.
  static QCoro::Task<bool> share(LearnCase c);
  // A valid ID token of the anonymous account, or none.
  static QCoro::Task<std::optional<QString>> auth();

  // The deployment's settings (from the build); tests point them at local servers.
  static LearningConfig config();
  static void setConfig(const LearningConfig& config);
  // Forgets the cached ID token.
  static void resetForTests();
};
