#pragma once

// Story translation, the text side: the request body, the reading of the reply and the messages
// a failed call shows. Pure; the call itself is translateFields (app/services/translator.h).

#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "app/records/model.h"

// Field key and text, in order.
using TextFields = QList<std::pair<QString, QString>>;

// A translation failure the user is shown, with its one message.
struct TranslateError {
  QString message;

  static TranslateError signIn();            // no shop account, or an anonymous one
  static TranslateError unreachable();       // no answer, or none within the deadline
  static TranslateError status(int status);  // a reply other than 200
};

// {"mode":"warranty","to":"en"[,"vehicle":...],"fields":{...}}: only fields that are not blank,
// trimmed; the vehicle untrimmed and only when not empty.
Json translateRequest(const TextFields& fields, const QString& vehicle);

// The translated fields of a 200 reply, in the reply's order: texts as they are, numbers and
// flags as their text form; nulls and empty texts are left out (their fields stay as they were).
// None when the body is not JSON or its "fields" member is not an object; a reply without
// "fields" gives no fields.
std::optional<TextFields> readTranslateReply(const QByteArray& body);
