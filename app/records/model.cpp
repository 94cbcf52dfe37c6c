/*
 * Constructors and small derived values for the job records. Ids are drawn with newId unless one
 * is given, and times default to now. Each Ticket receives a process-wide instance serial. A
 * ticket's title is built from its repair-order or work-order number and its vehicle.
 */
#include "app/records/model.h"

#include <atomic>


namespace {

// A given id survives, so decoded lines and payments keep their stored ids.
QString orNewId(const QString& id) { return id.isEmpty() ? newId() : id; }

}  // namespace

// ---- Small records ----

Line::Line(QString kind, QString id, QString desc, QString partNo, double qty, double price,
           double cost)
    : id(orNewId(id)),
      kind(std::move(kind)),
      desc(std::move(desc)),
      partNo(std::move(partNo)),
      qty(qty),
      price(price),
      cost(cost) {}

Rec::Rec() : Rec(QString(), QString(), QStringLiteral("soon")) {}

// Leaves id empty and every field at its default, reading neither the clock nor the id source.
Rec::Rec(BlankRecord) {}

Rec::Rec(QString cat, QString job, QString priority)
    : id(newId()), job(std::move(job)), cat(std::move(cat)), priority(std::move(priority)) {}

Payment::Payment() : Payment(QString(), 0) {}

Payment::Payment(QString method, double amount, QString by, QString id,
                 std::optional<DateTime> time)
    : id(orNewId(id)),
      method(std::move(method)),
      by(std::move(by)),
      amount(amount),
      time(time ? *time : DateTime::now()) {}

// ---- Ticket ----

quint64 RecordInstance::next() {
  // Records live on the UI thread, but the documents are built on workers from copies.
  static std::atomic<quint64> counter{0};
  // Atomic, so tickets built on worker threads still get distinct serials; the first is 1.
  return ++counter;
}

Ticket::Ticket(std::optional<QString> id, std::optional<DateTime> created)
    : id(id ? *id : newId()), created(created ? *created : DateTime::now()) {
  // The five tire positions start in this order with empty readings; set appends each, so later
  // entries follow them.
  for (const char* pos : {"LF", "RF", "LR", "RR", "SP"}) tires.set(QString::fromLatin1(pos), {});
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
  // The RO number wins over the work order. Example: ro " 1042 " and vehicle "2019 Civic" give "RO
  // 1042 · 2019 Civic"; with no RO, workOrder 5001 and an empty vehicle on a non-warranty job, "WO
  // 5001 · New job".
  return numberPart.isEmpty() ? vehiclePart : numberPart + QStringLiteral(" · ") + vehiclePart;
}
