/*
 * Turns text fields into a translator request body, reads the reply back into fields, and gives
 * the message a failed call shows. Blank fields are never sent, and only non-empty returned texts
 * come back, so a caller replaces just those fields.
 */
#include "app/story/translate.h"

TranslateError TranslateError::signIn() {
  return {QStringLiteral("Sign in to your shop account (Shop settings) to use Translate.")};
}

TranslateError TranslateError::unreachable() {
  return {QStringLiteral("Couldn't reach the translator. Check your internet and try again.")};
}

// 401 and 503 have their own wording; any other code, for example 500, reads "Translate didn't
// work (500). Try again in a minute."
TranslateError TranslateError::status(int status) {
  if (status == 401) return {QStringLiteral("Sign in again to use Translate.")};
  if (status == 503) return {QStringLiteral("Translate isn't switched on yet. It's coming soon.")};
  return {QStringLiteral("Translate didn't work (") + QString::number(status) +
          QStringLiteral("). Try again in a minute.")};
}

Json translateRequest(const TextFields& fields, const QString& vehicle) {
  Json out = Json::object();
  out["mode"] = "warranty";
  out["to"] = "en";
  if (!vehicle.isEmpty()) out["vehicle"] = vehicle.toStdString();
  Json sent = Json::object();
  for (const auto& [key, value] : fields) {
    const QString trimmed = value.trimmed();
    if (!trimmed.isEmpty()) sent[key.toStdString()] = trimmed.toStdString();
  }
  out["fields"] = sent;
  return out;
}

std::optional<TextFields> readTranslateReply(const QByteArray& body) {
  // Read as UTF-8 whatever the reply declares; bad bytes are not valid JSON text.
  const Json doc = Json::parse(body.begin(), body.end(), nullptr, false);
  // With exceptions off, bad JSON parses to a discarded value instead of throwing.
  if (doc.is_discarded()) return std::nullopt;
  TextFields out;
  // A top level that is not an object, such as an array, gives an empty list rather than none.
  if (!doc.is_object()) return out;
  const auto it = doc.find("fields");
  if (it == doc.end()) return out;
  if (!it->is_object()) return std::nullopt;
  for (const auto& [key, value] : it->items()) {
    QString text;
    if (value.is_null()) continue;
    if (value.is_string())
      text = QString::fromStdString(value.get<std::string>());
    else
      text = QString::fromStdString(value.dump());
    if (text.isEmpty()) continue;
    out.append({QString::fromStdString(key), text});
  }
  return out;
}
