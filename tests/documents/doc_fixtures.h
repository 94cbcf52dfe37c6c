/*
 * Builds the inputs for the document tests. It provides a single QApplication, dated DateTime
 * values, synthetic images encoded in memory (a photo, a transparent logo, a signature as base64
 * PNG), a sample Shop, and two tickets. The minimal ticket holds only an id, an open date and a
 * work order number, while the full one fills nearly every field. fullJob only joins file names
 * onto the given media folder, so the files exist only once writeMedia has been called with the
 * same folder.
 */
#pragma once

// Jobs, shops and media for the document tests: a minimal job and a full one.

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

#include "app/records/datetime.h"
#include "app/records/media.h"
#include "app/records/model.h"

namespace fixtures {

// The one application object of the test program, made on first use.
inline QApplication& application() {
  // These are static because QApplication requires argc and argv to stay valid for as long as it
  // lives; argv ends with a null entry, as C convention expects.
  static int argc = 1;
  static char name[] = "documents_tests";
  static char* argv[] = {name, nullptr};
  // The static is initialised once: an instance that casts to QApplication is reused, and
  // otherwise one is created and kept for the rest of the program.
  static QApplication* a = qobject_cast<QApplication*>(QCoreApplication::instance())
                               ? qobject_cast<QApplication*>(QCoreApplication::instance())
                               : new QApplication(argc, argv);
  return *a;
}

// Only the five date and time parts are set, with 9:30 as the default time; every other DateTime
// field keeps its default.
inline DateTime at(int y, int mo, int d, int h = 9, int mi = 30) {
  DateTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  return t;
}

// A quality of -1 leaves the choice to Qt's format default. The result of save is not checked, so
// a failure shows up only in the returned bytes.
inline QByteArray encoded(const QImage& img, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, format, quality);
  return bytes;
}

// A photo-like picture: sky over road with a coloured car, `w` x `h` pixels.
inline QImage photo(int w, int h, QColor car) {
  QImage img(w, h, QImage::Format_RGB32);
  QPainter p(&img);
  p.fillRect(0, 0, w, h / 2, QColor(0x87, 0xCE, 0xEB));
  // The road starts at h/2 and takes the remaining h - h/2 rows, so odd heights are fully covered:
  // with h = 901 the sky gets 450 rows and the road 451.
  p.fillRect(0, h / 2, w, h - h / 2, QColor(0x55, 0x55, 0x55));
  p.setBrush(car);
  p.setPen(Qt::NoPen);
  // The body spans 20–80% of the width and 35–65% of the height. At 1200 x 900 it is the rect
  // (240, 315, 720, 270) with corner radius 60, and each wheel below is an 84-pixel-radius circle
  // centred on the body's bottom edge.
  p.drawRoundedRect(QRectF(w * 0.2, h * 0.35, w * 0.6, h * 0.3), w * 0.05, w * 0.05);
  p.setBrush(Qt::black);
  p.drawEllipse(QPointF(w * 0.32, h * 0.65), w * 0.07, w * 0.07);
  p.drawEllipse(QPointF(w * 0.68, h * 0.65), w * 0.07, w * 0.07);
  return img;
}

// A shop logo with a transparent background.
inline QString logoBase64() {
  // ARGB32 filled with transparent keeps an alpha channel, which PNG encoding preserves.
  QImage img(240, 120, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x5B, 0x21, 0xB6));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(10, 10, 100, 100));
  p.setBrush(QColor(0xFA, 0xCC, 0x15));
  p.drawRect(QRectF(120, 35, 110, 50));
  // The painter is ended before encoding, so every drawing operation has finished on img.
  p.end();
  return QString::fromLatin1(encoded(img, "PNG").toBase64());
}

// A signature as the pad stores it: strokes on white, PNG in base64.
inline QString signatureBase64() {
  // RGB32 on white has no alpha, unlike the logo.
  QImage img(520, 160, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 2.6, Qt::SolidLine, Qt::RoundCap));
  QPainterPath path(QPointF(40, 110));
  path.cubicTo(QPointF(90, 20), QPointF(140, 150), QPointF(200, 70));
  path.cubicTo(QPointF(240, 20), QPointF(300, 140), QPointF(380, 80));
  path.lineTo(QPointF(470, 90));
  p.drawPath(path);
  p.end();
  return QString::fromLatin1(encoded(img, "PNG").toBase64());
}

inline Shop shop() {
  Shop s;
  s.name = "Maple Street Auto Care";
  s.address = "1200 Maple Street, Springfield, IL 62704";
  s.phone = "(217) 555-0142";
  s.email = "service@maplestreetauto.example";
  s.tech = "Dana Ruiz";
  s.laborRate = 120;
  s.partsTax = 8.25;
  s.suppliesPct = 5;
  s.suppliesCap = 25;
  s.footer = "Thank you for your business - open Mon-Fri 7:30-6";
  s.terms =
      "All parts and labor are warranted for 12 months or 12,000 miles, whichever comes first. "
      "Customer-supplied parts are not warranted.";
  // The text keeps a blank line between its two notices and has leading and trailing spaces around
  // the second one.
  s.notices =
      "Vehicles left 3 days after completion are charged storage.\n\n  We are not "
      "responsible for items left in the vehicle.  ";
  s.logo = logoBase64();
  return s;
}

inline Ticket minimalJob() {
  // Every field except the id, the open date and workOrder keeps its Ticket default.
  Ticket t(QStringLiteral("job-min"), at(2025, 3, 7));
  t.workOrder = 5001;
  return t;
}

// A job with everything a document can show. Photo paths are inside `media`.
inline Ticket fullJob(const QString& media) {
  Ticket t(QStringLiteral("job-full"), at(2026, 1, 5, 8, 15));
  t.customer = "Jordan Ellis";
  t.phone = "(217) 555-0199";
  t.email = "jordan.ellis@example.com";
  t.vehicle = "2019 Honda Accord EX";
  t.vin = "1HGCV1F30KA123456";
  t.mileageIn = "48,210";
  t.mileageOut = "48,236";
  t.ro = "24017";
  t.workOrder = 5017;
  t.tag = "42";
  t.tech = "Sam Patel";
  t.techUser = "Sam Patel";
  t.advisor = "Chris Moore";
  t.plate = "IL 7KX 229";
  t.stage = "invoiced";
  t.invoiceNo = 1042;
  t.windshieldCracked = false;
  t.keys = 2;
  t.spareTire = true;
  t.wheelLock = true;
  t.damage = "Scuff on rear bumper, driver side.";
  t.closedAt = at(2026, 1, 6, 17, 40);
  t.concerns = {{"Grinding noise when braking", "Brake inspection"},
                {QString::fromUtf8("Check engine light on – “flashing” at times…"), ""}};
  t.mpi.set("Front brake pads", Mark("r", "Worn to 2 mm, metal contact", 2));
  t.mpi.set("Front rotors", Mark("y", "Light scoring"));
  t.mpi.set("Brake fluid", Mark("g", ""));
  t.mpi.set("Tire tread wear pattern", Mark("y", "Inner edge wear on both fronts"));
  t.mpi.set("Headlights", Mark("g", ""));
  t.mpi.set("Horn", Mark("na", ""));
  t.mpi.set("Engine air filter", Mark("r", "Very dirty"));
  t.mpi.set("Battery test", Mark("g", "12.6 V, 610 CCA"));
  t.mpi.set("Front wiper blades", Mark("y", "Streaking"));
  t.mpi.set("Exhaust system", Mark("g", ""));
  // The literal is split because a hex escape takes every hex digit that follows it, so an F
  // written directly after the escape would become part of it.
  t.mpi.set("AC performance", Mark("g",
                                   "Vent 41\xc2\xb0"
                                   "F"));
  t.tires.set("LF", {5, 34, 2});
  t.tires.set("RF", {6, 35, 3});
  t.tires.set("LR", {7, 40, 7});
  t.tires.set("RR", {2, 28, 8});
  t.tires.set("SP", {std::nullopt, 60, std::nullopt});
  t.specFront = 35;
  t.specRear = 40;
  t.align.set("pull", "Pulls left");
  t.align.set("Front camber L b", "-1.2");
  t.align.set("Front camber L a", "-0.6");
  t.align.set("Front toe total b", "0.32");
  t.align.set("Front toe total a", "0.10");
  t.inspectNote = "Front pads are metal to metal on the left side.\nRecommend pads and rotors now.";

  // These are path strings only; nothing here checks that the files exist.
  const QString p1 = QDir(media).filePath("front.jpg");
  const QString p2 = QDir(media).filePath("pads.jpg");
  const QString p3 = QDir(media).filePath("bumper.jpg");
  Rec pads("Brakes", "Front brake pads replacement", "now");
  pads.status = "approved";
  pads.hours = 1.5;
  pads.concern = "Grinding noise when braking";
  pads.cause = "Front pads worn to 2 mm";
  pads.correction = "Replaced front pads and resurfaced rotors";
  pads.parts = {Line("part", "l1", "Ceramic brake pad set", "D1234", 1, 89.99),
                Line("part", "l2", "Brake cleaner", "", 2, 6.5)};
  // This Rec's media mixes a photo with the video path that writeMedia creates.
  pads.media = {p2, QDir(media).filePath("walk.mp4")};
  pads.item = "Front brake pads";
  Rec filter("Maintenance", "Engine air filter replacement", "soon");
  filter.status = "approved";
  filter.hours = 0.2;
  filter.partsPrice = 24.5;
  filter.cause = "Filter very dirty";
  Rec wipers("Maintenance", "Wiper blade replacement", "later");
  wipers.status = "declined";
  wipers.est = 45;
  wipers.cause = "Streaking";
  Rec align("Steering", "Four wheel alignment", "soon");
  align.status = "open";
  align.hours = 1;
  align.note = "Inner edge wear";
  // The stored order (declined, approved, approved, open) differs from the order the Recs were
  // built in.
  t.recs = {wipers, filter, pads, align};
  // The invoice as built from the approved jobs, then two lines added by hand.
  const QString fromPads = "rec_" + pads.id, fromFilter = "rec_" + filter.id;
  // Line totals are quantity times price. Labour is 1.5×120 + 0.2×120 = 204, parts are 89.99 +
  // 2×6.5 + 24.5 = 127.49, the sublet is 40, and the fee is 0.25×12 = 3.
  t.lines = {Line("labor", fromPads + "_l", "Front brake pads replacement", "", 1.5, 120),
             Line("part", fromPads + "_p0", "Ceramic brake pad set", "D1234", 1, 89.99),
             Line("part", fromPads + "_p1", "Brake cleaner", "", 2, 6.5),
             Line("labor", fromFilter + "_l", "Engine air filter replacement", "", 0.2, 120),
             Line("part", fromFilter + "_p", "Engine air filter", "AF-88", 1, 24.5),
             Line("sublet", "f", "Windshield chip repair", "", 1, 40),
             Line("fee", "g", "Tire disposal", "", 0.25, 12)};
  t.discount = 10;
  t.paid = true;
  t.payMethod = "Card";
  t.payments = {Payment("Card", 385.21, "Chris Moore")};  // the whole total: paid
  t.photos = {p1, p2};
  t.walk.set("Rear", {p3});
  t.walk.set("Front", {p1});
  // The drop-off consent carries a signature image, an amount and a taker. The estimate consent
  // has no signature and no taker.
  Auth drop;
  drop.kind = "dropoff";
  drop.name = "Jordan Ellis";
  drop.how = "In person";
  drop.by = "Chris Moore";
  drop.time = at(2026, 1, 5, 8, 20);
  drop.amount = 150;
  drop.signature = signatureBase64();
  Auth est;
  est.kind = "estimate";
  est.name = "Jordan Ellis";
  est.how = "Phone";
  est.time = at(2026, 1, 5, 13, 7);
  est.amount = 412.49;
  t.auths = {drop, est};
  Msg fix;
  fix.time = at(2026, 1, 7, 10, 2);
  fix.from = "Chris Moore";
  fix.text = "Customer paid the remaining balance by phone.";
  t.corrections = {fix};
  // These fields of w are set only on the full job.
  t.w.concern = "Customer states the radio has no sound.";
  t.w.failure = "radio module internal short";
  t.w.replaced = "radio module";
  return t;
}

// Writes the full job's photos (and a video) into the media folder.
inline void writeMedia(const QString& media, int w = 1200, int h = 900) {
  // mkpath creates the folder along with any missing parents. The open and write calls below are
  // not checked.
  QDir().mkpath(media);
  const std::pair<const char*, QColor> files[] = {{"front.jpg", QColor(0xC0, 0x39, 0x2B)},
                                                  {"pads.jpg", QColor(0x29, 0x80, 0xB9)},
                                                  {"bumper.jpg", QColor(0x27, 0xAE, 0x60)}};
  for (const auto& [name, colour] : files) {
    QFile f(QDir(media).filePath(name));
    f.open(QIODevice::WriteOnly);
    // Each photo is JPEG at quality 85 and has a different car colour, so the images can be told
    // apart.
    f.write(encoded(photo(w, h, colour), "JPG", 85));
  }
  QFile v(QDir(media).filePath("walk.mp4"));
  v.open(QIODevice::WriteOnly);
  // The .mp4 file holds plain text, not video data.
  v.write("not really a video");
}

}  // namespace fixtures
