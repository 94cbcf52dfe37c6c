#pragma once

// The cloud service: mirrors the device's store to the shop's Cloud Firestore documents and
// back, holds the signed-in member's profile, the shop's members and invites, the owner's view
// of another shop, and the change counter the screens listen to. Everything runs on the UI
// event loop; the cloud client's results arrive there through the bridge channels.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/records/model.h"
#include "platform/clients/cloud_client.h"
#include "platform/clients/kv_store.h"

class AppData;
namespace velmora::embedding {
class Messenger;
}

// A member profile, from a users document.
struct CloudUser {
  QString uid;
  QString email;
  QString name;
  QString role = QStringLiteral("tech");
  QString shopId;

  // None when a field is present but not text.
  static std::optional<CloudUser> from(const QString& uid, const nlohmann::ordered_json& data);
  // The name, or the e-mail address when the name is empty.
  QString displayName() const { return name.isEmpty() ? email : name; }
  // The member as a local staff record (no PIN, the uid as id).
  User toUser() const;
};

// A document id the database and our paths take as one segment: not empty, no "/", not "." or
// "..", not of the reserved "__x__" form, at most 1500 bytes.
bool safeSegment(const QString& s);

// A job that does not sync, and why; listed on the cloud account page until it syncs.
struct UnsyncedJob {
  QString id;     // the job's id; for a job refused from the cloud, its document's id
  QString title;  // the job as the screens name it (RO or vehicle)
  QString reason;
  bool fromCloud = false;  // refused from the cloud rather than kept back from it
};

// The shop settings to hold after another device's `theirs` meets this device's `mine`, given
// `base`, the settings as this device last synced them (none: never synced with this shop).
// Only keys changed here since `base` are taken from `mine` (every key when `allKeys`, else
// only the saved stories), lists of records with ids item by item; a counter never goes back
// (tags run 1 to 999). Without a base, `theirs` holds.
nlohmann::ordered_json mergeShopSettings(const nlohmann::ordered_json& theirs,
                                         const nlohmann::ordered_json* base,
                                         const nlohmann::ordered_json& mine, bool allKeys);

struct CloudShopEntry {
  QString id;
  QString name;
};

class Cloud : public QObject {
  Q_OBJECT
 public:
  // The process-wide service on AppData::i(), the engine's messenger and the build's options.
  static Cloud& i();
  Cloud(AppData& data, std::function<velmora::embedding::Messenger*()> messenger,
        CloudOptions options, QObject* parent = nullptr);
  ~Cloud() override;

  static constexpr int kStartDeadlineMs = 12000;
  // How long the start waits for its first push, and a number taker for the shop's counters,
  // before they go on without it.
  static constexpr int kPushDeadlineMs = 30000;
  static constexpr int kNumberDeadlineMs = 8000;
  static constexpr int kMaxBatchWrites = 400;
  // A commit stays well under the service's request limit; one job must fit one document.
  static constexpr qsizetype kMaxBatchBytes = 8 * 1024 * 1024;
  static constexpr qsizetype kMaxJobBytes = 1000 * 1000;
  // The store key that remembers what this device last synced, and for which shop; the jobs'
  // part of that record is a list of rows (job id to the hash of its text).
  static inline const QString kSyncKey = QStringLiteral("cloud_sync_v1");
  static inline const QString kSyncJobsKey = QStringLiteral("cloud_sync_jobs_v1");
  // Listener deliveries that arrive within this time of the first are applied, stored and
  // announced together.
  static constexpr int kCoalesceMs = 5;

  using Message = std::optional<QString>;

  // Initialises the cloud app and loads a still signed-in member's profile within 12 s, which
  // ends the start, then pushes (a slow push leaves the cloud available); always completes
  // normally.
  QCoro::Task<> start();
  // Completes when the start has ended (at once when it already has), before its push. Never
  // fails.
  QCoro::Task<> started();
  bool hasStarted() const { return started_; }

  // After-save hook: pushes changed jobs in one commit, then what this device changed in the
  // shop settings.
  QCoro::Task<> pushAll();
  QCoro::Task<> deleteTicket(QString id);
  // Switches to another shop (none: the own one) once every local job is in the cloud; when
  // that fails nothing changes and the message says why.
  QCoro::Task<Message> openShop(std::optional<QString> shopId, QString name = {});
  // The shop's next numbers, taken from its settings document in a transaction (none: not
  // signed in, or the cloud could not be asked in time).
  QCoro::Task<std::optional<QList<qint64>>> takeNumbers(QList<ShopCounter> counters);
  QCoro::Task<> loadShops();
  QCoro::Task<> signOut();

  // Account operations (cloud_accounts.cpp): a message for the user on failure, none on
  // success. Their effects reach the screens through the profile load and the listeners.
  QCoro::Task<Message> signIn(QString email, QString password);
  QCoro::Task<Message> createShop(QString email, QString password, QString name, QString shopName);
  // After any sign-in: loads the profile, else joins the shop that invited `address` (its
  // owner must have confirmed the address) or founds one.
  QCoro::Task<Message> _openShop(CloudAccount account, QString address, QString name = {});
  QCoro::Task<Message> resetPassword(QString email);
  QCoro::Task<Message> invite(QString email, QString name, QString role);
  QCoro::Task<> cancelInvite(QString address);
  QCoro::Task<> setRole(CloudUser member, QString role);
  QCoro::Task<> remove(CloudUser member);
  // Google through the system browser and the loopback listener (google_auth.cpp).
  QCoro::Task<Message> signInWithGoogle();
  // The message of an authentication error.
  static QString _authMsg(const QString& code, const QString& message = {});
  // An account's address: the e-mail trimmed and lower-cased.
  static QString addressOf(const QString& email) { return email.trimmed().toLower(); }

  // Translation signs its calls with the signed-in account (profile or not).
  void provideTranslateAccount();

  // Loads the account's profile, listens and (unless told not to) pushes; returns a read
  // failure's text.
  QCoro::Task<QString> _loadProfile(CloudAccount account, bool push = true);
  void _listen();
  // A listener's delivery for `handler`: applied together with the others that arrive within
  // kCoalesceMs. applyDeliveries applies what has arrived so far at once.
  void deliver(void (Cloud::*handler)(const QList<CloudChange>&), QList<CloudChange> changes);
  void applyDeliveries();
  // Applies a snapshot of the jobs; stored and announced at once unless deliveries are being
  // applied together.
  void _onTickets(const QList<CloudChange>& changes);
  void _onMembers(const QList<CloudChange>& changes);
  void _onInvites(const QList<CloudChange>& changes);
  void _onShop(const QList<CloudChange>& changes);
  // The shop in use: the one on view, else the member's own.
  QString _shop() const;

  // Incremented after every cloud-side change; screens rebuild on `changed`.
  int changes() const { return changes_; }
  void bumpChanges();

  CloudClient& client() { return client_; }
  AppData& data() { return data_; }

  bool available = false;
  QString lastError;
  std::optional<CloudUser> profile;
  QList<CloudUser> members;
  // Each: "email" (the invite's document id) first, then the invite document's fields.
  QList<nlohmann::ordered_json> invites;
  bool owner = false;
  std::optional<QString> viewShopId;
  QString viewShopName;
  QList<CloudShopEntry> shops;
  // Jobs skipped by the push or refused from the cloud, in the order they were found.
  QList<UnsyncedJob> unsynced;

  // Tests may shorten the start's time limit.
  int startDeadlineMs = kStartDeadlineMs;

  // Tests: hold the start open until finishStartForTests, or reset everything.
  void holdStartForTests();
  void finishStartForTests(bool available);
  void resetForTests();

 Q_SIGNALS:
  void changed(int changes);
  void startEnded();
  void settingsIdle();

 private:
  struct PushPlan;
  QCoro::Task<QString> startSteps();
  void endStart();
  // Which jobs (and settings) differ from what was last synced; the one place that decides
  // what a push sends.
  PushPlan planPush();
  // One commit of the changed jobs; the failure's text.
  QCoro::Task<QString> pushJobs();
  // Puts what this device changed in the shop settings into the shop document; the failure's
  // text.
  QCoro::Task<QString> syncSettings();
  // Reads the shop document in a transaction and writes the settings `decide` makes of its
  // settings (none when it has none; no write when it answers none), then takes what the shop
  // holds. One at a time; the failure's text. `wrote` tells whether the write went in.
  QCoro::Task<QString> changeSettings(
      std::function<std::optional<nlohmann::ordered_json>(const nlohmann::ordered_json*)> decide,
      bool* wrote = nullptr);
  // Takes the shop's settings as the cloud holds them; true when the local ones changed.
  bool adoptSettings(const nlohmann::ordered_json& theirs);
  // Every local job (and this device's settings) in the cloud; the reason when not.
  QCoro::Task<QString> pushEverything();
  void clearCache();
  void dropSubscriptions();
  void restoreSyncState();
  void saveSyncState();
  // The record of what was synced goes to the store with the jobs it describes, in the same
  // transaction: recordSynced notes a job's text as in sync with the cloud (none: no longer
  // known), recordWrites hands over what the store does not hold yet, recordStored hears
  // whether it was written.
  void recordSynced(const QString& id, const std::optional<QByteArray>& hash);
  QList<KvWrite> recordWrites();
  void recordStored(bool ok);
  QByteArray recordHeader() const;
  void storeDelivered();
  void placeDelivered(Ticket job);
  void noteUnsynced(UnsyncedJob job);
  void dropUnsynced(const QString& id, bool fromCloud);
  void report(const QString& text);
  QCoro::Task<QString> translateToken();
  // Joins the inviting shop or founds one for a signed-in account without a profile.
  QCoro::Task<Message> settle(CloudAccount account, QString address, QString name,
                              std::optional<QString> shopName);

  AppData& data_;
  CloudOptions options_;
  CloudClient client_;
  bool started_ = false;
  bool holdStart_ = false;
  bool startGaveUp_ = false;
  int changes_ = 0;
  int session_ = 0;    // bumped by sign-out: late replies of an earlier session are dropped
  int listenGen_ = 0;  // bumped by every re-subscription: late deliveries are dropped
  int cacheGen_ = 0;   // bumped whenever the cache is emptied
  bool needsLocalSave_ = false;  // the job list was emptied and must reach the store
  // Deliveries waiting for their turn, applied together when the timer fires.
  struct Delivery {
    void (Cloud::*handler)(const QList<CloudChange>&);
    QList<CloudChange> changes;
  };
  QList<Delivery> deliveries_;
  QTimer deliveryTimer_;
  bool applying_ = false;       // deliveries are being applied: one store, one announcement
  bool announceHeld_ = false;   // a change was announced meanwhile
  bool deliveredJobs_ = false;  // jobs changed since the list was last stored
  bool resort_ = false;         // a delivered job may stand out of order
  // Jobs new to the list, newest first once sorted, merged into it when the list is stored (one
  // pass however many arrive, as at a first pull), with their places by id.
  QList<Ticket> arrived_;
  QHash<QString, qsizetype> arrivedAt_;
  // The store's record: what it holds (hash by job id, and the rows' order), what is still to
  // be written, and what the save in progress writes.
  QHash<QString, QByteArray> recorded_;
  QStringList recordOrder_;
  QByteArray recordHeader_;  // the header as stored
  struct RecordChanges {
    QHash<QString, std::optional<QByteArray>> jobs;
    bool reset = false;  // the rows are replaced whole (another shop, an older record)
  };
  RecordChanges recordPending_;
  std::optional<RecordChanges> recordWriting_;
  QStringList recordOrderWriting_;
  QByteArray recordHeaderWriting_;
  QList<qint64> subscriptions_;
  // Hashes of the last JSON text sent or received: jobs by id, the shop settings apart.
  QHash<QString, QByteArray> jobCache_;
  QHash<QString, quint64> pushedRevision_;  // the store's revision of each job as last pushed
  // Every job whose revision is at most this was looked at by a push; only later changes, and
  // the jobs in pushAgain_, are looked at by the next one.
  quint64 pushedUpTo_ = 0;
  QSet<QString> pushAgain_;  // left for a later batch, or in a commit that failed
  // The shop settings as last synced (decoded and encoded again), none until known.
  std::optional<nlohmann::ordered_json> settingsBase_;
  bool settingsBusy_ = false;
  // Hashes of our pushes that a delivery may still bring back, oldest first (jobs by id; the
  // settings under an empty id). The listener may deliver an older push after a newer one.
  QHash<QString, QList<QByteArray>> inFlight_;
  void sent(const QString& id, const QByteArray& hash);
  bool ownEcho(const QString& id, const QByteArray& hash);
  QHash<QString, QByteArray> reported_;  // jobs already reported as unsyncable, by text
  std::map<QString, nlohmann::ordered_json> memberDocs_;
  std::map<QString, nlohmann::ordered_json> inviteDocs_;
  std::optional<CloudAccount> account_;  // the signed-in account, with or without a profile
};
