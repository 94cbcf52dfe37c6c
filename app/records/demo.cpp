/*
 * Builds three sample jobs at different stages of the workflow for a shop to try, and tells
 * whether any job carries the demo mark. Each sample starts from baseJob, which gives it a fresh
 * id, the demo flag and placeholder contact and vehicle identifiers numbered by a suffix. The
 * advisor is the current user if given, else the first advisor, else the first manager. The
 * technician is the first tech, else the current user, and when none is found those fields are not
 * set. All creation times are fixed offsets before a single reading of DateTime::now().
 */
#include "app/records/demo.h"

#include "app/records/data.h"

namespace {

// Returns the first user with the role, in list order, as a pointer into `users`, or null when
// there is none. The pointer is only valid while `users` is alive and unchanged.
const User* firstWithRole(const QList<User>& users, const QString& role) {
  for (const User& u : users)
    if (u.role == role) return &u;
  return nullptr;
}

DateTime secondsBefore(const DateTime& t, int seconds) {
  // QDateTime keeps only milliseconds, so the microseconds are copied back from t. UTC input stays
  // UTC through fromQDateTime, and local input stays local.
  DateTime r = DateTime::fromQDateTime(t.toQDateTime().addSecs(-seconds));
  r.micro = t.micro;
  return r;
}

Ticket baseJob(const DateTime& created, const QString& n, const QString& vehicle,
               const QString& mileage) {
  // newId gives each sample its own id, so adding the samples again does not reuse an id.
  Ticket t(newId(), created);
  t.demo = true;
  t.customer = QStringLiteral("DEMO CUSTOMER (SAMPLE)");
  t.phone = QStringLiteral("555-0100");
  // The suffix keeps the samples apart: n = "1" gives RO "DEMO-1", tag "D1" and plate "DEMO 1".
  // The VIN prefix has 16 characters, so a one-character suffix makes 17.
  t.ro = QStringLiteral("DEMO-") + n;
  t.tag = QStringLiteral("D") + n;
  t.vehicle = vehicle;
  t.vin = QStringLiteral("DEMO0VIN00000000") + n;
  t.plate = QStringLiteral("DEMO ") + n;
  t.mileageIn = mileage;
  return t;
}

Rec demoRec(const QString& cat, const QString& job, const QString& priority, const QString& item,
            double hours, const QString& concern, const QString& cause, const QString& correction) {
  // status is set to "open" after construction, whatever the constructor leaves there.
  Rec r(cat, job, priority);
  r.id = newId();
  r.status = QStringLiteral("open");
  r.item = item;
  r.hours = hours;
  r.concern = concern;
  r.cause = cause;
  r.correction = correction;
  return r;
}

Line demoPart(const QString& desc, const QString& partNo, double price) {
  // Each part line has quantity 1 and a fresh id.
  return Line(QStringLiteral("part"), newId(), desc, partNo, 1.0, price);
}

}  // namespace

QList<Ticket> demoTickets(const std::optional<User>& me, const QList<User>& users) {
  // The pointers refer to `me` or `users`, which outlive this call. Only names and ids are copied
  // into the jobs.
  const User* advisor = me ? &*me : nullptr;
  if (!advisor) advisor = firstWithRole(users, QStringLiteral("advisor"));
  if (!advisor) advisor = firstWithRole(users, QStringLiteral("manager"));
  const User* tech = firstWithRole(users, QStringLiteral("tech"));
  // The current user becomes the technician only when the list has no tech.
  if (!tech && me) tech = &*me;

  // A single reading, so the jobs keep the same age order however long the building takes.
  const DateTime now = DateTime::now();

  // Job one was created 12 minutes ago, keeps the stage the constructor gives it, and carries
  // walk-around answers and two concerns.
  Ticket one = baseJob(secondsBefore(now, 720), QStringLiteral("1"),
                       QStringLiteral("2018 Toyota Camry SE 2.5L"), QStringLiteral("84210"));
  one.windshieldCracked = false;
  one.spareTire = true;
  one.wheelLock = false;
  one.keys = 2;
  one.concerns = {{QStringLiteral("Grinding noise from the front when braking"),
                   QStringLiteral("Brake inspection")},
                  {QStringLiteral("Oil change reminder is on"), QStringLiteral("Oil change")}};

  // Job two was created 65 minutes ago, is mid-inspection, and carries checklist marks, alignment
  // notes and tire readings.
  Ticket two = baseJob(secondsBefore(now, 3900), QStringLiteral("2"),
                       QStringLiteral("2016 Ford F-150 XLT 5.0L"), QStringLiteral("121480"));
  two.stage = QStringLiteral("inspecting");
  two.keys = 1;
  two.concerns = {
      {QStringLiteral("Pulls left and squeals when stopping"), QStringLiteral("Inspection")}};
  two.mpi.set(QStringLiteral("Front brake pads"),
              Mark(QStringLiteral("r"), QStringLiteral("2 mm, metal to metal soon"), 2));
  two.mpi.set(
      QStringLiteral("Front rotors"),
      Mark(QStringLiteral("y"), QStringLiteral("Grooved, below the discard spec after machining")));
  two.mpi.set(QStringLiteral("Engine oil level and condition"),
              Mark(QStringLiteral("y"), QStringLiteral("Dark, 1,200 miles past due")));
  two.mpi.set(
      QStringLiteral("Wheel alignment"),
      Mark(QStringLiteral("y"), QStringLiteral("Pulls left, inside edge wear on the front tires")));
  two.mpi.set(QStringLiteral("Headlights"), Mark(QStringLiteral("g"), QString()));
  two.mpi.set(QStringLiteral("Horn"), Mark(QStringLiteral("g"), QString()));
  two.align.set(QStringLiteral("pull"), QStringLiteral("Pulls left"));
  two.align.set(QStringLiteral("wheel"), QStringLiteral("Off to the left"));
  two.align.set(QStringLiteral("wear"), QStringLiteral("Inner edge"));
  two.tires.set(QStringLiteral("LF"), TireRead{3, 34, 2});
  two.tires.set(QStringLiteral("RF"), TireRead{3, 35, 3});
  two.tires.set(QStringLiteral("LR"), TireRead{7, 35, 6});
  two.tires.set(QStringLiteral("RR"), TireRead{7, 33, 6});
  two.tires.set(QStringLiteral("SP"), TireRead{9, 60, std::nullopt});
  // Without any advisor, or any technician, the matching fields are left as the constructor sets
  // them.
  if (advisor) {
    two.advisor = advisor->name;
    two.advisorId = advisor->id;
  }
  if (tech) {
    two.techUser = tech->name;
    two.techId = tech->id;
    two.assignedTo = tech->name;
    two.assignedId = tech->id;
  }
  Msg note;
  // The note is 40 minutes old, which is after the job's creation 65 minutes ago.
  note.time = secondsBefore(now, 2400);
  note.text = QStringLiteral("Demo: customer says the squeal started last week.");
  note.kind = QStringLiteral("customer");
  note.from = advisor ? advisor->name : QString();
  two.chat = {note};
  // Each recommendation's item is the same text as a checklist key set above, such as "Front brake
  // pads".
  two.recs = {
      demoRec(QStringLiteral("Brakes"), QStringLiteral("Front pads and rotors replacement"),
              QStringLiteral("now"), QStringLiteral("Front brake pads"), 2.0,
              QStringLiteral("Front brake pads needs attention now"),
              QStringLiteral("Tech found front brake pads at 2 mm and rotors grooved"),
              QStringLiteral("Recommend front pads and rotors replacement")),
      demoRec(QStringLiteral("Maintenance"), QStringLiteral("Synthetic oil and filter change"),
              QStringLiteral("soon"), QStringLiteral("Engine oil level and condition"), 0.5,
              QStringLiteral("Engine oil needs attention soon"),
              QStringLiteral("Tech found the oil dark and past due"),
              QStringLiteral("Recommend synthetic oil and filter change")),
      demoRec(QStringLiteral("Tires and alignment"), QStringLiteral("4 wheel alignment"),
              QStringLiteral("soon"), QStringLiteral("Wheel alignment"), 1.0,
              QStringLiteral("Vehicle pulls left"),
              QStringLiteral("Tech found the alignment out and inside edge wear on the front "
                             "tires"),
              QStringLiteral("Recommend 4 wheel alignment")),
  };
  // The oil change is priced by a parts total instead of part lines, and the alignment is marked
  // as needing no parts.
  two.recs[1].partsPrice = 64.99;
  two.recs[2].noParts = true;

  // Job three was created 160 minutes ago and waits at the advisor stage with its inspection done.
  // It is assigned to the advisor, and its warranty input is filled in.
  Ticket three =
      baseJob(secondsBefore(now, 9600), QStringLiteral("3"),
              QStringLiteral("2020 Chevrolet Silverado 1500 5.3L"), QStringLiteral("58902"));
  three.stage = QStringLiteral("advisor");
  three.inspectDone = true;
  three.keys = 2;
  three.concerns = {
      {QStringLiteral("Check engine light is on and it runs rough"), QStringLiteral("Diagnosis")}};
  three.mpi.set(QStringLiteral("Battery test"),
                Mark(QStringLiteral("y"), QStringLiteral("Tested 410 CCA of 730 rated")));
  three.mpi.set(QStringLiteral("Engine air filter"),
                Mark(QStringLiteral("y"), QStringLiteral("Dirty")));
  three.w.concern = QStringLiteral("Check engine light on, engine runs rough");
  three.w.codes = QStringLiteral("P0302\nP0300");
  three.w.failure = QStringLiteral("cylinder 2 fuel injector shorted internally");
  three.w.replaced = QStringLiteral("Cylinder 2 fuel injector");
  three.w.testDrive = true;
  if (advisor) {
    three.advisor = advisor->name;
    three.advisorId = advisor->id;
    three.assignedTo = advisor->name;
    three.assignedId = advisor->id;
  }
  if (tech) {
    three.techUser = tech->name;
    three.techId = tech->id;
  }
  three.recs = {
      demoRec(QStringLiteral("Electrical"), QStringLiteral("Battery replacement"),
              QStringLiteral("soon"), QStringLiteral("Battery test"), 0.4,
              QStringLiteral("Battery needs attention soon"),
              QStringLiteral("Tech found the battery tested 410 CCA of 730 rated"),
              QStringLiteral("Recommend battery replacement")),
      demoRec(QStringLiteral("Maintenance"), QStringLiteral("Engine air filter replacement"),
              QStringLiteral("later"), QStringLiteral("Engine air filter"), 0.2,
              QStringLiteral("Engine air filter is dirty"),
              QStringLiteral("Tech found the engine air filter dirty"),
              QStringLiteral("Recommend engine air filter replacement")),
  };
  // The recommendations here carry part lines, unlike job two's parts price.
  three.recs[0].parts = {
      demoPart(QStringLiteral("Battery, group 48 H6"), QStringLiteral("DEMO-BAT-48"), 189.99)};
  three.recs[1].parts = {
      demoPart(QStringLiteral("Engine air filter"), QStringLiteral("DEMO-AF-1"), 24.99)};

  // This order is the order the jobs take at the front of the job list.
  return {one, two, three};
}

bool hasDemo(const QList<Ticket>& tickets) {
  // Archived jobs count too, because only the demo flag is checked.
  for (const Ticket& t : tickets)
    if (t.demo) return true;
  return false;
}

bool hasDemo(const AppData& store) { return hasDemo(store.tickets); }
