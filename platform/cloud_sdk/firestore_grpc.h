#pragma once

// Cloud Firestore over its gRPC API: Commit, BatchGetDocuments, RunQuery, read-write
// transactions and one Listen stream
// per listener. Requests and results are JSON (see firestore_json.h). The blocking gRPC calls
// run on worker threads; every result is handed to the thread that owns this object (the UI
// thread) by a queued call, so no gRPC thread touches anything else.

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

namespace velmora::cloud {

using Json = nlohmann::ordered_json;

// The ID token sent with every call, shared with the authentication side.
class TokenSlot {
 public:
  void set(std::string token) {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
  }
  std::string get() const {
    std::lock_guard lock(mutex_);
    return token_;
  }

 private:
  mutable std::mutex mutex_;
  std::string token_;
};

// Either a JSON result or an error (gRPC status name as code, and its message).
struct CallResult {
  bool ok = false;
  Json value;
  QString code;
  QString message;
};

class FirestoreGrpc : public QObject {
  Q_OBJECT
 public:
  // `host` is host:port; TLS unless the host is a loopback address.
  FirestoreGrpc(QString host, QString projectId, std::shared_ptr<TokenSlot> token,
                QObject* parent = nullptr);
  ~FirestoreGrpc() override;

  using Done = std::function<void(CallResult)>;
  // Each calls `done` exactly once, later, on this object's thread.
  // A commit or read with "transaction" (from beginTransaction, base64) belongs to it: the
  // service refuses the commit when a document read in it changed meanwhile.
  void commit(const Json& args, Done done);
  void batchGet(const Json& args, Done done);
  void beginTransaction(const Json& args, Done done);
  void rollback(const Json& args, Done done);
  void runQuery(const Json& args, Done done);

  // A live listener: `onEvent` gets {"type":"snapshot","changes":[...]} after every consistent
  // point that changed something (the first one always), or {"type":"error",...} when the
  // stream failed for good. Transient failures reconnect by themselves. Returns false (and
  // calls nothing) when the target is not valid.
  using Event = std::function<void(Json)>;
  bool listen(qint64 id, const Json& target, Event onEvent, QString* error = nullptr);
  void unlisten(qint64 id);

  // Deadline of every single call.
  static constexpr int kCallDeadlineMs = 30000;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace velmora::cloud
