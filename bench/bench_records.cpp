// Encode and decode cost of a large shop's job history: what start-up and every save pay.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <chrono>
#include <random>
#include <simdjson.h>

#include "app/records/model.h"
#include "app/records/parts.h"

namespace {

constexpr int kJobs = 10000;

DateTime at(int day, int minute, int micro) {
  return DateTime{2024, 1 + day / 28 % 12, 1 + day % 28, 7 + minute / 60 % 11, minute % 60, 0,
                  micro};
}

// About 20 KB of base64, like a captured signature PNG.
QString signature(std::mt19937& rng) {
  QByteArray png(15000, Qt::Uninitialized);
  for (char& c : png) c = char(rng());
  return QString::fromLatin1(png.toBase64());
}

Ticket makeJob(int n, std::mt19937& rng, const QString& sig) {
  Ticket t(QString::number(1700000000000000LL + n * 7919LL) + QString::number(n % 999),
           at(n, n % 600, n % 1000 * 1000 + 17));
  t.customer = QStringLiteral("Customer %1").arg(n);
  t.phone = QStringLiteral("(555) 01%1").arg(n % 100, 2, 10, QLatin1Char('0'));
  t.email = QStringLiteral("customer%1@example.com").arg(n);
  t.vehicle = QStringLiteral("20%1 Toyota Camry SE 2.5L").arg(10 + n % 14);
  t.vin = QStringLiteral("4T1B11HK5JU%1").arg(n, 6, 10, QLatin1Char('0'));
  t.mileageIn = QString::number(20000 + n * 13);
  t.ro = QString::number(5001 + n);
  t.workOrder = 5001 + n;
  t.tag = QString::number(1 + n % 999);
  t.tech = QStringLiteral("Sam");
  t.stage = QStringLiteral("invoiced");
  t.advisor = t.advisorId = QStringLiteral("Ann Park");
  t.techUser = t.techId = QStringLiteral("Sam");
  static const char* const kItems[] = {"Front brake pads",
                                       "Rear brake pads",
                                       "Engine air filter",
                                       "Cabin air filter",
                                       "Wiper blades",
                                       "Horn",
                                       "Headlights",
                                       "Brake lights",
                                       "Battery",
                                       "Coolant level",
                                       "Engine oil level",
                                       "Drive belts",
                                       "Hoses",
                                       "Shocks / struts",
                                       "Exhaust system",
                                       "CV boots",
                                       "Tie rod ends",
                                       "Ball joints",
                                       "Power steering",
                                       "Transmission fluid"};
  int i = 0;
  for (const char* item : kItems) {
    const int g = int(rng() % 10);
    t.mpi.set(QString::fromLatin1(item),
              Mark(g < 7   ? "g"
                   : g < 9 ? "y"
                           : "r",
                   g < 7 ? QString() : QStringLiteral("Worn"),
                   i++ < 2 ? std::optional<qint64>(2 + g) : std::nullopt));
  }
  for (const char* pos : {"LF", "RF", "LR", "RR"})
    t.tires.set(QString::fromLatin1(pos), TireRead{4 + int(rng() % 6), 30 + int(rng() % 6), 5});
  for (int r = 0; r < 4; ++r) {
    Rec rec(QStringLiteral("Brakes"), QStringLiteral("Front pads and rotors replacement %1").arg(r),
            r == 0 ? "now" : "soon");
    rec.status = r < 2 ? "approved" : "declined";
    rec.item = QString::fromLatin1(kItems[r]);
    rec.hours = 0.5 + r * 0.4;
    rec.concern = QStringLiteral("Customer states grinding noise when braking.");
    rec.cause = QStringLiteral("Pads worn to 2 mm; rotors scored beyond the service limit.");
    rec.correction = QStringLiteral("Replaced pads and rotors, road tested, no noise.");
    rec.parts = {Line("part", {}, "Brake pads (ceramic)", "D1089", 1, 89.99, 41.2),
                 Line("part", {}, "Rotor", "R41223", 2, 74.5, 33)};
    rec.media = {QStringLiteral("C:\\Users\\sam\\Documents\\velmora_media\\%1_pads.jpg").arg(n)};
    t.recs << rec;
    t.lines << Line("labor", {}, rec.job, {}, rec.hours, 145) << rec.parts;
  }
  for (int m = 0; m < 5; ++m)
    t.chat << Msg{at(n, m * 7, m), QStringLiteral("Update %1: waiting on parts, ETA 2 pm.").arg(m),
                  m == 2 ? "customer" : "note", m == 2 ? t.customer : QStringLiteral("Ann Park")};
  t.concerns = {Concern{"Grinding noise when braking", "Brake inspection"}};
  t.auths = {Auth{"estimate", t.customer, "In person", "Ann Park", sig, at(n, 90, 0), 455.13}};
  t.payments = {Payment("Card", 455.13, "Ann Park", {}, at(n, 300, 500))};
  t.punches = {Punch{"Sam", "Sam", at(n, 60, 0), at(n, 200, 250)}};
  t.invoiceNo = 1001 + n;
  return t;
}

struct Corpus {
  std::vector<Ticket> jobs;
  std::vector<std::string> texts;
  std::string list;  // the whole history as one JSON array, as the store keeps it
  size_t textBytes = 0;

  Corpus() {
    std::mt19937 rng(42);
    const QString sig = signature(rng);  // shared text, as decoded jobs would not share it
    jobs.reserve(kJobs);
    texts.reserve(kJobs);
    Json all = Json::array();
    for (int n = 0; n < kJobs; ++n) {
      jobs.push_back(makeJob(n, rng, sig));
      texts.push_back(jobs.back().toJson().dump());
      textBytes += texts.back().size();
    }
    for (const Ticket& t : jobs) all.push_back(t.toJson());
    list = all.dump();
  }
};

const Corpus& corpus() {
  static const Corpus c;
  return c;
}

void BM_EncodeJobs(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state)
    for (const Ticket& t : c.jobs) benchmark::DoNotOptimize(t.toJson().dump());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.textBytes));
  state.counters["jobs"] = double(c.jobs.size());
}

void BM_DecodeJobs(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state)
    for (const std::string& text : c.texts)
      benchmark::DoNotOptimize(Ticket::fromJson(Json::parse(text)));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.textBytes));
}

// Only the records' own share: JSON values to records and back, no text.
void BM_ToJsonOnly(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state)
    for (const Ticket& t : c.jobs) benchmark::DoNotOptimize(t.toJson());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.textBytes));
}

void BM_FromJsonOnly(benchmark::State& state) {
  const Corpus& c = corpus();
  std::vector<Json> parsed;
  for (const std::string& text : c.texts) parsed.push_back(Json::parse(text));
  for (auto _ : state)
    for (const Json& j : parsed) benchmark::DoNotOptimize(Ticket::fromJson(j));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.textBytes));
}

// The store's save: every job into one array, written as one text.
void BM_EncodeHistory(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    Json all = Json::array();
    for (const Ticket& t : c.jobs) all.push_back(t.toJson());
    benchmark::DoNotOptimize(all.dump());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.list.size()));
}

// The store's load: one text parsed, then every job decoded.
void BM_DecodeHistory(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    const Json all = Json::parse(c.list);
    std::vector<Ticket> jobs;
    jobs.reserve(all.size());
    for (const Json& j : all) jobs.push_back(Ticket::fromJson(j));
    benchmark::DoNotOptimize(jobs);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.list.size()));
}

// Our decode beside the fastest packaged parser (simdjson) parsing the same bytes as one list and
// doing nothing more, on one thread. Counter "x_simdjson" is the ratio of the two times.
template <class Decode>
void vsPlainParse(benchmark::State& state, const Decode& decode) {
  const Corpus& c = corpus();
  simdjson::dom::parser parser;
  const simdjson::padded_string padded(c.list);
  simdjson::dom::element warm;
  if (parser.parse(padded).get(warm) != simdjson::SUCCESS) state.SkipWithError("parse failed");
  std::vector<std::string_view> views(c.texts.begin(), c.texts.end());
  double ours = 0, plain = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto jobs = decode(views);
    benchmark::DoNotOptimize(jobs);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (jobs.size() != views.size()) state.SkipWithError("jobs lost");
    jobs.clear();
    start = std::chrono::steady_clock::now();
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
    plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.list.size()));
  state.counters["x_simdjson"] = plain > 0 ? ours / plain : 0;
}

// The store's load of the whole history: every job decoded from its own row's text, without a
// tree, by decodeTickets, the call the program's load and its history worker make. It is
// multi-threaded: the jobs are shared among up to four threads (counter "threads": how many this
// machine gives it). The simdjson yardstick is one plain parse on one thread.
void BM_DecodeHistoryVsPlainParse(benchmark::State& state) {
  vsPlainParse(state, [](const std::vector<std::string_view>& texts) {
    return decodeTickets(texts);
  });
  state.counters["threads"] = double(partsFor(size_t(kJobs)));
}

// The same jobs decoded one after another on one thread: what one thread's share costs.
void BM_DecodeHistoryOneThreadVsPlainParse(benchmark::State& state) {
  vsPlainParse(state, [](const std::vector<std::string_view>& texts) {
    std::vector<Ticket> jobs;
    jobs.reserve(texts.size());
    for (std::string_view text : texts) jobs.push_back(decodeTicket(text));
    return jobs;
  });
}

// Writing every job's text without a tree, as an every-job save does: each job into the one
// reused buffer the save encodes its rows into. Warmed up first, so the buffer's growth to the
// largest job is not counted.
void BM_EncodeHistoryText(benchmark::State& state) {
  const Corpus& c = corpus();
  std::string text;
  for (const Ticket& t : c.jobs) {
    text.clear();
    appendTicket(text, t);
  }
  for (auto _ : state) {
    for (const Ticket& t : c.jobs) {
      text.clear();
      appendTicket(text, t);
      benchmark::DoNotOptimize(text.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.textBytes));
}

}  // namespace

BENCHMARK(BM_DecodeHistoryVsPlainParse)->Unit(benchmark::kMillisecond)->MinTime(10.0);
BENCHMARK(BM_DecodeHistoryOneThreadVsPlainParse)->Unit(benchmark::kMillisecond)->MinTime(10.0);
BENCHMARK(BM_EncodeHistoryText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJobs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJobs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToJsonOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromJsonOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHistory)->Unit(benchmark::kMillisecond);
