#pragma once

// translateFields: the story fields to the maker's translation service ("/api/translate") with
// the signed-in shop member's ID token, under a 60-second deadline.

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <optional>

#include "app/story/translate.h"

// The signed-in account as translation needs it.
struct TranslateAccount {
  bool anonymous = false;
  std::function<QCoro::Task<QString>()> idToken;  // may throw; not forced to refresh
};
// The cloud sign-in provides the account; until it is set, nobody is signed in.
void setTranslateAccountProvider(std::function<std::optional<TranslateAccount>()> provider);

struct Translated {
  bool ok = false;
  TextFields fields;  // when ok
  // When not ok: the message for the user; none for a failure that is not shown (a reply that is
  // not JSON, a token that could not be had).
  std::optional<TranslateError> error;
};

// Sends only the fields that are not blank; with none it answers at once without a call.
QCoro::Task<Translated> translateFields(TextFields fields, QString vehicle);

void setTranslateBaseForTests(const QString& base);
void setTranslateDeadlineForTests(std::chrono::milliseconds ms);
