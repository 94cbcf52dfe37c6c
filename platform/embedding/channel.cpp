#include "platform/embedding/channel.h"

#include <QMetaObject>
#include <QPointer>
#include <coroutine>
#include <cstdio>
#include <optional>

namespace velmora::embedding {

namespace {

QString jsonText(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                          : QString();
}

}  // namespace

ChannelReply ChannelReply::success(Json value) {
  ChannelReply r;
  r.kind_ = Kind::Success;
  r.value_ = std::move(value);
  return r;
}

ChannelReply ChannelReply::error(QString code, QString message, Json details) {
  ChannelReply r;
  r.kind_ = Kind::Error;
  r.code_ = std::move(code);
  r.message_ = std::move(message);
  r.details_ = std::move(details);
  return r;
}

ChannelReply ChannelReply::notImplemented() { return ChannelReply(); }

QString ChannelReply::describe() const {
  switch (kind_) {
    case Kind::Success:
      return {};
    case Kind::Error:
      return message_.isEmpty() ? code_ : message_;
    case Kind::NotImplemented:
      break;
  }
  return QStringLiteral("Not available on this device.");
}

std::string ChannelReply::encode() const {
  Json j = Json::object();
  switch (kind_) {
    case Kind::Success:
      j["result"] = value_;
      break;
    case Kind::Error:
      j["error"] = Json{{"code", code_.toStdString()},
                        {"message", message_.toStdString()},
                        {"details", details_}};
      break;
    case Kind::NotImplemented:
      j["notImplemented"] = true;
      break;
  }
  return j.dump();
}

ChannelReply ChannelReply::decode(const std::string& text) {
  Json j = Json::parse(text, nullptr, false);
  if (!j.is_object()) return error("channel-error", "The reply could not be read.");
  if (auto it = j.find("result"); it != j.end()) return success(*it);
  if (auto it = j.find("error"); it != j.end() && it->is_object()) {
    auto details = it->find("details");
    return error(jsonText(*it, "code"), jsonText(*it, "message"),
                 details != it->end() ? *details : Json());
  }
  if (j.contains("notImplemented")) return notImplemented();
  return error("channel-error", "The reply could not be read.");
}

struct Responder::Slot {
  std::function<void(std::string)> send;
  bool answered = false;
  ~Slot() {
    if (!answered && send) send(ChannelReply::error("no-reply", "No reply came.").encode());
  }
};

void Responder::operator()(ChannelReply reply) const {
  if (!slot_ || slot_->answered) return;
  slot_->answered = true;
  if (slot_->send) slot_->send(reply.encode());
}

bool Responder::answered() const { return !slot_ || slot_->answered; }

Messenger::Messenger(QObject* parent) : QObject(parent) {}
Messenger::~Messenger() = default;

void Messenger::setHandler(const QString& channel, MessageHandler handler) {
  if (handler)
    handlers_.insert(channel, std::move(handler));
  else
    handlers_.remove(channel);
}

bool Messenger::hasHandler(const QString& channel) const { return handlers_.contains(channel); }

void Messenger::send(const QString& channel, const QString& method, const Json& args,
                     ReplyCallback onReply) {
  std::string message = Json{{"method", method.toStdString()}, {"args", args}}.dump();
  auto callback = std::make_shared<ReplyCallback>(std::move(onReply));
  QMetaObject::invokeMethod(
      this, [this, channel, message, callback] { deliver(channel, message, callback); },
      Qt::QueuedConnection);
}

void Messenger::deliver(const QString& channel, const std::string& message,
                        std::shared_ptr<ReplyCallback> onReply) {
  QPointer<Messenger> self(this);
  auto slot = std::make_shared<Responder::Slot>();
  slot->send = [self, onReply](std::string encoded) {
    if (!self || !*onReply) return;
    // The caller decodes its own copy, and always on a later turn of the loop.
    QMetaObject::invokeMethod(
        self.data(), [onReply, encoded] { (*onReply)(ChannelReply::decode(encoded)); },
        Qt::QueuedConnection);
  };
  Responder reply(slot);
  slot.reset();

  auto handler = handlers_.constFind(channel);
  if (handler == handlers_.constEnd()) {
    reply.notImplemented();
    return;
  }
  // Copy: the handler may replace itself while it runs.
  MessageHandler handle = *handler;
  try {
    Json decoded = Json::parse(message);
    handle(jsonText(decoded, "method"), decoded.at("args"), reply);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora: channel %s: %s\n", qPrintable(channel), e.what());
    reply.error("bad-args", QStringLiteral("The request could not be read."));
  }
}

namespace {

struct ReplyAwaiter {
  Messenger* messenger;
  QString channel;
  QString method;
  Json args;
  std::optional<ChannelReply> reply;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) {
    messenger->send(channel, method, args, [this, waiting](const ChannelReply& r) {
      reply = r;
      waiting.resume();
    });
  }
  ChannelReply await_resume() { return std::move(*reply); }
};

}  // namespace

QCoro::Task<ChannelReply> Messenger::invoke(QString channel, QString method, Json args) {
  ReplyAwaiter awaiter{this, std::move(channel), std::move(method), std::move(args), std::nullopt};
  ChannelReply reply = co_await awaiter;
  co_return reply;
}

}  // namespace velmora::embedding
