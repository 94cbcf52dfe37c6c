/*
 * Defines how channel replies are encoded and decoded, how handlers answer, and how a request
 * travels through the messenger. `send` stores the caller's callback in `waiting_` under a new id
 * and queues `deliver`. `deliver` gives the handler a `Responder` whose shared slot queues
 * `answer` back onto the loop. `answer` removes the callback as it calls it, so each request is
 * answered once. `invoke` wraps `send` so a coroutine can await the reply.
 */
#include "platform/embedding/channel.h"

#include <QMetaObject>
#include <QPointer>
#include <coroutine>
#include <cstdio>
#include <optional>

namespace velmora::embedding {

namespace {

// The answer to a request that nothing will answer any more.
ChannelReply noReply() { return ChannelReply::error("no-reply", "No reply came."); }

// Gives an empty text when the key is missing or its value is not a string, so a malformed method,
// code or message never throws here.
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

// Parsing with exceptions off turns bad text into a discarded value, which fails the object check.
// "result" is checked first, so a text holding both "result" and "error" decodes as a success.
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

// Shared by every copy of one Responder; its destructor runs when the last copy goes, and sends
// "no-reply" if nothing was sent before.
struct Responder::Slot {
  std::function<void(std::string)> send;
  bool answered = false;
  ~Slot() {
    if (!answered && send) send(noReply().encode());
  }
};

// Marks the slot answered before sending, so only the first reply is sent and later ones are
// dropped.
void Responder::operator()(ChannelReply reply) const {
  if (!slot_ || slot_->answered) return;
  slot_->answered = true;
  if (slot_->send) slot_->send(reply.encode());
}

bool Responder::answered() const { return !slot_ || slot_->answered; }

Messenger::Messenger(QObject* parent) : QObject(parent) {}

// Every request still waiting is answered "no-reply" now, so that the steps awaiting it go on
// (their replies, queued to this messenger, would never be delivered). A request sent while this
// runs, by a step that went on, is answered the same way at once.
Messenger::~Messenger() {
  // Set first, so a request sent from inside a callback below gets "no-reply" at once instead of
  // being queued to an object that is going away.
  closing_ = true;
  while (!waiting_.empty()) {
    // Extracted before the call, so a callback that touches `waiting_` cannot find or run this
    // entry again.
    auto request = waiting_.extract(waiting_.begin());
    request.mapped()(noReply());
  }
}

void Messenger::setHandler(const QString& channel, MessageHandler handler) {
  if (handler)
    handlers_.insert(channel, std::move(handler));
  else
    handlers_.remove(channel);
}

bool Messenger::hasHandler(const QString& channel) const { return handlers_.contains(channel); }

void Messenger::send(const QString& channel, const QString& method, const Json& args,
                     ReplyCallback onReply) {
  if (closing_) {
    if (onReply) onReply(noReply());
    return;
  }
  std::string message = Json{{"method", method.toStdString()}, {"args", args}}.dump();
  // Ids start at 1. A request without a callback is not stored, so its reply is later dropped by
  // the `waiting_` check in `deliver`.
  const quint64 id = ++lastId_;
  if (onReply) waiting_.emplace(id, std::move(onReply));
  QMetaObject::invokeMethod(
      this, [this, channel, message, id] { deliver(channel, message, id); },
      Qt::QueuedConnection);
}

void Messenger::answer(quint64 id, const ChannelReply& reply) {
  auto request = waiting_.extract(id);
  if (request) request.mapped()(reply);
}

void Messenger::deliver(const QString& channel, const std::string& message, quint64 id) {
  QPointer<Messenger> self(this);
  auto slot = std::make_shared<Responder::Slot>();
  // Skips the reply when the messenger is gone or the id is no longer waiting, for example after
  // the destructor answered it.
  slot->send = [self, id](std::string encoded) {
    if (!self || !self->waiting_.count(id)) return;
    // The caller decodes its own copy, and always on a later turn of the loop.
    Messenger* messenger = self.data();
    QMetaObject::invokeMethod(
        messenger,
        [messenger, id, encoded] { messenger->answer(id, ChannelReply::decode(encoded)); },
        Qt::QueuedConnection);
  };
  Responder reply(slot);
  // Leaves the Responder as the only owner, so the slot's destructor runs once the handler drops
  // its last copy.
  slot.reset();

  auto handler = handlers_.constFind(channel);
  if (handler == handlers_.constEnd()) {
    reply.notImplemented();
    return;
  }
  // Copy: the handler may replace itself while it runs.
  MessageHandler handle = *handler;
  // A parse failure or a missing "args" (from `at`) throws and becomes "bad-args". If the handler
  // replied before throwing, this error is ignored.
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
  bool suspended = false;

  bool await_ready() const noexcept { return false; }
  // A messenger being destroyed answers at once: then the step goes on without suspending.
  bool await_suspend(std::coroutine_handle<> waiting) {
    // While the messenger is closing, this callback runs inside `send`, before `suspended` is set,
    // so it must not resume the coroutine.
    messenger->send(channel, method, args, [this, waiting](const ChannelReply& r) {
      reply = r;
      if (suspended) waiting.resume();
    });
    // The reply has already come, so the coroutine goes on without suspending.
    if (reply) return false;
    suspended = true;
    return true;
  }
  ChannelReply await_resume() { return std::move(*reply); }
};

}  // namespace

QCoro::Task<ChannelReply> Messenger::invoke(QString channel, QString method, Json args) {
  // The awaiter lives in the coroutine frame until the reply arrives, so the `this` captured in
  // its callback stays valid.
  ReplyAwaiter awaiter{this, std::move(channel), std::move(method), std::move(args), std::nullopt};
  ChannelReply reply = co_await awaiter;
  co_return reply;
}

}  // namespace velmora::embedding
