/*
 * Translates JSON requests from the bridges into Firestore gRPC calls and turns the replies back
 * into JSON. Requests are built on the caller's thread, and malformed input throws BadRequest,
 * which is answered as "invalid-argument" through a queued call. Network work runs on a thread
 * pool, and results return to the owner's thread through the shared Poster, which the destructor
 * disarms before it stops the listeners and drains the pool. Each listener has its own thread that
 * keeps one Listen stream open, reopens it with backoff on transient errors, and reports snapshots
 * of added, modified and removed documents. Every call or stream reads the current ID token from
 * the TokenSlot when it starts.
 */
#include "platform/cloud_sdk/firestore_grpc.h"

#include <google/firestore/v1/firestore.grpc.pb.h>
#include <grpcpp/grpcpp.h>

#include <QByteArray>
#include <QDateTime>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimeZone>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/cloud_sdk/firestore_json.h"

namespace velmora::cloud {

namespace fs = google::firestore::v1;

// ---------------------------------------------------------------------------------------------
// Paths

namespace {

// Splits at every slash and keeps empty pieces: "a//b" gives "a", "", "b" and "a/" gives "a", "",
// which safeSegment then rejects.
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    out.push_back(
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// A document path has an even segment count ("users/u1") and a collection path an odd one
// ("users", "users/u1/posts").
bool validPath(const std::string& path, bool document) {
  if (path.empty()) return false;
  auto parts = segments(path);
  if ((parts.size() % 2 == 0) != document) return false;
  return std::all_of(parts.begin(), parts.end(), safeSegment);
}

}  // namespace

// Rejects empty, "." and "..", anything over 1500 bytes, slashes, and names wrapped in double
// underscores. The four-character minimum lets "__" and "___" through.
bool safeSegment(const std::string& s) {
  if (s.empty() || s == "." || s == ".." || s.size() > 1500) return false;
  if (s.find('/') != std::string::npos) return false;
  if (s.size() >= 4 && s.starts_with("__") && s.ends_with("__")) return false;
  return true;
}

bool validDocumentPath(const std::string& path) { return validPath(path, true); }
bool validCollectionPath(const std::string& path) { return validPath(path, false); }

namespace {

// A malformed request from the application: becomes an "invalid-argument" reply.
struct BadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------------------------
// Values

std::string timestampText(const google::protobuf::Timestamp& t) {
  // Nanoseconds are truncated to microseconds: seconds 1 and nanos 123456789 give
  // "1970-01-01T00:00:01.123456Z".
  QDateTime dt = QDateTime::fromSecsSinceEpoch(t.seconds(), Qt::UTC);
  char micros[16];
  std::snprintf(micros, sizeof micros, ".%06d", int(t.nanos() / 1000));
  return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString() + micros + "Z";
}

// Declared ahead because fromFields and fromValue call each other for nested maps.
Json fromValue(const fs::Value& v);

Json fromFields(const google::protobuf::Map<std::string, fs::Value>& fields) {
  // Map order is unspecified on the wire: sort, so equal documents give equal JSON.
  std::vector<const google::protobuf::MapPair<std::string, fs::Value>*> sorted;
  sorted.reserve(fields.size());
  for (const auto& kv : fields) sorted.push_back(&kv);
  // Keys compare as raw bytes.
  std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return a->first < b->first; });
  Json out = Json::object();
  for (auto* kv : sorted) out[kv->first] = fromValue(kv->second);
  return out;
}

// Bytes become base64 text, timestamps ISO text and references the full resource name, so on the
// JSON side these cannot be told from plain strings. Null and any unknown type give JSON null.
Json fromValue(const fs::Value& v) {
  switch (v.value_type_case()) {
    case fs::Value::kBooleanValue:
      return v.boolean_value();
    case fs::Value::kIntegerValue:
      return v.integer_value();
    case fs::Value::kDoubleValue:
      return v.double_value();
    case fs::Value::kTimestampValue:
      return timestampText(v.timestamp_value());
    case fs::Value::kStringValue:
      return v.string_value();
    case fs::Value::kBytesValue:
      return QByteArray::fromStdString(v.bytes_value()).toBase64().toStdString();
    case fs::Value::kReferenceValue:
      return v.reference_value();
    case fs::Value::kGeoPointValue:
      return Json{{"latitude", v.geo_point_value().latitude()},
                  {"longitude", v.geo_point_value().longitude()}};
    case fs::Value::kArrayValue: {
      Json out = Json::array();
      for (const auto& item : v.array_value().values()) out.push_back(fromValue(item));
      return out;
    }
    case fs::Value::kMapValue:
      return fromFields(v.map_value().fields());
    default:
      return nullptr;
  }
}

// Only an object with exactly the one key "$serverTimestamp" set to true is a marker; extra keys
// or false make it an ordinary map.
bool isServerTimestamp(const Json& j) {
  if (!j.is_object() || j.size() != 1) return false;
  auto it = j.find("$serverTimestamp");
  return it != j.end() && *it == true;
}

// Markers are refused wherever toValue meets them, because splitData has already removed the ones
// allowed as field values of a write's data.
void toValue(const Json& j, fs::Value* out) {
  if (j.is_null()) {
    out->set_null_value(google::protobuf::NULL_VALUE);
  } else if (j.is_boolean()) {
    out->set_boolean_value(j.get<bool>());
  } else if (j.is_number_integer() || j.is_number_unsigned()) {
    // Unsigned JSON numbers are read as int64 as well.
    out->set_integer_value(j.get<int64_t>());
  } else if (j.is_number_float()) {
    out->set_double_value(j.get<double>());
  } else if (j.is_string()) {
    out->set_string_value(j.get<std::string>());
  } else if (j.is_array()) {
    auto* arr = out->mutable_array_value();
    for (const Json& item : j) {
      if (isServerTimestamp(item)) throw BadRequest("a server time stamp cannot be in a list");
      toValue(item, arr->add_values());
    }
  } else if (isServerTimestamp(j)) {
    throw BadRequest("misplaced server time stamp");
  } else {
    // Any other object becomes a map, key by key and recursively.
    auto* fields = out->mutable_map_value()->mutable_fields();
    for (const auto& [k, v] : j.items()) toValue(v, &(*fields)[k]);
  }
}

std::string quoteField(const std::string& name) {
  bool simple = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) simple = false;
  if (simple) return name;
  std::string out = "`";
  for (char c : name) {
    if (c == '`' || c == '\\') out += '\\';
    out += c;
  }
  return out + "`";
}

// Puts `data` into `fields`, leaving server time stamps out and listing them (and, for a
// merge of everything, every leaf) by field path.
void splitData(const Json& data, const std::string& prefix,
               google::protobuf::Map<std::string, fs::Value>* fields,
               std::vector<std::string>* stamps, std::vector<std::string>* leaves) {
  // Non-empty objects recurse with "prefix.", so nested fields get dotted paths. For example,
  // {"a":{"b":1,"t":{"$serverTimestamp":true}}} yields leaf "a.b" and stamp "a.t". Empty objects
  // are leaves, stored as empty maps.
  for (const auto& [k, v] : data.items()) {
    std::string path = prefix + quoteField(k);
    if (isServerTimestamp(v)) {
      stamps->push_back(path);
    } else if (v.is_object() && !v.empty()) {
      // The map value is created even when all its children are stamps, leaving an empty map in
      // the document.
      fs::Value& sub = (*fields)[k];
      splitData(v, path + ".", sub.mutable_map_value()->mutable_fields(), stamps, leaves);
    } else {
      toValue(v, &(*fields)[k]);
      leaves->push_back(path);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Requests

std::string text(const Json& j, const char* key) {
  auto it = j.find(key);
  // The message names the key that was missing or not text.
  if (it == j.end() || !it->is_string()) throw BadRequest(std::string("missing ") + key);
  return it->get<std::string>();
}

// A transaction's id as the caller holds it (base64 text).
std::string transactionBytes(const Json& args) {
  // Invalid or empty base64 is refused, so a transaction id is never empty.
  const QByteArray b64 = QByteArray::fromStdString(text(args, "transaction"));
  auto decoded = QByteArray::fromBase64Encoding(b64);
  if (!decoded || decoded.decoded.isEmpty()) throw BadRequest("not a transaction id");
  return decoded.decoded.toStdString();
}

// Resource names for one project; root is set once by the FirestoreGrpc constructor.
struct Names {
  std::string root;  // projects/P/databases/(default)/documents
  // projects/P/databases/(default)
  std::string database() const { return root.substr(0, root.size() - 10); }
  // Validates before joining, so every name sent to the server comes from a checked path.
  std::string doc(const std::string& path) const {
    if (!validDocumentPath(path)) throw BadRequest("not a document path: " + path);
    return root + "/" + path;
  }
  // The path inside the database, or empty when `name` is not one of ours.
  std::string pathOf(const std::string& name) const {
    // Strips the root and the separator after it: root + "/users/u1" gives "users/u1". The root
    // itself and names outside it give empty text.
    if (name.size() <= root.size() + 1 || name.compare(0, root.size(), root) != 0) return {};
    return name.substr(root.size() + 1);
  }
};

// Text after the last slash, or the whole path when there is none.
std::string lastSegment(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only called for documents the server returned, hence "exists" true.
Json documentJson(const Names& names, const fs::Document& doc) {
  std::string path = names.pathOf(doc.name());
  return Json{{"path", path},
              {"id", lastSegment(path)},
              {"exists", true},
              {"data", fromFields(doc.fields())}};
}

void buildWrite(const Names& names, const Json& w, fs::Write* out) {
  if (!w.is_object()) throw BadRequest("a write is not an object");
  std::string op = text(w, "op");
  std::string name = names.doc(text(w, "path"));
  // An explicit "exists" becomes a precondition on any op, delete included.
  if (auto e = w.find("exists"); e != w.end()) {
    if (!e->is_boolean()) throw BadRequest("exists is not a flag");
    out->mutable_current_document()->set_exists(e->get<bool>());
  }
  if (op == "delete") {
    out->set_delete_(name);
    return;
  }
  // Only "set" and "update" carry data; any other op name is refused.
  if (op != "set" && op != "update") throw BadRequest("unknown write: " + op);
  auto dataIt = w.find("data");
  if (dataIt == w.end() || !dataIt->is_object()) throw BadRequest("a write without data");
  // Stamp fields are not in the document's fields; each one becomes a REQUEST_TIME transform
  // below.
  fs::Document* doc = out->mutable_update();
  doc->set_name(name);
  std::vector<std::string> stamps, leaves;
  splitData(*dataIt, "", doc->mutable_fields(), &stamps, &leaves);
  for (const std::string& path : stamps) {
    auto* t = out->add_update_transforms();
    t->set_field_path(path);
    t->set_set_to_server_value(fs::DocumentTransform::FieldTransform::REQUEST_TIME);
  }
  auto merge = w.find("merge");
  // The mask lists top-level names only, so a nested map given to update replaces the whole stored
  // map. Keys whose value is a stamp stay out of the mask because their transforms set them.
  if (op == "update") {
    // An update names its top-level fields and needs the document to exist.
    for (const auto& [k, v] : dataIt->items())
      if (!isServerTimestamp(v)) out->mutable_update_mask()->add_field_paths(quoteField(k));
    // The default precondition is that the document exists, unless the caller gave "exists"
    // explicitly.
    if (!out->has_current_document()) out->mutable_current_document()->set_exists(true);
  } else if (merge != w.end() && *merge == true) {
    for (const std::string& p : leaves) out->mutable_update_mask()->add_field_paths(p);
    if (leaves.empty()) out->mutable_update_mask();
  } else if (merge != w.end() && merge->is_array()) {
    out->mutable_update_mask();
    for (const Json& f : *merge) {
      if (!f.is_string()) throw BadRequest("a merge field is not text");
      std::string field = quoteField(f.get<std::string>());
      if (std::find(stamps.begin(), stamps.end(), field) == stamps.end())
        out->mutable_update_mask()->add_field_paths(field);
    }
  }
}

void buildQuery(const Names& names, const Json& args, std::string* parent,
                fs::StructuredQuery* query) {
  // "users" gives parent root and id "users"; "users/u1/posts" gives parent root + "/users/u1" and
  // id "posts".
  std::string collection = text(args, "collection");
  if (!validCollectionPath(collection)) throw BadRequest("not a collection path: " + collection);
  size_t slash = collection.rfind('/');
  *parent =
      slash == std::string::npos ? names.root : names.root + "/" + collection.substr(0, slash);
  query->add_from()->set_collection_id(lastSegment(collection));
  auto where = args.find("where");
  // No conditions: the query returns the whole collection.
  if (where == args.end() || !where->is_array() || where->empty()) return;
  std::vector<fs::StructuredQuery::Filter> filters;
  // Every condition is an equality on one quoted field name. One condition becomes a plain filter,
  // and several become an AND composite.
  for (const Json& w : *where) {
    fs::StructuredQuery::Filter f;
    auto* ff = f.mutable_field_filter();
    ff->mutable_field()->set_field_path(quoteField(text(w, "field")));
    ff->set_op(fs::StructuredQuery::FieldFilter::EQUAL);
    auto eq = w.find("equals");
    if (eq == w.end()) throw BadRequest("a condition without a value");
    toValue(*eq, ff->mutable_value());
    filters.push_back(std::move(f));
  }
  if (filters.size() == 1) {
    *query->mutable_where() = filters[0];
  } else {
    auto* c = query->mutable_where()->mutable_composite_filter();
    c->set_op(fs::StructuredQuery::CompositeFilter::AND);
    for (auto& f : filters) *c->add_filters() = std::move(f);
  }
}

// Indexed by the numeric gRPC status code, 0 (OK) through 16 (UNAUTHENTICATED); any other value
// gives "unknown".
QString statusCode(grpc::StatusCode code) {
  static const char* names[] = {"ok",
                                "cancelled",
                                "unknown",
                                "invalid-argument",
                                "deadline-exceeded",
                                "not-found",
                                "already-exists",
                                "permission-denied",
                                "resource-exhausted",
                                "failed-precondition",
                                "aborted",
                                "out-of-range",
                                "unimplemented",
                                "internal",
                                "unavailable",
                                "data-loss",
                                "unauthenticated"};
  int i = int(code);
  return i >= 0 && i < int(std::size(names)) ? QString::fromLatin1(names[i])
                                             : QStringLiteral("unknown");
}

CallResult failed(const grpc::Status& s) {
  CallResult r;
  r.code = statusCode(s.error_code());
  r.message = QString::fromStdString(s.error_message());
  // An empty server message falls back to the code text, so the caller always gets a message.
  if (r.message.isEmpty()) r.message = r.code;
  return r;
}

CallResult badRequest(const std::exception& e) {
  CallResult r;
  r.code = QStringLiteral("invalid-argument");
  r.message = QString::fromUtf8(e.what());
  return r;
}

// A request that could not be built is answered from the event loop, like every other reply.
void refuse(QObject* context, const std::exception& e, const FirestoreGrpc::Done& done) {
  CallResult r = badRequest(e);
  // Queued, so `done` runs after commit or the other caller has returned, as it does for a network
  // reply.
  QMetaObject::invokeMethod(
      context, [done, r] { done(r); }, Qt::QueuedConnection);
}

CallResult succeeded(Json value) {
  CallResult r;
  r.ok = true;
  r.value = std::move(value);
  return r;
}

// Stream endings after which listenLoop reopens the stream with backoff; any other code ends the
// listener with an error event.
bool transient(grpc::StatusCode c) {
  switch (c) {
    case grpc::StatusCode::OK:  // the server closed the stream: open it again
    case grpc::StatusCode::UNAVAILABLE:
    case grpc::StatusCode::DEADLINE_EXCEEDED:
    case grpc::StatusCode::INTERNAL:
    case grpc::StatusCode::UNKNOWN:
    case grpc::StatusCode::ABORTED:
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
    case grpc::StatusCode::UNAUTHENTICATED:  // the token is renewed meanwhile
      return true;
    default:
      return false;
  }
}

// Only hosts starting with "127.", "localhost:" or "[::1]" get a plaintext channel; every other
// host uses TLS with default roots, "localhost" without a port included.
bool isLoopback(const QString& host) {
  return host.startsWith(QLatin1String("127.")) || host.startsWith(QLatin1String("localhost:")) ||
         host.startsWith(QLatin1String("[::1]"));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The client

// Hands work to the owner's thread while the owner lives; shared with every worker.
struct Poster {
  // post and the destructor's clearing of target share this mutex, so a result is either queued
  // before the owner goes away or dropped.
  std::mutex mutex;
  QObject* target = nullptr;
  void post(std::function<void()> fn) {
    std::lock_guard lock(mutex);
    if (target) QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
  }
};

// Owned by Impl::listeners and reached from its own thread through a raw pointer. stopped and
// context are guarded by mutex, while target and onEvent are fixed before the thread starts.
struct Listener {
  qint64 id = 0;
  std::string parent;
  fs::Target target;
  FirestoreGrpc::Event onEvent;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopped = false;
  grpc::ClientContext* context = nullptr;  // the stream in progress, guarded by mutex
  std::thread thread;
};

struct FirestoreGrpc::Impl {
  Names names;
  std::shared_ptr<TokenSlot> token;
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<fs::Firestore::Stub> stub;
  // Shared, so workers and listener threads can still call it, and find it disarmed, while Impl is
  // being destroyed.
  std::shared_ptr<Poster> poster = std::make_shared<Poster>();
  QThreadPool pool;
  std::map<qint64, std::unique_ptr<Listener>> listeners;

  // Listen streams get no deadline. The token is read anew each time, so a renewed token is used
  // by the next call or the next reopened stream.
  void prepare(grpc::ClientContext& ctx, bool deadline) const {
    if (deadline)
      ctx.set_deadline(std::chrono::system_clock::now() +
                       std::chrono::milliseconds(kCallDeadlineMs));
    std::string t = token->get();
    if (!t.empty()) ctx.AddMetadata("authorization", "Bearer " + t);
    // The database name: root without its trailing "/documents" (10 characters).
    ctx.AddMetadata("google-cloud-resource-prefix", names.root.substr(0, names.root.size() - 10));
  }

  // Runs `work` on a worker and `done` with its result on the owner's thread.
  void run(std::function<CallResult()> work, Done done) {
    // Copied into the task, so the worker holds its own reference to the Poster.
    auto poster = this->poster;
    pool.start([work = std::move(work), done = std::move(done), poster]() mutable {
      CallResult r;
      // Exceptions thrown while a reply is read become an "internal" result.
      try {
        r = work();
      } catch (const std::exception& e) {
        // A reply this client cannot read: an error for the caller, never a crash.
        r.code = QStringLiteral("internal");
        r.message = QString::fromUtf8(e.what());
      }
      // The result is dropped when the owner is already gone.
      poster->post([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
    });
  }

  // One request, one reply, on a worker: `answer` reads the reply.
  template <class Request, class Response, class Answer>
  void unary(std::shared_ptr<Request> req,
             grpc::Status (fs::Firestore::Stub::*call)(grpc::ClientContext*, const Request&,
                                                       Response*),
             Answer answer, Done done) {
    // Captures this; the destructor's waitForDone keeps Impl alive until the worker returns.
    run(
        [this, req = std::move(req), call, answer = std::move(answer)] {
          grpc::ClientContext ctx;
          prepare(ctx, true);
          Response resp;
          // Calls the blocking stub method through the member pointer.
          grpc::Status s = (stub.get()->*call)(&ctx, *req, &resp);
          if (!s.ok()) return failed(s);
          return succeeded(answer(resp));
        },
        std::move(done));
  }

  // Runs on the owner's thread. Setting stopped and cancelling under the lock means listenLoop
  // either sees stopped before opening a stream or has its blocking Read interrupted. The notify
  // cuts a backoff wait short, and the join waits for the thread to return.
  void stopListener(Listener& l) {
    {
      std::lock_guard lock(l.mutex);
      l.stopped = true;
      if (l.context) l.context->TryCancel();
    }
    l.wake.notify_all();
    if (l.thread.joinable()) l.thread.join();
  }

  void listenLoop(Listener* l);
};

FirestoreGrpc::FirestoreGrpc(QString host, QString projectId, std::shared_ptr<TokenSlot> token,
                             QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()) {
  // Every document name and the database name derive from this root.
  d->names.root = "projects/" + projectId.toStdString() + "/databases/(default)/documents";
  d->token = std::move(token);
  auto creds = isLoopback(host) ? grpc::InsecureChannelCredentials()
                                : grpc::SslCredentials(grpc::SslCredentialsOptions());
  grpc::ChannelArguments chArgs;
  // Replies up to 64 MiB, with reconnect attempts backing off from 0.5 s to 10 s.
  chArgs.SetMaxReceiveMessageSize(64 * 1024 * 1024);
  chArgs.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 500);
  chArgs.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 10000);
  d->channel = grpc::CreateCustomChannel(host.toStdString(), creds, chArgs);
  d->stub = fs::Firestore::NewStub(d->channel);
  // From here on, worker results are posted to this object.
  d->poster->target = this;
  // At most six calls run at once; further ones wait in the pool's queue.
  d->pool.setMaxThreadCount(6);
}

FirestoreGrpc::~FirestoreGrpc() {
  {
    std::lock_guard lock(d->poster->mutex);
    d->poster->target = nullptr;
  }
  // Each listener thread is cancelled and joined before the pool is drained.
  for (auto& [id, l] : d->listeners) d->stopListener(*l);
  d->pool.waitForDone();
}

void FirestoreGrpc::commit(const Json& args, Done done) {
  auto req = std::make_shared<fs::CommitRequest>();
  // Every write is built before anything is sent; one bad write refuses the whole commit.
  try {
    req->set_database(d->names.database());
    auto writes = args.find("writes");
    if (writes == args.end() || !writes->is_array()) throw BadRequest("missing writes");
    for (const Json& w : *writes) buildWrite(d->names, w, req->add_writes());
    if (args.contains("transaction")) req->set_transaction(transactionBytes(args));
  } catch (const std::exception& e) {
    refuse(this, e, done);
    return;
  }
  d->unary(
      req, &fs::Firestore::Stub::Commit,
      [](const fs::CommitResponse& resp) {
        // The caller gets only the commit time; per-write results are discarded.
        return Json{{"commitTime", timestampText(resp.commit_time())}};
      },
      std::move(done));
}

// order keeps the requested paths, so the reply has one entry per request, in request order,
// whatever order the server streams them in. Paths the server did not return come back with exists
// false, and a repeated path gives repeated entries.
void FirestoreGrpc::batchGet(const Json& args, Done done) {
  auto req = std::make_shared<fs::BatchGetDocumentsRequest>();
  std::vector<std::string> order;
  try {
    req->set_database(d->names.database());
    auto paths = args.find("paths");
    if (paths == args.end() || !paths->is_array()) throw BadRequest("missing paths");
    for (const Json& p : *paths) {
      if (!p.is_string()) throw BadRequest("a path is not text");
      req->add_documents(d->names.doc(p.get<std::string>()));
      order.push_back(p.get<std::string>());
    }
    if (args.contains("transaction")) req->set_transaction(transactionBytes(args));
  } catch (const std::exception& e) {
    refuse(this, e, done);
    return;
  }
  Impl* impl = d.get();
  d->run(
      [impl, req, order] {
        grpc::ClientContext ctx;
        impl->prepare(ctx, true);
        std::map<std::string, Json> found;
        auto reader = impl->stub->BatchGetDocuments(&ctx, *req);
        fs::BatchGetDocumentsResponse resp;
        // Responses without a found document, such as missing ones, are skipped here and filled in
        // from order below.
        while (reader->Read(&resp)) {
          if (resp.has_found()) {
            std::string path = impl->names.pathOf(resp.found().name());
            found[path] = documentJson(impl->names, resp.found());
          }
        }
        grpc::Status s = reader->Finish();
        if (!s.ok()) return failed(s);
        Json out = Json::array();
        for (const std::string& path : order) {
          auto it = found.find(path);
          if (it != found.end())
            out.push_back(it->second);
          else
            out.push_back(Json{
                {"path", path}, {"id", lastSegment(path)}, {"exists", false}, {"data", nullptr}});
        }
        return succeeded(std::move(out));
      },
      std::move(done));
}

// The arguments are ignored: every transaction is read-write. The id goes back as base64, which
// transactionBytes decodes on later calls.
void FirestoreGrpc::beginTransaction(const Json&, Done done) {
  auto req = std::make_shared<fs::BeginTransactionRequest>();
  req->set_database(d->names.database());
  req->mutable_options()->mutable_read_write();
  d->unary(
      req, &fs::Firestore::Stub::BeginTransaction,
      [](const fs::BeginTransactionResponse& resp) {
        return Json(QByteArray::fromStdString(resp.transaction()).toBase64().toStdString());
      },
      std::move(done));
}

void FirestoreGrpc::rollback(const Json& args, Done done) {
  auto req = std::make_shared<fs::RollbackRequest>();
  try {
    req->set_database(d->names.database());
    req->set_transaction(transactionBytes(args));
  } catch (const std::exception& e) {
    refuse(this, e, done);
    return;
  }
  d->unary(
      req, &fs::Firestore::Stub::Rollback,
      [](const google::protobuf::Empty&) { return Json(true); }, std::move(done));
}

// A malformed collection or condition refuses the query before anything is sent.
void FirestoreGrpc::runQuery(const Json& args, Done done) {
  auto req = std::make_shared<fs::RunQueryRequest>();
  try {
    buildQuery(d->names, args, req->mutable_parent(), req->mutable_structured_query());
  } catch (const std::exception& e) {
    refuse(this, e, done);
    return;
  }
  Impl* impl = d.get();
  d->run(
      [impl, req] {
        grpc::ClientContext ctx;
        impl->prepare(ctx, true);
        Json out = Json::array();
        auto reader = impl->stub->RunQuery(&ctx, *req);
        fs::RunQueryResponse resp;
        while (reader->Read(&resp))
          if (resp.has_document()) out.push_back(documentJson(impl->names, resp.document()));
        grpc::Status s = reader->Finish();
        if (!s.ok()) return failed(s);
        return succeeded(std::move(out));
      },
      std::move(done));
}

bool FirestoreGrpc::listen(qint64 id, const Json& target, Event onEvent, QString* error) {
  auto l = std::make_unique<Listener>();
  l->id = id;
  l->onEvent = std::move(onEvent);
  try {
    // Target id 1 is fixed because each listener's stream carries only its own target; listenLoop
    // tests for 1.
    l->target.set_target_id(1);
    // A "document" key selects a single-document target; otherwise the target is read as a query
    // with the same fields runQuery takes.
    if (auto doc = target.find("document"); doc != target.end()) {
      if (!doc->is_string()) throw BadRequest("the document is not text");
      l->target.mutable_documents()->add_documents(d->names.doc(doc->get<std::string>()));
    } else {
      auto* q = l->target.mutable_query();
      buildQuery(d->names, target, q->mutable_parent(), q->mutable_structured_query());
    }
  } catch (const std::exception& e) {
    // A malformed target leaves any existing listener with this id running.
    if (error) *error = QString::fromUtf8(e.what());
    return false;
  }
  // Replaces a listener with the same id, blocking until its thread has stopped.
  unlisten(id);
  Listener* raw = l.get();
  d->listeners[id] = std::move(l);
  // Started after insertion, so events it posts find their map entry.
  raw->thread = std::thread([impl = d.get(), raw] { impl->listenLoop(raw); });
  return true;
}

// Unknown ids are ignored; for a known one this blocks until its thread exits.
void FirestoreGrpc::unlisten(qint64 id) {
  auto it = d->listeners.find(id);
  if (it == d->listeners.end()) return;
  d->stopListener(*it->second);
  d->listeners.erase(it);
}

// One listener's streams, on its own thread: the documents of the last consistent point are
// kept, so a stream that is opened again (the server re-sends everything) yields only what
// changed meanwhile.
void FirestoreGrpc::Impl::listenLoop(Listener* l) {
  std::map<std::string, Json> shown;  // path -> data at the last snapshot delivered
  // Makes the first consistent point send a snapshot even when it is empty.
  bool delivered = false;
  // Consecutive failed streams; reset only when a consistent point arrives.
  int failures = 0;
  auto poster = this->poster;
  // Captures by reference; it is only used inside this loop.
  auto send = [&](Json event) {
    // The callback may only run while the listener is still wanted: checked on arrival.
    poster->post([this, l, id = l->id, event = std::move(event)]() mutable {
      auto it = listeners.find(id);
      // Compared by pointer as well as id, so an event from a replaced listener never reaches its
      // successor's callback.
      if (it == listeners.end() || it->second.get() != l) return;
      {
        std::lock_guard lock(l->mutex);
        if (l->stopped) return;
      }
      l->onEvent(std::move(event));
    });
  };
  while (true) {
    grpc::ClientContext ctx;
    // No deadline, since the stream stays open as long as the listener is wanted.
    prepare(ctx, false);
    {
      std::lock_guard lock(l->mutex);
      if (l->stopped) return;
      // Published under the lock that stopListener takes, so a stop either happens first or can
      // cancel this stream.
      l->context = &ctx;
    }
    // Rebuilt from nothing on each stream because the server re-sends every document.
    std::map<std::string, Json> pending;
    auto stream = stub->Listen(&ctx);
    fs::ListenRequest req;
    req.set_database(names.root.substr(0, names.root.size() - 10));
    *req.mutable_add_target() = l->target;
    // The single request: the stream only adds this target and then reads.
    bool wrote = stream->Write(req);
    fs::ListenResponse resp;
    while (wrote && stream->Read(&resp)) {
      if (resp.has_document_change()) {
        const auto& c = resp.document_change();
        std::string path = names.pathOf(c.document().name());
        // A change still tagged with target 1 means the document matches; otherwise it has left
        // the result.
        if (std::find(c.target_ids().begin(), c.target_ids().end(), 1) != c.target_ids().end())
          pending[path] = fromFields(c.document().fields());
        else
          pending.erase(path);
      } else if (resp.has_document_delete()) {
        pending.erase(names.pathOf(resp.document_delete().document()));
      } else if (resp.has_document_remove()) {
        pending.erase(names.pathOf(resp.document_remove().document()));
      } else if (resp.has_target_change()) {
        const auto& t = resp.target_change();
        // The server will re-send the target's documents, so what was gathered is discarded.
        if (t.target_change_type() == fs::TargetChange::RESET) {
          pending.clear();
        } else if (t.target_change_type() == fs::TargetChange::REMOVE) {
          Json ev{{"type", "error"},
                  {"code", "cancelled"},
                  {"message", t.has_cause() ? t.cause().message() : "listen target removed"}};
          send(std::move(ev));
          ctx.TryCancel();
          break;
        } else if (t.target_change_type() == fs::TargetChange::NO_CHANGE &&
                   t.target_ids_size() == 0 && t.has_read_time()) {
          // A consistent point: tell what changed since the last one.
          failures = 0;
          Json changes = Json::array();
          for (const auto& [path, data] : pending) {
            auto old = shown.find(path);
            if (old != shown.end() && old->second == data) continue;
            changes.push_back(Json{{"type", old == shown.end() ? "added" : "modified"},
                                   {"path", path},
                                   {"id", lastSegment(path)},
                                   {"data", data}});
          }
          for (const auto& [path, data] : shown)
            if (!pending.count(path))
              changes.push_back(
                  Json{{"type", "removed"}, {"path", path}, {"id", lastSegment(path)}});
          // Unchanged consistent points send nothing after the first one.
          if (!changes.empty() || !delivered) {
            delivered = true;
            send(Json{{"type", "snapshot"}, {"changes", std::move(changes)}});
          }
          shown = pending;
        }
      }
    }
    grpc::Status s = stream->Finish();
    std::unique_lock lock(l->mutex);
    // Cleared before the lock is released, so stopListener never cancels a finished stream.
    l->context = nullptr;
    if (l->stopped) return;
    // A permanent error is reported once and the thread ends. The listener stays in the map until
    // unlisten or destruction joins it.
    if (!transient(s.error_code())) {
      lock.unlock();
      CallResult r = failed(s);
      send(Json{
          {"type", "error"}, {"code", r.code.toStdString()}, {"message", r.message.toStdString()}});
      return;
    }
    // Back off before opening the stream again: 0.5 s, doubling, at most 15 s.
    ++failures;
    // failures 1 gives 500 ms and 3 gives 2000 ms; the shift is capped at 6 (16000, cut to 15000)
    // so long outages cannot overflow it.
    auto wait = std::chrono::milliseconds(std::min(15000, 250 << std::min(failures, 6)));
    // Returns early when stopListener sets stopped and notifies.
    l->wake.wait_for(lock, wait, [l] { return l->stopped; });
    if (l->stopped) return;
  }
}

}  // namespace velmora::cloud
