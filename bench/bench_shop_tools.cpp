// The shop tools over a 10,000-job history. The derivations: counter "x_totals_pass" is each
// measure's time over one plain pass that sums every job's totals, timed in the same run. The
// Customers page, offscreen, from the press or keystroke to the repainted page: "Show all" on
// the All tab against deriving the customers alone ("x_customers"); a search keystroke with
// every customer shown, and "Followed up" with every declined entry shown, against deriving the
// customers, the vehicles due and the declined work ("x_lists"); scrolling the shown list down by
// a screen at a time to its end, each step to the repainted page, against deriving the customers
// ("x_customers", per step). One customer with all 10,000
// visits (a fleet account): the tap on its card to the painted customer page, and Back to the
// repainted Customers page, each against deriving the customers ("x_customers").

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <chrono>
#include <memory>

#include "app/records/customers.h"
#include "app/records/data.h"
#include "app/records/money.h"
#include "app/records/report.h"
#include "app/shop_tools/shop_tools.h"
#include "app/ui/controls.h"
#include "app/ui/lazy_grid.h"
#include "app/ui/theme.h"
#include "app/ui/ui.h"
#include "bench/screen_bench.h"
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

// ---- The Customers page ----

// The history in the store and the Customers page on it, shown at a usual window size.
struct Page {
  History h;
  std::unique_ptr<CustomersPage> page;
  Page() {
    screenBenchApp();
    AppData& d = AppData::i();
    d.setSaveTimer(std::make_unique<IdleTimer>());
    d.tickets = h.jobs;
    d.shop = h.shop;
    const DateTime now = h.now;
    setNowForTests([now] { return now; });
  }
  ~Page() {
    page.reset();
    settle();
    AppData::i().tickets.clear();
    setNowForTests({});
  }
  void open() {
    page = std::make_unique<CustomersPage>([](const Ticket&) {});
    page->resize(1000, 800);
    page->show();
    settle();
  }
  // What the press or keystroke left queued (layout, cards, deletions), then the frame.
  void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    if (page) page->repaint();
  }
  void tab(int index) {
    page->findChild<QTabBar*>(QStringLiteral("customerTabs"))->setCurrentIndex(index);
    settle();
  }
  void showAll() {
    page->findChild<QPushButton*>(QStringLiteral("showAll"))->click();
    settle();
  }
  qsizetype shown() const {
    return page->findChild<LazyGrid*>(QStringLiteral("customerGrid"))->count();
  }
  double lists() {
    const auto start = Clock::now();
    const QList<Customer> list = customers(AppData::i().tickets);
    benchmark::DoNotOptimize(dueForService(list, h.shop, h.now).size());
    benchmark::DoNotOptimize(declinedWork(AppData::i().tickets, h.now).size());
    return seconds(start);
  }
};

void BM_CustomersPageShowAll(benchmark::State& state) {
  Page p;
  double ours = 0, yard = 0;
  qsizetype shown = 0;
  for (auto _ : state) {
    p.open();
    const auto start = Clock::now();
    p.showAll();
    const double took = seconds(start);
    shown = p.shown();
    ours += took;
    const auto derive = Clock::now();
    benchmark::DoNotOptimize(customers(AppData::i().tickets).size());
    yard += seconds(derive);
    state.SetIterationTime(took);
  }
  state.counters["shown"] = double(shown);
  state.counters["x_customers"] = yard > 0 ? ours / yard : 0;
}
BENCHMARK(BM_CustomersPageShowAll)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CustomersPageSearchKeystroke(benchmark::State& state) {
  Page p;
  p.open();
  p.showAll();
  auto* search = p.page->findChild<QLineEdit*>(QStringLiteral("customerSearch"));
  search->setFocus();
  double ours = 0, yard = 0;
  bool add = true;
  for (auto _ : state) {
    const auto start = Clock::now();
    // "1" matches most customers (phone, VIN, RO), so most of the list stays shown.
    QTest::keyClick(search, add ? Qt::Key_1 : Qt::Key_Backspace);
    p.settle();
    const double took = seconds(start);
    add = !add;
    ours += took;
    yard += p.lists();
    state.SetIterationTime(took);
  }
  state.counters["shown"] = double(p.shown());
  state.counters["x_lists"] = yard > 0 ? ours / yard : 0;
}
BENCHMARK(BM_CustomersPageSearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CustomersPageFollowedUp(benchmark::State& state) {
  Page p;
  p.open();
  p.tab(2);
  p.showAll();
  double ours = 0, yard = 0;
  for (auto _ : state) {
    auto* done = p.page->findChild<QPushButton*>(QStringLiteral("followedUp"));
    if (!done) {
      state.SkipWithError("no declined work left");
      break;
    }
    const auto start = Clock::now();
    done->click();
    p.settle();
    const double took = seconds(start);
    ours += took;
    yard += p.lists();
    state.SetIterationTime(took);
  }
  state.counters["shown"] = double(p.shown());
  state.counters["x_lists"] = yard > 0 ? ours / yard : 0;
}
BENCHMARK(BM_CustomersPageFollowedUp)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CustomersPageScroll(benchmark::State& state) {
  Page p;
  p.open();
  p.showAll();
  QScrollBar* bar = p.page->findChild<QScrollArea*>()->verticalScrollBar();
  double ours = 0, yard = 0;
  qint64 steps = 0;
  for (auto _ : state) {
    bar->setValue(0);
    p.settle();
    const auto start = Clock::now();
    while (bar->value() < bar->maximum()) {
      bar->setValue(bar->value() + bar->pageStep());
      p.settle();
      ++steps;
    }
    const double took = seconds(start);
    ours += took;
    state.SetIterationTime(took);
    const auto derive = Clock::now();
    benchmark::DoNotOptimize(customers(AppData::i().tickets).size());
    yard += seconds(derive);
  }
  const double runs = double(qMax<qint64>(1, state.iterations()));
  state.counters["steps"] = double(steps) / runs;
  state.counters["x_customers"] =
      yard > 0 && steps > 0 ? (ours / double(steps)) / (yard / runs) : 0;
}
BENCHMARK(BM_CustomersPageScroll)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- One customer with every visit ----

// A fleet account: the 10,000 jobs share one phone, over 50 vehicles, shown on the Customers
// page inside a page stack as the home page pushes it.
struct Fleet {
  History h;
  std::unique_ptr<PageStack> stack;
  CustomersPage* page = nullptr;
  Fleet() {
    screenBenchApp();
    for (qsizetype i = 0; i < h.jobs.size(); ++i) {
      Ticket& t = h.jobs[i];
      t.phone = QStringLiteral("(555) 010-0200");
      t.vin = QStringLiteral("1FTFW1E5%1").arg(i % 50, 9, 10, QLatin1Char('0'));
    }
    AppData& d = AppData::i();
    d.setSaveTimer(std::make_unique<IdleTimer>());
    d.tickets = h.jobs;
    d.shop = h.shop;
    const DateTime now = h.now;
    setNowForTests([now] { return now; });
    stack = std::make_unique<PageStack>();
    stack->resize(1000, 800);
    stack->addWidget(new QWidget);  // the home page
    page = new CustomersPage([](const Ticket&) {});
    stack->push(page, [] {});
    stack->show();
    settle();
  }
  ~Fleet() {
    stack.reset();
    settle();
    AppData::i().tickets.clear();
    setNowForTests({});
  }
  void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    if (stack) stack->repaint();
  }
  void open() {
    Q_EMIT page->findChild<TapCard*>(QStringLiteral("customerCard"))->tapped();
    settle();
  }
  void back() {
    stack->pop();
    settle();
  }
  double derive() {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(customers(AppData::i().tickets).size());
    return seconds(start);
  }
};

void BM_CustomerPageOpen(benchmark::State& state) {
  Fleet f;
  double ours = 0, yard = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    f.open();
    const double took = seconds(start);
    if (f.stack->top()->objectName() != QLatin1String("customerPage")) {
      state.SkipWithError("the customer page did not open");
      break;
    }
    ours += took;
    yard += f.derive();
    state.SetIterationTime(took);
    state.PauseTiming();
    f.back();
    state.ResumeTiming();
  }
  state.counters["x_customers"] = yard > 0 ? ours / yard : 0;
}
BENCHMARK(BM_CustomerPageOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CustomerPageBack(benchmark::State& state) {
  Fleet f;
  double ours = 0, yard = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.open();
    state.ResumeTiming();
    const auto start = Clock::now();
    f.back();
    const double took = seconds(start);
    if (f.stack->top() != f.page) {
      state.SkipWithError("Back did not reach the Customers page");
      break;
    }
    ours += took;
    yard += f.derive();
    state.SetIterationTime(took);
  }
  state.counters["x_customers"] = yard > 0 ? ours / yard : 0;
}
BENCHMARK(BM_CustomerPageBack)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
