// Writes the store the screenshot script starts the program with: a shop in the given mode with
// its four staff, one of them signed in, and either the demo vehicles or a generated history of
// that many jobs, the newest of them still open across the stages, ("large") a shop of fleet
// work whose sales over all time come to $123,456,789.01, or ("figures") three jobs whose money a
// manager reads back (declined work, an estimate billed as one sum, a balance owed at check-out).
//
//   velmora_seed_store <data folder> <mode> <demo | number of jobs | large | figures>
//   [signed-in name]
//   [photo]
//
// A photo, when given, is the walk-around picture of the front corners of the first jobs. A
// signed-in name that is none of the four's is given to the manager.
//
// The store goes where the program looks for it when XDG_DATA_HOME is <data folder>.

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "app/records/data.h"
#include "app/records/demo.h"
#include "app/records/money.h"
#include "platform/clients/sqlite_kv_store.h"
#include "tests/shop_tools/history_gen.h"

namespace {

const char* const kOpenStages[] = {"writeup", "dispatched", "inspecting", "parts",
                                   "advisor", "approved",   "invoiced"};

// The newest `open` jobs of a generated history, spread over the stages before check-out.
void reopen(QList<Ticket>& jobs, int open, const QList<User>& staff) {
  for (int i = 0; i < open && i < jobs.size(); ++i) {
    Ticket& t = jobs[i];
    t.stage = QString::fromLatin1(kOpenStages[i % 7]);
    t.closedAt.reset();
    t.paid = false;
    t.advisor = staff[0].name;
    t.advisorId = staff[0].id;
    if (t.stage != QLatin1String("invoiced")) t.invoiceNo.reset();
    if (t.stage == QLatin1String("writeup")) {
      t.advisor.clear();
      t.advisorId.clear();
    }
    if (t.stage == QLatin1String("dispatched") || t.stage == QLatin1String("inspecting") ||
        t.stage == QLatin1String("approved")) {
      t.assignedTo = staff[1].name;
      t.assignedId = staff[1].id;
    }
    t.tag = QString::number(1 + i % 999);
  }
}

// A few warranty stories for the modes that show them.
QList<Ticket> stories() {
  QList<Ticket> out;
  // The first one's failure draws part advice with its fix buttons.
  const char* const cars[][2] = {
      {"2021 Nissan Rogue", "TCM shorted internally and the fuel pump failed"},
      {"2019 Chevrolet Volt", "ignition coil failed internally"},
      {"2018 Ram 1500", "radio failed internally and stopped communicating"}};
  for (const auto& [car, failure] : cars) {
    Ticket t;
    t.warrantyOnly = true;
    t.vehicle = QString::fromLatin1(car);
    t.w.concern = QStringLiteral("Check engine light on, runs rough at idle");
    t.w.failure = QString::fromLatin1(failure);
    out << t;
  }
  return out;
}

// A thousand jobs at a hundred times the usual prices; the invoiced job still open (the 7th
// newest) takes what brings the invoiced sales to $123,456,789.01, with a first payment on it.
QList<Ticket> largeHistory(const Shop& shop, const QList<User>& staff) {
  QList<Ticket> jobs = generatedHistory(1000, DateTime::now());
  for (Ticket& t : jobs) {
    for (Line& l : t.lines) {
      l.price *= 100;
      l.cost *= 100;
    }
    for (Rec& r : t.recs) {
      r.hours *= 100;
      r.partsPrice *= 100;
    }
  }
  reopen(jobs, 60, staff);
  Ticket& big = jobs[6];
  double others = 0;
  for (const Ticket& t : jobs)
    if (t.invoiceNo && &t != &big) others += totals(t, shop).total;
  big.customer = QStringLiteral("Harbor Fleet Services");
  big.lines = {Line(QStringLiteral("labor"), newId(), QStringLiteral("Fleet service contract"), {},
                    1, cents(123456789.01 - others))};
  big.payments = {Payment(QStringLiteral("Fleet account"), 12345678.90, staff[0].name)};
  return jobs;
}

// The money cases a manager reads back: declined work beside a flat-priced hand line, an
// estimate billed as one sum, and a job checked out with a balance still owed. Invoiced at the
// shop's rate of $160.00.
QList<Ticket> figureJobs(Shop& shop, const QList<User>& staff) {
  shop.laborRate = 160;
  const auto job = [&](const char* customer, const char* phone, const char* vehicle) {
    Ticket t;
    t.customer = QString::fromLatin1(customer);
    t.phone = QString::fromLatin1(phone);
    t.vehicle = QString::fromLatin1(vehicle);
    t.stage = QStringLiteral("invoiced");
    t.advisor = staff[0].name;
    t.advisorId = staff[0].id;
    t.workOrder = shop.nextWorkOrder++;
    return t;
  };
  Ticket belt = job("Sam Ortiz", "937-555-0142", "2012 Toyota Camry");
  belt.lines = {Line(QStringLiteral("labor"), newId(), QStringLiteral("Timing belt job (flat price)"),
                     {}, 1, 385)};
  Rec pump(QStringLiteral("Cooling"), QStringLiteral("Water pump replacement"),
           QStringLiteral("soon"));
  pump.status = QStringLiteral("declined");
  pump.hours = 2;
  belt.recs = {pump};
  invoiceFromRecs(belt, shop);

  Ticket flat = job("Nora Quinn", "(614) 555-0199", "2015 Subaru Outback");
  Rec noise(QStringLiteral("Added"), QStringLiteral("Noise diagnosis"), QStringLiteral("now"));
  noise.status = QStringLiteral("approved");
  noise.est = 120;
  noise.noParts = true;
  flat.recs = {noise};
  invoiceFromRecs(flat, shop);

  Ticket owed = job("Lena Brooks", "555-0101", "2016 Ford Escape");
  owed.lines = {Line(QStringLiteral("labor"), newId(), QStringLiteral("Brake inspection"), {}, 0.5,
                     160),
                Line(QStringLiteral("part"), newId(), QStringLiteral("Brake fluid"), {}, 1, 51.46)};
  markInvoiced(owed, shop.nextInvoice++, shop);
  owed.payments = {Payment(QStringLiteral("Cash"), 50, staff[0].name)};
  syncPaid(owed, shop);
  owed.stage = QStringLiteral("closed");
  owed.closedAt = DateTime::now();
  return {belt, flat, owed};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: %s <data folder> <mode> <demo|count> [signed-in name]\n", argv[0]);
    return 2;
  }
  const QString path = QDir(args[1]).filePath(QStringLiteral("velmora/velmora_store.sqlite"));
  auto opened = SqliteKvStore::open(path);
  if (!opened.store) {
    std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
    return 1;
  }
  AppData data;
  data.load(*opened.store);
  data.shop.mode = args[2];
  data.shop.name = QStringLiteral("Northside Auto Care");
  data.shop.laborRate = 139;
  data.users = {User(QStringLiteral("Ada Park"), QStringLiteral("advisor")),
                User(QStringLiteral("Tia Moreno"), QStringLiteral("tech")),
                User(QStringLiteral("Pat Lee"), QStringLiteral("parts")),
                User(QStringLiteral("Max Rivera"), QStringLiteral("manager"))};
  const QString who = args.size() > 4 ? args[4] : QStringLiteral("Max Rivera");
  // A name none of the staff has is the manager's, signed in (a long name for the app bar).
  bool known = false;
  for (const User& u : data.users) known = known || u.name == who;
  if (!known) data.users[3] = User(who, QStringLiteral("manager"));
  for (const User& u : data.users)
    if (u.name == who) data.me = u;

  QList<Ticket> jobs;
  if (args[3] == QLatin1String("demo")) {
    jobs = demoTickets(data.me, data.users);
  } else if (args[3] == QLatin1String("figures")) {
    jobs = figureJobs(data.shop, data.users);
  } else if (args[3] == QLatin1String("large")) {
    jobs = largeHistory(data.shop, data.users);
  } else {
    const int count = qMax(0, args[3].toInt());
    jobs = generatedHistory(count, DateTime::now());
    reopen(jobs, qMin(count, 60), data.users);
  }
  if (args.size() > 5)
    for (int i = 0; i < jobs.size() && i < 7; ++i)
      for (const char* spot : {"Left front corner", "Front"})
        jobs[i].walk.set(QString::fromLatin1(spot), {args[5]});
  if (data.shop.mode != QLatin1String("shop")) jobs = stories() + jobs;
  data.tickets = jobs;
  data.shop.nextWorkOrder = 5001 + jobs.size();
  const QString error = data.saveLocalOnly();
  if (!error.isEmpty()) {
    std::fprintf(stderr, "not saved: %s\n", qPrintable(error));
    return 1;
  }
  return 0;
}
