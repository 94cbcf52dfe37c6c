#include "app/cloud/cloud.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <coroutine>

#include "app/cloud/google_auth.h"
#include "app/records/data.h"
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

}  // namespace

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
  std::optional<std::optional<QByteArray>> settingsBefore;
  QByteArray settingsSent;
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
}

Cloud::~Cloud() {
  dropSubscriptions();
  data_.writeAlong = nullptr;
  data_.wroteAlong = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Start and profile

QCoro::Task<> Cloud::start() {
  if (holdStart_) {
    co_await started();
    co_return;
  }
  // The whole start, profile load included, ends within the deadline, network or not.
  std::optional<QString> failure = co_await withDeadline(startSteps(), kStartDeadlineMs);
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
  if (user.value) co_return co_await _loadProfile(*user.value);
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

QCoro::Task<QString> Cloud::_loadProfile(CloudAccount account) {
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
  co_await pushAll();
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
    const QByteArray hash = digest(text.toUtf8());
    if (ownEcho(QString(), hash)) continue;
    if (settingsCache_ == hash) continue;
    inFlight_.remove(QString());
    settingsCache_ = hash;
    try {
      Json j = Json::parse(text.toStdString());
      if (!j.is_object()) continue;
      Shop shop = Shop::fromJson(j);
      shop.mode = data_.shop.mode;  // the device keeps its own mode
      data_.shop = std::move(shop);
    } catch (const std::exception&) {
      continue;  // kept in the cache, so the same text is not tried again
    }
    bumpChanges();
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
  if (profile->role == QLatin1String("manager") && !viewShopId) {
    const QByteArray text = compact(data_.shop.toJson());
    const QByteArray hash = digest(text);
    if (settingsCache_ != hash) {
      plan.settingsBefore = settingsCache_;
      plan.settingsSent = hash;
      settingsCache_ = hash;
      sent(QString(), hash);
      plan.writes.push_back(settingsWrite(shop, text));
    }
  }
  // A listed job that has left the device is listed no more.
  for (const UnsyncedJob& u : QList<UnsyncedJob>(unsynced))
    if (!u.fromCloud && data_.indexOf(u.id) < 0) dropUnsynced(u.id, false);
  return plan;
}

QCoro::Task<> Cloud::pushAll() {
  if (!profile) co_return;
  PushPlan plan = planPush();
  if (plan.writes.empty()) co_return;
  const int session = session_;
  const int cacheGen = cacheGen_;
  CloudResult<bool> done = co_await client_.commit(std::move(plan.writes));
  if (session != session_ || cacheGen != cacheGen_) co_return;
  if (done.ok()) {
    // What a later delivery or push replaced meanwhile is recorded by that one.
    for (auto it = plan.jobsSent.cbegin(); it != plan.jobsSent.cend(); ++it)
      if (jobCache_.value(it.key()) == it.value()) recordSynced(it.key(), it.value());
    saveSyncState();
    co_return;
  }
  lastError = done.message;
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
  if (plan.settingsBefore) inFlight_[QString()].removeOne(plan.settingsSent);
  if (plan.settingsBefore && settingsCache_ == plan.settingsSent)
    settingsCache_ = *plan.settingsBefore;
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
  settingsCache_.reset();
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
  if (settingsCache_) state["settings"] = settingsCache_->toHex().toStdString();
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
    const QString settings = textField(state, "settings");
    if (!settings.isEmpty()) settingsCache_ = QByteArray::fromHex(settings.toLatin1());
    if (rows && order.size() == jobs.size()) {  // this shop's record, as stored
      recorded_ = jobs;
      recordOrder_ = order;
      recordHeader_ = kept->toUtf8();
      recordPending_.reset = false;
    } else {
      for (auto it = jobs.cbegin(); it != jobs.cend(); ++it) recordSynced(it.key(), it.value());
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

QCoro::Task<> Cloud::openShop(std::optional<QString> shopId, QString name) {
  if (shopId && !owner) co_return;
  const int session = session_;
  co_await pushAll();
  if (session != session_) co_return;
  if (!profile) {
    viewShopId.reset();
    viewShopName.clear();
    bumpChanges();
    co_return;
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
