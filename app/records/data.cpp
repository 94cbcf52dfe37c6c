#include "app/records/data.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QFileInfo>
#include <QObject>
#include <QPromise>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/records/json_codec.h"
#include "app/records/parts.h"
#include "app/records/workflow.h"
#include "platform/clients/kv_store.h"

// True when both jobs encode to the same stored text (job_forms.cpp); fast for a copy.
bool sameStoredForm(const Ticket& a, const Ticket& b);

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

// The stored texts and tags of these jobs' rows. Many rows (every job changed, a first pull)
// are shared among a few threads, each encoding its own jobs; the jobs are not touched
// meanwhile.
void encodeRows(const std::vector<std::pair<QString, const Ticket*>>& jobs, KvRows& rows) {
  const size_t n = jobs.size();
  std::vector<QByteArray> texts(n);
  std::vector<QString> tags(n);
  inParts(n, [&](size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) {
      text.clear();
      appendTicket(text, *jobs[i].second);
      texts[i] = QByteArray(text.data(), qsizetype(text.size()));
      tags[i] = AppData::rowTag(*jobs[i].second);
    }
  });
  rows.texts.reserve(qsizetype(n));
  rows.tags.reserve(qsizetype(n));
  for (size_t i = 0; i < n; ++i) {
    rows.texts.insert(jobs[i].first, std::move(texts[i]));
    rows.tags.insert(jobs[i].first, std::move(tags[i]));
  }
}

inline std::string_view viewOf(const QByteArray& text) {
  return {text.constData(), size_t(text.size())};
}

// The jobs of stored rows, decoded together; none where a row is not a decodable job.
std::vector<std::optional<Ticket>> decodeRows(const QList<KvRow>& rows) {
  std::vector<std::string_view> texts;
  texts.reserve(size_t(rows.size()));
  for (const auto& [key, text] : rows) texts.push_back(viewOf(text));
  return decodeTickets(texts);
}

// Gives a fresh id to each loaded job whose id another job already holds (`taken`, or an
// earlier one of `jobs`), so that every stored job opens; the job stored under the id itself
// keeps it, as the cloud knows that one by it. True when any id changed.
bool renewRepeatedIds(QList<Ticket>& jobs, const QList<QString>& rowKeys, QSet<QString> taken) {
  QSet<QString> owners;  // ids stored under their own row key
  for (qsizetype i = 0; i < jobs.size(); ++i)
    if (i < rowKeys.size() && rowKeys[i] == jobs[i].id && !taken.contains(jobs[i].id))
      owners.insert(jobs[i].id);
  bool renewed = false;
  for (qsizetype i = 0; i < jobs.size(); ++i) {
    Ticket& t = jobs[i];
    const bool owner = i < rowKeys.size() && rowKeys[i] == t.id && owners.remove(t.id);
    // A row kept as "id#2" holds a second job of that id, whether or not the first is read yet.
    const bool second = i < rowKeys.size() && rowKeys[i].startsWith(t.id + QLatin1Char('#'));
    if (!owner && (second || taken.contains(t.id) || owners.contains(t.id))) {
      t.id = newId();
      renewed = true;
    }
    taken.insert(t.id);
  }
  return renewed;
}

}  // namespace

AppData& AppData::i() {
  static AppData* instance = new AppData();  // never torn down
  return *instance;
}

// The rest of the history: read on a worker thread (while the window is made, or after the
// first frame), decoded there after the first frame.
struct AppData::HistoryLoad {
  QSet<QString> hotKeys;           // rows decoded before the first frame
  QHash<QString, QString> hotIds;  // their row keys to the ids of their jobs
  KvRowReader reader;
  std::thread worker;    // not started until readHistoryAhead or startHistory
  bool started = false;  // the worker was started (it may have been joined since)
  // A worker that read ahead decodes once released: by startHistory, or by whoever needs the
  // history first. At quit before that, the read is stopped and nothing is decoded.
  std::atomic_bool stop = false;
  std::mutex gate;
  std::condition_variable opened;
  bool released = false;
  bool cancelled = false;
  void release(bool needed = true) {
    {
      std::lock_guard lock(gate);
      if (!released && !needed) {
        cancelled = true;
        stop = true;
      }
      released = true;
    }
    opened.notify_all();
  }
  bool awaitRelease() {
    std::unique_lock lock(gate);
    opened.wait(lock, [this] { return released; });
    return !cancelled;
  }
  // Joins the worker, releasing it first (or stopping it, when the rows are not `needed`).
  void join(bool needed) {
    release(needed);
    if (worker.joinable()) worker.join();
  }
  // Written by the worker, read once it has been joined.
  bool read = false;  // the rows could be read
  struct Row {
    QString key;
    std::optional<Ticket> job;  // none: decoded before, or undecodable (then in `skipped`)
  };
  QList<Row> rows;  // every row, in list order
  QList<QByteArray> skipped;
  QList<std::pair<QString, qsizetype>> large;  // rows of AppData::kLargeRow bytes or more

  void decode(const QList<KvRow>& stored) {
    std::vector<std::string_view> texts;  // of the rows not decoded before
    texts.reserve(size_t(stored.size()));
    for (const auto& [key, text] : stored)
      if (!hotKeys.contains(key)) texts.push_back(viewOf(text));
    std::vector<std::optional<Ticket>> jobs = decodeTickets(texts);
    rows.reserve(stored.size());
    size_t next = 0;
    for (const auto& [key, text] : stored) {
      if (text.size() >= AppData::kLargeRow) large.append({key, text.size()});
      Row row{key, std::nullopt};
      if (!hotKeys.contains(key)) {
        row.job = std::move(jobs[next++]);
        if (!row.job) skipped.append(text);
      }
      rows.append(std::move(row));
    }
    read = true;
  }
};

AppData::AppData() {
  if (qEnvironmentVariableIsSet("VELMORA_CHECK_EDITS"))
    untracked_ = [](const QString& id) {
      qFatal("Job %s changed without being marked as edited; that edit would not be saved.",
             qUtf8Printable(id));
    };
}

void AppData::checkEdits(std::function<void(const QString& id)> onUntracked) {
  untracked_ = std::move(onUntracked);
}
AppData::~AppData() {
  QObject::disconnect(quitConnection_);
  if (history_) history_->join(false);
}

QString AppData::rowTag(const Ticket& t) {
  if (!isActive(t)) return kHistoryTag;
  return t.warrantyOnly ? kStoryTag : stageTag(t.stage);
}

void AppData::HistoryWait::await_suspend(std::coroutine_handle<> h) const {
  QObject::connect(
      data->events(), &AppDataEvents::historyLoaded, data->events(), [h] { h.resume(); },
      Qt::SingleShotConnection);
}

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

void AppData::noteSkippedJobs(const QList<QByteArray>& rows) {
  if (rows.isEmpty()) return;
  noteBackup(kTicketsKey, QStringLiteral("skipped"), '[' + rows.join(',') + ']');
  for (const QByteArray& text : rows) unreadable_.append(describeUnreadableJob(text));
}

void AppData::load(KvStore& store) { loadFrom(store, true); }

void AppData::loadFrom(KvStore& store, bool jobs) {
  waitForHistory();
  writing_.waitForFinished();  // a save being written goes to the store it was meant for
  savesNoted_ = savesBegun_;   // and what it wrote is not noted against this one
  store_ = &store;
  pendingBackups_.clear();
  unreadable_.clear();
  // What this instance wrote before belongs to the store it had then.
  written_.clear();
  tracked_.clear();
  changeLog_.clear();
  lastOrder_.clear();
  placeIds_.clear();
  touched_.clear();
  unsaved_.clear();
  compareAll_ = true;
  orderWritten_ = false;
  storedCounts_.clear();
  openComplete_ = true;
  // Each section stands alone: a failure leaves its fields as they were.
  try {
    if (jobs) loadTickets();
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

void AppData::loadFirstScreen(KvStore& store, int perGroup) {
  const auto first = store.firstRows(kTicketsKey, kHistoryTag, perGroup);
  const KvRowReader reader = first ? store.rowReader(kTicketsKey) : KvRowReader();
  if (!first || !reader) {
    load(store);
    // Rows written before they had tags get theirs with the next save.
    if (store.getRows(kTicketsKey))
      for (auto it = tracked_.begin(); it != tracked_.end(); ++it) {
        it->stored = 0;
        unsaved_.insert(it.key());
      }
    return;
  }
  loadFrom(store, false);  // shop, staff and current user; the jobs are read below
  auto history = std::make_shared<HistoryLoad>();
  QList<Ticket> out;
  QList<QString> rowKeys;
  QList<QByteArray> skipped;
  std::vector<std::optional<Ticket>> jobs = decodeRows(first->rows);
  for (qsizetype i = 0; i < first->rows.size(); ++i) {
    const auto& [key, text] = first->rows.at(i);
    history->hotKeys.insert(key);
    noteRowSize(key, text.size());
    if (!jobs[size_t(i)]) {
      skipped.append(text);
      continue;
    }
    out.append(std::move(*jobs[size_t(i)]));
    rowKeys.append(key);
  }
  takeLoaded(std::move(out), rowKeys, skipped);
  for (qsizetype i = 0; i < rowKeys.size(); ++i) history->hotIds.insert(rowKeys[i], tickets[i].id);

  qsizetype total = 0;
  openComplete_ = true;
  for (auto it = first->counts.cbegin(); it != first->counts.cend(); ++it) {
    total += it.value();
    if (it.key() != kHistoryTag && it.value() > perGroup) openComplete_ = false;
  }
  if (total == first->rows.size()) return;  // nothing else is stored
  storedCounts_ = first->counts;
  history->reader = reader;
  history_ = history;
}

void AppData::readHistoryAhead() {
  if (!history_ || history_->started) return;
  history_->started = true;
  history_->worker = std::thread([history = history_, events = events_.get(), this] {
    auto rows = history->reader(history->hotKeys, &history->stop);
    if (history->awaitRelease() && rows) history->decode(*rows);
    QMetaObject::invokeMethod(
        events, [this] { mergeHistory(); }, Qt::QueuedConnection);
  });
}

void AppData::startHistory() {
  readHistoryAhead();  // unless it reads already
  if (history_) history_->release();
}

void AppData::waitForHistory() { mergeHistory(); }

void AppData::mergeHistory() {
  if (!history_) return;
  const std::shared_ptr<HistoryLoad> load = std::move(history_);
  history_.reset();
  if (load->worker.joinable()) {
    load->join(true);
  } else if (!load->started) {  // not started yet: read here
    if (auto rows = load->reader(load->hotKeys, nullptr)) load->decode(*rows);
  }
  if (!load->read) {
    // The worker could not read the store: read the rows here.
    if (const auto rows = store_->getRows(kTicketsKey)) load->decode(*rows);
  }
  // Jobs created (or received) meanwhile stay in front; a stored job whose id one of them took
  // is theirs now. Jobs decoded before the first frame keep their place, as they now stand.
  QHash<QString, QList<qsizetype>> hot;  // ids of jobs loaded at start to their indexes
  QSet<QString> hotIds;
  for (const QString& id : std::as_const(load->hotIds)) hotIds.insert(id);
  QList<Ticket> merged;
  merged.reserve(tickets.size() + load->rows.size());
  QSet<QString> newIds;
  for (qsizetype i = 0; i < tickets.size(); ++i) {
    if (hotIds.contains(tickets[i].id)) {
      hot[tickets[i].id].append(i);
    } else {
      newIds.insert(tickets[i].id);
      merged.append(tickets[i]);
    }
  }
  const qsizetype from = merged.size();
  QList<QString> rowKeys(from);
  {
    // A stored job sharing its id with another one, read before or among these, gets its own.
    QList<Ticket> read;
    QList<QString> keys;
    QList<HistoryLoad::Row*> at;
    for (HistoryLoad::Row& row : load->rows)
      if (!load->hotKeys.contains(row.key) && row.job && !newIds.contains(row.job->id)) {
        read.append(std::move(*row.job));
        keys.append(row.key);
        at.append(&row);
      }
    if (renewRepeatedIds(read, keys, hotIds)) save();
    for (qsizetype i = 0; i < at.size(); ++i) at[i]->job = std::move(read[i]);
  }
  for (HistoryLoad::Row& row : load->rows) {
    if (load->hotKeys.contains(row.key)) {
      auto at = hot.find(load->hotIds.value(row.key));
      if (at == hot.end() || at->isEmpty()) continue;  // removed meanwhile
      merged.append(tickets[at->takeFirst()]);
      rowKeys.append(QString());  // tracked since start-up
    } else if (row.job && !newIds.contains(row.job->id)) {
      merged.append(std::move(*row.job));
      rowKeys.append(row.key);
    }
  }
  for (const auto& [key, size] : std::as_const(load->large)) noteRowSize(key, size);
  for (const auto& left : std::as_const(hot))  // a job loaded at start that no row names any more
    for (qsizetype i : left) {
      merged.insert(from, tickets[i]);
      rowKeys.insert(from, QString());
    }
  noteSkippedJobs(load->skipped);
  tickets = std::move(merged);
  adoptStored(rowKeys, from);
  storedCounts_.clear();
  openComplete_ = true;
  Q_EMIT events_->historyLoaded();
}

void AppData::takeLoaded(QList<Ticket> jobs, const QList<QString>& rowKeys,
                         const QList<QByteArray>& skipped) {
  noteSkippedJobs(skipped);
  // Fresh ids are stored at once, not drawn again at every start.
  if (renewRepeatedIds(jobs, rowKeys, {})) save();
  tickets = std::move(jobs);
  tracked_.clear();
  changeLog_.clear();
  unsaved_.clear();
  adoptStored(rowKeys, 0);
}

void AppData::adoptStored(const QList<QString>& rowKeys, qsizetype from) {
  compareAll_ = true;  // the list took a new shape
  trackChanges();
  // Rows that hold exactly what their job encodes need no write until the job changes.
  for (qsizetype i = from; i < tickets.size(); ++i) {
    const QString& id = tickets.at(i).id;
    if (rowKeys[i].isEmpty() || rowKeys[i] != id || repeatedIds_.contains(id)) continue;
    auto it = tracked_.find(id);
    markStored(*it, id, it->revision);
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

void AppData::loadTickets() {
  QList<Ticket> out;
  QList<QByteArray> skipped;
  QList<QString> rowKeys;  // the row each decoded job came from
  auto take = [&](std::vector<std::optional<Ticket>> jobs, auto textOf, auto rowKeyOf) {
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (!jobs[i]) {
        skipped.append(textOf(i));
        continue;
      }
      out.append(std::move(*jobs[i]));
      rowKeys.append(rowKeyOf(i));
    }
  };
  if (const auto rows = store_->getRows(kTicketsKey)) {
    for (const auto& [key, text] : *rows) noteRowSize(key, text.size());
    take(
        decodeRows(*rows), [&](size_t i) { return rows->at(qsizetype(i)).second; },
        [&](size_t i) { return rows->at(qsizetype(i)).first; });
  } else {
    // The whole list as one text, as stores kept it before jobs had rows of their own.
    const auto text = store_->getUtf8(kTicketsKey);
    if (!text) return;
    std::vector<std::string_view> items;
    try {
      codec::Reader r(text->constData(), text->constData() + text->size());
      if (r.peek() != codec::Reader::Kind::Array) throw FormatError("not a list");
      r.beginArray();
      for (bool more = r.firstItem(); more; more = r.nextItem()) items.push_back(r.rawValue());
      r.expectEnd();
    } catch (const FormatError&) {
      return noteBackup(kTicketsKey, QStringLiteral("unreadable"), *text);
    }
    take(
        decodeTickets(items),
        [&](size_t i) { return QByteArray(items[i].data(), qsizetype(items[i].size())); },
        [](size_t) { return QString(); });
  }
  takeLoaded(std::move(out), rowKeys, skipped);
}

const Ticket* AppData::find(const QString& id) const {
  for (const Ticket& t : tickets)
    if (t.id == id) return &t;
  return nullptr;
}

qsizetype AppData::indexOf(const QString& id) const {
  if (repeatedIds_.isEmpty()) {
    const auto it = tracked_.constFind(id);
    if (it != tracked_.cend() && it->pos < tickets.size() && tickets.at(it->pos).id == id)
      return it->pos;
  }
  for (qsizetype i = 0; i < tickets.size(); ++i)
    if (tickets.at(i).id == id) return i;
  return -1;
}

Ticket* AppData::job(const QString& id) {
  const Ticket* t = find(id);
  if (!t) return nullptr;
  touched_.insert(id);
  // Through the list's own access: a save writing aside may share it, and the edit then goes
  // to a copy of this one's.
  return &tickets[t - tickets.constData()];
}

void AppData::touch(const QString& id) { touched_.insert(id); }

bool AppData::sameOrder() const {
  if (placeIds_.size() != tickets.size()) return false;
  for (qsizetype i = 0; i < tickets.size(); ++i)
    if (placeIds_.at(i).constData() != tickets.at(i).id.constData()) return false;
  return true;
}

void AppData::markChanged(Tracked& tr, const QString& id, const Ticket& now) {
  tr.seen = now;
  tr.revision = ++lastRevision_;
  unsaved_.insert(id);
  logChange(tr.revision, id);
}

void AppData::logChange(quint64 revision, const QString& id) {
  if (changeLog_.size() > 2 * size_t(tracked_.size()) + 1024) {
    // Mostly outdated entries: keep one per tracked job, its latest.
    changeLog_.clear();
    changeLog_.reserve(size_t(tracked_.size()) + 1024);
    for (auto it = tracked_.cbegin(); it != tracked_.cend(); ++it)
      if (it->revision < revision) changeLog_.emplace_back(it->revision, it.key());
    std::sort(changeLog_.begin(), changeLog_.end());
  }
  changeLog_.emplace_back(revision, id);
}

QList<const Ticket*> AppData::changedSince(quint64 since, const QSet<QString>& also) const {
  std::vector<qsizetype> places;
  auto add = [&](const QString& id) {
    const auto it = tracked_.constFind(id);
    if (it != tracked_.cend() && it->pos < tickets.size()) places.push_back(it->pos);
  };
  auto from = std::upper_bound(changeLog_.cbegin(), changeLog_.cend(), since,
                               [](quint64 r, const auto& entry) { return r < entry.first; });
  for (; from != changeLog_.cend(); ++from) add(from->second);
  for (const QString& id : also) add(id);
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  QList<const Ticket*> out;
  out.reserve(qsizetype(places.size()));
  for (qsizetype at : places) out.append(&tickets.at(at));
  return out;
}

void AppData::markStored(Tracked& tr, const QString& id, quint64 revision) {
  tr.stored = revision;
  if (tr.stored == tr.revision) unsaved_.remove(id);
}

void AppData::compareAll() {
  if (!sameOrder()) orderWritten_ = false;
  ++sweep_;
  repeatedIds_.clear();
  placeIds_.clear();
  placeIds_.reserve(tickets.size());
  tracked_.reserve(tickets.size());  // a whole history arriving grows it once
  for (qsizetype i = 0; i < tickets.size(); ++i) {
    const Ticket& t = tickets.at(i);
    placeIds_.append(t.id);
    auto it = tracked_.find(t.id);
    if (it == tracked_.end()) {
      tracked_.insert(t.id, Tracked{t, ++lastRevision_, 0, sweep_, i});
      unsaved_.insert(t.id);
      logChange(lastRevision_, t.id);
      continue;
    }
    if (it->sweep == sweep_) {
      repeatedIds_.insert(t.id);  // the first job with the id is the one tracked
      continue;
    }
    it->sweep = sweep_;
    it->pos = i;
    if (!sameStoredForm(it->seen, t)) markChanged(*it, t.id, t);
  }
  if (tracked_.size() > tickets.size() - repeatedIds_.size())
    tracked_.removeIf([this](const auto& e) {
      if (e.value().sweep == sweep_) return false;
      unsaved_.remove(e.key());
      return true;
    });
  compareAll_ = false;
}

quint64 AppData::trackChanges() {
  // Jobs added, removed or moved (rare: a new job, a deletion, a cloud delivery), or an id held
  // twice: every job is compared. Otherwise only the jobs marked as edited.
  if (compareAll_ || !repeatedIds_.isEmpty() || !sameOrder()) {
    compareAll();
  } else {
    for (const QString& id : std::as_const(touched_)) {
      const auto it = tracked_.find(id);
      if (it == tracked_.end()) continue;
      const Ticket& now = tickets.at(it->pos);
      if (!sameStoredForm(it->seen, now)) markChanged(*it, id, now);
    }
    if (untracked_) {
      for (const Ticket& t : std::as_const(tickets)) {
        const auto it = tracked_.find(t.id);
        if (sameStoredForm(it->seen, t)) continue;
        untracked_(t.id);
        markChanged(*it, t.id, t);
      }
    }
  }
  touched_.clear();
  return lastRevision_;
}

quint64 AppData::revision(const QString& id) const {
  const auto it = tracked_.constFind(id);
  return it == tracked_.cend() ? 0 : it->revision;
}

void AppData::loadShop() {
  const auto text = store_->getUtf8(kShopKey);
  if (!text) return;
  shopStored_ = true;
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
  const auto stored = store_->getUtf8(kUsersKey);
  if (stored) usersStored_ = true;
  loadList(kUsersKey, users);
  // A PIN an earlier version kept in clear was hashed while decoding (a fresh salt, so its form
  // is not in the stored text): the hashed form is written back at once, so the clear PIN leaves
  // the disk and is not hashed again at every start.
  const bool converted = stored && std::any_of(users.cbegin(), users.cend(), [&](const User& u) {
                           return u.hasPin() && !stored->contains(u.pin.toUtf8());
                         });
  if (converted) {
    QList<KvWrite> writes;
    for (const Backup& b : pendingBackups_) writes.append({b.key, KvValue(b.text)});
    Json people = Json::array();
    for (const User& u : users) people.push_back(u.toJson());
    writes.append({kUsersKey, KvValue(dumpUtf8(people))});
    if (store_->setMany(writes)) {
      for (const Backup& b : pendingBackups_) writtenBackups_.append(b.key);
      pendingBackups_.clear();
    }
  }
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
    auto task = writeNow();  // runs on by itself; nobody hears its result
    Q_UNUSED(task);
  });
  Q_EMIT events_->edited();
}

bool AppData::savePending() const { return timer_ && timer_->isActive(); }

bool AppData::flush() {
  // A read of the history still running ends here: the store closes after this (at quit). One
  // not yet asked for stops: should this save need the history, it reads the rows itself.
  if (history_) history_->join(false);
  // Every job is compared here (this runs at quit), so no edit is left behind, even one whose
  // job was not marked as edited.
  const quint64 before = lastRevision_;
  compareAll_ = true;
  trackChanges();
  if (!savePending() && lastRevision_ == before && !failing_) return true;
  if (timer_) timer_->stop();
  return saveLocalOnly().isEmpty();
}

qsizetype AppData::adoptRecoveredStore() {
  mergeHistory();
  // Settings the damaged file could not give at start come from the recovered one.
  if (!shopStored_) loadShop();
  if (!usersStored_) loadUsers();
  QSet<QString> held;
  held.reserve(tickets.size());
  for (const Ticket& t : std::as_const(tickets)) held.insert(t.id);
  qsizetype joined = 0;
  if (const auto rows = store_->getRows(kTicketsKey)) {
    QList<KvRow> missing;
    for (const KvRow& row : *rows)
      if (!held.contains(row.first.section(QLatin1Char('#'), 0, 0))) missing.append(row);
    std::vector<std::optional<Ticket>> jobs = decodeRows(missing);
    QList<QByteArray> skipped;
    for (qsizetype i = 0; i < missing.size(); ++i) {
      std::optional<Ticket>& job = jobs[size_t(i)];
      if (!job) {
        skipped.append(missing.at(i).second);
      } else if (!held.contains(job->id)) {
        held.insert(job->id);
        tickets.append(std::move(*job));
        ++joined;
      }
    }
    noteSkippedJobs(skipped);
  }
  // Nothing held here is known to be in the fresh file: the next save writes it all.
  written_.clear();
  lastOrder_.clear();
  orderWritten_ = false;
  compareAll_ = true;
  trackChanges();
  for (auto it = tracked_.begin(); it != tracked_.end(); ++it) {
    it->stored = 0;
    unsaved_.insert(it.key());
  }
  return joined;
}

void AppData::noteSaveResult(bool stored) {
  const bool wasFailing = failing_;
  const KvProblem wasProblem = problem_;
  const QString wasError = saveError_;
  failing_ = !stored;
  problem_ = stored || !store_ ? KvProblem::None : store_->lastProblem();
  saveError_ = stored || !store_ ? QString() : store_->lastError();
  if (!stored) {
    if (!timer_) timer_ = std::make_unique<QtSaveTimer>();
    // Tried again on a timer, unless an edit's save is due sooner.
    if (!timer_->isActive())
      timer_->start(kRetryMs, [this] {
        auto task = writeNow();
        Q_UNUSED(task);
      });
  }
  // Each failure is told (the count of unsaved jobs may have grown); a success only once.
  if (failing_ || wasFailing || wasProblem != problem_ || wasError != saveError_)
    Q_EMIT events_->saveStateChanged();
}

QString AppData::saveTroubleText(bool atQuit) const {
  if (!failing_) return {};
  const qsizetype jobs = unsaved_.size();
  const QString what = jobs == 1  ? QStringLiteral("Changes to 1 job are not saved. ")
                       : jobs > 1 ? QStringLiteral("Changes to %1 jobs are not saved. ").arg(jobs)
                                  : QStringLiteral("Changes are not saved. ");
  const QString then =
      atQuit ? QStringLiteral(", then try again.") : QStringLiteral(": Velmora keeps trying.");
  const QString folder = store_ ? store_->location() : QString();
  QString error = saveError_.trimmed();
  if (error.isEmpty()) error = QStringLiteral("The data could not be saved");
  if (error.endsWith(QLatin1Char('.'))) error.chop(1);
  switch (problem_) {
    case KvProblem::DiskFull:
      return what + QStringLiteral("The disk is full. Free some space") + then;
    case KvProblem::ReadOnly: {
      const QString part = store_ ? store_->unwritable() : QString();
      if (!part.isEmpty() && !QFileInfo(part).isDir())
        return what + QStringLiteral("Velmora cannot write to its data file %1. ").arg(part) +
               QStringLiteral("Make the file writable") + then;
      return what +
             (folder.isEmpty()
                  ? QStringLiteral("Velmora cannot write to its data folder. ")
                  : QStringLiteral("Velmora cannot write to its data folder %1. ").arg(folder)) +
             QStringLiteral("Make the folder writable") + then;
    }
    case KvProblem::Locked:
      return what +
             (folder.isEmpty()
                  ? QStringLiteral("Another program is using Velmora's data file")
                  : QStringLiteral("Another program is using Velmora's data file in %1")
                        .arg(folder)) +
             QStringLiteral(" (a backup or sync tool, for example). Close that program") + then;
    case KvProblem::Damaged:
      return what + (atQuit ? QStringLiteral("The data file is damaged.")
                            : QStringLiteral("The data file is damaged: Velmora keeps your "
                                             "changes and recovers what the file still holds."));
    default:
      return what + error +
             (atQuit ? QStringLiteral(".") : QStringLiteral(". Velmora keeps trying."));
  }
}

void AppData::flushOnQuit() {
  QObject::disconnect(quitConnection_);
  if (auto* app = QCoreApplication::instance())
    quitConnection_ =
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { flush(); });
}

struct AppData::SaveBatch {
  QList<Ticket> jobs;  // the list as it stood: an edit made meanwhile leaves this copy alone
  std::vector<std::pair<QString, const Ticket*>> changed;  // rows to write, with their job
  KvRows rows;
  QList<KvWrite> writes;  // every value; the rows' entry is filled in by writeBatch
  qsizetype rowsAt = 0;   // the place of the rows' entry in `writes`
  QStringList order;
  QList<std::pair<QString, quint64>> written;  // first jobs of their id, with the revision
  QHash<QString, QByteArray> plain;            // plain values written
  QStringList backups;                         // backup keys written
  quint64 sweep = 0;                           // the full comparison the order was taken at
  quint64 number = 0;
  QList<std::pair<QString, qsizetype>> bytes;  // the rows encoded, with their size
};

std::shared_ptr<AppData::SaveBatch> AppData::prepareSave() {
  auto b = std::make_shared<SaveBatch>();
  b->number = ++savesBegun_;
  for (const Backup& p : pendingBackups_) {
    b->writes.append({p.key, KvValue(p.text)});
    b->backups.append(p.key);
  }

  // One row per job; only the jobs that changed since their row was written are encoded.
  trackChanges();
  b->sweep = sweep_;
  b->jobs = tickets;  // shares the list: the rows' jobs below are this copy's
  KvRows& rows = b->rows;
  auto encode = [&](const QString& key, const Ticket& t) { b->changed.emplace_back(key, &t); };
  if (orderWritten_ && repeatedIds_.isEmpty()) {
    // The same jobs in the same places as at the last save: the changed rows are all there is.
    rows.order = lastOrder_;
    rows.orderUnchanged = true;
    for (const QString& id : std::as_const(unsaved_)) {
      const Tracked& tr = *tracked_.constFind(id);
      b->written.append({id, tr.revision});
      encode(id, b->jobs.at(tr.pos));
    }
  } else {
    rows.order.reserve(b->jobs.size());
    QHash<QString, int> repeats;
    for (const Ticket& t : std::as_const(b->jobs)) {
      QString key = t.id;
      const int n = repeatedIds_.contains(t.id) ? repeats[t.id]++ : 0;
      if (n > 0) key += QLatin1Char('#') + QString::number(n);
      rows.order << key;
      if (n == 0 && !repeatedIds_.contains(t.id)) {
        const Tracked& tr = *tracked_.constFind(t.id);
        if (tr.stored == tr.revision) continue;
        b->written.append({t.id, tr.revision});
      }
      encode(key, t);
    }
    rows.orderUnchanged = rows.order == lastOrder_;
  }
  b->order = rows.order;
  b->rowsAt = b->writes.size();
  b->writes.append({kTicketsKey, KvValue(QString())});
  writeIfChanged(b->writes, b->plain, kShopKey, dumpUtf8(shop.toJson()));
  Json people = Json::array();
  for (const User& u : users) people.push_back(u.toJson());
  writeIfChanged(b->writes, b->plain, kUsersKey, dumpUtf8(people));
  // With nobody signed in the stored name stays as it is.
  if (me) writeIfChanged(b->writes, b->plain, kMeKey, me->name.toUtf8());
  if (writeAlong) b->writes.append(writeAlong());
  return b;
}

bool AppData::writeBatch(KvStore& store, SaveBatch& b) {
  encodeRows(b.changed, b.rows);
  b.bytes.reserve(qsizetype(b.changed.size()));
  for (const auto& [key, job] : b.changed) b.bytes.append({key, b.rows.texts.value(key).size()});
  b.writes[b.rowsAt].second = KvValue(std::move(b.rows));
  return store.setMany(b.writes);
}

void AppData::noteRowSize(const QString& key, qsizetype bytes) {
  if (bytes >= kLargeRow)
    rowBytes_.insert(key, bytes);
  else
    rowBytes_.remove(key);
}

qsizetype AppData::bulkOf(const SaveBatch& b) const {
  qsizetype bytes = 0;
  for (const auto& [key, job] : b.changed) bytes += rowBytes_.value(key);
  return bytes;
}

QString AppData::finishSave(SaveBatch& b, bool stored) {
  if (wroteAlong) wroteAlong(stored);
  if (!stored) {
    const QString error = store_ ? store_->lastError() : QString();
    noteSaveResult(false);
    return error.isEmpty() ? QStringLiteral("The data could not be saved.") : error;
  }
  // Every change a failed save left was written with this one.
  auto recovered = qScopeGuard([this] {
    if (failing_) noteSaveResult(true);
  });
  // A later save already written (a flush at quit) stands.
  if (b.number <= savesNoted_) return {};
  savesNoted_ = b.number;
  for (const auto& [id, revision] : b.written) {
    const auto it = tracked_.find(id);
    if (it != tracked_.end()) markStored(*it, id, revision);
  }
  for (const auto& [key, size] : b.bytes) noteRowSize(key, size);
  lastOrder_ = b.order;
  // The order written is the list's only while no comparison has seen the list change since.
  orderWritten_ = b.sweep == sweep_ && sameOrder();
  for (auto it = b.plain.cbegin(); it != b.plain.cend(); ++it)
    written_.insert(it.key(), it.value());
  writtenBackups_.append(b.backups);
  pendingBackups_.removeIf([&](const Backup& p) { return b.backups.contains(p.key); });
  return {};
}

QString AppData::saveLocalOnly() {
  if (!store_) return QStringLiteral("The store is not open.");
  // The list is written whole: jobs not yet read would be dropped.
  waitForHistory();
  writing_.waitForFinished();  // a save still being written goes first
  const std::shared_ptr<SaveBatch> batch = prepareSave();
  const bool stored = writeBatch(*store_, *batch);
  return finishSave(*batch, stored);
}

void AppData::writeIfChanged(QList<KvWrite>& writes, QHash<QString, QByteArray>& pending,
                             const QString& key, QByteArray bytes) {
  const auto last = written_.constFind(key);
  if (last != written_.cend() && *last == bytes) return;
  pending.insert(key, bytes);
  writes.append({key, KvValue(std::move(bytes))});
}

QCoro::Task<QList<qint64>> AppData::takeNumbers(QList<ShopCounter> counters) {
  if (auto source = numberSource) {  // a copy: it may be replaced while it runs
    if (std::optional<QList<qint64>> taken = co_await source(counters)) co_return *taken;
  }
  QList<qint64> out;
  for (ShopCounter c : std::as_const(counters)) {
    qint64& next = c == ShopCounter::Invoice     ? shop.nextInvoice
                   : c == ShopCounter::WorkOrder ? shop.nextWorkOrder
                                                 : shop.nextTag;
    out.append(next);
    next = c == ShopCounter::Tag ? (next < 999 ? next + 1 : 1) : next + 1;  // tags run 1 to 999
  }
  co_return out;
}

QCoro::Task<QString> AppData::saveNow() {
  Q_EMIT events_->edited();
  return writeNow();
}

QCoro::Task<QString> AppData::writeNow() {
  if (!historyComplete()) co_await historyLoaded();
  // Saves are written one at a time, in order.
  while (writing_.isRunning()) {
    QFuture<bool> earlier = writing_;
    co_await earlier;
  }
  QString error;
  std::shared_ptr<SaveBatch> batch = store_ ? prepareSave() : nullptr;
  if (!batch) {
    error = QStringLiteral("The store is not open.");
  } else if (store_->writesAside() &&
             (batch->changed.size() >= kRowsWrittenAside || bulkOf(*batch) >= kBytesWrittenAside)) {
    // Many rows (every job changed, rows another program wrote), or rows of megabytes (a job
    // holding a text of megabytes, written at every pause in the typing): encoded and written
    // on a worker, so the window goes on meanwhile.
    auto promise = std::make_shared<QPromise<bool>>();
    writing_ = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, batch, store = store_] {
      bool stored = false;
      try {
        stored = writeBatch(*store, *batch);
      } catch (const std::exception&) {  // not written: the rows stay due for the next save
      }
      promise->addResult(stored);
      promise->finish();
    });
    QFuture<bool> written = writing_;
    co_await written;
    error = finishSave(*batch, written.result());
  } else {
    error = finishSave(*batch, writeBatch(*store_, *batch));
  }
  batch.reset();  // the copy of the list goes before anything else happens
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

bool AppData::teamHasPin() const {
  return std::any_of(users.cbegin(), users.cend(), [](const User& u) { return u.hasPin(); });
}

bool AppData::can(const QString& role) const {
  if (isOwner) return true;
  // Nobody signed in acts for the team only until the team has a PIN; after that, in warranty
  // mode (which asks nobody to sign in) no more than a technician.
  if (!me) return !teamHasPin() || (!showShop(shop) && role == QLatin1String("tech"));
  return me->role == QLatin1String("manager") || me->role == role;
}

bool AppData::mayChangeMode() const {
  if (isOwner || !teamHasPin()) return true;
  return me && me->role == QLatin1String("manager");
}
