#include "app/records/data.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <exception>
#include <string>

#include "platform/clients/kv_store.h"

namespace {

class QtSaveTimer : public SaveTimer {
 public:
  void start(int ms, std::function<void()> fire) override {
    if (!timer_) {
      timer_ = std::make_unique<QTimer>();
      timer_->setSingleShot(true);
    }
    QObject::disconnect(connection_);
    connection_ = QObject::connect(timer_.get(), &QTimer::timeout, std::move(fire));
    timer_->start(ms);
  }
  void stop() override {
    if (timer_) timer_->stop();
  }
  bool isActive() const override { return timer_ && timer_->isActive(); }

 private:
  std::unique_ptr<QTimer> timer_;
  QMetaObject::Connection connection_;
};

// Deeper nesting than any record needs; such text is kept as unreadable rather than decoded,
// so a damaged store cannot exhaust the stack of the recursive writer.
constexpr int kMaxDepth = 200;

int nestingDepth(const QByteArray& text) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// The decoded JSON of a stored text, or none when it is not JSON.
std::optional<Json> parseStored(const QByteArray& utf8) {
  if (nestingDepth(utf8) > kMaxDepth) return std::nullopt;
  Json j = Json::parse(utf8.cbegin(), utf8.cend(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

QByteArray dumpUtf8(const Json& j) {
  return QByteArray::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Decodes each element of a stored list; elements that are not objects or that the decoder
// rejects go to `skipped`.
template <typename T, typename Decode>
QList<T> decodeList(const Json& list, Json& skipped, Decode decode) {
  QList<T> out;
  for (const Json& e : list) {
    if (!e.is_object()) {
      skipped.push_back(e);
      continue;
    }
    try {
      out.append(decode(e));
    } catch (const std::exception&) {
      skipped.push_back(e);
    }
  }
  return out;
}

// True when a list of the stored object came back shorter: the decoder skipped an item.
bool lostListItems(const Json& stored, const Json& decoded) {
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    if (!it.value().is_array()) continue;
    auto d = decoded.find(it.key());
    if (d == decoded.end() || !d->is_array() || d->size() < it.value().size()) return true;
  }
  return false;
}

}  // namespace

AppData& AppData::i() {
  static AppData* instance = new AppData();  // never torn down
  return *instance;
}

AppData::AppData() = default;
AppData::~AppData() { QObject::disconnect(quitConnection_); }

void AppData::setSaveTimer(std::unique_ptr<SaveTimer> timer) {
  if (timer_) timer_->stop();
  timer_ = std::move(timer);
}

void AppData::noteBackup(const QString& key, const QString& kind, const QByteArray& text) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
  const QString base = key + QLatin1Char('_') + kind + QLatin1Char('_') + stamp;
  const QStringList existing = store_ ? store_->keys() : QStringList();
  QString name = base;
  auto taken = [&](const QString& n) {
    if (existing.contains(n)) return true;
    for (const Backup& b : pendingBackups_)
      if (b.key == n) return true;
    return false;
  };
  for (int n = 2; taken(name); ++n) name = base + QLatin1Char('_') + QString::number(n);
  pendingBackups_.append({name, text});
}

void AppData::load(KvStore& store) {
  store_ = &store;
  pendingBackups_.clear();
  // Each section stands alone: a failure leaves its fields as they were.
  try {
    loadList(kTicketsKey, tickets);
  } catch (const std::exception&) {
  }
  try {
    loadShop();
  } catch (const std::exception&) {
  }
  try {
    loadUsers();
  } catch (const std::exception&) {
  }
}

template <typename T>
void AppData::loadList(const QString& key, QList<T>& out) {
  const auto text = store_->getUtf8(key);
  if (!text) return;
  const auto j = parseStored(*text);
  if (!j || !j->is_array()) return noteBackup(key, QStringLiteral("unreadable"), *text);
  Json skipped = Json::array();
  out = decodeList<T>(*j, skipped, [](const Json& e) { return T::fromJson(e); });
  if (!skipped.empty()) noteBackup(key, QStringLiteral("skipped"), dumpUtf8(skipped));
}

void AppData::loadShop() {
  const auto text = store_->getUtf8(kShopKey);
  if (!text) return;
  const auto j = parseStored(*text);
  if (!j || !j->is_object()) return noteBackup(kShopKey, QStringLiteral("unreadable"), *text);
  Shop decoded;
  try {
    decoded = Shop::fromJson(*j);
  } catch (const std::exception&) {
    return noteBackup(kShopKey, QStringLiteral("unreadable"), *text);
  }
  if (lostListItems(*j, decoded.toJson())) noteBackup(kShopKey, QStringLiteral("skipped"), *text);
  shop = std::move(decoded);
}

void AppData::loadUsers() {
  loadList(kUsersKey, users);
  const auto meName = store_->getString(kMeKey);
  if (!meName) return;
  // A user with a PIN is never restored at start: they are asked who they are instead.
  for (const User& u : users)
    if (u.name == *meName && !u.hasPin()) me = u;
}

void AppData::save() {
  if (!timer_) timer_ = std::make_unique<QtSaveTimer>();
  timer_->stop();
  timer_->start(kSaveDelayMs, [this] {
    auto task = saveNow();  // runs on by itself; nobody hears its result
    Q_UNUSED(task);
  });
}

bool AppData::savePending() const { return timer_ && timer_->isActive(); }

void AppData::flush() {
  if (!savePending()) return;
  timer_->stop();
  saveLocalOnly();
}

void AppData::flushOnQuit() {
  QObject::disconnect(quitConnection_);
  if (auto* app = QCoreApplication::instance())
    quitConnection_ =
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { flush(); });
}

QString AppData::saveLocalOnly() {
  if (!store_) return QStringLiteral("The store is not open.");
  QList<KvWrite> writes;
  for (const Backup& b : pendingBackups_) writes.append({b.key, KvValue(b.text)});

  Json list = Json::array();
  for (const Ticket& t : tickets) list.push_back(t.toJson());
  writes.append({kTicketsKey, KvValue(dumpUtf8(list))});
  writes.append({kShopKey, KvValue(dumpUtf8(shop.toJson()))});
  Json people = Json::array();
  for (const User& u : users) people.push_back(u.toJson());
  writes.append({kUsersKey, KvValue(dumpUtf8(people))});
  // With nobody signed in the stored name stays as it is.
  if (me) writes.append({kMeKey, KvValue(me->name)});

  if (!store_->setMany(writes)) {
    const QString error = store_->lastError();
    return error.isEmpty() ? QStringLiteral("The data could not be saved.") : error;
  }
  for (const Backup& b : pendingBackups_) writtenBackups_.append(b.key);
  pendingBackups_.clear();
  return {};
}

QCoro::Task<QString> AppData::saveNow() {
  const QString error = saveLocalOnly();
  if (!error.isEmpty()) co_return error;
  if (auto hook = afterSave) {  // a copy: the hook may be replaced while it runs
    try {
      co_await hook();
    } catch (const std::exception& e) {
      co_return QString::fromUtf8(e.what());
    }
  }
  co_return QString();
}

bool AppData::can(const QString& role) const {
  if (!me || isOwner || me->role == QLatin1String("manager")) return true;
  return me->role == role;
}
