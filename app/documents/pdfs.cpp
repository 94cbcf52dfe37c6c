/*
 * Turns a repair ticket and its shop's settings into PDF documents (repair order, invoice,
 * warranty story and inspection report) by building a list of layout blocks and handing it to a
 * pdf::Document whose footer is redrawn for every page. Shared helpers make the shop header, the
 * customer box, the totals rows and the signature fields. Every record string goes through t_,
 * which filters it with pdfSafe before it becomes a Text block. The public coroutines copy the
 * ticket and shop into a job, take the current time on the calling thread and run the synchronous
 * builder on a QtConcurrent worker. Any exception the builder throws comes back as an error
 * result. The inspection builder reads each photo once up front and decodes it through a per-build
 * cache.
 */
#include "app/documents/pdfs.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <exception>
#include <map>

#include "app/documents/signature.h"
#include "app/records/media.h"
#include "app/records/money.h"
#include "app/records/workflow.h"
#include "app/story/quick.h"
#include "app/story/story.h"

using namespace pdf;

namespace {

// Grade colours come from gradePdf below; the greys are for labels, footers and notes.
constexpr Color kPurple = Color::hex(0x5B21B6);
constexpr Color kGreen = Color::hex(0x22C55E);
constexpr Color kGrey = Color::hex(0xD1D5DB);
constexpr Color kYellow = Color::hex(0xFACC15);
constexpr Color kRed = Color::hex(0xEF4444);
constexpr Color kLabelGrey = Color::hex(0x616161);
constexpr Color kFooterGrey = Color::hex(0x757575);
constexpr Color kNoteGrey = Color::hex(0x424242);

// Printed in every page footer and used at the start of the creator string in the PDF's metadata.
const QString kProductLine = QStringLiteral("Velmora by Stavenor");

// One text block of record text: always filtered for the standard fonts.
std::shared_ptr<Text> t_(const QString& s, double size = 10, bool bold = false,
                         Color color = kBlack) {
  // Returns the concrete Text type rather than BlockPtr, so callers can still set align, lineGap
  // or keepWithNext before storing it.
  return std::make_shared<Text>(pdfSafe(s), Style{size, bold, color});
}

// A heading that never ends a page on its own.
BlockPtr heading(const QString& s, double size) {
  auto h = t_(s, size, true);
  // The layout carries a keepWithNext block onto the next page together with the block after it.
  h->keepWithNext = true;
  return h;
}

// Gives the child a box of fixed outer width, with the child placed inside it by halign; roTotals
// uses it for a 220 pt wide totals panel.
BlockPtr boxed(BlockPtr child, Align halign, double width) {
  auto b = std::make_shared<Box>(std::move(child));
  b->width = width;
  b->halign = halign;
  return b;
}

// A block pushed against the right edge of the content.
BlockPtr atRight(BlockPtr child) {
  auto c = std::make_shared<Column>(std::vector<BlockPtr>{std::move(child)}, Align::end);
  // A stretched column takes the whole width it is given, so aligning its only child to the end
  // puts that child at the right edge. Without stretch the column would be only as wide as the
  // child, and the alignment would have no effect.
  c->stretch = true;
  return c;
}

BlockPtr centred(BlockPtr child) {
  // Stretched for the same reason as atRight, so that Align::center has the full content width to
  // centre in.
  auto c = std::make_shared<Column>(std::vector<BlockPtr>{std::move(child)}, Align::center);
  c->stretch = true;
  return c;
}

// Only a truly empty string becomes "-"; a string of spaces is printed as it is, unlike the test
// in blank().
QString blankToDash(const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; }

bool blank(const QString& s) { return s.trimmed().isEmpty(); }

// Quantity of a line: whole numbers bare, else one decimal for labour and two otherwise.
QString qtyText(double q, const QString& kind) {
  // For example 2.0 prints "2", 1.5 hours of labour prints as fixedText(1.5, 1) and 0.25 of a part
  // as fixedText(0.25, 2). The 1e15 bound keeps the qint64 conversion in range, and NaN or
  // infinity skip this branch.
  if (std::isfinite(q) && q == std::floor(q) && std::fabs(q) < 1e15)
    return QString::number(qint64(q));
  return fixedText(q, kind == QLatin1String("labor") ? 1 : 2);
}

std::optional<QByteArray> base64(const QString& text) {
  QByteArray b = text.toLatin1();
  // simplified() turns newlines and other whitespace into single spaces, and replace() then
  // removes those spaces, so base64 wrapped over several lines still decodes.
  b = b.simplified().replace(' ', "");
  const auto decoded = QByteArray::fromBase64Encoding(b, QByteArray::AbortOnBase64DecodingErrors);
  // A decoding error or an empty result gives nullopt, so callers leave the logo or signature out
  // instead of passing empty bytes to loadPicture.
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  return decoded.decoded;
}

// ---- Shared blocks ----

BlockPtr shopHeader(const Shop& shop, const QString& title, const QStringList& lines) {
  // Row layout: an optional logo plus a 10 pt gap, a flex column with the shop's name, address and
  // contacts, a 12 pt gap, then a content-sized column with the title and the caller's lines
  // aligned right. A logo whose text does not decode is dropped without any message.
  auto r = std::make_shared<Row>();
  if (!shop.logo.isEmpty()) {
    if (auto bytes = base64(shop.logo)) {
      // A very wide logo would squeeze the shop's name: its width stays within a third.
      if (PicturePtr pic = loadPicture(*bytes, 0, 54, Fit::contain, kContentWidth / 3)) {
        // A zero width asked loadPicture for a 54 pt tall picture at its aspect ratio, so the
        // picture's own width sizes both the image and its fixed cell.
        r->cells.push_back(Row::fixed(std::make_shared<Image>(pic, pic->width, 54), pic->width));
        r->cells.push_back(Row::fixed(hspace(10), 10));
      }
    }
  }
  std::vector<BlockPtr> left{
      t_(shop.name.isEmpty() ? QStringLiteral("Your shop name") : shop.name, 16, true)};
  if (!shop.address.isEmpty()) left.push_back(t_(shop.address, 9));
  QStringList contacts;
  if (!shop.phone.isEmpty()) contacts << shop.phone;
  if (!shop.email.isEmpty()) contacts << shop.email;
  if (!contacts.isEmpty()) left.push_back(t_(contacts.join(QStringLiteral("  -  ")), 9));
  r->cells.push_back(Row::flex(column(left)));
  std::vector<BlockPtr> right{t_(title, 16, true, kPurple)};
  for (const QString& l : lines) right.push_back(t_(l, 9));
  r->cells.push_back(Row::fixed(hspace(12), 12));
  r->cells.push_back(Row::content(column(right, Align::end)));

  // sides = 4 draws only the bottom edge (bit values as in Op::sides), giving a 2 pt purple
  // underline. keep stops the header from being split across a page.
  auto box = std::make_shared<Box>(r);
  box->padBottom = 8;
  box->border = kPurple;
  box->borderWidth = 2;
  box->sides = 4;
  box->marginBottom = 10;
  box->keep = true;
  return box;
}

// Two equal flex columns with an 8 pt gap between them. The vehicle is a parameter so that the
// story PDF can pass a name built from the story's own fields. Mileage out is printed only next to
// a mileage in.
BlockPtr customerBlock(const Ticket& t, const QString& vehicle) {
  std::vector<BlockPtr> left{t_(QStringLiteral("Customer"), 8, false, kLabelGrey),
                             t_(blankToDash(t.customer), 10, true)};
  if (!t.phone.isEmpty()) left.push_back(t_(t.phone, 9));
  if (!t.email.isEmpty()) left.push_back(t_(t.email, 9));
  std::vector<BlockPtr> right{t_(QStringLiteral("Vehicle"), 8, false, kLabelGrey),
                              t_(blankToDash(vehicle), 10, true)};
  if (!t.vin.isEmpty()) right.push_back(t_(QStringLiteral("VIN ") + t.vin, 9));
  if (!t.mileageIn.isEmpty()) {
    QString miles = QStringLiteral("Miles in ") + t.mileageIn;
    if (!t.mileageOut.isEmpty()) miles += QStringLiteral("  -  out ") + t.mileageOut;
    right.push_back(t_(miles, 9));
  }
  auto box = std::make_shared<Box>(
      row({Row::flex(column(left)), Row::fixed(hspace(8), 8), Row::flex(column(right))}));
  box->pad(8);
  box->border = kGrey;
  box->radius = 4;
  box->marginBottom = 10;
  box->keep = true;
  return box;
}

// The usual case: the vehicle as stored on the ticket.
BlockPtr customerBlock(const Ticket& t) { return customerBlock(t, t.vehicle); }

// Document calls this for each page after layout, so count is the final number of pages. The
// shop's footer text flexes on the left and the page line takes only the width it needs on the
// right.
BlockPtr footerBlock(int page, int count, const Shop& shop) {
  auto r = row(
      {Row::flex(t_(shop.footer, 8, false, kLabelGrey)), Row::fixed(hspace(12), 12),
       Row::content(t_(
           QStringLiteral("Made with %1  -  page %2 of %3").arg(kProductLine).arg(page).arg(count),
           7, false, kFooterGrey))},
      Align::center);
  auto box = std::make_shared<Box>(r);
  box->padTop = 8;
  return box;
}

BuildResult build(const QString& title, const Shop& shop, const DateTime& now,
                  std::vector<BlockPtr> body) {
  // Metadata: the title, the shop's name as author, pdfCreator() as creator and the time the
  // caller passed in.
  Document doc({title, shop.name, pdfCreator(), now.toQDateTime()});
  doc.body = std::move(body);
  // The lambda holds its own copy of the shop, so the footer callback depends on nothing outside
  // the Document.
  doc.footer = [shop](int page, int count) { return footerBlock(page, count, shop); };
  return doc.build();
}

// A 1 pt black rule centred in 16 pt of height, across whatever width its cell gives it.
BlockPtr divider() { return std::make_shared<Divider>(16, 1, kBlack); }

// Two signature fields: a rule with its caption centred under it.
BlockPtr signatureRow() {
  // Divider::maxWidth is 0, so without stretch the column would be only as wide as the caption and
  // the rule would be just as short. column() returns BlockPtr, hence the static_pointer_cast to
  // reach stretch.
  auto field = [](const QString& caption) {
    auto c = column({std::make_shared<Divider>(16, 1, kBlack), t_(caption, 8)}, Align::center);
    std::static_pointer_cast<Column>(c)->stretch = true;
    return c;
  };
  auto r = row({Row::flex(field(QStringLiteral("Customer signature"))), Row::fixed(hspace(30), 30),
                Row::flex(field(QStringLiteral("Date")))});
  // keep holds both fields together on one page.
  r->keep = true;
  return r;
}

QString kindLabel(const QString& kind) {
  // Only these three kinds have an authTitle; any other kind is printed as it is stored.
  if (kind == QLatin1String("dropoff") || kind == QLatin1String("estimate") ||
      kind == QLatin1String("pickup"))
    return authTitle(kind);
  return kind;
}

// The rows come out in a fixed order. Labor, Parts and Tax are listed even when they are zero, and
// the others only when non-zero. The discount is passed negated, so a 10.00 discount shows as
// money(-10).
void addTotalsRows(const Totals& tot, const std::function<void(const QString&, double)>& add) {
  add(QStringLiteral("Labor"), tot.labor);
  add(QStringLiteral("Parts"), tot.parts);
  if (tot.sublet != 0) add(QStringLiteral("Sublet"), tot.sublet);
  if (tot.fees != 0) add(QStringLiteral("Fees"), tot.fees);
  if (tot.supplies != 0) add(QStringLiteral("Shop supplies"), tot.supplies);
  add(QStringLiteral("Tax"), tot.tax);
  if (tot.discount != 0) add(QStringLiteral("Discount"), -tot.discount);
}

QString paidText(const Ticket& t) {
  // With no payment method the stamp reads "PAID"; otherwise the method follows after " - ".
  return t.payMethod.isEmpty() ? QStringLiteral("PAID") : QStringLiteral("PAID - ") + t.payMethod;
}

}  // namespace

// ---- Shared operations ----

QString pdfCreator() {
  // The version comes from the build's VELMORA_VERSION macro.
  return kProductLine + QStringLiteral(" v") + QStringLiteral(VELMORA_VERSION);
}

QString pdfSafe(const QString& text) {
  QString s = text;
  // These typographic characters are mapped to ASCII first, so they print as plain punctuation
  // even where WinAnsi has a glyph for them, for example the middle dot.
  s.replace(QChar(0x2026), QStringLiteral("..."));
  s.replace(QChar(0x2013), QChar('-'));
  s.replace(QChar(0x2014), QChar('-'));
  s.replace(QChar(0x00B7), QChar('-'));
  s.replace(QChar(0x2019), QChar('\''));
  s.replace(QChar(0x201C), QChar('"'));
  s.replace(QChar(0x201D), QChar('"'));
  // What the documents' WinAnsi fonts hold prints as itself (Škoda, € 5); the rest is "?".
  for (QChar& c : s) {
    const char16_t u = c.unicode();
    if (u != 0x09 && u != 0x0A && u != 0x0D && !winAnsiByte(u)) c = QChar('?');
  }
  return s;
}

QString day(const DateTime& d) {
  // Month/day/year with no zero padding: month 3 and day 7 give "3/7/" followed by the year.
  return QStringLiteral("%1/%2/%3").arg(d.month).arg(d.day).arg(d.year);
}

// Grade::none, and any value the switch does not list, falls through to grey.
Color gradePdf(Grade g) {
  switch (g) {
    case Grade::good:
      return kGreen;
    case Grade::soon:
      return kYellow;
    case Grade::now:
      return kRed;
    case Grade::none:
      break;
  }
  return kGrey;
}

// ---- Repair order ----

namespace {

// A label column fixed at 80 pt beside a flex value, centred vertically; an empty value prints
// "-".
BlockPtr kv(const QString& label, const QString& value) {
  return row(
      {Row::fixed(t_(label, 8, false, kLabelGrey), 80), Row::flex(t_(blankToDash(value), 9))},
      Align::center);
}

// "Part 12-345 Brake pads  x2  $80.00": one line of work as the job boxes list it.
QString lineText(const QString& kind, const Line& l) {
  // The amount is money(qty * price), so a line with 2 of a part at 40.00 ends in "  x2  "
  // followed by money(80).
  QString s = kind + QLatin1Char(' ');
  if (!l.partNo.isEmpty()) s += l.partNo + QLatin1Char(' ');
  return s + l.desc + QStringLiteral("  x") + qtyText(l.qty, l.kind) + QStringLiteral("  ") +
         money(l.qty * l.price);
}

// Any kind other than labor, part or sublet is worded "Fee".
QString kindWord(const QString& kind) {
  return kind == QLatin1String("labor")    ? QStringLiteral("Labor")
         : kind == QLatin1String("part")   ? QStringLiteral("Part")
         : kind == QLatin1String("sublet") ? QStringLiteral("Sublet")
                                           : QStringLiteral("Fee");
}

// A box of the work performed: its heading with the amount at the right, then its lines.
BlockPtr workBox(const QString& title, double amount, std::vector<BlockPtr> lines) {
  // The heading row goes in front of the caller's lines: the title flexes, and the amount takes
  // only the width it needs at the right. The box is not marked keep, so a long job can run onto
  // the next page.
  lines.insert(lines.begin(), row({Row::flex(t_(title, 10, true)), Row::fixed(hspace(8), 8),
                                   Row::content(t_(money(amount), 10, true))}));
  auto c = column(std::move(lines));
  std::static_pointer_cast<Column>(c)->stretch = true;
  auto box = std::make_shared<Box>(c);
  box->border = kGrey;
  box->pad(6);
  box->marginTop = 6;
  return box;
}

// The work the approved job's recommendation asked for, stated as done: "Recommend front brake
// pads replacement" becomes "Replaced front brake pads"; a correction of the tech's own stays.
QString workPerformed(const Rec& r) {
  const QString lead = QStringLiteral("Recommend ");
  // A correction that does not begin with "Recommend " (in any case) is returned as it is.
  if (!r.correction.startsWith(lead, Qt::CaseInsensitive)) return r.correction;
  // Trace: "Recommend front brake pads replacement." gives "front brake pads replacement." after
  // the lead, and then "front brake pads replacement" without the period.
  QString work = story::_chopTrailing(r.correction.mid(lead.size()).trimmed(), u".", true);
  // The recommendation names the job in lower case: the job's own name keeps "TPMS" and the like.
  if (work.compare(r.job.trimmed(), Qt::CaseInsensitive) == 0) work = r.job.trimmed();
  const QString replacement = QStringLiteral(" replacement");
  // The size test requires something before " replacement"; here "front brake pads" goes to
  // story::_lowerLead behind "Replaced ". Any other wording goes to story::_cap.
  if (work.endsWith(replacement, Qt::CaseInsensitive) && work.size() > replacement.size())
    return QStringLiteral("Replaced ") + story::_lowerLead(work.chopped(replacement.size()));
  return story::_cap(work);
}

// One approved job. Once the job is invoiced its hours and parts are those of the lines made
// from it, as edited on the invoice, so the box agrees with the totals under it; the correction
// then states the work as performed.
BlockPtr roJobBox(int n, const Ticket& t, const Rec& r, const Shop& shop) {
  std::vector<BlockPtr> lines;
  if (!r.concern.isEmpty()) lines.push_back(t_(QStringLiteral("Concern: ") + r.concern, 9));
  if (!r.cause.isEmpty()) lines.push_back(t_(QStringLiteral("Cause: ") + r.cause, 9));
  // The ticket counts as invoiced when its stage index is at or past the index of "invoiced".
  const bool done = stageIndex(t.stage) >= stageIndex(QStringLiteral("invoiced"));
  if (const QString fix = done ? workPerformed(r) : r.correction; !fix.isEmpty())
    lines.push_back(t_(QStringLiteral("Correction: ") + fix, 9));
  // Zero or negative hours print "Labor -", and 1.5 prints fixedText(1.5, 1) followed by " hrs".
  const auto hoursText = [](double hours) {
    return hours > 0 ? QStringLiteral("Labor %1 hrs").arg(fixedText(hours, 1))
                     : QStringLiteral("Labor -");
  };
  // Without invoice lines the box falls back on the recommendation's own hours and parts, listed
  // as "Part".
  if (t.lines.isEmpty()) {
    lines.push_back(t_(hoursText(r.hours), 8.5, false, kNoteGrey));
    for (const Line& l : r.parts)
      lines.push_back(t_(lineText(QStringLiteral("Part"), l), 8.5, false, kNoteGrey));
  } else {
    double hours = 0;
    // The non-labour lines are held back so that the hours line, whose total is known only after
    // the loop, comes before them.
    std::vector<BlockPtr> others;
    for (const Line& l : t.lines) {
      // Only lines madeFrom this recommendation count; the rest appear in otherWorkBox.
      if (!madeFrom(l, r)) continue;
      if (l.kind == QLatin1String("labor")) {
        if (!flatLine(t, l)) hours += l.qty;  // an estimate billed as one sum is no hour
      } else
        others.push_back(t_(lineText(kindWord(l.kind), l), 8.5, false, kNoteGrey));
    }
    lines.push_back(t_(hoursText(hours), 8.5, false, kNoteGrey));
    for (BlockPtr& o : others) lines.push_back(std::move(o));
  }
  // The amount in the heading is recAmount for this recommendation, whichever source the lines
  // came from.
  return workBox(QStringLiteral("Job %1: %2").arg(n).arg(r.job), recAmount(t, r, shop),
                 std::move(lines));
}

// The invoice lines made from no approved job, so that every line billed is listed.
BlockPtr otherWorkBox(const QList<Line>& other) {
  // Each line keeps its own kind word, and the heading's amount is linesAmount over the same list.
  std::vector<BlockPtr> lines;
  for (const Line& l : other)
    lines.push_back(t_(lineText(kindWord(l.kind), l), 8.5, false, kNoteGrey));
  return workBox(QStringLiteral("Additional work and charges"), linesAmount(other),
                 std::move(lines));
}

// Label and amount rows, a divider, the Total row in 11 pt bold, then the credit and paid lines.
// The column is stretched to the box's 220 pt and marked keep, and atRight pushes the whole panel
// to the right edge.
BlockPtr roTotals(const Ticket& t, const Totals& tot, bool paid, const QString& credit) {
  std::vector<BlockPtr> rows;
  addTotalsRows(tot, [&](const QString& label, double amount) {
    rows.push_back(row({Row::flex(t_(label, 9)), Row::content(t_(money(amount), 9))}));
  });
  rows.push_back(divider());
  rows.push_back(row({Row::flex(t_(QStringLiteral("Total"), 11, true)),
                      Row::content(t_(money(tot.total), 11, true))}));
  if (!credit.isEmpty())
    rows.push_back(atRight(t_(credit + QStringLiteral(" (owed to the customer)"), 9, true)));
  if (paid) rows.push_back(atRight(t_(paidText(t), 10, true, kGreen)));
  auto c = std::make_shared<Column>(rows);
  c->stretch = true;
  c->keep = true;
  return atRight(boxed(c, Align::start, 220));
}

BlockPtr authRow(const Auth& a) {
  // Reads as kind label, name and how, for example "Estimate: " followed by the name, with the
  // amount added only when it is positive.
  QString first = kindLabel(a.kind) + QStringLiteral(": ") + a.name + QStringLiteral(", ") + a.how;
  if (a.amount > 0) first += QStringLiteral(", ") + money(a.amount);
  QString stamp = stampOf(a.time);
  if (!a.by.isEmpty()) stamp += QStringLiteral(" - taken by ") + a.by;
  auto r = std::make_shared<Row>();
  r->cells.push_back(Row::flex(column({t_(first, 9, true), t_(stamp, 8, false, kLabelGrey),
                                       t_(authWording(a.kind, a.amount), 7.5, false, kNoteGrey)})));
  // The signature goes in a 130 x 46 pt cell only when sigBytes returns bytes and they decode.
  // Otherwise the row holds only the text column.
  if (auto bytes = sigBytes(a)) {
    if (PicturePtr pic = loadPicture(*bytes, 130, 46, Fit::contain)) {
      r->cells.push_back(Row::fixed(hspace(10), 10));
      r->cells.push_back(Row::fixed(std::make_shared<Image>(pic, 130, 46), 130));
    }
  }
  auto box = std::make_shared<Box>(r);
  box->marginTop = 4;
  // keep keeps the text and its signature together on a page; marginTop separates successive
  // authorizations.
  box->keep = true;
  return box;
}

}  // namespace

BuildResult buildRoPdf(const Ticket& t, const Shop& shop, const DateTime& now) {
  // Totals are computed once and shared by the totals panel. Recommendations with any other status
  // appear in neither list; only the approved ones are sorted, and the declined ones keep ticket
  // order.
  const Totals tot = totals(t, shop);
  QList<Rec> approved, declined;
  for (const Rec& r : t.recs) {
    if (r.status == QLatin1String("approved")) approved << r;
    if (r.status == QLatin1String("declined")) declined << r;
  }
  sortRecs(approved);

  std::vector<BlockPtr> b;
  QStringList lines;
  // The RO text if there is one, else the work order number, else nothing, leaving just "RO ".
  lines << QStringLiteral("RO ") + (!t.ro.isEmpty() ? t.ro
                                    : t.workOrder   ? QString::number(*t.workOrder)
                                                    : QString());
  if (!t.tag.isEmpty()) lines << QStringLiteral("Tag ") + t.tag;
  lines << QStringLiteral("Opened ") + day(t.created);
  if (t.closedAt) lines << QStringLiteral("Closed ") + day(*t.closedAt);
  if (t.invoiceNo) lines << QStringLiteral("Invoice ") + QString::number(*t.invoiceNo);
  b.push_back(shopHeader(shop, QStringLiteral("Repair Order"), lines));
  b.push_back(customerBlock(t));

  // Two flex columns of label/value pairs. The technician shows techUser when it is set and tech
  // otherwise.
  auto kvs = row({Row::flex(column({kv(QStringLiteral("Plate"), t.plate),
                                    kv(QStringLiteral("Miles in"), t.mileageIn),
                                    kv(QStringLiteral("Miles out"), t.mileageOut)})),
                  Row::fixed(hspace(8), 8),
                  Row::flex(column(
                      {kv(QStringLiteral("Advisor"), t.advisor),
                       kv(QStringLiteral("Technician"), t.techUser.isEmpty() ? t.tech : t.techUser),
                       kv(QStringLiteral("Status"), stageLabel(t.stage))}))});
  kvs->keep = true;
  b.push_back(kvs);

  // Each drop-off fact is printed only when it was recorded. Keys are pluralised, so 1 gives "1
  // key" and 2 gives "2 keys".
  QStringList drop;
  if (t.windshieldCracked)
    drop << QStringLiteral("windshield ") +
                (*t.windshieldCracked ? QStringLiteral("cracked") : QStringLiteral("not cracked"));
  if (t.keys) drop << QStringLiteral("%1 key%2").arg(*t.keys).arg(*t.keys == 1 ? "" : "s");
  if (t.spareTire)
    drop << QStringLiteral("spare ") +
                (*t.spareTire ? QStringLiteral("in vehicle") : QStringLiteral("not in vehicle"));
  if (t.wheelLock)
    drop << QStringLiteral("wheel lock key ") +
                (*t.wheelLock ? QStringLiteral("left") : QStringLiteral("none"));
  if (!t.damage.isEmpty()) drop << QStringLiteral("noted: ") + t.damage;
  if (!drop.isEmpty()) {
    b.push_back(space(6));
    b.push_back(t_(QStringLiteral("At drop-off: ") + drop.join(QStringLiteral(", ")), 8.5));
  }

  b.push_back(space(10));
  b.push_back(heading(QStringLiteral("Customer concerns"), 12));
  // A single dash keeps the heading from standing alone when there are no concerns.
  if (t.concerns.isEmpty()) b.push_back(t_(QStringLiteral("-"), 9));
  for (int i = 0; i < t.concerns.size(); ++i) {
    const Concern& c = t.concerns[i];
    QString s = QStringLiteral("%1. ").arg(i + 1) + c.text;
    if (!c.service.isEmpty()) s += QStringLiteral("  (requested: ") + c.service + QLatin1Char(')');
    b.push_back(t_(s, 9));
  }

  b.push_back(space(10));
  b.push_back(heading(QStringLiteral("Work performed"), 12));
  // The lines made from no approved job. "No approved work." appears only when there are neither
  // approved jobs nor such lines.
  const QList<Line> other = otherLines(t);
  if (approved.isEmpty() && other.isEmpty())
    b.push_back(t_(QStringLiteral("No approved work."), 9));
  for (int i = 0; i < approved.size(); ++i) b.push_back(roJobBox(i + 1, t, approved[i], shop));
  if (!other.isEmpty()) b.push_back(otherWorkBox(other));

  // The story is added only when the failure or the replaced field has visible text.
  if (!blank(t.w.failure) || !blank(t.w.replaced)) {
    b.push_back(space(8));
    b.push_back(heading(QStringLiteral("Warranty story"), 11));
    b.push_back(t_(buildWarrantyStory(t.w, t.vehicle), 8.5));
  }

  b.push_back(space(10));
  b.push_back(roTotals(t, tot, isPaid(t, shop), creditWords(t, shop)));

  if (!declined.isEmpty()) {
    b.push_back(space(8));
    b.push_back(heading(QStringLiteral("Recommended work the customer declined"), 11));
    for (const Rec& r : declined) {
      QString s = QStringLiteral("-  ") + r.job;
      if (!r.cause.isEmpty()) s += QStringLiteral(": ") + r.cause;
      // A declined recommendation's estimate is shown only when recAmount is positive.
      const double total = recAmount(t, r, shop);
      if (total > 0) s += QStringLiteral(" (est. ") + money(total) + QLatin1Char(')');
      b.push_back(t_(s, 9));
    }
  }

  b.push_back(space(10));
  b.push_back(heading(QStringLiteral("Customer authorizations"), 11));
  if (t.auths.isEmpty()) b.push_back(t_(QStringLiteral("None recorded."), 9));
  for (const Auth& a : t.auths) b.push_back(authRow(a));

  if (!t.corrections.isEmpty()) {
    b.push_back(space(10));
    b.push_back(heading(QStringLiteral("Corrections added after checkout"), 11));
    for (const Msg& m : t.corrections)
      b.push_back(t_(
          stampOf(m.time) + QStringLiteral(" - ") + m.from + QStringLiteral(": ") + m.text, 8.5));
  }

  // Each notice line is its own block, so a page break can fall between lines; blank lines are
  // dropped and the rest trimmed.
  if (!blank(shop.notices)) {
    b.push_back(space(10));
    b.push_back(heading(QStringLiteral("Notices"), 9));
    for (const QString& line : shop.notices.split(QLatin1Char('\n')))
      if (!blank(line)) b.push_back(t_(line.trimmed(), 7.5, false, kNoteGrey));
  }
  if (!blank(shop.terms)) {
    b.push_back(space(6));
    b.push_back(heading(QStringLiteral("Warranty and terms"), 9));
    // The terms stay one Text block, with any line breaks in them left to the text layout.
    b.push_back(t_(shop.terms, 7.5, false, kNoteGrey));
  }
  return build(QStringLiteral("Repair order ") + t.ro, shop, now, std::move(b));
}

// ---- Invoice ----

namespace {

BlockPtr invoiceTable(const Ticket& t) {
  auto table = std::make_shared<Table>();
  // Type 42 pt, Description takes the rest, Part # 70 pt. Qty, Price and Total are right-aligned
  // fit columns of 48, 60 and 62 pt that may widen, taking the extra width from the description's
  // share.
  table->cols = {{42, 1, Align::start, Align::center},  {0, 1, Align::start, Align::center},
                 {70, 1, Align::start, Align::center},  {48, 1, Align::end, Align::end, true},
                 {60, 1, Align::end, Align::end, true}, {62, 1, Align::end, Align::end, true}};
  table->headerFill = kPurple;
  for (const char* h : {"Type", "Description", "Part #", "Qty / Hrs", "Price", "Total"})
    table->header.push_back(t_(QString::fromLatin1(h), 9, true, kWhite));
  for (const Line& l : t.lines) {
    // A labour line without hours bills nothing, whatever its rate: the customer is not shown it.
    if (l.kind == QLatin1String("labor") && l.qty == 0) continue;
    // An estimate billed as one sum is no hour: its quantity stays blank.
    const QString qty = flatLine(t, l) ? QString() : qtyText(l.qty, l.kind);
    table->rows.push_back({t_(kindWord(l.kind), 9), t_(l.desc, 9), t_(l.partNo, 9), t_(qty, 9),
                           t_(money(l.price), 9), t_(money(l.qty * l.price), 9)});
  }
  return table;
}

// The invoice's totals against the right edge: labels in a column 120 pt wide, amounts in one of
// 80 pt, or as wide as the widest amount needs. A rule runs across the whole content width.
class TotalRows {
 public:
  // Each row is a zero-height space, a label and an amount. The flexible first column takes all
  // the width left over, which pushes the labels and amounts to the right edge. Padding 0 and rule
  // 0 make it read as plain lines, and keep holds the rows together.
  TotalRows() : table_(std::make_shared<Table>()) {
    table_->cols = {{0}, {120}, {80, 1, Align::end, Align::end, true}};
    table_->padding = 0;
    table_->rule = 0;
    table_->keep = true;
  }
  void add(const QString& label, double amount, bool bold = false) {
    // Bold rows, used for the total and the final balance, are 12 pt; the rest are 10 pt.
    const double size = bold ? 12 : 10;
    table_->rows.push_back({space(0), t_(label, size, bold), t_(money(amount), size, bold)});
  }
  // A table row needs one block per column, so each of the three cells gets its own divider.
  void rule() { table_->rows.push_back({divider(), divider(), divider()}); }
  BlockPtr block() const { return table_; }

 private:
  std::shared_ptr<Table> table_;
};

}  // namespace

BuildResult buildInvoicePdf(const Ticket& t, const Shop& shop, const DateTime& now) {
  const Totals tot = totals(t, shop);
  std::vector<BlockPtr> b;
  QStringList lines;
  // The header carries the invoice number when there is one, the build's date and the RO when set.
  if (t.invoiceNo) lines << QStringLiteral("No. ") + QString::number(*t.invoiceNo);
  lines << day(now);
  if (!t.ro.isEmpty()) lines << QStringLiteral("RO ") + t.ro;
  b.push_back(shopHeader(shop, QStringLiteral("Invoice"), lines));
  b.push_back(customerBlock(t));
  b.push_back(invoiceTable(t));
  b.push_back(space(10));
  TotalRows rows;
  addTotalsRows(tot, [&](const QString& label, double amount) { rows.add(label, amount); });
  rows.rule();
  rows.add(QStringLiteral("Total"), tot.total, true);
  const bool paid = isPaid(t, shop);
  // Payments short of the total leave a balance; beyond it (lines removed or lowered after
  // payment, or more taken than was due), the shop owes the difference back.
  const double over = overpaid(t, shop);
  // Payments that settle the total exactly show no Paid row, only the stamp. With a total of 100
  // and 60 paid, the rows are Paid and Balance due. When overpaid() is above zero, Overpaid is
  // shown instead of Balance due.
  if (!t.payments.isEmpty() && (!paid || over > 0)) {
    rows.add(QStringLiteral("Paid"), paidTotal(t, shop));
    if (over > 0)
      rows.add(QStringLiteral("Overpaid"), over, true);
    else
      rows.add(QStringLiteral("Balance due"), balanceDue(t, shop), true);
  }
  b.push_back(rows.block());
  if (const QString credit = creditWords(t, shop); !credit.isEmpty())
    b.push_back(atRight(t_(credit + QStringLiteral(" (owed to the customer)"), 10, true)));
  if (paid) {
    b.push_back(space(6));
    // shrink makes the bordered stamp only as wide as its text, and atRight moves it to the right
    // edge.
    auto stamp = std::make_shared<Box>(t_(paidText(t), 12, true, kGreen));
    stamp->border = kGreen;
    stamp->borderWidth = 2;
    stamp->pad(10, 4);
    stamp->shrink = true;
    b.push_back(atRight(stamp));
  }
  bool anyDeclined = false;
  // Unlike the repair order, each declined line here shows the recommendation's est field, and
  // only when it is positive.
  for (const Rec& r : t.recs) anyDeclined = anyDeclined || r.status == QLatin1String("declined");
  if (anyDeclined) {
    b.push_back(space(12));
    b.push_back(heading(QStringLiteral("Recommended work declined today"), 11));
    for (const Rec& r : t.recs) {
      if (r.status != QLatin1String("declined")) continue;
      QString s = QStringLiteral("-  ") + r.job;
      if (r.est > 0) s += QStringLiteral(" (est. ") + money(r.est) + QLatin1Char(')');
      b.push_back(t_(s, 9));
    }
  }
  if (!blank(shop.terms)) {
    b.push_back(space(12));
    b.push_back(heading(QStringLiteral("Terms"), 9));
    b.push_back(t_(shop.terms, 8, false, kNoteGrey));
  }
  b.push_back(space(24));
  // The 24 pt space leaves room above the signature rules.
  b.push_back(signatureRow());
  return build(
      QStringLiteral("Invoice ") + (t.invoiceNo ? QString::number(*t.invoiceNo) : QString()), shop,
      now, std::move(b));
}

// ---- Warranty story ----

BuildResult buildStoryPdf(const Ticket& t, const Shop& shop, const DateTime& now) {
  // highlight() splits the story into spans. Highlighted spans are 11 pt bold purple and the rest
  // 11 pt black, with 3 pt between lines. The runs are built directly, so each one is passed
  // through pdfSafe here.
  const QString story = buildWarrantyStory(t.w, t.vehicle);
  std::vector<BlockPtr> b;
  QStringList lines{day(now)};
  if (!t.ro.isEmpty()) lines << QStringLiteral("RO ") + t.ro;
  b.push_back(shopHeader(shop, QStringLiteral("Warranty Story"), lines));
  // A story written on its own names its vehicle in the story's year, make and model.
  QString vehicle = t.vehicle;
  // The year, make and model words that are not blank are trimmed and joined with single spaces.
  // If all are blank the name is empty and customerBlock prints "-".
  if (blank(vehicle)) {
    QStringList words;
    for (const QString& w : {t.w.qYear, t.w.qMake, t.w.qModel})
      if (!blank(w)) words << w.trimmed();
    vehicle = words.join(QLatin1Char(' '));
  }
  b.push_back(customerBlock(t, vehicle));
  auto para = std::make_shared<Text>();
  para->lineGap = 3;
  for (const Span& s : highlight(story))
    para->runs.push_back({pdfSafe(s.text), s.highlighted ? Style{11, true, kPurple} : Style{11}});
  b.push_back(para);
  return build(QStringLiteral("Warranty story"), shop, now, std::move(b));
}

// ---- Inspection report ----

namespace {

using Photos = std::map<QString, QByteArray>;

// A filled circle of the grade's colour, 10 pt across unless given another size.
BlockPtr dot(Grade g, double size = 10) { return std::make_shared<Circle>(size, gradePdf(g)); }

// A double quote character, used as the inch sign after tread depths such as "5/32".
QString inch() { return QStringLiteral("\""); }

BlockPtr tireBox(const Ticket& t, const QString& pos) {
  const TireRead r = t.tires.value(pos);
  // Positions ending in F (LF, RF) use the front pressure spec; LR, RR and the spare SP use the
  // rear one.
  const qint64 spec = pos.endsWith(QLatin1Char('F')) ? t.specFront : t.specRear;
  const Grade tread = depthGrade(r.tread);
  const bool spare = pos == QLatin1String("SP");
  std::vector<BlockPtr> lines{
      t_(spare ? QStringLiteral("Spare") : pos, 12, true),
      t_(r.tread ? QStringLiteral("Tread %1/32").arg(*r.tread) + inch() : QStringLiteral("Tread -"),
         10, true)};
  // A reading's dot may be the colour of the box: a ring in the box's border colour keeps it seen.
  auto reading = [](Grade g, const QString& s) {
    return row({Row::content(std::make_shared<Circle>(8, gradePdf(g), kNoteGrey, 0.75)),
                Row::fixed(hspace(3), 3), Row::content(t_(s, 8))},
               Align::center);
  };
  lines.push_back(reading(
      psiGrade(r.psi, spec),
      r.psi ? QStringLiteral("%1 psi (spec %2)").arg(*r.psi).arg(spec) : QStringLiteral("PSI -")));
  if (!spare)
    lines.push_back(
        reading(depthGrade(r.brake), r.brake ? QStringLiteral("Brake pad %1 mm").arg(*r.brake)
                                             : QStringLiteral("Brake pad -")));
  // The box's fill is the tread grade colour, with a 2 pt dark border and rounded corners at a
  // fixed 120 pt width. The spare has no brake reading.
  auto box = std::make_shared<Box>(column(lines, Align::center));
  box->width = 120;
  box->pad(6);
  box->fill = gradePdf(tread);
  box->border = kNoteGrey;
  box->borderWidth = 2;
  box->radius = 10;
  box->halign = Align::center;
  return box;
}

// Left column LF over LR, a 70 x 150 pt rounded outline of the vehicle, then RF over RR, all
// centred vertically. The blank lines in the label set FRONT at the top of the outline and REAR
// lower down.
BlockPtr tireDiagram(const Ticket& t) {
  auto outline = std::make_shared<Box>();
  auto words = t_(QStringLiteral("FRONT\n\n\n\n\nREAR"), 7, false, kLabelGrey);
  words->align = Align::center;
  outline->child = words;
  outline->width = 70;
  outline->height = 150;
  outline->fill = Color::hex(0xE0E0E0);
  outline->border = kFooterGrey;
  outline->radius = 24;
  outline->halign = Align::center;
  outline->valign = Align::center;
  auto r = row({Row::content(column({tireBox(t, "LF"), space(8), tireBox(t, "LR")})),
                Row::fixed(hspace(10), 10), Row::fixed(outline, 70), Row::fixed(hspace(10), 10),
                Row::content(column({tireBox(t, "RF"), space(8), tireBox(t, "RR")}))},
               Align::center);
  auto c = centred(r);
  // keep holds all four tyre boxes and the outline together on one page.
  c->keep = true;
  return c;
}

BlockPtr legend() {
  // Three dot and caption pairs with 3 pt between each dot and its caption, and 10 pt between the
  // pairs.
  auto r = row({Row::content(dot(Grade::good)), Row::fixed(hspace(3), 3),
                Row::content(t_(QStringLiteral("Good"), 8)), Row::fixed(hspace(10), 10),
                Row::content(dot(Grade::soon)), Row::fixed(hspace(3), 3),
                Row::content(t_(QStringLiteral("Needs attention soon"), 8)),
                Row::fixed(hspace(10), 10), Row::content(dot(Grade::now)), Row::fixed(hspace(3), 3),
                Row::content(t_(QStringLiteral("Needs attention now"), 8))},
               Align::center);
  r->keep = true;
  return r;
}

// The photos of a list of media paths, with a line counting its videos.
class PhotoCache {
 public:
  // Holds a reference to the caller's map, which must outlive the cache; buildInspectionPdf
  // declares the map first in the same scope.
  explicit PhotoCache(const Photos& bytes) : bytes_(bytes) {}
  PicturePtr get(const QString& path) {
    auto it = pics_.find(path);
    if (it != pics_.end()) return it->second;
    auto b = bytes_.find(path);
    PicturePtr p = b == bytes_.end() ? nullptr : loadPicture(b->second, 165, 124, Fit::cover);
    // Failures are stored too, as null, so a path that appears in several sections is looked up
    // and decoded at most once.
    pics_[path] = p;
    return p;
  }

 private:
  const Photos& bytes_;
  std::map<QString, PicturePtr> pics_;
};

// Photos at 165 x 124 pt flow in a wrap with 6 pt gaps, and photos that fail to load are skipped.
// When there are no photos and no videos the column is empty.
BlockPtr photoBlock(const QStringList& paths, PhotoCache& cache) {
  auto wrap = std::make_shared<Wrap>();
  wrap->hgap = wrap->vgap = 6;
  int videos = 0;
  for (const QString& p : paths) {
    if (isVideo(p)) {
      ++videos;
      continue;
    }
    if (PicturePtr pic = cache.get(p)) {
      auto img = std::make_shared<Image>(pic, 165, 124);
      img->border = kGrey;
      wrap->children.push_back(img);
    }
  }
  std::vector<BlockPtr> parts;
  if (!wrap->children.empty()) parts.push_back(wrap);
  if (videos > 0)
    parts.push_back(
        t_(QStringLiteral("%1 video%2 sent separately.").arg(videos).arg(videos == 1 ? "" : "s"), 8,
           false, kLabelGrey));
  return column(parts);
}

BlockPtr checklistRow(const QString& item, const Mark& m) {
  auto circle = std::make_shared<Box>(std::make_shared<Circle>(10, gradePdf(markGrade(m.grade))));
  // The 1 pt top pad moves the dot down against the first line of text beside it.
  circle->padTop = 1;
  const bool mm = m.mm.has_value();
  BlockPtr name = mm ? t_(item + QStringLiteral("  -  %1 mm").arg(*m.mm), 9, true) : t_(item, 9);
  // The name and the note share the width left after the fixed cells in the ratio 3 to 4.
  auto r = row({Row::fixed(circle, 10), Row::fixed(hspace(6), 6), Row::flex(name, 3),
                Row::fixed(hspace(6), 6), Row::flex(t_(m.note, 9, false, kNoteGrey), 4)});
  auto box = std::make_shared<Box>(r);
  box->pad(6, 2);
  return box;
}

BlockPtr simpleTable(std::vector<Table::Col> cols, const QStringList& header, double headerSize,
                     const QList<QStringList>& rows, double size) {
  // Every header and body cell is a Text block of one size, with thin grey rules and 4 pt padding.
  auto table = std::make_shared<Table>();
  table->cols = std::move(cols);
  table->padding = 4;
  table->rule = 0.5;
  table->ruleColor = Color::hex(0x9E9E9E);
  for (const QString& h : header) table->header.push_back(t_(h, headerSize, true));
  for (const QStringList& r : rows) {
    std::vector<BlockPtr> cells;
    for (const QString& c : r) cells.push_back(t_(c, size));
    table->rows.push_back(cells);
  }
  return table;
}

const QStringList& alignmentReadings() {
  // The order here is the order of the alignment table's rows. Each reading is looked up under its
  // name followed by " b" or " a".
  static const QStringList names{"Front camber L", "Front camber R",  "Front caster L",
                                 "Front caster R", "Front toe total", "Rear camber L",
                                 "Rear camber R",  "Rear toe total",  "Thrust angle"};
  return names;
}

const QStringList& walkSpots() {
  // Only spots in this list are shown in the walkaround, and in this order.
  static const QStringList spots{
      "Front",    "Left front corner", "Driver side",    "Left rear corner",
      "Rear",     "Right rear corner", "Passenger side", "Right front corner",
      "Interior", "Odometer / dash"};
  return spots;
}

}  // namespace

BuildResult buildInspectionPdf(const Ticket& t, const Shop& shop, const MediaReader& readFn,
                               const DateTime& today) {
  // An empty reader falls back on mediaBytesImpl.
  const MediaReader read = readFn ? readFn : MediaReader(mediaBytesImpl);
  // Every photo is read once, one after another; videos are never read.
  QStringList paths = t.photos;
  for (const Rec& r : t.recs) paths += r.media;
  for (const auto& [spot, list] : t.walk) paths += list;
  Photos photos;
  for (const QString& p : paths) {
    // Videos and paths already read are skipped. A failed read leaves the path out of the map, so
    // the cache returns null and photoBlock skips that photo.
    if (isVideo(p) || photos.count(p)) continue;
    if (auto bytes = read(p)) photos[p] = *bytes;
  }
  PhotoCache cache(photos);

  int good = 0, soon = 0, now = 0;
  // Only grades "g", "y" and "r" are counted; "na", empty or other grades count toward none.
  for (const auto& [item, mark] : t.mpi) {
    if (mark.grade == QLatin1String("g")) ++good;
    if (mark.grade == QLatin1String("y")) ++soon;
    if (mark.grade == QLatin1String("r")) ++now;
  }

  std::vector<BlockPtr> b;
  QStringList lines{day(today)};
  if (!t.ro.isEmpty()) lines << QStringLiteral("RO ") + t.ro;
  // The ticket's technician, else the shop's default; the line is omitted when both are empty.
  const QString tech = t.tech.isEmpty() ? shop.tech : t.tech;
  if (!tech.isEmpty()) lines << QStringLiteral("Tech ") + tech;
  b.push_back(shopHeader(shop, QStringLiteral("Vehicle Inspection"), lines));
  b.push_back(customerBlock(t));

  // The tag is printed only when one of these other facts is also present.
  if (t.workOrder || t.keys || t.windshieldCracked || t.spareTire || t.wheelLock) {
    QStringList items;
    if (t.workOrder) items << QStringLiteral("Work order %1").arg(*t.workOrder);
    if (!t.tag.isEmpty()) items << QStringLiteral("Tag ") + t.tag;
    if (t.windshieldCracked)
      items << QStringLiteral("Windshield ") + (*t.windshieldCracked
                                                    ? QStringLiteral("cracked at drop-off")
                                                    : QStringLiteral("not cracked"));
    if (t.keys) items << QStringLiteral("%1 key%2 left").arg(*t.keys).arg(*t.keys == 1 ? "" : "s");
    if (t.spareTire)
      items << QStringLiteral("Spare tire ") +
                   (*t.spareTire ? QStringLiteral("in vehicle") : QStringLiteral("not in vehicle"));
    if (t.wheelLock)
      items << QStringLiteral("Wheel lock key ") +
                   (*t.wheelLock ? QStringLiteral("left") : QStringLiteral("none"));
    b.push_back(t_(items.join(QStringLiteral("   -   ")), 9));
    b.push_back(space(8));
  }

  if (!t.concerns.isEmpty()) {
    b.push_back(heading(QStringLiteral("Customer concerns"), 11));
    for (const Concern& c : t.concerns) {
      QString s = QStringLiteral("-  ") + c.text;
      if (!c.service.isEmpty()) s += QStringLiteral("  (") + c.service + QLatin1Char(')');
      b.push_back(t_(s, 9));
    }
    b.push_back(space(8));
  }

  auto summary = row(
      {Row::content(t_(QStringLiteral("Summary:  "), 10, true)), Row::content(dot(Grade::good)),
       Row::content(t_(QStringLiteral(" %1 good   ").arg(good), 9)), Row::content(dot(Grade::soon)),
       Row::content(t_(QStringLiteral(" %1 soon   ").arg(soon), 9)), Row::content(dot(Grade::now)),
       Row::content(t_(QStringLiteral(" %1 now").arg(now), 9))},
      Align::center);
  summary->keep = true;
  b.push_back(summary);
  b.push_back(space(8));

  b.push_back(heading(QStringLiteral("Tires and brakes"), 13));
  b.push_back(space(4));
  b.push_back(tireDiagram(t));
  // The spare's box appears only when a tread depth or pressure was recorded for it.
  const TireRead sp = t.tires.value(QStringLiteral("SP"));
  if (sp.tread || sp.psi) {
    b.push_back(space(6));
    b.push_back(centred(tireBox(t, QStringLiteral("SP"))));
  }
  b.push_back(space(4));
  b.push_back(t_(QStringLiteral("Tread: green 6/32") + inch() +
                     QStringLiteral(" or more, yellow 3-5/32") + inch() +
                     QStringLiteral(", red 2/32") + inch() +
                     QStringLiteral(" or less. Brake pads: green 6 mm or more, yellow 3-5 mm, red "
                                    "2 mm or less."),
                 7, false, kLabelGrey));

  bool anyAlign = false;
  // The section appears when any alignment value has visible text. The three notes print as label
  // and value, and the table lists only readings with a before or after value.
  for (const auto& [key, value] : t.align) anyAlign = anyAlign || !blank(value);
  if (anyAlign) {
    b.push_back(space(10));
    b.push_back(heading(QStringLiteral("Alignment"), 13));
    b.push_back(space(2));
    const std::pair<const char*, const char*> notes[] = {
        {"pull", "Pull"}, {"wheel", "Steering wheel"}, {"wear", "Tire wear"}};
    for (const auto& [key, label] : notes) {
      const QString* v = t.align.get(QString::fromLatin1(key));
      if (v && !v->isEmpty())
        b.push_back(t_(QString::fromLatin1(label) + QStringLiteral(": ") + *v, 9));
    }
    QList<QStringList> rows;
    for (const QString& name : alignmentReadings()) {
      const QString before = t.align.value(name + QStringLiteral(" b"));
      const QString after = t.align.value(name + QStringLiteral(" a"));
      if (!before.isEmpty() || !after.isEmpty()) rows << QStringList{name, before, after};
    }
    if (!rows.isEmpty()) {
      b.push_back(space(4));
      b.push_back(simpleTable(
          {{0}, {110}, {110}},
          {QStringLiteral("Reading"), QStringLiteral("Before"), QStringLiteral("After")}, 8, rows,
          8));
    }
  }

  b.push_back(space(10));
  b.push_back(legend());

  // An item with no mark, an empty grade or "na" is skipped, and a section with no items is left
  // out. The grey band keeps with the first row under it.
  for (const MpiSection& section : MpiSection::all()) {
    std::vector<BlockPtr> items;
    for (const QString& item : section.items) {
      const Mark* m = t.mpi.get(item);
      if (!m || m->grade.isEmpty() || m->grade == QLatin1String("na")) continue;
      items.push_back(checklistRow(item, *m));
    }
    if (items.empty()) continue;
    b.push_back(space(8));
    auto band = std::make_shared<Box>(t_(section.title, 11, true));
    band->fill = Color::hex(0xEEEEEE);
    band->pad(6, 3);
    band->keepWithNext = true;
    b.push_back(band);
    for (BlockPtr& i : items) b.push_back(std::move(i));
  }

  if (!t.recs.isEmpty()) {
    QList<Rec> sorted = t.recs;
    sortRecs(sorted);
    QList<QStringList> rows;
    for (const Rec& r : sorted) {
      // Any priority other than now or soon reads "Later". An undecided status leaves a blank
      // "____" for the customer to mark.
      const QString pri = r.priority == QLatin1String("now")    ? QStringLiteral("Now")
                          : r.priority == QLatin1String("soon") ? QStringLiteral("Soon")
                                                                : QStringLiteral("Later");
      QStringList work{r.job};
      if (!r.cause.isEmpty()) work << r.cause;
      if (!r.note.isEmpty()) work << r.note;
      const double total = recAmount(t, r, shop);
      const QString ok = r.status == QLatin1String("approved")   ? QStringLiteral("Yes")
                         : r.status == QLatin1String("declined") ? QStringLiteral("Declined")
                                                                 : QStringLiteral("____");
      rows << QStringList{pri, work.join(QStringLiteral(" - ")),
                          total > 0 ? money(total) : QString(), ok};
    }
    b.push_back(space(12));
    b.push_back(heading(QStringLiteral("Recommended work"), 13));
    b.push_back(space(4));
    // The Estimate column fits its widest amount, taking the width from the Work column.
    b.push_back(simpleTable({{50}, {0}, {65, 1, Align::start, Align::start, true}, {60}},
                            {QStringLiteral("Priority"), QStringLiteral("Work"),
                             QStringLiteral("Estimate"), QStringLiteral("Approved")},
                            9, rows, 9));
  }

  // Photos follow the ticket's order of recommendations, not the sorted order used in the table
  // above.
  for (const Rec& r : t.recs) {
    if (r.media.isEmpty()) continue;
    b.push_back(space(8));
    b.push_back(heading(QStringLiteral("Photos: ") + r.job, 10));
    b.push_back(space(3));
    b.push_back(photoBlock(r.media, cache));
  }

  if (!blank(t.inspectNote)) {
    b.push_back(space(10));
    b.push_back(heading(QStringLiteral("Technician notes"), 11));
    b.push_back(t_(t.inspectNote, 9));
  }

  if (!t.photos.isEmpty()) {
    b.push_back(space(10));
    b.push_back(heading(QStringLiteral("Additional photos"), 11));
    b.push_back(space(3));
    b.push_back(photoBlock(t.photos, cache));
  }

  bool anyWalk = false;
  for (const auto& [spot, list] : t.walk) anyWalk = anyWalk || !list.isEmpty();
  if (anyWalk) {
    b.push_back(space(10));
    b.push_back(heading(QStringLiteral("Walkaround at drop-off"), 11));
    if (!blank(t.damage)) b.push_back(t_(t.damage, 9));
    b.push_back(space(3));
    QStringList walk;
    for (const QString& spot : walkSpots())
      if (const QStringList* l = t.walk.get(spot)) walk += *l;
    b.push_back(photoBlock(walk, cache));
  }

  b.push_back(space(24));
  b.push_back(signatureRow());
  return build(QStringLiteral("Vehicle inspection report"), shop, today, std::move(b));
}

// ---- The builders ----

namespace {

// Runs one build on a worker of the global pool. The work holds its own copies of the records,
// so nothing it reads is shared with the screens; whatever it throws becomes an error text.
template <typename Work>
QCoro::Task<BuildResult> onWorker(Work work) {
  // Both an std::exception and any other thrown value become a result with an empty first field, a
  // message and zero; the what() text is read as UTF-8.
  auto guarded = [work = std::move(work)]() -> BuildResult {
    try {
      return work();
    } catch (const std::exception& e) {
      return {{},
              QStringLiteral("The document could not be made: %1").arg(QString::fromUtf8(e.what())),
              0};
    } catch (...) {
      return {{}, QStringLiteral("The document could not be made."), 0};
    }
  };
  // QtConcurrent::run queues the job on the global thread pool, and co_await suspends this
  // coroutine until the future has a result.
  QFuture<BuildResult> future = QtConcurrent::run(std::move(guarded));
  co_return co_await future;
}

using DocumentBuild = BuildResult (*)(const Ticket&, const Shop&, const DateTime&);

// "Today" is taken when the document is asked for, on the UI thread.
QCoro::Task<BuildResult> documentOnWorker(Ticket ticket, Shop shop, DocumentBuild build) {
  // The ticket and shop are moved into the job, so the worker holds its own copies.
  auto work = [t = std::move(ticket), s = std::move(shop), build, now = DateTime::now()] {
    return build(t, s, now);
  };
  return onWorker(std::move(work));
}

}  // namespace

QCoro::Task<BuildResult> roPdf(Ticket ticket, Shop shop) {
  // Each of these wrappers picks the matching synchronous builder.
  return documentOnWorker(std::move(ticket), std::move(shop), &buildRoPdf);
}

QCoro::Task<BuildResult> invoicePdf(Ticket ticket, Shop shop) {
  return documentOnWorker(std::move(ticket), std::move(shop), &buildInvoicePdf);
}

QCoro::Task<BuildResult> storyPdf(Ticket ticket, Shop shop) {
  return documentOnWorker(std::move(ticket), std::move(shop), &buildStoryPdf);
}

QCoro::Task<BuildResult> inspectionPdf(Ticket ticket, Shop shop, MediaReader read) {
  // The reader is moved into the job too, so every photo read happens on the worker thread.
  auto work = [t = std::move(ticket), s = std::move(shop), r = std::move(read),
               now = DateTime::now()] { return buildInspectionPdf(t, s, r, now); };
  return onWorker(std::move(work));
}
