#include "app/services/cloud.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <coroutine>

#include "app/records/data.h"
#include "app/services/google_auth.h"
#include "platform/clients/kv_store.h"
#include "platform/clients/platform_channels.h"
#include "platform/embedding/channel.h"

using Json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

QByteArray compact(const Json& j) {
  return QByteArray::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QByteArray digest(const QByteArray& text) {
  return QCryptographicHash::hash(text, QCryptographicHash::Sha1);
}

QString textField(const Json& data, const char* key) {
  auto it = data.find(key);
  return it != data.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                             : QString();
}

Json serverTime() { return Json{{"$serverTimestamp", true}}; }

Json ticketWrite(const QString& shop, const Ticket& t, const QByteArray& text, const QString& by) {
  Json data = Json::object();
  data["json"] = text.toStdString();
  data["updated"] = serverTime();
  data["by"] = utf8(by);
  data["stage"] = utf8(t.stage);
  return Json{{"op", "set"},
              {"path", utf8(QStringLiteral("shops/%1/tickets/%2").arg(shop, t.id))},
              {"data", std::move(data)}};
}

Json settingsWrite(const QString& shop, const QByteArray& text) {
  return Json{{"op", "set"},
              {"path", utf8(QStringLiteral("shops/") + shop)},
              {"data", Json{{"settings", text.toStdString()}}},
              {"merge", Json::array({"settings"})}};
}

Json deleteWrite(const QString& path) {
  return Json::array({Json{{"op", "delete"}, {"path", utf8(path)}}});
}

// Awaits `task` for at most `ms`; none when the time ran out (the task goes on, unawaited).
template <typename T>
QCoro::Task<std::optional<T>> withDeadline(QCoro::Task<T> task, int ms) {
  struct State {
    std::optional<T> value;
    bool done = false;
    std::coroutine_handle<> waiter;
    QTimer* timer = nullptr;
    void finish() {
      done = true;
      if (timer) timer->deleteLater();
      timer = nullptr;
      if (waiter) std::exchange(waiter, {}).resume();
    }
  };
  auto state = std::make_shared<State>();
  [](QCoro::Task<T> t, std::shared_ptr<State> st) -> QCoro::Task<> {
    T v = co_await std::move(t);
    if (st->done) co_return;
    st->value = std::move(v);
    st->finish();
  }(std::move(task), state);
  if (!state->done) {
    state->timer = new QTimer;
    state->timer->setSingleShot(true);
    QObject::connect(state->timer, &QTimer::timeout, [st = std::weak_ptr<State>(state)] {
      if (auto s = st.lock(); s && !s->done) s->finish();
    });
    state->timer->start(ms);
    struct Awaiter {
      State* st;
      bool await_ready() const noexcept { return st->done; }
      void await_suspend(std::coroutine_handle<> h) { st->waiter = h; }
      void await_resume() const noexcept {}
    };
    co_await Awaiter{state.get()};
  }
  co_return std::move(state->value);
}

const char* counterKey(ShopCounter c) {
  return c == ShopCounter::Invoice     ? "nextInvoice"
         : c == ShopCounter::WorkOrder ? "nextWorkOrder"
                                       : "nextTag";
}

bool isCounter(const std::string& key) {
  return key == "nextInvoice" || key == "nextWorkOrder" || key == "nextTag";
}

qint64 advance(const std::string& key, qint64 n) {
  if (key == "nextTag") return n < 999 ? n + 1 : 1;
  return n + 1;
}

// Of two values of a counter, the one further on. Tags start again after 999: of two tags, the
// one less than half a round ahead is further on.
qint64 laterNumber(const std::string& key, qint64 a, qint64 b) {
  if (key != "nextTag") return std::max(a, b);
  const qint64 ahead = ((b - a) % 999 + 999) % 999;
  return ahead != 0 && ahead < 500 ? b : a;
}

// A list of records that each carry a text id.
bool idList(const Json& j) {
  return j.is_array() && std::all_of(j.begin(), j.end(), [](const Json& item) {
           return item.is_object() && item.contains("id") && item["id"].is_string();
         });
}

// Their list with this device's changes since `base`: items removed, changed or added here.
Json mergeList(const Json& theirs, const Json& base, const Json& mine) {
  auto byId = [](const Json& list) {
    std::map<std::string, const Json*> m;
    for (const Json& item : list) m.emplace(item["id"].get<std::string>(), &item);
    return m;
  };
  const auto was = byId(base), now = byId(mine), there = byId(theirs);
  Json out = Json::array();
  for (const Json& item : theirs) {
    const std::string id = item["id"].get<std::string>();
    auto b = was.find(id);
    auto m = now.find(id);
    if (m == now.end()) {
      if (b == was.end()) out.push_back(item);  // added elsewhere; removed here otherwise
    } else if (b != was.end() && *b->second != *m->second) {
      out.push_back(*m->second);  // changed here
    } else {
      out.push_back(item);
    }
  }
  for (const Json& item : mine) {
    const std::string id = item["id"].get<std::string>();
    if (!was.contains(id) && !there.contains(id)) out.push_back(item);  // added here
  }
  return out;
}

// A shop settings text as the records read it, none when it is not a JSON object.
std::optional<Json> settingsOf(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  Json j = Json::parse(text.toStdString(), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

// What the shop's settings say once read and written by this version (the base of a merge).
Json normalised(const Json& settings) {
  try {
    return Shop::fromJson(settings).toJson();
  } catch (const std::exception&) {
    return Json::object();
  }
}

}  // namespace

Json mergeShopSettings(const Json& theirs, const Json* base, const Json& mine, bool allKeys) {
  Json out = theirs.is_object() ? theirs : Json::object();
  if (!base) return out;  // never synced with this shop: its settings hold, counters too
  for (const auto& [key, value] : mine.items()) {
    if (isCounter(key)) {
      if (!value.is_number_integer()) continue;
      auto t = out.find(key);
      out[key] = t != out.end() && t->is_number_integer()
                     ? laterNumber(key, t->get<qint64>(), value.get<qint64>())
                     : value.get<qint64>();
      continue;
    }
    if (key == "mode" || (!allKeys && key != "stories")) continue;
    auto was = base->find(key);
    if (was != base->end() && *was == value) continue;  // not changed here
    auto t = out.find(key);
    if (was != base->end() && t != out.end() && idList(*was) && idList(value) && idList(*t))
      *t = mergeList(*t, *was, value);
    else
      out[key] = value;
  }
  return out;
}

bool safeSegment(const QString& s) {
  if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..")) return false;
  if (s.contains(QLatin1Char('/')) || s.toUtf8().size() > 1500) return false;
  return !(s.size() >= 4 && s.startsWith(QLatin1String("__")) && s.endsWith(QLatin1String("__")));
}

std::optional<CloudUser> CloudUser::from(const QString& uid, const Json& data) {
  CloudUser u;
  u.uid = uid;
  for (auto [key, field] : {std::pair{"email", &u.email}, std::pair{"name", &u.name},
                            std::pair{"role", &u.role}, std::pair{"shopId", &u.shopId}}) {
    auto it = data.find(key);
    if (it == data.end()) continue;
    if (!it->is_string()) return std::nullopt;
    *field = QString::fromStdString(it->get<std::string>());
  }
  return u;
}

User CloudUser::toUser() const { return User(displayName(), role, {}, uid); }

struct Cloud::PushPlan {
  Json writes = Json::array();
  // What the cache held before, to put back when the commit fails.
  QList<std::pair<QString, std::optional<QByteArray>>> jobsBefore;
  QHash<QString, QByteArray> jobsSent;
};

Cloud& Cloud::i() {
  static Cloud* instance = [] {
    auto* cloud = new Cloud(
        AppData::i(), [] { return platformMessenger(); }, CloudOptions::fromBuild());
    cloud->provideTranslateAccount();
    return cloud;
  }();
  return *instance;
}

Cloud::Cloud(AppData& data, std::function<velmora::embedding::Messenger*()> messenger,
             CloudOptions options, QObject* parent)
    : QObject(parent), data_(data), options_(std::move(options)), client_(std::move(messenger)) {
  deliveryTimer_.setSingleShot(true);
  deliveryTimer_.setInterval(kCoalesceMs);
  connect(&deliveryTimer_, &QTimer::timeout, this, &Cloud::applyDeliveries);
  data_.writeAlong = [this] { return recordWrites(); };
  data_.wroteAlong = [this](bool stored) { recordStored(stored); };
  data_.numberSource = [this](QList<ShopCounter> counters) { return takeNumbers(counters); };
}

Cloud::~Cloud() {
  dropSubscriptions();
  data_.writeAlong = nullptr;
  data_.wroteAlong = nullptr;
  data_.numberSource = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Start and profile

QCoro::Task<> Cloud::start() {
  if (holdStart_) {
    co_await started();
    co_return;
  }
  // Initialising and the profile reads end within the deadline, network or not.
  std::optional<QString> failure = co_await withDeadline(startSteps(), startDeadlineMs);
  if (!failure) {
    startGaveUp_ = true;
    ++session_;  // what the abandoned steps still bring is dropped
    dropSubscriptions();
    profile.reset();
    lastError = QStringLiteral("The cloud did not answer in time.");
    available = false;
  } else if (!failure->isEmpty()) {
    lastError = *failure;
    available = false;
  } else if (profile) {
    // The start has ended once the profile is read: what waits for it needs the member, not
    // the first push, which after a day offline may be a large one. The push has a time limit
    // of its own, and a slow one leaves the cloud on.
    endStart();
    co_await withDeadline(
        [](Cloud* self) -> QCoro::Task<bool> {
          co_await self->pushAll();
          co_return true;
        }(this),
        kPushDeadlineMs);
    co_return;
  }
  endStart();
}

QCoro::Task<QString> Cloud::startSteps() {
  const int session = session_;
  CloudResult<bool> init = co_await client_.initializeApp(options_);
  if (session != session_ || startGaveUp_) co_return QString();
  if (!init.ok()) co_return init.message;
  available = true;
  CloudResult<std::optional<CloudAccount>> user = co_await client_.currentUser();
  if (session != session_ || startGaveUp_) co_return QString();
  if (!user.ok()) co_return user.message;
  if (user.value) co_return co_await _loadProfile(*user.value, false);
  co_return QString();
}

QCoro::Task<> Cloud::started() {
  if (!started_) co_await qCoro(this, &Cloud::startEnded, std::chrono::milliseconds{-1});
}

void Cloud::endStart() {
  started_ = true;
  Q_EMIT startEnded();
  bumpChanges();
}

QCoro::Task<QString> Cloud::_loadProfile(CloudAccount account, bool push) {
  const int session = session_;
  account_ = account;
  const QString uid = account.uid;
  if (!safeSegment(uid)) co_return QStringLiteral("The account id cannot name a document.");
  CloudResult<QList<CloudDoc>> users =
      co_await client_.getDocuments(QStringList(QStringLiteral("users/") + uid));
  if (session != session_) co_return QString();
  if (!users.ok()) co_return users.message;
  if (users.value.isEmpty() || !users.value.first().exists) co_return QString();
  std::optional<CloudUser> loaded = CloudUser::from(uid, users.value.first().data);
  if (!loaded) co_return QStringLiteral("The member profile could not be read.");
  CloudResult<QList<CloudDoc>> admins =
      co_await client_.getDocuments(QStringList(QStringLiteral("admins/") + uid));
  if (session != session_) co_return QString();
  // The member's jobs meet the whole stored list, not only what start-up has read so far.
  if (!data_.historyComplete()) {
    co_await data_.historyLoaded();
    if (session != session_) co_return QString();
  }
  profile = *loaded;
  viewShopId.reset();
  viewShopName.clear();
  owner = admins.ok() && !admins.value.isEmpty() && admins.value.first().exists;
  data_.isOwner = owner;
  data_.me = profile->toUser();
  restoreSyncState();
  _listen();
  if (push) co_await pushAll();
  co_return QString();
}

// ---------------------------------------------------------------------------------------------
// Listeners

QString Cloud::_shop() const {
  if (viewShopId) return *viewShopId;
  return profile ? profile->shopId : QString();
}

void Cloud::dropSubscriptions() {
  ++listenGen_;
  for (qint64 id : std::as_const(subscriptions_)) client_.unlisten(id);
  subscriptions_.clear();
  deliveries_.clear();  // they were meant for the subscriptions just dropped
  deliveryTimer_.stop();
}

void Cloud::_listen() {
  dropSubscriptions();
  if (!profile) return;
  const int gen = listenGen_;
  const QString shop = _shop();
  // Each handler runs only for the subscriptions of this generation: a delivery that was on its
  // way when the shop changed or the member signed out is dropped.
  auto guarded = [this, gen](void (Cloud::*handler)(const QList<CloudChange>&)) {
    return [this, gen, handler](const QList<CloudChange>& changes) {
      if (gen == listenGen_) deliver(handler, changes);
    };
  };
  auto onError = [this, gen](const QString& message) {
    if (gen == listenGen_) lastError = message;
  };
  memberDocs_.clear();
  inviteDocs_.clear();
  const QList<std::pair<QString, QString>> ofShop{{QStringLiteral("shopId"), shop}};
  subscriptions_ << client_.listenCollection(QStringLiteral("shops/%1/tickets").arg(shop), {},
                                             guarded(&Cloud::_onTickets), onError);
  subscriptions_ << client_.listenCollection(QStringLiteral("users"), ofShop,
                                             guarded(&Cloud::_onMembers), onError);
  if (profile->role == QLatin1String("manager") || owner)
    subscriptions_ << client_.listenCollection(QStringLiteral("invites"), ofShop,
                                               guarded(&Cloud::_onInvites), onError);
  subscriptions_ << client_.listenDocument(QStringLiteral("shops/") + shop,
                                           guarded(&Cloud::_onShop), onError);
}

void Cloud::deliver(void (Cloud::*handler)(const QList<CloudChange>&), QList<CloudChange> changes) {
  deliveries_.append({handler, std::move(changes)});
  if (!deliveryTimer_.isActive()) deliveryTimer_.start();
}

void Cloud::applyDeliveries() {
  deliveryTimer_.stop();
  const QList<Delivery> batch = std::exchange(deliveries_, {});
  if (batch.isEmpty()) return;
  applying_ = true;
  for (const Delivery& d : batch) (this->*d.handler)(d.changes);
  applying_ = false;
  storeDelivered();
  if (std::exchange(announceHeld_, false)) bumpChanges();
}

namespace {

QString shortTitle(const Ticket& t) {
  const QString title = t.title();
  return title.size() > 80 ? title.left(79) + QChar(0x2026) : title;
}

}  // namespace

void Cloud::_onTickets(const QList<CloudChange>& changes) {
  data_.waitForHistory();  // changes apply to the whole list, as stored
  bool changed = false;
  for (const CloudChange& c : changes) {
    const QString id = c.doc.id;
    if (c.type == CloudChange::Removed) {
      data_.tickets.removeIf([&](const Ticket& t) { return t.id == id; });
      if (arrivedAt_.remove(id)) {
        arrived_.removeIf([&](const Ticket& t) { return t.id == id; });
        for (qsizetype i = 0; i < arrived_.size(); ++i) arrivedAt_.insert(arrived_.at(i).id, i);
      }
      jobCache_.remove(id);
      inFlight_.remove(id);
      recordSynced(id, std::nullopt);
      dropUnsynced(id, true);
      dropUnsynced(id, false);
      changed = true;
      continue;
    }
    auto field = c.doc.data.find("json");
    if (field == c.doc.data.end() || !field->is_string()) continue;
    const QByteArray text = QByteArray::fromStdString(field->get<std::string>());
    const QByteArray hash = digest(text);
    if (ownEcho(id, hash)) continue;            // one of our pushes coming back
    if (jobCache_.value(id) == hash) continue;  // nothing new
    inFlight_.remove(id);  // another device's version replaces ours; our later pushes echo anew
    std::optional<Ticket> job;
    try {
      job = decodeTicket(std::string_view(text.constData(), size_t(text.size())));
    } catch (const std::exception&) {
    }
    if (!job) continue;
    // The document id names the job: one that disagrees could overwrite another job.
    if (job->id != id || !safeSegment(id)) {
      report(QStringLiteral("A job from the cloud was skipped: its id does not match its "
                            "document (%1).")
                 .arg(c.doc.path));
      noteUnsynced({id, shortTitle(*job),
                    QStringLiteral("Not taken from the cloud: its id does not match its document."),
                    true});
      continue;
    }
    dropUnsynced(id, true);
    jobCache_.insert(id, hash);
    recordSynced(id, hash);
    placeDelivered(std::move(*job));
    changed = true;
  }
  if (changed) deliveredJobs_ = true;
  if (!applying_) storeDelivered();
  if (changed) bumpChanges();
}

// In place of the job with its id; a new job joins the others that arrived, to be merged into
// the list in order when it is stored, so the list stays newest first without sorting it again.
void Cloud::placeDelivered(Ticket job) {
  if (const auto arrived = arrivedAt_.constFind(job.id); arrived != arrivedAt_.cend()) {
    arrived_[*arrived] = std::move(job);
    return;
  }
  QList<Ticket>& list = data_.tickets;
  const qsizetype at = data_.indexOf(job.id);
  if (at >= 0) {
    if (list.at(at).created != job.created) resort_ = true;
    // Replaced where it stands, keeping the place's shared id text: the store then sees the same
    // job in the same place, marked as edited, and compares that job alone.
    job.id = list.at(at).id;
    list[at] = std::move(job);
    data_.touch(list.at(at).id);
    return;
  }
  arrivedAt_.insert(job.id, arrived_.size());
  arrived_.append(std::move(job));
}

void Cloud::storeDelivered() {
  if (!deliveredJobs_ && !needsLocalSave_) return;
  const auto newestFirst = [](const Ticket& a, const Ticket& b) { return a.created > b.created; };
  if (!arrived_.isEmpty()) {
    // Ahead of stored jobs created at the same time, as if each had been put first and the
    // list sorted.
    std::stable_sort(arrived_.begin(), arrived_.end(), newestFirst);
    QList<Ticket> merged;
    merged.reserve(data_.tickets.size() + arrived_.size());
    std::merge(std::make_move_iterator(arrived_.begin()), std::make_move_iterator(arrived_.end()),
               std::make_move_iterator(data_.tickets.begin()),
               std::make_move_iterator(data_.tickets.end()), std::back_inserter(merged),
               newestFirst);
    data_.tickets = std::move(merged);
    arrived_.clear();
    arrivedAt_.clear();
    resort_ = true;  // the list may not have been in order before
  }
  if (std::exchange(resort_, false)) {
    if (!std::is_sorted(data_.tickets.cbegin(), data_.tickets.cend(), newestFirst))
      std::stable_sort(data_.tickets.begin(), data_.tickets.end(), newestFirst);
  }
  // The record of what was synced goes with the jobs (see recordWrites).
  data_.saveLocalOnly();
  deliveredJobs_ = false;
  needsLocalSave_ = false;
}

namespace {

// Applies a snapshot's changes to the documents kept for a listener, in document id order.
void apply(std::map<QString, Json>& docs, const QList<CloudChange>& changes) {
  for (const CloudChange& c : changes) {
    if (c.type == CloudChange::Removed)
      docs.erase(c.doc.id);
    else
      docs[c.doc.id] = c.doc.data;
  }
}

}  // namespace

void Cloud::_onMembers(const QList<CloudChange>& changes) {
  apply(memberDocs_, changes);
  QList<CloudUser> list;
  for (const auto& [uid, data] : memberDocs_) {
    std::optional<CloudUser> u = CloudUser::from(uid, data);
    if (!u) return;  // one unreadable member: the lists stay as they were
    list.append(*u);
  }
  members = list;
  data_.users.clear();
  for (const CloudUser& u : std::as_const(members)) data_.users.append(u.toUser());
  bumpChanges();
}

void Cloud::_onInvites(const QList<CloudChange>& changes) {
  apply(inviteDocs_, changes);
  invites.clear();
  for (const auto& [address, data] : inviteDocs_) {
    Json entry = Json::object();
    entry["email"] = utf8(address);
    // The id is what names the invite (the cancel button deletes by it): a field of the same
    // name in the document never takes its place.
    if (data.is_object())
      for (const auto& [k, v] : data.items())
        if (k != "email") entry[k] = v;
    invites.append(std::move(entry));
  }
  bumpChanges();
}

void Cloud::_onShop(const QList<CloudChange>& changes) {
  for (const CloudChange& c : changes) {
    if (c.type == CloudChange::Removed) continue;
    const QString text = textField(c.doc.data, "settings");
    if (text.isEmpty()) continue;
    if (ownEcho(QString(), digest(text.toUtf8()))) continue;
    const std::optional<Json> theirs = settingsOf(text);
    if (!theirs || normalised(*theirs) == settingsBase_) continue;  // unreadable, or known
    inFlight_.remove(QString());
    if (adoptSettings(*theirs)) bumpChanges();
  }
}

// ---------------------------------------------------------------------------------------------
// Push

Cloud::PushPlan Cloud::planPush() {
  PushPlan plan;
  const QString shop = _shop();
  const QString by = profile->name;
  int count = 0;
  qsizetype bytes = 0;
  // Only jobs the store's change tracking saw change since the last push (and those left over
  // by it) are looked at, and only those whose revision moved since their own push encoded.
  data_.waitForHistory();
  const quint64 latest = data_.trackChanges();
  const QList<const Ticket*> changed = data_.changedSince(pushedUpTo_, pushAgain_);
  pushedUpTo_ = latest;
  pushAgain_.clear();
  for (qsizetype i = 0; i < changed.size(); ++i) {
    const Ticket& t = *changed.at(i);
    if (count >= kMaxBatchWrites) {  // the rest go next time
      for (; i < changed.size(); ++i) pushAgain_.insert(changed.at(i)->id);
      break;
    }
    const quint64 revision = data_.revision(t.id);
    auto cached = jobCache_.constFind(t.id);
    if (cached != jobCache_.constEnd() && pushedRevision_.value(t.id) == revision) continue;
    const QByteArray text = QByteArray::fromStdString(encodeTicket(t));
    const QByteArray hash = digest(text);
    if (cached != jobCache_.constEnd() && *cached == hash) {
      pushedRevision_.insert(t.id, revision);
      continue;
    }
    if (!safeSegment(t.id) || text.size() > kMaxJobBytes) {
      // Reported once per text, and listed until it syncs; the other jobs still go.
      if (reported_.value(t.id) != hash) {
        reported_.insert(t.id, hash);
        report(safeSegment(t.id)
                   ? QStringLiteral("A job is too large to sync (%1).")
                         .arg(t.customer.isEmpty() ? t.id : t.customer)
                   : QStringLiteral("A job's id cannot name a cloud document; it was not synced."));
      }
      noteUnsynced(
          {t.id, shortTitle(t),
           safeSegment(t.id)
               ? QStringLiteral("Too large to sync: %1 MB, the limit is 1 MB. It stays on this "
                                "device.")
                     .arg(QString::number(double(text.size()) / 1e6, 'f', 1))
               : QStringLiteral("Its id can't name a cloud document. It stays on this device."),
           false});
      continue;
    }
    if (bytes + text.size() > kMaxBatchBytes && count > 0) {  // the rest go next time
      for (; i < changed.size(); ++i) pushAgain_.insert(changed.at(i)->id);
      break;
    }
    dropUnsynced(t.id, false);
    plan.jobsBefore.append(
        {t.id, cached != jobCache_.constEnd() ? std::optional<QByteArray>(*cached) : std::nullopt});
    plan.jobsSent.insert(t.id, hash);
    jobCache_.insert(t.id, hash);
    sent(t.id, hash);
    pushedRevision_.insert(t.id, revision);
    plan.writes.push_back(ticketWrite(shop, t, text, by));
    bytes += text.size();
    ++count;
  }
  // A listed job that has left the device is listed no more.
  for (const UnsyncedJob& u : QList<UnsyncedJob>(unsynced))
    if (!u.fromCloud && data_.indexOf(u.id) < 0) dropUnsynced(u.id, false);
  return plan;
}

QCoro::Task<> Cloud::pushAll() {
  if (!profile) co_return;
  const int session = session_;
  const QString failed = co_await pushJobs();
  if (!failed.isEmpty()) lastError = failed;
  if (session != session_ || !profile) co_return;
  const QString settingsFailed = co_await syncSettings();
  if (!settingsFailed.isEmpty()) lastError = settingsFailed;
}

QCoro::Task<QString> Cloud::pushJobs() {
  if (!profile) co_return QString();
  PushPlan plan = planPush();
  if (plan.writes.empty()) co_return QString();
  const int session = session_;
  const int cacheGen = cacheGen_;
  CloudResult<bool> done = co_await client_.commit(std::move(plan.writes));
  if (session != session_ || cacheGen != cacheGen_) co_return QString();
  if (done.ok()) {
    // What a later delivery or push replaced meanwhile is recorded by that one.
    for (auto it = plan.jobsSent.cbegin(); it != plan.jobsSent.cend(); ++it)
      if (jobCache_.value(it.key()) == it.value()) recordSynced(it.key(), it.value());
    saveSyncState();
    co_return QString();
  }
  // Nothing of a failed commit reached the cloud: put the cache back, so these jobs go up with
  // the next push. An entry that changed meanwhile (a newer push or a delivery) stays.
  for (const auto& [id, before] : plan.jobsBefore) {
    inFlight_[id].removeOne(plan.jobsSent.value(id));
    pushedRevision_.remove(id);
    pushAgain_.insert(id);
    if (jobCache_.value(id) != plan.jobsSent.value(id)) continue;
    if (before)
      jobCache_.insert(id, *before);
    else
      jobCache_.remove(id);
  }
  co_return done.message.isEmpty() ? done.code : done.message;
}

// "Newer" settings are told apart by the text itself: the shop document is read in the same
// transaction that writes it, and whatever it holds beyond this device's base was written by
// another device. Only what changed here since the base is laid over it; a device without a
// base takes the shop's settings and writes nothing (unless the shop has none yet).
QCoro::Task<QString> Cloud::syncSettings() {
  if (!profile || viewShopId) co_return QString();
  const bool manager = profile->role == QLatin1String("manager");
  if (settingsBase_) {
    if (mergeShopSettings(*settingsBase_, &*settingsBase_, data_.shop.toJson(), manager) ==
        *settingsBase_)
      co_return QString();  // nothing changed here
  } else if (!manager) {
    co_return QString();  // the shop listener brings the settings; nothing to add before
  }
  co_return co_await changeSettings([this, manager](const Json* theirs) -> std::optional<Json> {
    const Json mine = data_.shop.toJson();
    if (!theirs) return manager ? std::optional<Json>(mine) : std::nullopt;
    Json next =
        mergeShopSettings(*theirs, settingsBase_ ? &*settingsBase_ : nullptr, mine, manager);
    if (next == *theirs) return std::nullopt;
    return next;
  });
}

QCoro::Task<QString> Cloud::changeSettings(std::function<std::optional<Json>(const Json*)> decide,
                                           bool* wrote) {
  if (wrote) *wrote = false;
  while (settingsBusy_) co_await qCoro(this, &Cloud::settingsIdle, std::chrono::milliseconds{-1});
  settingsBusy_ = true;
  struct Idle {
    Cloud* self;
    ~Idle() {
      self->settingsBusy_ = false;
      Q_EMIT self->settingsIdle();
    }
  } idle{this};
  const int session = session_;
  const int cacheGen = cacheGen_;
  auto stale = [&] { return session != session_ || cacheGen != cacheGen_ || !profile; };
  const QString shop = _shop();
  const QString path = QStringLiteral("shops/") + shop;
  QString error;
  // A commit the service refused because the document changed meanwhile is tried again on
  // what it holds then.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (stale()) co_return QString();
    CloudResult<QString> txn = co_await client_.beginTransaction();
    if (stale()) co_return QString();
    if (!txn.ok()) co_return txn.message;
    CloudResult<QList<CloudDoc>> docs = co_await client_.getDocuments(QStringList(path), txn.value);
    if (stale() || !docs.ok() || docs.value.isEmpty()) {
      client_.rollback(txn.value);
      if (stale()) co_return QString();
      if (!docs.ok()) co_return docs.message;
      co_return QString::fromLatin1("The shop could not be read.");
    }
    const std::optional<Json> theirs =
        docs.value.first().exists ? settingsOf(textField(docs.value.first().data, "settings"))
                                  : std::nullopt;
    std::optional<Json> next = decide(theirs ? &*theirs : nullptr);
    if (!next) {
      client_.rollback(txn.value);
      if (theirs && adoptSettings(*theirs)) bumpChanges();
      co_return QString();
    }
    const QByteArray text = compact(*next);
    sent(QString(), digest(text));
    Json writes = Json::array();
    writes.push_back(settingsWrite(shop, text));
    CloudResult<bool> done = co_await client_.commit(std::move(writes), txn.value);
    if (done.ok() && wrote) *wrote = true;
    if (stale()) co_return QString();
    if (done.ok()) {
      if (adoptSettings(*next)) bumpChanges();
      co_return QString();
    }
    inFlight_[QString()].removeOne(digest(text));
    error = done.message.isEmpty() ? done.code : done.message;
    if (done.code != QLatin1String("aborted")) break;
  }
  co_return error;
}

bool Cloud::adoptSettings(const Json& theirs) {
  const bool manager = profile && profile->role == QLatin1String("manager") && !viewShopId;
  const Json merged = mergeShopSettings(theirs, settingsBase_ ? &*settingsBase_ : nullptr,
                                        data_.shop.toJson(), manager);
  settingsBase_ = normalised(theirs);
  Shop shop;
  try {
    shop = Shop::fromJson(merged);
  } catch (const std::exception&) {
    saveSyncState();
    return false;  // the old settings stay
  }
  shop.mode = data_.shop.mode;  // the device keeps its own mode
  const bool changed = !(shop == data_.shop);
  // The settings reach the store before the record that names them synced: after a crash
  // between the two, they only look changed here and go up again.
  if (changed) {
    data_.shop = std::move(shop);
    data_.saveLocalOnly();
  }
  saveSyncState();
  return changed;
}

QCoro::Task<std::optional<QList<qint64>>> Cloud::takeNumbers(QList<ShopCounter> counters) {
  if (!profile) co_return std::nullopt;
  auto take = [](Cloud* self,
                 QList<ShopCounter> counters) -> QCoro::Task<std::optional<QList<qint64>>> {
    QList<qint64> taken;
    bool wrote = false;
    const QString error = co_await self->changeSettings(
        [&](const Json* theirs) -> std::optional<Json> {
          taken.clear();
          if (!theirs) return std::nullopt;  // a shop without settings yet: the device's own
          Json next = *theirs;
          const Json mine = self->data_.shop.toJson();
          for (ShopCounter c : std::as_const(counters)) {
            const char* key = counterKey(c);
            const Json shop = Shop::fromJson(next).toJson();  // its value, or the default
            qint64 n = shop[key].get<qint64>();
            // A number this device took while the cloud could not be asked is not taken again.
            if (self->settingsBase_) n = laterNumber(key, n, mine[key].get<qint64>());
            taken.append(n);
            next[key] = advance(key, n);
          }
          return next;
        },
        &wrote);
    if (!error.isEmpty()) self->lastError = error;
    if (!wrote || taken.size() != counters.size()) co_return std::nullopt;
    co_return taken;
  };
  std::optional<std::optional<QList<qint64>>> taken =
      co_await withDeadline(take(this, std::move(counters)), kNumberDeadlineMs);
  co_return taken ? *taken : std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The cache across restarts: which shop the device's jobs belong to, and what was synced.

void Cloud::clearCache() {
  ++cacheGen_;
  if (!unsynced.isEmpty()) {  // what belongs to this shop's sync is found again by the next one
    unsynced.clear();
    bumpChanges();
  }
  jobCache_.clear();
  pushedRevision_.clear();
  pushedUpTo_ = 0;
  pushAgain_.clear();
  settingsBase_.reset();
  inFlight_.clear();
}

void Cloud::sent(const QString& id, const QByteArray& hash) {
  QList<QByteArray>& list = inFlight_[id];
  list.append(hash);
  if (list.size() > 32) list.removeFirst();  // echoes that never came are not kept forever
}

// A delivery of a text we pushed: every older push of the same document has been answered, so
// an older text of ours arriving late never overwrites a newer edit. The text itself stays
// known as ours until another device's text arrives, so a re-sent snapshot is ours too.
bool Cloud::ownEcho(const QString& id, const QByteArray& hash) {
  auto it = inFlight_.find(id);
  if (it == inFlight_.end()) return false;
  const qsizetype at = it->indexOf(hash);
  if (at < 0) return false;
  it->remove(0, at);
  return true;
}

// The record names the shop whose jobs the store holds and what was last synced with it: a small
// header under kSyncKey, and one row per job under kSyncJobsKey, so that a change of one job
// writes one row. It is written in the same transaction as the jobs it describes, so after a
// crash it never claims a text the store does not hold, nor misses one it does.

void Cloud::recordSynced(const QString& id, const std::optional<QByteArray>& hash) {
  recordPending_.jobs.insert(id, hash);
}

QByteArray Cloud::recordHeader() const {
  Json state{{"shop", utf8(_shop())}};
  if (settingsBase_) state["base"] = *settingsBase_;
  return compact(state);
}

QList<KvWrite> Cloud::recordWrites() {
  QList<KvWrite> writes;
  if (!profile || recordWriting_) return writes;
  RecordChanges changes = std::exchange(recordPending_, {});
  const QByteArray header = recordHeader();
  if (header != recordHeader_ || changes.reset) writes.append({kSyncKey, KvValue(header)});
  // Rows whose text the store already holds are left out.
  for (auto it = changes.jobs.begin(); it != changes.jobs.end();) {
    const auto held = recorded_.constFind(it.key());
    const bool same =
        !changes.reset &&
        (it.value() ? held != recorded_.cend() && *held == *it.value() : held == recorded_.cend());
    it = same ? changes.jobs.erase(it) : std::next(it);
  }
  QStringList order = changes.reset ? QStringList() : recordOrder_;
  bool sameOrder = !changes.reset;
  if (changes.reset || !changes.jobs.isEmpty()) {
    KvRows rows;
    QSet<QString> dropped;
    for (auto it = changes.jobs.cbegin(); it != changes.jobs.cend(); ++it) {
      if (!it.value()) {
        dropped.insert(it.key());
        continue;
      }
      if (changes.reset || !recorded_.contains(it.key())) {
        order.append(it.key());
        sameOrder = false;
      }
      rows.texts.insert(it.key(), '"' + it.value()->toHex() + '"');
    }
    if (!dropped.isEmpty()) {
      order.removeIf([&](const QString& id) { return dropped.contains(id); });
      sameOrder = false;
    }
    rows.order = order;
    rows.orderUnchanged = sameOrder;
    writes.append({kSyncJobsKey, KvValue(std::move(rows))});
  }
  if (writes.isEmpty()) return writes;
  recordWriting_ = std::move(changes);
  recordOrderWriting_ = order;
  recordHeaderWriting_ = header;
  return writes;
}

void Cloud::recordStored(bool ok) {
  if (!recordWriting_) return;
  RecordChanges written = *std::exchange(recordWriting_, std::nullopt);
  if (!ok) {  // still to be written, under what was noted since
    for (auto it = written.jobs.cbegin(); it != written.jobs.cend(); ++it)
      if (!recordPending_.jobs.contains(it.key())) recordPending_.jobs.insert(it.key(), it.value());
    recordPending_.reset = recordPending_.reset || written.reset;
    return;
  }
  if (written.reset) recorded_.clear();
  for (auto it = written.jobs.cbegin(); it != written.jobs.cend(); ++it) {
    if (it.value())
      recorded_.insert(it.key(), *it.value());
    else
      recorded_.remove(it.key());
  }
  recordOrder_ = recordOrderWriting_;
  recordHeader_ = recordHeaderWriting_;
}

void Cloud::saveSyncState() {
  KvStore* store = data_.store();
  if (!store) return;
  const QList<KvWrite> writes = recordWrites();
  if (!writes.isEmpty()) recordStored(store->setMany(writes));
}

void Cloud::restoreSyncState() {
  data_.waitForHistory();
  clearCache();
  recorded_.clear();
  recordOrder_.clear();
  recordHeader_.clear();
  recordPending_ = {};
  recordPending_.reset = true;  // unless the stored record is this shop's, as read below
  KvStore* store = data_.store();
  std::optional<QString> kept = store ? store->getString(kSyncKey) : std::nullopt;
  if (!kept) return;  // never synced: every local job goes up
  Json state = Json::parse(kept->toStdString(), nullptr, false);
  if (!state.is_object()) return;
  const QString own = _shop();
  const QString shop = textField(state, "shop");
  // A switch that did not reach the store (kept by earlier versions): either shop's jobs may be
  // stored, and what was synced is not known; the own shop's jobs are compared against nothing.
  const bool pending = state.contains("previous");
  QSet<QString> foreign;
  auto jobsOf = [](const Json& rec,
                   const std::function<void(const QString&, const QByteArray&)>& each) {
    auto jobs = rec.find("jobs");
    if (jobs == rec.end() || !jobs->is_object()) return;
    for (const auto& [id, hex] : jobs->items())
      if (hex.is_string())
        each(QString::fromStdString(id),
             QByteArray::fromHex(QByteArray::fromStdString(hex.get<std::string>())));
  };
  if (auto prev = state.find("previous"); prev != state.end() && prev->is_object())
    if (textField(*prev, "shop") != own)
      jobsOf(*prev, [&](const QString& id, const QByteArray&) { foreign.insert(id); });
  // The jobs' part: rows, or inside the header as earlier versions kept it.
  QHash<QString, QByteArray> jobs;
  QStringList order;
  const bool rows = !state.contains("jobs");
  if (rows) {
    for (const KvRow& row : store->getRows(kSyncJobsKey).value_or(QList<KvRow>())) {
      const QByteArray& text = row.second;
      order.append(row.first);
      if (text.size() > 2 && text.startsWith('"') && text.endsWith('"'))
        jobs.insert(row.first, QByteArray::fromHex(text.mid(1, text.size() - 2)));
    }
  } else {
    jobsOf(state, [&](const QString& id, const QByteArray& hash) { jobs.insert(id, hash); });
  }
  if (shop != own) {
    for (auto it = jobs.cbegin(); it != jobs.cend(); ++it) foreign.insert(it.key());
  } else if (!pending) {
    jobCache_ = jobs;
    if (rows && order.size() == jobs.size()) {  // this shop's record, as stored
      recorded_ = jobs;
      recordOrder_ = order;
      recordHeader_ = kept->toUtf8();
      recordPending_.reset = false;
    } else {
      for (auto it = jobs.cbegin(); it != jobs.cend(); ++it) recordSynced(it.key(), it.value());
    }
    if (auto base = state.find("base"); base != state.end() && base->is_object()) {
      settingsBase_ = *base;
    } else if (const QString hash = textField(state, "settings"); !hash.isEmpty()) {
      // A record that kept only the hash of the settings last synced: when they are still the
      // local ones, nothing changed on either side since.
      const Json mine = data_.shop.toJson();
      if (digest(compact(mine)) == QByteArray::fromHex(hash.toLatin1()))
        settingsBase_ = normalised(mine);
    }
  }
  // Jobs synced with another shop (an owner's view, an earlier account) are never pushed here;
  // the shop's own jobs come back through the listener. Jobs that no shop has seen stay and go up.
  const qsizetype removed = data_.tickets.removeIf(
      [&](const Ticket& t) { return foreign.contains(t.id) && !jobCache_.contains(t.id); });
  if (removed > 0) needsLocalSave_ = true;
}

// ---------------------------------------------------------------------------------------------
// Owner view, shop list, deletion, sign-out

QCoro::Task<QString> Cloud::pushEverything() {
  const int session = session_;
  const int cacheGen = cacheGen_;
  do {
    const QString failed = co_await pushJobs();
    if (session != session_ || cacheGen != cacheGen_) co_return QStringLiteral("Signed out.");
    if (!failed.isEmpty()) co_return failed;
    // A job that cannot go up at all would be lost with the switch.
    for (const UnsyncedJob& u : std::as_const(unsynced))
      if (!u.fromCloud && data_.indexOf(u.id) >= 0)
        co_return QStringLiteral("%1: %2").arg(u.title, u.reason);
  } while (!pushAgain_.isEmpty());
  co_return co_await syncSettings();
}

QCoro::Task<Cloud::Message> Cloud::openShop(std::optional<QString> shopId, QString name) {
  if (shopId && !owner) co_return std::nullopt;
  const int session = session_;
  if (profile) {
    // The store then holds the other shop's jobs: nothing of this one may be left behind.
    const QString failed = co_await pushEverything();
    if (session != session_) co_return std::nullopt;
    if (!failed.isEmpty()) {
      lastError = failed;
      co_return QStringLiteral("The shop was not switched, so that no job of this one is lost: %1")
          .arg(failed);
    }
  }
  if (!profile) {
    viewShopId.reset();
    viewShopName.clear();
    bumpChanges();
    co_return std::nullopt;
  }
  if (shopId && *shopId == profile->shopId) shopId.reset();
  viewShopId = shopId;
  viewShopName = shopId ? name : QString();
  data_.waitForHistory();
  data_.tickets.clear();
  clearCache();
  // Until the next save the store keeps the earlier shop's jobs with their record; that save
  // replaces both at once.
  recordPending_ = {};
  recordPending_.reset = true;
  needsLocalSave_ = true;
  _listen();
  bumpChanges();
  co_return std::nullopt;
}

QCoro::Task<> Cloud::loadShops() {
  if (!owner) co_return;
  const int session = session_;
  CloudResult<QList<CloudDoc>> docs = co_await client_.query(QStringLiteral("shops"));
  if (session != session_ || !owner) co_return;  // signed out meanwhile
  if (!docs.ok()) {
    lastError = docs.message;
    co_return;
  }
  QList<CloudShopEntry> list;
  for (const CloudDoc& d : docs.value) {
    auto name = d.data.find("name");
    list.append({d.id, name == d.data.end()
                           ? QStringLiteral("Shop")
                           : (name->is_string() ? QString::fromStdString(name->get<std::string>())
                                                : QString())});
  }
  std::stable_sort(list.begin(), list.end(), [](const CloudShopEntry& a, const CloudShopEntry& b) {
    return a.name.toLower() < b.name.toLower();
  });
  shops = list;
  bumpChanges();
}

QCoro::Task<> Cloud::deleteTicket(QString id) {
  if (!profile) co_return;
  jobCache_.remove(id);
  recordSynced(id, std::nullopt);
  dropUnsynced(id, false);
  pushAgain_.insert(id);  // should the job still be here, it goes up again
  if (!safeSegment(id)) co_return;
  co_await client_.commit(deleteWrite(QStringLiteral("shops/%1/tickets/%2").arg(_shop(), id)));
}

QCoro::Task<> Cloud::signOut() {
  saveSyncState();  // what is known to be in sync stays known for the next sign-in
  ++session_;
  dropSubscriptions();
  profile.reset();
  account_.reset();
  owner = false;
  data_.isOwner = false;
  viewShopId.reset();
  viewShopName.clear();
  shops.clear();
  members.clear();
  invites.clear();
  memberDocs_.clear();
  inviteDocs_.clear();
  clearCache();
  googleSignOut();
  co_await client_.signOut();  // its failure, also without a cloud app, changes nothing here
  bumpChanges();
}

// ---------------------------------------------------------------------------------------------

void Cloud::report(const QString& text) { lastError = text; }

void Cloud::noteUnsynced(UnsyncedJob job) {
  for (UnsyncedJob& u : unsynced) {
    if (u.id != job.id || u.fromCloud != job.fromCloud) continue;
    if (u.title == job.title && u.reason == job.reason) return;
    u = std::move(job);
    bumpChanges();
    return;
  }
  unsynced.append(std::move(job));
  bumpChanges();
}

void Cloud::dropUnsynced(const QString& id, bool fromCloud) {
  if (unsynced.isEmpty()) return;
  if (unsynced.removeIf(
          [&](const UnsyncedJob& u) { return u.id == id && u.fromCloud == fromCloud; }))
    bumpChanges();
}

void Cloud::bumpChanges() {
  if (applying_) {  // announced once, when the deliveries have been applied
    announceHeld_ = true;
    return;
  }
  ++changes_;
  Q_EMIT changed(changes_);
}

void Cloud::holdStartForTests() {
  started_ = false;
  holdStart_ = true;
}

void Cloud::finishStartForTests(bool isAvailable) {
  holdStart_ = false;
  available = isAvailable;
  endStart();
}

void Cloud::resetForTests() {
  ++session_;
  dropSubscriptions();
  started_ = true;
  holdStart_ = false;
  available = false;
  profile.reset();
  account_.reset();
  owner = false;
  viewShopId.reset();
  viewShopName.clear();
  lastError.clear();
  members.clear();
  invites.clear();
  shops.clear();
  clearCache();
}
