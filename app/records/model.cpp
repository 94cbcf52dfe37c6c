#include "app/records/model.h"

#include <atomic>

#include "app/records/json_rules.h"

using namespace jsonrules;

namespace {

QString orNewId(const QString& id) { return id.isEmpty() ? newId() : id; }

Json dateText(const DateTime& t) { return jsonText(t.toIso()); }

TireRead tireFromJson(const Json& j) {
  requireObject(j, "tire reading");
  return TireRead{whole(j, "t"), whole(j, "p"), whole(j, "b")};
}

}  // namespace

// ---- WarrantyInput ----

Json WarrantyInput::toJson() const {
  Json j = Json::object();
  j.get_ref<Json::object_t&>().reserve(23);
  put(j, "concern", jsonText(concern));
  put(j, "codes", jsonText(codes));
  put(j, "failure", jsonText(failure));
  put(j, "causeNote", jsonText(causeNote));
  put(j, "checks", textList(checks));
  put(j, "replaced", jsonText(replaced));
  put(j, "oldPn", jsonText(oldPn));
  put(j, "newPn", jsonText(newPn));
  put(j, "swBefore", jsonText(swBefore));
  put(j, "swAfter", jsonText(swAfter));
  put(j, "programmed", programmed);
  put(j, "configured", configured);
  put(j, "calibrated", calibrated);
  put(j, "testDrive", testDrive);
  put(j, "correctionNote", jsonText(correctionNote));
  put(j, "ops", jsonText(ops));
  put(j, "showOps", showOps);
  put(j, "qYear", jsonText(qYear));
  put(j, "qMake", jsonText(qMake));
  put(j, "qModel", jsonText(qModel));
  put(j, "qText", jsonText(qText));
  put(j, "sharedKey", jsonText(sharedKey));
  put(j, "caps", caps);
  return j;
}

WarrantyInput WarrantyInput::fromJson(const Json& j) {
  requireObject(j, "warranty input");
  WarrantyInput w;
  w.concern = text(j, "concern");
  w.codes = text(j, "codes");
  w.failure = text(j, "failure");
  w.causeNote = text(j, "causeNote");
  if (present(j, "checks")) {
    // A set: a repeated key is kept once, at its first place.
    w.checks.clear();
    for (const QString& key : texts(j, "checks"))
      if (!w.checks.contains(key)) w.checks << key;
  }
  w.replaced = text(j, "replaced");
  w.oldPn = text(j, "oldPn");
  w.newPn = text(j, "newPn");
  w.swBefore = text(j, "swBefore");
  w.swAfter = text(j, "swAfter");
  w.programmed = flag(j, "programmed");
  w.configured = flag(j, "configured");
  w.calibrated = flag(j, "calibrated");
  w.testDrive = trueFlag(j, "testDrive");
  w.correctionNote = text(j, "correctionNote");
  w.ops = text(j, "ops");
  w.showOps = trueFlag(j, "showOps");
  w.qYear = text(j, "qYear");
  w.qMake = text(j, "qMake");
  w.qModel = text(j, "qModel");
  w.qText = text(j, "qText");
  w.sharedKey = text(j, "sharedKey");
  w.caps = trueFlag(j, "caps");
  return w;
}

// ---- Small records ----

Json TireRead::toJson() const {
  Json j = Json::object();
  put(j, "t", optWhole(tread));
  put(j, "p", optWhole(psi));
  put(j, "b", optWhole(brake));
  return j;
}

Json Mark::toJson() const {
  Json j = Json::object();
  put(j, "g", jsonText(grade));
  put(j, "n", jsonText(note));
  if (mm) put(j, "mm", *mm);
  return j;
}

Mark Mark::fromJson(const Json& j) {
  requireObject(j, "mark");
  return Mark(text(j, "g"), text(j, "n"), whole(j, "mm"));
}

Line::Line(QString kind, QString id, QString desc, QString partNo, double qty, double price,
           double cost)
    : id(orNewId(id)),
      kind(std::move(kind)),
      desc(std::move(desc)),
      partNo(std::move(partNo)),
      qty(qty),
      price(price),
      cost(cost) {}

Json Line::toJson() const {
  Json j = Json::object();
  j.get_ref<Json::object_t&>().reserve(7);
  put(j, "id", jsonText(id));
  put(j, "kind", jsonText(kind));
  put(j, "desc", jsonText(desc));
  put(j, "partNo", jsonText(partNo));
  put(j, "qty", dbl(qty));
  put(j, "price", dbl(price));
  if (cost > 0) put(j, "cost", dbl(cost));
  return j;
}

Line Line::fromJson(const Json& j) {
  requireObject(j, "line");
  const QString lineId = idValue(j, "id");
  return Line(text(j, "kind", QStringLiteral("labor")), lineId, text(j, "desc"), text(j, "partNo"),
              number(j, "qty"), number(j, "price"), number(j, "cost"));
}

Rec::Rec() : Rec(QString(), QString(), QStringLiteral("soon")) {}

Rec::Rec(QString cat, QString job, QString priority)
    : id(newId()), job(std::move(job)), cat(std::move(cat)), priority(std::move(priority)) {}

Json Rec::toJson() const {
  Json j = Json::object();
  j.get_ref<Json::object_t&>().reserve(18);
  put(j, "id", jsonText(id));
  put(j, "job", jsonText(job));
  put(j, "cat", jsonText(cat));
  put(j, "priority", jsonText(priority));
  put(j, "status", jsonText(status));
  put(j, "est", dbl(est));
  put(j, "note", jsonText(note));
  put(j, "media", textList(media));
  put(j, "item", jsonText(item));
  put(j, "hours", dbl(hours));
  put(j, "partsPrice", dbl(partsPrice));
  put(j, "partNo", jsonText(partNo));
  put(j, "concern", jsonText(concern));
  put(j, "cause", jsonText(cause));
  put(j, "correction", jsonText(correction));
  put(j, "parts", list(parts));
  if (noParts) put(j, "np", true);
  if (!followedUp.isEmpty()) put(j, "fu", jsonText(followedUp));
  return j;
}

Rec Rec::fromJson(const Json& j) {
  requireObject(j, "recommended job");
  Rec r;
  r.id = idValue(j, "id");
  r.job = text(j, "job");
  r.cat = text(j, "cat");
  r.priority = text(j, "priority", QStringLiteral("soon"));
  r.status = text(j, "status", QStringLiteral("open"));
  r.est = number(j, "est");
  r.note = text(j, "note");
  r.media = texts(j, "media");
  r.item = text(j, "item");
  r.hours = number(j, "hours");
  r.partsPrice = number(j, "partsPrice");
  r.partNo = text(j, "partNo");
  r.concern = text(j, "concern");
  r.cause = text(j, "cause");
  r.correction = text(j, "correction");
  r.parts = records<Line>(j, "parts");
  r.noParts = flag(j, "np");
  r.followedUp = textForm(j, "fu");
  return r;
}

Payment::Payment() : Payment(QString(), 0) {}

Payment::Payment(QString method, double amount, QString by, QString id,
                 std::optional<DateTime> time)
    : id(orNewId(id)),
      method(std::move(method)),
      by(std::move(by)),
      amount(amount),
      time(time ? *time : DateTime::now()) {}

Json Payment::toJson() const {
  Json j = Json::object();
  put(j, "id", jsonText(id));
  put(j, "a", dbl(amount));
  put(j, "m", jsonText(method));
  put(j, "b", jsonText(by));
  put(j, "t", dateText(time));
  return j;
}

Payment Payment::fromJson(const Json& j) {
  requireObject(j, "payment");
  const QString payId = idValue(j, "id");
  const double a = number(j, "a");
  return Payment(text(j, "m"), a, text(j, "b"), payId, date(j, "t"));
}

Json Punch::toJson() const {
  Json j = Json::object();
  put(j, "b", jsonText(by));
  put(j, "i", jsonText(byId));
  put(j, "s", dateText(start));
  if (end) put(j, "e", dateText(*end));
  return j;
}

Punch Punch::fromJson(const Json& j) {
  requireObject(j, "punch");
  Punch p;
  p.by = text(j, "b");
  p.byId = text(j, "i");
  p.start = dateOrNow(j, "s");
  p.end = date(j, "e");
  return p;
}

Json Auth::toJson() const {
  Json j = Json::object();
  put(j, "k", jsonText(kind));
  put(j, "n", jsonText(name));
  put(j, "m", jsonText(how));
  put(j, "t", dateText(time));
  put(j, "a", dbl(amount));
  put(j, "b", jsonText(by));
  put(j, "p", jsonText(signature));
  return j;
}

Auth Auth::fromJson(const Json& j) {
  requireObject(j, "authorisation");
  Auth a;
  a.kind = text(j, "k");
  a.name = text(j, "n");
  a.how = text(j, "m");
  a.by = text(j, "b");
  a.signature = text(j, "p");
  a.time = dateOrNow(j, "t");
  a.amount = number(j, "a");
  return a;
}

Json Concern::toJson() const {
  Json j = Json::object();
  put(j, "t", jsonText(text));
  put(j, "s", jsonText(service));
  return j;
}

Concern Concern::fromJson(const Json& j) {
  requireObject(j, "concern");
  return Concern{jsonrules::text(j, "t"), jsonrules::text(j, "s")};
}

Json Msg::toJson() const {
  Json j = Json::object();
  put(j, "t", dateText(time));
  put(j, "x", jsonText(text));
  put(j, "k", jsonText(kind));
  put(j, "f", jsonText(from));
  return j;
}

Msg Msg::fromJson(const Json& j) {
  requireObject(j, "message");
  Msg m;
  m.time = dateOrNow(j, "t");
  m.text = jsonrules::text(j, "x");
  m.kind = jsonrules::text(j, "k", QStringLiteral("note"));
  m.from = jsonrules::text(j, "f");
  return m;
}

// ---- Ticket ----

quint64 RecordInstance::next() {
  // Records live on the UI thread, but the documents are built on workers from copies.
  static std::atomic<quint64> counter{0};
  return ++counter;
}

Ticket::Ticket(std::optional<QString> id, std::optional<DateTime> created)
    : id(id ? *id : newId()), created(created ? *created : DateTime::now()) {
  for (const char* pos : {"LF", "RF", "LR", "RR", "SP"}) tires.set(QString::fromLatin1(pos), {});
}

Json Ticket::toJson() const {
  Json j = Json::object();
  j.get_ref<Json::object_t&>().reserve(56);
  put(j, "id", jsonText(id));
  put(j, "created", dateText(created));
  put(j, "customer", jsonText(customer));
  put(j, "phone", jsonText(phone));
  put(j, "email", jsonText(email));
  put(j, "vehicle", jsonText(vehicle));
  put(j, "vin", jsonText(vin));
  put(j, "mileageIn", jsonText(mileageIn));
  put(j, "mileageOut", jsonText(mileageOut));
  put(j, "ro", jsonText(ro));
  put(j, "tech", jsonText(tech));
  put(j, "w", w.toJson());
  Json marks = Json::object();
  for (const auto& [item, mark] : mpi) put(marks, item.toStdString(), mark.toJson());
  put(j, "mpi", std::move(marks));
  Json tireMap = Json::object();
  for (const auto& [pos, read] : tires) put(tireMap, pos.toStdString(), read.toJson());
  put(j, "tires", std::move(tireMap));
  put(j, "specFront", specFront);
  put(j, "specRear", specRear);
  Json alignMap = Json::object();
  for (const auto& [k, v] : align) put(alignMap, k.toStdString(), jsonText(v));
  put(j, "align", std::move(alignMap));
  put(j, "recs", list(recs));
  put(j, "lines", list(lines));
  put(j, "chat", list(chat));
  put(j, "chatEmail", jsonText(chatEmail));
  put(j, "invoiceNo", optWhole(invoiceNo));
  put(j, "paid", paid);
  put(j, "payMethod", jsonText(payMethod));
  put(j, "discount", dbl(discount));
  put(j, "inspectNote", jsonText(inspectNote));
  put(j, "photos", textList(photos));
  put(j, "stage", jsonText(stage));
  put(j, "workOrder", optWhole(workOrder));
  put(j, "tag", jsonText(tag));
  put(j, "advisor", jsonText(advisor));
  put(j, "techUser", jsonText(techUser));
  put(j, "partsUser", jsonText(partsUser));
  put(j, "advisorId", jsonText(advisorId));
  put(j, "techId", jsonText(techId));
  put(j, "partsId", jsonText(partsId));
  put(j, "assignedTo", jsonText(assignedTo));
  put(j, "assignedId", jsonText(assignedId));
  Json walkMap = Json::object();
  for (const auto& [spot, paths] : walk) put(walkMap, spot.toStdString(), textList(paths));
  put(j, "walk", std::move(walkMap));
  const auto optFlagJson = [](const std::optional<bool>& v) { return v ? Json(*v) : Json(); };
  put(j, "windshieldCracked", optFlagJson(windshieldCracked));
  put(j, "spareTire", optFlagJson(spareTire));
  put(j, "wheelLock", optFlagJson(wheelLock));
  put(j, "keys", optWhole(keys));
  put(j, "damage", jsonText(damage));
  put(j, "plate", jsonText(plate));
  put(j, "concerns", list(concerns));
  put(j, "inspectDone", inspectDone);
  put(j, "warrantyOnly", warrantyOnly);
  put(j, "archived", archived);
  put(j, "archivedBy", jsonText(archivedBy));
  if (demo) put(j, "demo", true);
  put(j, "auths", list(auths));
  put(j, "payments", list(payments));
  put(j, "punches", list(punches));
  put(j, "corrections", list(corrections));
  put(j, "closedAt", closedAt ? dateText(*closedAt) : Json());
  return j;
}

Ticket Ticket::fromJson(const Json& j) {
  requireObject(j, "job");
  const QString jobId = idValue(j, "id");
  Ticket t(jobId, date(j, "created"));
  t.customer = text(j, "customer");
  t.phone = text(j, "phone");
  t.email = text(j, "email");
  t.vehicle = text(j, "vehicle");
  t.vin = text(j, "vin");
  t.mileageIn = text(j, "mileageIn");
  t.mileageOut = text(j, "mileageOut");
  t.ro = text(j, "ro");
  t.tech = text(j, "tech");
  if (const Json* w = present(j, "w")) t.w = WarrantyInput::fromJson(*w);
  if (const Json* m = present(j, "mpi")) {
    if (!m->is_object()) throw FormatError("mpi is not an object");
    for (const auto& [item, mark] : m->items())
      t.mpi.set(QString::fromStdString(item), Mark::fromJson(mark));
  }
  if (const Json* tm = present(j, "tires")) {
    if (!tm->is_object()) throw FormatError("tires is not an object");
    for (const auto& [pos, read] : tm->items())
      t.tires.set(QString::fromStdString(pos), tireFromJson(read));
  }
  t.specFront = whole(j, "specFront", 35);
  t.specRear = whole(j, "specRear", 35);
  if (const Json* a = present(j, "align")) {
    if (!a->is_object()) throw FormatError("align is not an object");
    for (const auto& [k, v] : a->items()) t.align.set(QString::fromStdString(k), itemText(v));
  }
  t.recs = records<Rec>(j, "recs");
  t.lines = records<Line>(j, "lines");
  t.chat = records<Msg>(j, "chat");
  t.chatEmail = text(j, "chatEmail");
  t.invoiceNo = whole(j, "invoiceNo");
  t.paid = flag(j, "paid");
  t.payMethod = text(j, "payMethod");
  t.discount = number(j, "discount");
  t.inspectNote = text(j, "inspectNote");
  t.photos = texts(j, "photos");
  t.stage = text(j, "stage", QStringLiteral("writeup"));
  t.workOrder = whole(j, "workOrder");
  t.tag = textForm(j, "tag");
  t.advisor = text(j, "advisor");
  t.techUser = text(j, "techUser");
  t.partsUser = text(j, "partsUser");
  t.advisorId = text(j, "advisorId");
  t.techId = text(j, "techId");
  t.partsId = text(j, "partsId");
  t.assignedTo = text(j, "assignedTo");
  t.assignedId = text(j, "assignedId");
  if (const Json* wk = present(j, "walk")) {
    if (!wk->is_object()) throw FormatError("walk is not an object");
    for (const auto& [spot, paths] : wk->items()) {
      if (!paths.is_null() && !paths.is_array()) throw FormatError("walk spot is not a list");
      QStringList list;
      if (paths.is_array())
        for (const Json& p : paths) list << itemText(p);
      t.walk.set(QString::fromStdString(spot), list);
    }
  }
  t.windshieldCracked = optFlag(j, "windshieldCracked");
  t.spareTire = optFlag(j, "spareTire");
  t.wheelLock = optFlag(j, "wheelLock");
  t.keys = whole(j, "keys");
  t.damage = text(j, "damage");
  t.plate = text(j, "plate");
  t.concerns = records<Concern>(j, "concerns");
  t.inspectDone = flag(j, "inspectDone");
  t.warrantyOnly = flag(j, "warrantyOnly");
  t.archived = flag(j, "archived");
  t.archivedBy = text(j, "archivedBy");
  t.demo = flag(j, "demo");
  t.auths = records<Auth>(j, "auths");
  t.payments = records<Payment>(j, "payments");
  t.punches = records<Punch>(j, "punches");
  t.corrections = records<Msg>(j, "corrections");
  t.closedAt = date(j, "closedAt");
  return t;
}

QString Ticket::title() const {
  QString vehiclePart = vehicle.trimmed();
  if (vehiclePart.isEmpty()) {
    if (!warrantyOnly) {
      vehiclePart = QStringLiteral("New job");
    } else {
      vehiclePart = (w.qYear + QLatin1Char(' ') + w.qMake + QLatin1Char(' ') + w.qModel).trimmed();
      if (vehiclePart.isEmpty()) vehiclePart = QStringLiteral("Warranty story");
    }
  }
  QString numberPart;
  if (!ro.trimmed().isEmpty())
    numberPart = QStringLiteral("RO ") + ro.trimmed();
  else if (workOrder)
    numberPart = QStringLiteral("WO ") + QString::number(*workOrder);
  return numberPart.isEmpty() ? vehiclePart : numberPart + QStringLiteral(" · ") + vehiclePart;
}
