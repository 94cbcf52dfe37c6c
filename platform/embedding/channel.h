#pragma once

// Named channels between the application and the platform plugins. A message is a method
// name with JSON arguments; every message gets exactly one asynchronous reply: a value, an
// error (code and message) or "not implemented". Both sides encode their own copies: what
// crosses the channel is JSON text, never shared objects.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/embedding/export.h"

namespace velmora::embedding {

using Json = nlohmann::ordered_json;

class VELMORA_EMBEDDING_EXPORT ChannelReply {
 public:
  enum class Kind { Success, Error, NotImplemented };

  static ChannelReply success(Json value = nullptr);
  static ChannelReply error(QString code, QString message, Json details = nullptr);
  static ChannelReply notImplemented();

  Kind kind() const { return kind_; }
  bool ok() const { return kind_ == Kind::Success; }
  const Json& value() const { return value_; }
  const QString& errorCode() const { return code_; }
  const QString& errorMessage() const { return message_; }
  const Json& errorDetails() const { return details_; }
  // A short text for the user: the error's message, or that the platform lacks the feature.
  QString describe() const;

  // The reply's wire form and back; a malformed text decodes as an error reply.
  std::string encode() const;
  static ChannelReply decode(const std::string& text);

 private:
  Kind kind_ = Kind::NotImplemented;
  Json value_;
  QString code_;
  QString message_;
  Json details_;
};

// Answers one message. Copies share one reply slot: only the first reply is sent. When the
// last copy goes away unanswered, the caller still gets an error reply instead of waiting
// forever.
class VELMORA_EMBEDDING_EXPORT Responder {
 public:
  void operator()(ChannelReply reply) const;
  void success(Json value = nullptr) const { (*this)(ChannelReply::success(std::move(value))); }
  void error(QString code, QString message) const {
    (*this)(ChannelReply::error(std::move(code), std::move(message)));
  }
  void notImplemented() const { (*this)(ChannelReply::notImplemented()); }
  bool answered() const;

 private:
  friend class Messenger;
  struct Slot;
  explicit Responder(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<Slot> slot_;
};

// A handler gets the decoded method and arguments. It may answer at once or later; an
// exception it lets escape becomes an error reply with the code "bad-args".
using MessageHandler =
    std::function<void(const QString& method, const Json& args, const Responder& reply)>;
using ReplyCallback = std::function<void(const ChannelReply& reply)>;

class VELMORA_EMBEDDING_EXPORT Messenger : public QObject {
  Q_OBJECT
 public:
  explicit Messenger(QObject* parent = nullptr);
  ~Messenger() override;

  // Plugin side: one handler per channel; an empty handler removes it.
  void setHandler(const QString& channel, MessageHandler handler);
  bool hasHandler(const QString& channel) const;
  // The channel's handler, empty when none: a handler that stands in for another one passes its
  // message on to the one that replaced it.
  MessageHandler handler(const QString& channel) const { return handlers_.value(channel); }

  // Application side. Delivery and the reply callback always run later on the event loop,
  // never inside this call. A channel without a handler answers "not implemented". Every
  // request gets exactly one reply: one still waiting when the messenger is destroyed is
  // answered "no-reply" then, and so is (at once) one sent while it is being destroyed.
  void send(const QString& channel, const QString& method, const Json& args,
            ReplyCallback onReply = {});
  QCoro::Task<ChannelReply> invoke(QString channel, QString method, Json args);

 private:
  void deliver(const QString& channel, const std::string& message, quint64 id);
  void answer(quint64 id, const ChannelReply& reply);
  QHash<QString, MessageHandler> handlers_;
  std::map<quint64, ReplyCallback> waiting_;  // requests without their reply yet
  quint64 lastId_ = 0;
  bool closing_ = false;
};

}  // namespace velmora::embedding
