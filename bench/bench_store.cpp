// The store's saveNow and load with 10,000 realistic jobs, each beside a plain write and fsync
// of the bytes that changed to a file in the same folder (and the check for damage beside a write
// of every stored byte). Counter "x_plain_write" is the ratio: after one job was edited, the
// yardstick writes that job's bytes; after every job changed, all of the stored bytes. For the save
// of every job, also the time it holds the application's thread.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>

#include "app/records/data.h"
#include "app/records/demo.h"
#include "platform/clients/sqlite_kv_store.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

QList<Ticket> realisticJobs(int count) {
  QList<User> staff{User("Ada Park", "advisor"), User("Tia Moreno", "tech")};
  QList<Ticket> jobs;
  jobs.reserve(count);
  while (jobs.size() < count) {
    for (Ticket t : demoTickets(staff[0], staff)) {
      const int n = int(jobs.size());
      t.demo = false;
      t.customer = QStringLiteral("Customer %1").arg(n);
      t.ro = QString::number(70000 + n);
      t.inspectNote = QStringLiteral("Checked over at drop-off; customer waiting for a call.");
      if (jobs.size() < count) jobs.append(t);
    }
  }
  return jobs;
}

// The bytes saveNow writes, written and flushed to disk as a plain file.
double plainWrite(const QString& path, const QByteArray& bytes) {
  const auto start = Clock::now();
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n <= 0) break;
    done += n;
  }
  ::fsync(fd);
  ::close(fd);
  return seconds(start);
}

QByteArray storedBytes(const KvStore& store) {
  QByteArray all;
  for (const QString& key :
       {AppData::kTicketsKey, AppData::kShopKey, AppData::kUsersKey, AppData::kMeKey})
    all += store.getString(key).value_or(QString()).toUtf8();
  return all;
}

QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "bench_store";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<SqliteKvStore> store = SqliteKvStore::open(dir.filePath("store.sqlite")).store;
  AppData data;
  double held = -1;  // set by an operation that times itself

  Fixture() {
    app();
    data.load(*store);
    data.tickets = realisticJobs(10000);
    data.users = {User("Ada Park", "advisor"), User("Tia Moreno", "tech")};
    data.me = data.users[0];
    data.saveLocalOnly();
  }
};

// Times `op` per iteration, each beside a plain write and fsync of the bytes `prepare` returns
// (by default the whole stored value); `prepare` runs untimed before each operation.
template <typename Op, typename Prepare>
void measure(benchmark::State& state, Op op, Prepare prepare) {
  Fixture f;
  double ours = 0, plain = 0, upkeep = 0;
  qint64 total = 0;
  for (auto _ : state) {
    const QByteArray bytes = prepare(f);
    total += bytes.size();
    const auto start = Clock::now();
    const QString error = op(f);
    const double took = f.held >= 0 ? f.held : seconds(start);
    f.held = -1;
    if (!error.isEmpty()) state.SkipWithError(error.toUtf8().constData());
    // The log copied back into the file after a save runs on the store's worker; it is waited
    // for here (and shown on its own) so it never shares the disk with the yardstick.
    const auto upkeepStart = Clock::now();
    f.store->waitForUpkeep();
    upkeep += seconds(upkeepStart);
    ours += took;
    plain += plainWrite(f.dir.filePath("plain.json"), bytes);
    state.SetIterationTime(took);
  }
  state.SetBytesProcessed(total);
  state.counters["x_plain_write"] = plain > 0 ? ours / plain : 0;
  state.counters["upkeep_ms"] =
      benchmark::Counter(upkeep * 1000, benchmark::Counter::kAvgIterations);
}

template <typename Op>
void measure(benchmark::State& state, Op op) {
  measure(state, op, [](Fixture& f) { return storedBytes(*f.store); });
}

QByteArray jobBytes(const Ticket& t) { return QByteArray::fromStdString(encodeTicket(t)); }

// A one-letter edit of one job (found by its id, as the screens find it), then a save.
void BM_SaveOneEdit(benchmark::State& state) {
  int n = 0;
  measure(
      state, [](Fixture& f) { return QCoro::waitFor(f.data.saveNow()); },
      [&n](Fixture& f) {
        const QString id = f.data.tickets.at((n++ * 7919) % f.data.tickets.size()).id;
        Ticket* t = f.data.job(id);
        t->inspectNote += QLatin1Char(char('a' + n % 26));
        return jobBytes(*t);
      });
}
BENCHMARK(BM_SaveOneEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Changes every job (the n-th time: a discount of 5 or none) and answers their stored form.
QByteArray changeEveryJob(Fixture& f, int n) {
  QByteArray all;
  for (Ticket& t : f.data.tickets) {
    t.discount = n % 2 ? 5.0 : 0.0;
    all += jobBytes(t);
  }
  f.data.touchAll();
  return all;
}

// Every job changed (the labour rate filled into all of them, a first pull from the cloud),
// then a save.
void BM_SaveEveryJob(benchmark::State& state) {
  int n = 0;
  measure(
      state, [](Fixture& f) { return QCoro::waitFor(f.data.saveNow()); },
      [&n](Fixture& f) { return changeEveryJob(f, ++n); });
}
BENCHMARK(BM_SaveEveryJob)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same save of every job, timed for as long as it holds the application's thread: from the
// call until the save lets the event loop go on (the rows are then encoded and written on a
// worker, waited for untimed).
void BM_SaveEveryJobWindowHeld(benchmark::State& state) {
  int n = 0;
  measure(
      state,
      [](Fixture& f) {
        const auto start = Clock::now();
        auto saving = f.data.saveNow();
        const double held = seconds(start);
        const QString error = QCoro::waitFor(std::move(saving));
        f.held = held;  // the waiting is not the window's
        return error;
      },
      [&n](Fixture& f) { return changeEveryJob(f, ++n); });
}
BENCHMARK(BM_SaveEveryJobWindowHeld)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Load(benchmark::State& state) {
  measure(state, [](Fixture& f) {
    AppData fresh;
    fresh.load(*f.store);
    benchmark::DoNotOptimize(fresh.tickets.size());
    return fresh.tickets.size() == f.data.tickets.size() ? QString() : QString("jobs lost");
  });
}
BENCHMARK(BM_Load)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The check for damage after the first frame (on a worker, beside the running program), against
// a plain write and fsync of the whole stored value.
void BM_CheckForDamage(benchmark::State& state) {
  measure(state, [](Fixture& f) {
    return SqliteKvStore::intact(f.store->path()) ? QString() : QString("found damage");
  });
}
BENCHMARK(BM_CheckForDamage)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
