#pragma once

// AppData: the application's one in-memory store of jobs, shop settings, staff and the current
// user, with its debounced persistence in the key-value store.

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/records/model.h"
#include "platform/clients/kv_store.h"

// The one-shot timer behind AppData::save. The default runs on the Qt event loop; tests put in
// one they fire by hand.
class SaveTimer {
 public:
  virtual ~SaveTimer() = default;
  // (Re)starts the timer; `fire` runs once when it expires.
  virtual void start(int ms, std::function<void()> fire) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};

// Signals of the store, on the application's thread.
class AppDataEvents : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  // The rest of the history arrived after start-up: every stored job is now in the list.
  void historyLoaded();
  // A screen changed the records (save or saveNow was asked for): whatever shows them follows.
  void edited();
  // Saving began or stopped failing, or fails for another reason now (see AppData::saveFailing).
  void saveStateChanged();
};

class AppData {
 public:
  static constexpr int kSaveDelayMs = 600;
  static inline const QString kTicketsKey = QStringLiteral("tickets_v1");
  static inline const QString kShopKey = QStringLiteral("shop_v1");
  static inline const QString kUsersKey = QStringLiteral("users_v1");
  static inline const QString kMeKey = QStringLiteral("me_v1");

  // The process-wide instance, created on first use and never torn down.
  static AppData& i();

  AppData();
  ~AppData();
  AppData(const AppData&) = delete;
  AppData& operator=(const AppData&) = delete;

  QList<Ticket> tickets;  // newest first
  Shop shop;
  QList<User> users;
  std::optional<User> me;  // none: nobody signed in (see can)

  // Runs after every saveNow (main sets it to the cloud push). Not run by saveLocalOnly.
  std::function<QCoro::Task<>()> afterSave;
  // Values kept beside the jobs that must never disagree with them (the cloud's record of what
  // it synced): every save asks for them, writes them in its own transaction, and tells
  // whether they were stored.
  std::function<QList<KvWrite>()> writeAlong;
  std::function<void(bool stored)> wroteAlong;
  // Takes the next number of each counter asked (in that order) and moves the counters on. A
  // cloud shop's numbers come from its shared counters (numberSource), so no two devices take
  // the same one; without it, or when it answers none, from this device's own.
  QCoro::Task<QList<qint64>> takeNumbers(QList<ShopCounter> counters);
  std::function<QCoro::Task<std::optional<QList<qint64>>>(QList<ShopCounter>)> numberSource;
  // True while the signed-in cloud member owns the shop; only the cloud service sets it.
  bool isOwner = false;

  // Fills the records from `store` and keeps it for every later save; the store must outlive
  // this object's use. Never fails: unreadable sections keep their values at creation, and
  // their stored text (and every skipped list element) is copied under a backup key with the
  // first save, so the next write loses nothing.
  void load(KvStore& store);
  KvStore* store() const { return store_; }

  // Start-up in two steps: like load, but of the jobs only the open ones are decoded now (with
  // more than `perGroup` open jobs in a home-page group, only the first `perGroup` of each).
  // startHistory then has a worker decode the rest of the history, which joins the list when it
  // arrives (see historyComplete). Saves wait for it, so no stored job is dropped. A store that
  // cannot pick rows loads everything now.
  void loadFirstScreen(KvStore& store, int perGroup);
  // Has a worker read the rest of the history's rows while the window is made (right after
  // loadFirstScreen, on any thread); decoding them waits for startHistory.
  void readHistoryAhead();
  // Starts decoding the rest of the history on a worker thread (after the first frame), reading
  // it first unless readHistoryAhead did.
  void startHistory();
  // Every stored job is in `tickets`.
  bool historyComplete() const { return !history_; }
  // Every open job is in `tickets` (true before the history arrives unless a group was cut).
  bool openComplete() const { return openComplete_; }
  // Until the history arrives: how many stored rows carry each tag (rowTag), as counted at
  // start (empty once it has arrived).
  const QHash<QString, qsizetype>& storedCounts() const { return storedCounts_; }
  // True when the store holds no job at all (counting the history not yet arrived).
  bool noJobs() const { return tickets.isEmpty() && storedCounts_.isEmpty(); }
  // Waits here for the rest of the history and merges it (no-op when complete).
  void waitForHistory();
  // co_await: resumes on the application's thread once the history is complete.
  struct HistoryWait {
    AppData* data;
    bool await_ready() const noexcept { return data->historyComplete(); }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
  };
  HistoryWait historyLoaded() { return {this}; }
  AppDataEvents* events() { return events_.get(); }
  // The tag a job's row is stored with: the home-page group of an open job, else kHistoryTag.
  static QString rowTag(const Ticket& t);
  static QString stageTag(const QString& stage) { return QStringLiteral("stage:") + stage; }
  static inline const QString kStoryTag = QStringLiteral("story");
  static inline const QString kHistoryTag = QStringLiteral("history");

  // Schedules saveNow 600 ms after the last call.
  void save();
  bool savePending() const;
  // A save that fails leaves every change due: the next save that succeeds writes it. Until then
  // saves are tried again every kRetryMs (and with every edit), and the screens say so.
  static constexpr int kRetryMs = 5000;
  bool saveFailing() const { return failing_; }
  KvProblem saveProblem() const { return problem_; }
  QString saveError() const { return saveError_; }
  // Jobs whose latest change is not stored, as of the last save.
  qsizetype unsavedJobs() const { return unsaved_.size(); }
  // The store was replaced by what could be recovered of its damaged file: the jobs it holds
  // that are not in the list join it (at the end), and the next save writes every record held
  // here. Returns how many jobs joined.
  qsizetype adoptRecoveredStore();
  // What the user is told while saves fail: what is not saved, why, and what to do (at quit:
  // what to do before trying again).
  QString saveTroubleText(bool atQuit = false) const;
  // Writes everything now, then awaits afterSave. Returns the error text, empty on success.
  QCoro::Task<QString> saveNow();
  // Writes everything now in one transaction, without the hook. Returns the error text.
  QString saveLocalOnly();
  // Writes a pending debounced save, or changes a failed save left, at once (without the
  // hook). True when everything is stored.
  bool flush();
  // Calls flush when the application quits, so no edit is lost; needs the application object.
  void flushOnQuit();

  // The first job with this id, to be edited in place; null when there is none. Marks the job
  // as edited, so the next save compares it with its copy as last seen. Screens edit a job only
  // through the pointer this gives (or call touch), and look it up again after every wait.
  Ticket* job(const QString& id);
  // The first job with this id, for reading only (not marked as edited); null when there is none.
  const Ticket* find(const QString& id) const;
  // The place of the first job with this id, or -1. Found without a scan while the job still
  // stands where the last comparison saw it.
  qsizetype indexOf(const QString& id) const;
  // Marks the job with this id as edited (for a job reached through the list itself).
  void touch(const QString& id);
  // Marks every job as possibly edited: the next trackChanges compares them all.
  void touchAll() { compareAll_ = true; }

  // Change tracking, shared by the store's save and the cloud push. A job marked as edited is
  // compared with its copy as last seen; a job that differs, or is new, takes the next
  // revision. When jobs were added, removed or moved (or touchAll was called) every job is
  // compared. Returns the latest revision.
  quint64 trackChanges();
  // The revision of the job with this id as of the last trackChanges (0 when unknown).
  quint64 revision(const QString& id) const;
  // As of the last trackChanges (call it first): the jobs whose revision is past `since`, with
  // the jobs of the ids in `also`, in list order, one per id (the first job with it). The work
  // is in proportion to the jobs found, not to the list.
  QList<const Ticket*> changedSince(quint64 since, const QSet<QString>& also = {}) const;

  // True once a person of the team has a PIN: from then on only a signed-in person acts for the
  // team.
  bool teamHasPin() const;
  // The access rule for a role ("manager", "advisor", "tech", "parts"). Nobody signed in is
  // granted everything only while no one of the team has a PIN; after that, in warranty mode,
  // whose pages need no sign-in, what a technician is granted.
  bool can(const QString& role) const;
  // Whether the shop's mode may be changed now: by anyone until the team has a PIN, then only by
  // a signed-in manager or the cloud owner.
  bool mayChangeMode() const;
  // Puts the shop's labour rate into the unpriced labour lines of every open job. Does not save.
  void applyLaborRate();

  // Tests: replace the debounce timer (null restores the Qt one).
  void setSaveTimer(std::unique_ptr<SaveTimer> timer);
  // Checking mode (on when VELMORA_CHECK_EDITS is set, as it is for every test): each
  // trackChanges also compares every job, and a job that changed without being marked as
  // edited is reported to `onUntracked` with its id. The default report aborts.
  void checkEdits(std::function<void(const QString& id)> onUntracked);
  // The stored jobs that could not be read since the store was loaded (rows that do not decode,
  // values out of range), in the order met. Their text is kept unchanged in a backup key.
  const QList<UnreadableJob>& unreadableJobs() const { return unreadable_; }
  // Backup keys written so far by this instance (for tests and diagnostics).
  QStringList backupKeys() const { return writtenBackups_; }

 private:
  struct Backup {
    QString key;
    QByteArray text;  // UTF-8
  };
  void noteBackup(const QString& key, const QString& kind, const QByteArray& text);
  // Job rows that do not decode: kept in a backup and told to the user.
  void noteSkippedJobs(const QList<QByteArray>& rows);
  template <typename T>
  void loadList(const QString& key, QList<T>& out);
  void loadFrom(KvStore& store, bool jobs);
  void loadTickets();
  // The jobs as loaded, with the rows they came from (undecodable rows go to a backup).
  void takeLoaded(QList<Ticket> jobs, const QList<QString>& rowKeys,
                  const QList<QByteArray>& skipped);
  // Takes the decoded jobs with the rows they came from as loaded and stored.
  void adoptStored(const QList<QString>& rowKeys, qsizetype from);
  void mergeHistory();
  void loadShop();
  // Adds the write of `key` unless the store holds these bytes from this instance's last save.
  void writeIfChanged(QList<KvWrite>& writes, QHash<QString, QByteArray>& pending,
                      const QString& key, QByteArray bytes);
  void loadUsers();
  // saveNow without telling the screens: the debounced save writes edits they already heard of.
  QCoro::Task<QString> writeNow();
  // One save: what it writes is worked out here, from the records as they stand; the changed
  // rows are encoded and everything is written in one transaction by writeBatch, which a save
  // of many rows runs on a worker (when the store allows); finishSave then notes what was
  // written.
  struct SaveBatch;
  std::shared_ptr<SaveBatch> prepareSave();
  static bool writeBatch(KvStore& store, SaveBatch& batch);
  QString finishSave(SaveBatch& batch, bool stored);
  // A save of at least this many rows, or of rows this large as last written, is written on a
  // worker.
  static constexpr size_t kRowsWrittenAside = 64;
  static constexpr qsizetype kBytesWrittenAside = qsizetype(1) << 20;
  static constexpr qsizetype kLargeRow = qsizetype(1) << 16;
  qsizetype bulkOf(const SaveBatch& batch) const;
  void noteRowSize(const QString& key, qsizetype bytes);
  // The rows of at least kLargeRow bytes as last read or written, with their size, by key.
  QHash<QString, qsizetype> rowBytes_;
  void noteSaveResult(bool stored);
  bool failing_ = false;
  bool shopStored_ = false;   // the shop settings were read from the store
  bool usersStored_ = false;  // the staff list was read from the store
  KvProblem problem_ = KvProblem::None;
  QString saveError_;
  QFuture<bool> writing_;   // the save being written on a worker, if any
  quint64 savesBegun_ = 0;  // saves prepared so far
  quint64 savesNoted_ = 0;  // the latest save whose writing finishSave noted

  KvStore* store_ = nullptr;
  std::unique_ptr<AppDataEvents> events_ = std::make_unique<AppDataEvents>();
  struct HistoryLoad;
  std::shared_ptr<HistoryLoad> history_;  // the rest of the history while it is read
  bool openComplete_ = true;
  QHash<QString, qsizetype> storedCounts_;  // rows by tag, until the history arrives
  QMetaObject::Connection quitConnection_;
  std::unique_ptr<SaveTimer> timer_;
  QList<Backup> pendingBackups_;
  QList<UnreadableJob> unreadable_;
  QStringList writtenBackups_;

  struct Tracked {
    Ticket seen;           // the job as last compared
    quint64 revision = 0;  // bumped whenever it differs
    quint64 stored = 0;    // the revision its row in the store holds (0: none)
    quint64 sweep = 0;     // the last full comparison that found it
    qsizetype pos = 0;     // its place in the list at that comparison
  };
  // Compares every job with its copy; a job that differs without being marked is reported
  // when `untracked` is set.
  void compareAll();
  // True when every place in the list still holds the job it held at the last full comparison.
  bool sameOrder() const;
  void markChanged(Tracked& tr, const QString& id, const Ticket& now);
  void markStored(Tracked& tr, const QString& id, quint64 revision);

  QHash<QString, Tracked> tracked_;  // by job id
  // Each revision handed out, with its job's id, in order. An id's earlier entries stay until
  // the log is next rebuilt from tracked_ (see logChange).
  std::vector<std::pair<quint64, QString>> changeLog_;
  void logChange(quint64 revision, const QString& id);
  QSet<QString> repeatedIds_;  // ids held by more than one job (their rows are always written)
  quint64 lastRevision_ = 0;
  quint64 sweep_ = 0;
  QStringList lastOrder_;  // the row keys as last written, in list order
  // Each place's id as of the last full comparison. Holding the strings keeps their data
  // alive, so a place whose id still points at the same data holds the same job.
  QList<QString> placeIds_;
  QSet<QString> touched_;      // marked as edited since the last trackChanges
  QSet<QString> unsaved_;      // ids whose stored row is older than their revision
  bool compareAll_ = true;     // the next trackChanges compares every job
  bool orderWritten_ = false;  // lastOrder_ is the list's order as it stands
  std::function<void(const QString&)> untracked_;  // the checking mode's report, when on
  QHash<QString, QByteArray> written_;             // plain keys to the bytes last written
};
