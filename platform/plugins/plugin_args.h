#pragma once

// Small readers for the JSON arguments the plugins receive. A missing or mistyped value
// throws, which the channel turns into a "bad-args" reply.

#include <QByteArray>
#include <QString>
#include <stdexcept>

#include "platform/embedding/channel.h"

namespace velmora::plugins {

using velmora::embedding::Json;

inline QString textArg(const Json& args, const char* key) {
  return QString::fromStdString(args.at(key).get<std::string>());
}

inline QString optionalTextArg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                             : QString();
}

inline QByteArray base64Arg(const Json& args, const char* key) {
  auto decoded =
      QByteArray::fromBase64Encoding(QByteArray::fromStdString(args.at(key).get<std::string>()),
                                     QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw std::invalid_argument(std::string(key) + " is not base64");
  return *decoded;
}

}  // namespace velmora::plugins
