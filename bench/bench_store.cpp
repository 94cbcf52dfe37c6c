// The store's saveNow and load with 10,000 realistic jobs, each beside a plain write and fsync
// of the same bytes to a file in the same folder. Counter "x_plain_write" is the ratio.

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

  Fixture() {
    app();
    data.load(*store);
    data.tickets = realisticJobs(10000);
    data.users = {User("Ada Park", "advisor"), User("Tia Moreno", "tech")};
    data.me = data.users[0];
    data.saveLocalOnly();
  }
};

// Times `op` per iteration, each beside a plain write and fsync of the stored bytes.
template <typename Op>
void measure(benchmark::State& state, Op op) {
  Fixture f;
  const QByteArray bytes = storedBytes(*f.store);
  double ours = 0, plain = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const QString error = op(f);
    const double took = seconds(start);
    if (!error.isEmpty()) state.SkipWithError(error.toUtf8().constData());
    ours += took;
    plain += plainWrite(f.dir.filePath("plain.json"), bytes);
    state.SetIterationTime(took);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
  state.counters["x_plain_write"] = plain > 0 ? ours / plain : 0;
}

void BM_SaveNow(benchmark::State& state) {
  measure(state, [](Fixture& f) { return QCoro::waitFor(f.data.saveNow()); });
}
BENCHMARK(BM_SaveNow)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Load(benchmark::State& state) {
  measure(state, [](Fixture& f) {
    AppData fresh;
    fresh.load(*f.store);
    benchmark::DoNotOptimize(fresh.tickets.size());
    return fresh.tickets.size() == f.data.tickets.size() ? QString() : QString("jobs lost");
  });
}
BENCHMARK(BM_Load)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
