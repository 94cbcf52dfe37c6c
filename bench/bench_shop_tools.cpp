// The shop tools' derivations over a 10,000-job history. Counter "x_totals_pass" is each
// measure's time over one plain pass that sums every job's totals, timed in the same run.

#include <benchmark/benchmark.h>

#include <chrono>

#include "app/records/customers.h"
#include "app/records/money.h"
#include "app/records/report.h"
#include "tests/shop_tools/history_gen.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

struct History {
  DateTime now = *DateTime::parse(QStringLiteral("2026-03-15T12:00:00"));
  QList<Ticket> jobs = generatedHistory(10000, now);
  Shop shop;
  History() { shop.laborRate = 120; }
};

double totalsPass(History& h) {
  const auto start = Clock::now();
  double sum = 0;
  for (const Ticket& t : h.jobs) sum += totals(t, h.shop).total;
  benchmark::DoNotOptimize(sum);
  return seconds(start);
}

template <typename Op>
void measure(benchmark::State& state, Op op) {
  History h;
  double ours = 0, plain = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    op(h);
    const double took = seconds(start);
    ours += took;
    plain += totalsPass(h);
    state.SetIterationTime(took);
  }
  state.counters["x_totals_pass"] = plain > 0 ? ours / plain : 0;
}

void BM_Customers(benchmark::State& state) {
  measure(state, [](History& h) { benchmark::DoNotOptimize(customers(h.jobs).size()); });
}
BENCHMARK(BM_Customers)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CustomersDueDeclined(benchmark::State& state) {
  measure(state, [](History& h) {
    const QList<Customer> list = customers(h.jobs);
    benchmark::DoNotOptimize(dueForService(list, h.shop, h.now).size());
    benchmark::DoNotOptimize(declinedWork(h.jobs, h.now).size());
  });
}
BENCHMARK(BM_CustomersDueDeclined)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReportAllTime(benchmark::State& state) {
  measure(state, [](History& h) {
    const auto [start, end] = reportRange(QStringLiteral("all"), h.now);
    benchmark::DoNotOptimize(buildReport(h.jobs, h.shop, start, end).sales);
  });
}
BENCHMARK(BM_ReportAllTime)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
