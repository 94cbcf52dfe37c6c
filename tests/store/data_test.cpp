#include "app/records/data.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <coroutine>
#include <utility>

#include "platform/clients/memory_kv_store.h"
#include "store_support.h"

namespace {

Ticket job(const QString& customer) {
  Ticket t;
  t.customer = customer;
  return t;
}

QString run(QCoro::Task<QString> task) { return QCoro::waitFor(std::move(task)); }

// Suspends an awaiting coroutine until the test resumes it, as a network push would. The
// awaiter may be copied on the way, so the handle lives outside it.
struct Gate {
  std::coroutine_handle<>* waiting;
  bool await_ready() const { return false; }
  void await_suspend(std::coroutine_handle<> h) const { *waiting = h; }
  void await_resume() const {}
};

}  // namespace

TEST(AppDataStore, EmptyStoreLoadsDefaultsAndGrantsEverything) {
  MemoryKvStore kv;
  AppData data;
  data.load(kv);
  EXPECT_TRUE(data.tickets.isEmpty());
  EXPECT_TRUE(data.users.isEmpty());
  EXPECT_FALSE(data.me);
  EXPECT_EQ(data.shop.nextInvoice, 1001);
  EXPECT_EQ(data.shop.nextWorkOrder, 5001);
  EXPECT_EQ(data.shop.nextTag, 1);
  for (const char* role : {"manager", "advisor", "tech", "parts"}) EXPECT_TRUE(data.can(role));
}

TEST(AppDataStore, RoundTripThroughSqliteFile) {
  TempStore t;
  {
    AppData data;
    data.load(*t.store);
    data.tickets = {job("Ana Ruiz"), job("Bo Chen")};
    data.tickets[0].recs.append(Rec("Brakes", "Pads", "now"));
    data.shop.name = "Quick Lube";
    data.shop.nextInvoice = 1044;
    data.users = {User("Kim", "advisor"), User("Lee", "tech")};
    data.me = data.users[1];
    ASSERT_EQ(data.saveLocalOnly(), "");
  }
  t.reopen();
  AppData again;
  again.load(*t.store);
  ASSERT_EQ(again.tickets.size(), 2);
  EXPECT_EQ(again.tickets[0].customer, "Ana Ruiz");  // stored order, no sorting
  EXPECT_EQ(again.tickets[1].customer, "Bo Chen");
  EXPECT_EQ(again.tickets[0].recs.size(), 1);
  EXPECT_EQ(again.shop.name, "Quick Lube");
  EXPECT_EQ(again.shop.nextInvoice, 1044);
  ASSERT_EQ(again.users.size(), 2);
  ASSERT_TRUE(again.me);
  EXPECT_EQ(again.me->name, "Lee");
  EXPECT_EQ(t.store->getString(AppData::kMeKey), QString("Lee"));
}

TEST(AppDataStore, NobodySignedInKeepsTheStoredName) {
  MemoryKvStore kv;
  kv.setString(AppData::kMeKey, "Kim");
  AppData data;
  data.load(kv);
  ASSERT_EQ(data.saveLocalOnly(), "");
  EXPECT_EQ(kv.getString(AppData::kMeKey), QString("Kim"));
}

TEST(AppDataStore, RestoresOnlyAPinlessCurrentUser) {
  User withPin("Pat", "tech");
  withPin.setPin("1234");
  struct Case {
    const char* stored;
    std::optional<QString> restored;
  } cases[] = {{"Kim", QString("Kim")}, {"Pat", std::nullopt}, {"Nobody", std::nullopt}};
  for (const Case& c : cases) {
    MemoryKvStore kv;
    Json list = Json::array({User("Kim", "advisor").toJson(), withPin.toJson()});
    kv.setString(AppData::kUsersKey, QString::fromStdString(list.dump()));
    kv.setString(AppData::kMeKey, c.stored);
    AppData data;
    data.load(kv);
    EXPECT_EQ(data.users.size(), 2);
    EXPECT_EQ(data.me ? std::optional<QString>(data.me->name) : std::nullopt, c.restored)
        << c.stored;
  }
}

// A clear PIN from an earlier version is hashed once and the hashed form stored at once, so the
// next start finds the hash and does not hash again; a skipped user survives under a backup key.
TEST(AppDataStore, ClearPinIsStoredHashedAtLoad) {
  MemoryKvStore kv;
  kv.setString(AppData::kUsersKey, R"([{"n":"Kim","r":"advisor","p":"1234"},{"n":5},)"
                                   R"({"n":"Lee","r":"tech","p":""}])");
  AppData data;
  data.load(kv);
  ASSERT_EQ(data.users.size(), 2);
  const QString stored = kv.getString(AppData::kUsersKey).value_or("");
  EXPECT_FALSE(stored.contains("\"1234\"")) << stored.toStdString();
  EXPECT_TRUE(stored.contains(data.users[0].pin));
  ASSERT_EQ(data.backupKeys().size(), 1);
  EXPECT_EQ(kv.getString(data.backupKeys()[0]), QString(R"([{"n":5}])"));

  AppData again;
  again.load(kv);
  EXPECT_EQ(again.users[0].pin, data.users[0].pin);  // read as stored, not hashed anew
  EXPECT_TRUE(again.users[0].pinMatches("1234"));
  EXPECT_EQ(kv.getString(AppData::kUsersKey).value_or(""), stored);
}

TEST(AppDataStore, CanFollowsRoleCurrentUserAndOwnerFlag) {
  struct Case {
    std::optional<QString> myRole;  // none: nobody signed in
    bool owner;
    QString asked;
    bool granted;
  } cases[] = {
      {std::nullopt, false, "parts", true}, {std::nullopt, false, "manager", true},
      {"tech", false, "tech", true},        {"tech", false, "parts", false},
      {"tech", false, "manager", false},    {"tech", true, "parts", true},
      {"advisor", false, "advisor", true},  {"advisor", false, "tech", false},
      {"parts", true, "manager", true},     {"manager", false, "tech", true},
      {"manager", false, "parts", true},
  };
  for (const Case& c : cases) {
    AppData data;
    if (c.myRole) data.me = User("X", *c.myRole);
    data.isOwner = c.owner;
    EXPECT_EQ(data.can(c.asked), c.granted)
        << c.myRole.value_or("none").toStdString() << " owner=" << c.owner << " asks "
        << c.asked.toStdString();
  }
}

// Once someone of the team has a PIN, nobody signed in is granted nothing in the team modes, and
// only a signed-in manager or the cloud owner changes the mode; warranty pages need no sign-in,
// and there nobody signed in has what a technician has, no more.
TEST(AppDataStore, APinInTheTeamTakesTheRightsOfNobodySignedIn) {
  struct Case {
    const char* mode;
    bool pins;
    std::optional<QString> me;  // none: nobody signed in
    bool owner;
    bool manager;     // can("manager")
    bool tech;        // can("tech")
    bool changeMode;  // mayChangeMode
  } cases[] = {
      {"shop", false, std::nullopt, false, true, true, true},
      {"both", false, std::nullopt, false, true, true, true},
      {"warranty", false, std::nullopt, false, true, true, true},
      {"shop", true, std::nullopt, false, false, false, false},
      {"both", true, std::nullopt, false, false, false, false},
      {"", true, std::nullopt, false, false, false, false},
      {"warranty", true, std::nullopt, false, false, true, false},
      {"shop", true, std::nullopt, true, true, true, true},
      {"warranty", true, "manager", false, true, true, true},
      {"shop", true, "manager", false, true, true, true},
      {"shop", true, "tech", false, false, true, false},
      {"warranty", true, "tech", false, false, true, false},
      {"shop", false, "tech", false, false, true, true},
  };
  User pinned("Max", "manager");
  pinned.setPin("1234");  // hashed once: it takes a while
  for (const Case& c : cases) {
    AppData data;
    data.shop.mode = c.mode;
    data.users = {c.pins ? pinned : User("Max", "manager"), User("Tia", "tech")};
    if (c.me) data.me = *c.me == "manager" ? data.users[0] : data.users[1];
    data.isOwner = c.owner;
    const std::string what = std::string(c.mode) + (c.pins ? " with" : " without") + " PINs, " +
                             c.me.value_or("nobody").toStdString() + (c.owner ? " (owner)" : "");
    EXPECT_EQ(data.can("manager"), c.manager) << what;
    EXPECT_EQ(data.can("tech"), c.tech) << what;
    EXPECT_EQ(data.mayChangeMode(), c.changeMode) << what;
  }
}

TEST(AppDataStore, DebounceWritesOnceAfterTheLastSave) {
  MemoryKvStore kv;
  AppData data;
  data.load(kv);
  auto* timer = new ManualTimer;
  data.setSaveTimer(std::unique_ptr<SaveTimer>(timer));
  int hooks = 0;
  data.afterSave = [&]() -> QCoro::Task<> {
    ++hooks;
    co_return;
  };
  for (int i = 0; i < 10; ++i) {
    data.tickets.prepend(job(QString::number(i)));
    data.save();
  }
  EXPECT_EQ(kv.transactions, 0);
  EXPECT_EQ(timer->starts, 10);
  EXPECT_EQ(timer->lastMs, 600);
  EXPECT_TRUE(data.savePending());
  timer->expire();
  EXPECT_EQ(kv.transactions, 1);
  EXPECT_EQ(hooks, 1);
  EXPECT_FALSE(data.savePending());
  AppData again;
  again.load(kv);
  EXPECT_EQ(again.tickets.size(), 10);
}

TEST(AppDataStore, QtTimerWritesABurstOnceOnTheEventLoop) {
  testApp();
  MemoryKvStore kv;
  AppData data;
  data.load(kv);
  QElapsedTimer burst;
  burst.start();
  for (int i = 0; i < 10; ++i) data.save();
  ASSERT_LT(burst.elapsed(), 100);
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!data.savePending()) loop.quit();
  });
  poll.start(20);
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(kv.transactions, 1);
}

TEST(AppDataStore, HookRunsOnceAfterTheWritesAndNeverForLocalSaves) {
  MemoryKvStore kv;
  AppData data;
  data.load(kv);
  std::vector<int> seenTransactions;
  data.afterSave = [&]() -> QCoro::Task<> {
    seenTransactions.push_back(kv.transactions);
    co_return;
  };
  ASSERT_EQ(data.saveLocalOnly(), "");
  EXPECT_TRUE(seenTransactions.empty());
  ASSERT_EQ(run(data.saveNow()), "");
  EXPECT_EQ(seenTransactions, std::vector<int>{2});  // after saveNow's own write
}

TEST(AppDataStore, DebouncedSaveOutlivesItsTimerWhileTheHookWaits) {
  MemoryKvStore kv;
  AppData data;
  data.load(kv);
  auto* timer = new ManualTimer;
  data.setSaveTimer(std::unique_ptr<SaveTimer>(timer));
  std::coroutine_handle<> waiting;
  int finished = 0;
  data.afterSave = [&]() -> QCoro::Task<> {
    co_await Gate{&waiting};
    ++finished;
  };
  data.save();
  timer->expire();  // nobody keeps the save's task
  EXPECT_EQ(kv.transactions, 1);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(finished, 0);
  data.afterSave = nullptr;  // the running hook keeps its own copy
  std::exchange(waiting, {}).resume();
  EXPECT_EQ(finished, 1);
}

TEST(AppDataStore, WriteAndHookFailuresReachTheCaller) {
  MemoryKvStore kv;
  AppData data;
  data.load(kv);
  bool hookRan = false;
  data.afterSave = [&]() -> QCoro::Task<> {
    hookRan = true;
    throw std::runtime_error("push failed");
    co_return;
  };
  EXPECT_EQ(run(data.saveNow()), "push failed");
  kv.failWrites = true;
  hookRan = false;
  EXPECT_FALSE(run(data.saveNow()).isEmpty());
  EXPECT_FALSE(hookRan);
}

TEST(AppDataStore, SaveNowWritesEveryKeyInOneTransaction) {
  MemoryKvStore kv;
  AppData data;
  data.load(kv);
  data.me = User("Kim", "manager");
  ASSERT_EQ(data.saveLocalOnly(), "");
  EXPECT_EQ(kv.transactions, 1);
  EXPECT_EQ(kv.keys(), QStringList({"me_v1", "shop_v1", "tickets_v1", "users_v1"}));
}

// A save of many rows is encoded and written on a worker: the save returns to the event loop at
// once, edits made meanwhile wait for the next save, and a flush waits for the write.
TEST(AppDataStore, ManyRowsAreWrittenAsideWhileEditsGoOn) {
  testApp();
  TempStore t;
  AppData data;
  data.load(*t.store);
  for (int i = 0; i < 300; ++i) data.tickets.append(job(QStringLiteral("Customer %1").arg(i)));
  const QString edited = data.tickets[7].id;
  auto saving = data.saveNow();
  EXPECT_FALSE(saving.isReady());
  data.job(edited)->customer = QStringLiteral("Renamed");
  data.tickets.append(job(QStringLiteral("Walk-in")));
  ASSERT_EQ(run(std::move(saving)), "");
  {
    AppData stored;
    stored.load(*t.store);
    ASSERT_EQ(stored.tickets.size(), 300);  // as the list stood when the save began
    EXPECT_EQ(stored.tickets[7].customer, "Customer 7");
  }
  // The next save writes what changed meanwhile; one begun and flushed at once is whole too.
  ASSERT_EQ(run(data.saveNow()), "");
  for (Ticket& j : data.tickets) j.discount = 5;
  data.touchAll();
  auto again = data.saveNow();
  data.tickets.removeFirst();
  data.save();
  data.flush();
  ASSERT_EQ(run(std::move(again)), "");
  t.reopen();
  AppData stored;
  stored.load(*t.store);
  ASSERT_EQ(stored.tickets.size(), 300);
  EXPECT_EQ(stored.tickets[6].customer, "Renamed");
  EXPECT_EQ(stored.tickets.last().customer, "Walk-in");
  for (const Ticket& j : stored.tickets) EXPECT_EQ(j.discount, 5);
}

// A job whose row was written megabytes long (a text of megabytes stored by an older program) is
// written aside too at its next saves, which come at every pause in the typing; what is written
// is whole.
TEST(AppDataStore, RowsOfMegabytesAreWrittenAside) {
  testApp();
  TempStore t;
  AppData data;
  data.load(*t.store);
  data.tickets.append(job(QStringLiteral("Ann Smith fleet ").repeated(150000)));
  data.tickets.append(job(QStringLiteral("Bo")));
  const QString big = data.tickets[0].id, small = data.tickets[1].id;
  ASSERT_EQ(run(data.saveNow()), "");
  data.job(small)->customer = QStringLiteral("Bo Lee");
  auto saving = data.saveNow();
  EXPECT_TRUE(saving.isReady());  // a small row is written at once
  ASSERT_EQ(run(std::move(saving)), "");
  data.job(big)->customer.chop(1);
  saving = data.saveNow();
  EXPECT_FALSE(saving.isReady());
  ASSERT_EQ(run(std::move(saving)), "");
  t.reopen();
  // Read again, the row is known to be large from the start: its first save goes aside too.
  AppData stored;
  stored.load(*t.store);
  ASSERT_EQ(stored.tickets.size(), 2);
  EXPECT_EQ(stored.tickets[0].customer,
            QStringLiteral("Ann Smith fleet ").repeated(150000).chopped(1));
  EXPECT_EQ(stored.tickets[1].customer, "Bo Lee");
  stored.job(big)->customer.chop(1);
  saving = stored.saveNow();
  EXPECT_FALSE(saving.isReady());
  ASSERT_EQ(run(std::move(saving)), "");
}

TEST(AppDataStore, FlushWritesAPendingSave) {
  MemoryKvStore kv;
  AppData data;
  data.load(kv);
  auto* timer = new ManualTimer;
  data.setSaveTimer(std::unique_ptr<SaveTimer>(timer));
  data.flush();
  EXPECT_EQ(kv.transactions, 0);  // nothing pending, nothing written
  data.tickets.append(job("Late edit"));
  data.save();
  data.flush();
  EXPECT_EQ(kv.transactions, 1);
  EXPECT_FALSE(data.savePending());
  AppData again;
  again.load(kv);
  ASSERT_EQ(again.tickets.size(), 1);
}

TEST(AppDataStore, UnreadableSectionsAndSkippedElementsSurviveUnderBackupKeys) {
  MemoryKvStore kv;
  Ticket good1 = job("First"), good2 = job("Second");
  Json bad = job("Broken").toJson();
  bad["customer"] = 5;  // a number where a text belongs
  Json list = Json::array({good1.toJson(), good2.toJson(), bad, 7});
  const QString ticketsText = QString::fromStdString(list.dump());
  kv.setString(AppData::kTicketsKey, ticketsText);
  kv.setString(AppData::kShopKey, "{not json");
  kv.setString(AppData::kUsersKey,
               QString::fromStdString(Json::array({User("Kim", "advisor").toJson()}).dump()));

  AppData data;
  data.load(kv);
  ASSERT_EQ(data.tickets.size(), 2);
  EXPECT_EQ(data.tickets[0].customer, "First");
  EXPECT_EQ(data.tickets[1].customer, "Second");
  EXPECT_EQ(data.shop.nextInvoice, 1001);  // defaults
  EXPECT_EQ(data.users.size(), 1);         // the next section still loads
  // Loading alone changes nothing stored.
  EXPECT_EQ(kv.getString(AppData::kShopKey), QString("{not json"));
  EXPECT_EQ(kv.transactions, 3);

  ASSERT_EQ(data.saveLocalOnly(), "");
  ASSERT_EQ(data.backupKeys().size(), 2);
  QString shopBackup, skipped;
  for (const QString& key : kv.keys()) {
    if (key.startsWith("shop_v1_unreadable_")) shopBackup = *kv.getString(key);
    if (key.startsWith("tickets_v1_skipped_")) skipped = *kv.getString(key);
  }
  EXPECT_EQ(shopBackup, "{not json");
  const Json kept = Json::parse(skipped.toStdString());
  EXPECT_EQ(kept, Json::array({bad, 7}));

  // Backups are written once, not again with every save.
  ASSERT_EQ(data.saveLocalOnly(), "");
  EXPECT_EQ(data.backupKeys().size(), 2);
  EXPECT_EQ(kv.keys().size(), 5);
}

TEST(AppDataStore, ShopListItemsTheDecoderSkipsAreKept) {
  MemoryKvStore kv;
  Json shop = Shop().toJson();
  shop["name"] = "Kept";
  shop["canned"] = Json::array({CannedJob("Oil change").toJson(), "junk"});
  kv.setString(AppData::kShopKey, QString::fromStdString(shop.dump()));
  AppData data;
  data.load(kv);
  EXPECT_EQ(data.shop.name, "Kept");
  EXPECT_EQ(data.shop.canned.size(), 1);
  ASSERT_EQ(data.saveLocalOnly(), "");
  ASSERT_EQ(data.backupKeys().size(), 1);
  EXPECT_TRUE(data.backupKeys()[0].startsWith("shop_v1_skipped_"));
  EXPECT_EQ(kv.getString(data.backupKeys()[0]), QString::fromStdString(shop.dump()));
}

TEST(AppDataStore, WrongKindsAndDeepNestingLeaveSectionsAtCreation) {
  MemoryKvStore kv;
  kv.setString(AppData::kTicketsKey, "{\"a\":1}");  // an object where a list belongs
  kv.setString(AppData::kShopKey, "[]");
  kv.setString(AppData::kUsersKey, QString(100000, '[') + QString(100000, ']'));
  AppData data;
  data.load(kv);
  EXPECT_TRUE(data.tickets.isEmpty());
  EXPECT_EQ(data.shop, Shop());
  EXPECT_TRUE(data.users.isEmpty());
  ASSERT_EQ(data.saveLocalOnly(), "");
  EXPECT_EQ(data.backupKeys().size(), 3);
}

TEST(AppDataStore, ApplyLaborRateSkipsArchivedAndCheckedOutJobs) {
  AppData data;
  data.shop.laborRate = 150;
  auto withLabor = [](const QString& stage, bool archived) {
    Ticket t;
    t.stage = stage;
    t.archived = archived;
    t.lines.append(Line("labor", {}, "Diag", {}, 1.0, 0));
    return t;
  };
  data.tickets = {withLabor("writeup", false), withLabor("closed", false),
                  withLabor("advisor", true)};
  data.applyLaborRate();
  EXPECT_EQ(data.tickets[0].lines[0].price, 150);
  EXPECT_EQ(data.tickets[1].lines[0].price, 0);
  EXPECT_EQ(data.tickets[2].lines[0].price, 0);
}

TEST(AppDataStore, PendingSaveIsWrittenWhenTheApplicationQuits) {
  testApp();
  MemoryKvStore kv;
  AppData data;
  data.load(kv);
  data.flushOnQuit();
  data.tickets.append(job("Edited just before quitting"));
  data.save();
  QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();  // emits aboutToQuit before the timer fires
  EXPECT_EQ(kv.transactions, 1);
  EXPECT_FALSE(data.savePending());
}
