#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/records/data.h"
#include "store_support.h"

namespace {

// Passes writes on to the real store and kills the process just before write number `dieAt`.
class DyingStore : public KvStore {
 public:
  DyingStore(KvStore& inner, int dieAt) : inner_(inner), left_(dieAt) {}
  std::optional<QString> getString(const QString& k) const override { return inner_.getString(k); }
  std::optional<bool> getBool(const QString& k) const override { return inner_.getBool(k); }
  QStringList keys() const override { return inner_.keys(); }
  bool remove(const QString& k) override { return inner_.remove(k); }
  bool setMany(const QList<KvWrite>& w) override {
    if (left_-- == 0) ::raise(SIGKILL);
    return inner_.setMany(w);
  }
  QString lastError() const override { return inner_.lastError(); }

 private:
  KvStore& inner_;
  int left_;
};

constexpr int kBase = 200;

// A child process that opens the store at `path`, hands it to save.open and calls save(n) for
// n = 1, 2, ... until a save fails or the process dies, telling the parent after each save that
// returned.
struct Writer {
  pid_t child = -1;
  int ticks = -1;  // the parent's end of the pipe

  template <class Save>
  Writer(const QString& path, Save&& save) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      auto opened = SqliteKvStore::open(path);
      if (!opened.store) ::_exit(2);
      save.open(*opened.store);
      for (int n = 1; n < 100000; ++n) {
        if (!save(n)) ::_exit(3);
        const char tick = 1;
        if (::write(fds[1], &tick, 1) != 1) ::_exit(4);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    ticks = fds[0];
  }
  // Waits for `saves` saves to return; fewer when the writer ends first. Returns how many did.
  int waitForSaves(int saves) {
    char tick;
    int done = 0;
    while (done < saves && ::read(ticks, &tick, 1) == 1) ++done;
    return done;
  }
  // Kills the writer (when asked) and reaps it; true when it died of SIGKILL.
  ::testing::AssertionResult end(bool kill) {
    if (kill) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ticks);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "writer failed: " << status;
  }
};

// Runs a writer process that keeps adding a job and advancing the invoice counter, one save per
// job, until it dies; `dieAt` < 0: the parent kills it at some moment after five saves.
void runWriter(const QString& path, int dieAt) {
  struct Jobs {
    int dieAt;
    std::unique_ptr<DyingStore> store;
    AppData data;
    void open(KvStore& opened) {
      store = std::make_unique<DyingStore>(opened, dieAt);
      data.load(*store);
    }
    bool operator()(int gen) {
      Ticket job;
      job.customer = QStringLiteral("Gen %1").arg(gen);
      data.tickets.prepend(job);
      data.shop.nextInvoice = 1000 + gen;
      return data.saveLocalOnly().isEmpty();
    }
  };
  Writer writer(path, Jobs{dieAt, nullptr, {}});
  ASSERT_GT(writer.child, 0);
  if (dieAt < 0) {
    writer.waitForSaves(5);
    ::usleep(2000);
  }
  ASSERT_TRUE(writer.end(dieAt < 0));
}

}  // namespace

// A writer killed while saving leaves a store that loads with everything committed before,
// and with the jobs and the shop counters in step.
TEST(StoreCrash, KillDuringSaveKeepsEarlierDataAndKeysInStep) {
  for (int dieAt : {-1, 7, 16}) {
    TempStore t;
    {
      AppData data;
      data.load(*t.store);
      for (int i = 0; i < kBase; ++i) {
        Ticket job;
        job.customer = QStringLiteral("Base %1").arg(i);
        job.inspectNote = QString(2000, 'n');  // a save large enough to be caught mid-write
        data.tickets.append(job);
      }
      ASSERT_EQ(data.saveLocalOnly(), "");
    }
    t.store.reset();

    runWriter(t.path, dieAt);

    auto reopened = SqliteKvStore::open(t.path);  // the dead writer's lock is stale
    ASSERT_TRUE(reopened.store) << reopened.error.toStdString();
    AppData after;
    after.load(*reopened.store);
    const int gen = int(after.shop.nextInvoice - 1000);
    if (dieAt >= 0)
      EXPECT_EQ(gen, dieAt) << dieAt;
    else
      EXPECT_GE(gen, 5);
    ASSERT_EQ(after.tickets.size(), kBase + gen) << dieAt;
    EXPECT_EQ(after.tickets.first().customer, QStringLiteral("Gen %1").arg(gen));
    EXPECT_EQ(after.tickets.last().customer, QStringLiteral("Base %1").arg(kBase - 1));
  }
}

// A writer killed while its log is being copied back into the file (every save here fills the
// log) keeps every save that returned.
TEST(StoreCrash, KillWhileTheLogIsCopiedBackKeepsEverySave) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("store.sqlite"));
  ASSERT_TRUE(createSmallPagedStore(path));
  const qsizetype size = 4096LL * SqliteKvStore::kCheckpointPages * 5 / 4;
  auto value = [size](int n) { return QByteArray(size, char('a' + n % 26)); };
  struct Values {
    decltype(value) make;
    KvStore* store = nullptr;
    void open(KvStore& opened) { store = &opened; }
    bool operator()(int n) {
      return store->setMany({{"big", KvValue(make(n))}, {"n", KvValue(QString::number(n))}});
    }
  };
  Writer writer(path, Values{value});
  ASSERT_GT(writer.child, 0);
  const int saves = writer.waitForSaves(3);
  ASSERT_TRUE(writer.end(true));  // the copy the third save asked for is under way

  auto reopened = SqliteKvStore::open(path);
  ASSERT_TRUE(reopened.store) << reopened.error.toStdString();
  const int n = reopened.store->getString("n").value_or("0").toInt();
  EXPECT_GE(n, saves);
  EXPECT_EQ(reopened.store->getUtf8("big"), value(n));
}
