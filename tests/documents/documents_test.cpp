#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>

#include "app/documents/pdfs.h"
#include "app/records/checklist.h"
#include "app/records/money.h"
#include "app/records/workflow.h"
#include "app/ui/controls.h"
#include "tests/documents/doc_fixtures.h"
#include "tests/documents/pdf_tools.h"
#include "tests/documents/phone_photos.h"

using namespace fixtures;

namespace {

// The documents' bytes, built where they are called.
QByteArray roBytes(const Ticket& t, const Shop& s) { return buildRoPdf(t, s).bytes; }
QByteArray invoiceBytes(const Ticket& t, const Shop& s) { return buildInvoicePdf(t, s).bytes; }
QByteArray storyBytes(const Ticket& t, const Shop& s) { return buildStoryPdf(t, s).bytes; }
QByteArray inspectionBytes(const Ticket& t, const Shop& s, const MediaReader& read = {}) {
  return buildInspectionPdf(t, s, read).bytes;
}

class Documents : public ::testing::Test {
 protected:
  void SetUp() override {
    setNowForTests([] { return at(2026, 1, 9, 14, 5); });
    media_ = dir_.filePath("velmora_media");
    writeMedia(media_);
    setMediaFolderForTests(media_);
  }
  void TearDown() override {
    setNowForTests({});
    setMediaFolderForTests({});
  }
  QTemporaryDir dir_;
  QString media_;
};

// The lines of a text with their runs of spaces squeezed, blank lines dropped.
QStringList linesOf(const QString& text) {
  QStringList out;
  for (const QString& l : text.split('\n'))
    if (!l.trimmed().isEmpty()) out << l.simplified();
  return out;
}

// Whether some line holds the text (other columns may share the line).
bool hasLine(const QString& text, const QString& line) {
  const QString want = line.simplified();
  for (const QString& l : linesOf(text))
    if (l.contains(want)) return true;
  return false;
}

// Checks shared by every document: page size, creator, fonts.
void expectFrame(const PdfFile& f, const QString& title, const QString& author) {
  const QString info = f.info();
  EXPECT_TRUE(info.contains(QRegularExpression("Page size: +612 x 792 pts"))) << info.toStdString();
  EXPECT_EQ(f.infoField("Title"), title);
  EXPECT_EQ(f.infoField("Author"), author);
  EXPECT_EQ(f.infoField("Creator"), "Velmora by Stavenor v0.9.0");
  EXPECT_TRUE(info.contains(QRegularExpression("CreationDate: .+2026")));
  const QString fonts = f.fonts();
  EXPECT_TRUE(fonts.contains(QRegularExpression("\\nHelvetica +Type 1 +WinAnsi +no")))
      << fonts.toStdString();
  EXPECT_TRUE(fonts.contains(QRegularExpression("\\nHelvetica-Bold +Type 1 +WinAnsi +no")));
  EXPECT_FALSE(fonts.contains(" yes "));
  const int pages = f.pages();
  for (int p = 1; p <= pages; ++p)
    EXPECT_TRUE(
        hasLine(f.page(p),
                QStringLiteral("Made with Velmora by Stavenor - page %1 of %2").arg(p).arg(pages)))
        << p;
}

// Images as drawn: (page, object id, width, height) from pdfimages -list.
struct Img {
  int page, object, width, height;
  QString type;
};
std::vector<Img> images(const PdfFile& f) {
  std::vector<Img> out;
  for (const QString& line : f.run("pdfimages", {"-list"}).split('\n').mid(2)) {
    const QStringList c = line.simplified().split(' ');
    if (c.size() < 12) continue;
    out.push_back({c[0].toInt(), c[10].toInt(), c[3].toInt(), c[4].toInt(), c[2]});
  }
  return out;
}

// The colour at a point (in PDF points from the top-left) of a page rendered at 72 dpi.
QColor colourAt(const QImage& page, double x, double y) { return page.pixelColor(int(x), int(y)); }

bool near(QColor c, unsigned rgb, int tolerance = 40) {
  return std::abs(c.red() - int((rgb >> 16) & 0xFF)) <= tolerance &&
         std::abs(c.green() - int((rgb >> 8) & 0xFF)) <= tolerance &&
         std::abs(c.blue() - int(rgb & 0xFF)) <= tolerance;
}

struct WordBox {
  double x0, y0, x1, y1;
};
// Where a word is first drawn on a page, from pdftotext -bbox.
std::optional<WordBox> wordAt(const PdfFile& f, int page, const QString& word) {
  const QString html =
      f.run("pdftotext", {"-bbox", "-f", QString::number(page), "-l", QString::number(page)});
  const QRegularExpression re(
      "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">" +
      QRegularExpression::escape(word) + "</word>");
  const auto m = re.match(html);
  if (!m.hasMatch()) return std::nullopt;
  return WordBox{m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                 m.captured(4).toDouble()};
}

// The money lines of the full job, the same on the repair order and the invoice.
const char* const kFullJobTotals[] = {"Labor $204.00",    "Parts $127.49",        "Sublet $40.00",
                                      "Fees $3.00",       "Shop supplies $10.20", "Tax $10.52",
                                      "Discount -$10.00", "Total $385.21",        "PAID - Card"};

}  // namespace

// ---- Shared pieces ----

TEST(PdfText, PdfSafeMapsWhatTheStandardFontsCannotShow) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Don’t – stop…", "Don't - stop..."},
      {"‘quoted’", "‘quoted'"},
      {"Škoda š Žiguli ž Œuvre œ Ÿ € 5 „a‚ ‹b› • † ‡ ‰ ™ ƒ ˆ˜",
       "Škoda š Žiguli ž Œuvre œ Ÿ € 5 „a‚ ‹b› • † ‡ ‰ ™ ƒ ˆ˜"},
      {"Ő ő Ł ←", "? ? ? ?"},
      {"“Hi” — a·b", "\"Hi\" - a-b"},
      {"50°F ±2 café ñ ü", "50°F ±2 café ñ ü"},
      {"😀", "??"},
      {"日本", "??"},
      {"line\nbreak\ttab\r", "line\nbreak\ttab\r"},
      {"bell\x07 del\x7f nbsp\xc2\xa0", "bell? del? nbsp\xc2\xa0"},
      {"\xc2\x85"
       "c1",
       "?c1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pdfSafe(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(PdfText, DayHasNoLeadingZerosAndNoConversion) {
  EXPECT_EQ(day(at(2025, 3, 7)), "3/7/2025");
  EXPECT_EQ(day(at(2024, 12, 25, 23, 59)), "12/25/2024");
  EXPECT_EQ(day(at(2026, 1, 9, 0, 0)), "1/9/2026");
  DateTime utc = at(2026, 1, 9, 23, 30);
  utc.utc = true;
  EXPECT_EQ(day(utc), "1/9/2026");
}

// ---- Repair order ----

TEST_F(Documents, RepairOrderOfAMinimalJob) {
  const QByteArray bytes = roBytes(minimalJob(), Shop());
  // the title keeps its space when there is no RO number
  EXPECT_TRUE(bytes.contains("/Title (Repair order )"));
  PdfFile f(bytes);
  expectFrame(f, "Repair order", "");
  ASSERT_EQ(f.pages(), 1);
  const QString t = f.page(1);
  EXPECT_TRUE(t.contains("Your shop name"));
  EXPECT_TRUE(hasLine(t, "Your shop name Repair Order"));
  EXPECT_TRUE(hasLine(t, "RO 5001"));
  EXPECT_TRUE(hasLine(t, "Opened 3/7/2025"));
  EXPECT_FALSE(t.contains("Tag "));
  EXPECT_FALSE(t.contains("At drop-off"));
  EXPECT_TRUE(hasLine(t, "Customer Vehicle"));
  EXPECT_TRUE(hasLine(t, "- -"));
  EXPECT_TRUE(t.contains(QRegularExpression("Customer concerns\\n\\s*-\\n")));
  EXPECT_TRUE(hasLine(t, "No approved work."));
  EXPECT_TRUE(hasLine(t, "Labor $0.00"));
  EXPECT_TRUE(hasLine(t, "Parts $0.00"));
  EXPECT_TRUE(hasLine(t, "Tax $0.00"));
  EXPECT_TRUE(hasLine(t, "Total $0.00"));
  EXPECT_FALSE(t.contains("Sublet"));
  EXPECT_FALSE(t.contains("Discount"));
  EXPECT_FALSE(t.contains("PAID"));
  EXPECT_TRUE(hasLine(t, "None recorded."));
  EXPECT_FALSE(t.contains("Corrections"));
  EXPECT_TRUE(t.contains("Notices"));  // the shop's default notices
}

TEST_F(Documents, RepairOrderOfAFullJob) {
  const Shop s = shop();
  const Ticket job = fullJob(media_);
  const Ticket before = job;
  const QByteArray bytes = roBytes(job, s);
  EXPECT_EQ(job, before);
  PdfFile f(bytes);
  expectFrame(f, "Repair order 24017", "Maple Street Auto Care");
  ASSERT_EQ(f.pages(), 2);
  const QString p1 = f.page(1), p2 = f.page(2);
  for (const char* line :
       {"RO 24017",
        "Tag 42",
        "Opened 1/5/2026",
        "Closed 1/6/2026",
        "Invoice 1042",
        "Plate IL 7KX 229 Advisor Chris Moore",
        "Miles in 48,210 Technician Sam Patel",
        "Miles out 48,236 Status Invoiced",
        "At drop-off: windshield not cracked, 2 keys, spare in vehicle, wheel lock key left, "
        "noted: Scuff on rear bumper, driver side.",
        "1. Grinding noise when braking (requested: Brake inspection)",
        "2. Check engine light on - \"flashing\" at times...",
        "Job 1: Front brake pads replacement $282.99",
        "Concern: Grinding noise when braking",
        "Cause: Front pads worn to 2 mm",
        "Labor 1.5 hrs",
        "Part D1234 Ceramic brake pad set x1 $89.99",
        "Part Brake cleaner x2 $13.00",
        "Job 2: Engine air filter replacement $48.50",
        "Labor 0.2 hrs",
        "Part AF-88 Engine air filter x1 $24.50",
        "Additional work and charges $43.00",
        "Sublet Windshield chip repair x1 $40.00",
        "Fee Tire disposal x0.25 $3.00"})
    EXPECT_TRUE(hasLine(p1, QString::fromUtf8(line))) << line << "\n" << p1.toStdString();
  const QString both = f.text();
  EXPECT_TRUE(hasLine(both, "- Wiper blade replacement: Streaking (est. $45.00)"));
  for (const char* line : kFullJobTotals) EXPECT_TRUE(hasLine(both, line)) << line;
  // the header and the customer block only on page 1
  EXPECT_TRUE(p1.contains("Jordan Ellis"));
  EXPECT_FALSE(p2.contains("Repair Order"));
  EXPECT_FALSE(p2.contains("VIN "));
  EXPECT_TRUE(p1.contains("Warranty story"));
  EXPECT_TRUE(p1.contains("RADIO MODULE"));
  // declined and open jobs are not work performed
  EXPECT_FALSE(p1.contains("Job 3"));
  for (const char* line :
       {"Drop-off authorization: Jordan Ellis, In person, $150.00",
        "1/5/2026 8:20 AM - taken by Chris Moore",
        "Estimate approval: Jordan Ellis, Phone, $412.49", "1/5/2026 1:07 PM",
        "1/7/2026 10:02 AM - Chris Moore: Customer paid the remaining balance by phone.",
        "Vehicles left 3 days after completion are charged storage.",
        "We are not responsible for items left in the vehicle.", "Warranty and terms"})
    EXPECT_TRUE(hasLine(p2, QString::fromUtf8(line))) << line << "\n" << p2.toStdString();
  EXPECT_TRUE(p2.contains("I approve the work marked Approved on this estimate for $412.49 plus"));
  // one signature image: the in-person consent; the phone consent has none
  int signatures = 0;
  for (const Img& i : images(f))
    if (i.page == 2 && i.type == "image") ++signatures;
  EXPECT_EQ(signatures, 1);
}

TEST_F(Documents, RepairOrderDetails) {
  Ticket t = minimalJob();
  t.windshieldCracked = false;
  t.keys = 1;
  Rec later("A", "Later job", "later"), now("A", "Now job", "now"), soon("A", "Soon job", "soon");
  for (Rec* r : {&later, &now, &soon}) r->status = "approved";
  Rec declined("A", "Skipped job", "soon");
  declined.status = "declined";
  declined.cause = "Worn";
  t.recs = {later, now, soon, declined};
  Rec part("A", "Part job", "soon");
  part.status = "approved";
  part.hours = 2;
  part.parts = {Line("part", "p", "Half", "", 1.5, 10)};
  t.recs << part;
  Auth odd;
  odd.kind = "loaner";
  odd.name = "Pat";
  odd.how = "Text";
  odd.time = at(2025, 3, 7, 0, 5);
  odd.signature = "not base64!";
  t.auths = {odd};
  t.w.failure = "   ";
  Shop s;
  s.laborRate = 100;
  s.notices = "First\n\n   Second  \n";
  PdfFile f(roBytes(t, s));
  const QString all = f.text();
  EXPECT_TRUE(hasLine(all, "At drop-off: windshield not cracked, 1 key")) << all.toStdString();
  const int iNow = all.indexOf("Job 1: Now job"), iSoon = all.indexOf("Job 2: Soon job"),
            iPart = all.indexOf("Job 3: Part job"), iLater = all.indexOf("Job 4: Later job");
  EXPECT_TRUE(iNow >= 0 && iSoon > iNow && iPart > iSoon && iLater > iPart);
  EXPECT_TRUE(hasLine(all, "Job 3: Part job $215.00"));
  EXPECT_TRUE(hasLine(all, "Labor 2.0 hrs"));
  EXPECT_TRUE(hasLine(all, "Part Half x1.50 $15.00"));
  EXPECT_TRUE(hasLine(all, "- Skipped job: Worn"));
  EXPECT_TRUE(hasLine(all, "loaner: Pat, Text"));
  EXPECT_TRUE(hasLine(all, "3/7/2025 12:05 AM"));
  EXPECT_FALSE(all.contains("Warranty story"));
  EXPECT_TRUE(hasLine(all, "First"));
  EXPECT_TRUE(hasLine(all, "Second"));
  EXPECT_TRUE(images(f).empty());
}

// Once the work is done the repair order states it as performed; until then it stays the
// recommendation. A correction the tech wrote is printed as written.
TEST_F(Documents, RepairOrderStatesFinishedWorkAsPerformed) {
  Ticket t = minimalJob();
  syncRec(t, "Front brake pads", "r");
  syncRec(t, "CV axles and boots", "y");
  syncRec(t, "Coolant level and condition", "y");
  Rec own("Brakes", "Rear brake pads replacement", "now");
  own.correction = "Replaced rear pads and cleaned the slides";
  t.recs << own;
  for (Rec& r : t.recs) r.status = "approved";
  const struct {
    const char* stage;
    QStringList corrections;
  } rows[] = {
      {"approved",
       {"Correction: Recommend front brake pads replacement",
        "Correction: Recommend cv axle replacement", "Correction: Recommend coolant flush"}},
      {"invoiced",
       {"Correction: Replaced front brake pads", "Correction: Replaced CV axle",
        "Correction: Coolant flush"}},
      {"closed",
       {"Correction: Replaced front brake pads", "Correction: Replaced CV axle",
        "Correction: Coolant flush"}},
  };
  for (const auto& r : rows) {
    t.stage = r.stage;
    const QString all = PdfFile(roBytes(t, Shop())).text();
    for (const QString& line : r.corrections)
      EXPECT_TRUE(hasLine(all, line)) << r.stage << ": " << line.toStdString();
    EXPECT_TRUE(hasLine(all, "Correction: Replaced rear pads and cleaned the slides")) << r.stage;
    EXPECT_EQ(all.contains("Correction: Recommend"), t.stage == u"approved") << r.stage;
  }
}

// ---- Invoice ----

TEST_F(Documents, InvoiceOfAMinimalJob) {
  PdfFile f(invoiceBytes(minimalJob(), Shop()));
  expectFrame(f, "Invoice", "");
  const QString t = f.page(1);
  EXPECT_TRUE(hasLine(t, "Your shop name Invoice"));
  EXPECT_TRUE(hasLine(t, "1/9/2026"));
  EXPECT_FALSE(t.contains("No. "));
  EXPECT_FALSE(t.contains("RO "));
  EXPECT_TRUE(hasLine(t, "Type Description Part # Qty / Hrs Price Total"));
  for (const char* line : {"Labor $0.00", "Parts $0.00", "Tax $0.00", "Total $0.00"})
    EXPECT_TRUE(hasLine(t, line)) << line;
  EXPECT_FALSE(t.contains("Paid"));
  EXPECT_FALSE(t.contains("PAID"));
  EXPECT_FALSE(t.contains("declined"));
  EXPECT_TRUE(hasLine(t, "Customer signature Date"));
}

TEST_F(Documents, InvoiceOfAFullJob) {
  PdfFile f(invoiceBytes(fullJob(media_), shop()));
  expectFrame(f, "Invoice 1042", "Maple Street Auto Care");
  ASSERT_EQ(f.pages(), 1);
  const QString t = f.page(1);
  for (const char* line :
       {"No. 1042", "1/9/2026", "RO 24017",
        "Labor Front brake pads replacement 1.5 $120.00 $180.00",
        "Part Ceramic brake pad set D1234 1 $89.99 $89.99", "Part Brake cleaner 2 $6.50 $13.00",
        "Labor Engine air filter replacement 0.2 $120.00 $24.00",
        "Sublet Windshield chip repair 1 $40.00 $40.00", "Fee Tire disposal 0.25 $12.00 $3.00",
        "Recommended work declined today", "- Wiper blade replacement (est. $45.00)", "Terms",
        "Customer signature Date"})
    EXPECT_TRUE(hasLine(t, line)) << line << "\n" << t.toStdString();
  for (const char* line : kFullJobTotals) EXPECT_TRUE(hasLine(t, line)) << line;
  // marked paid: the stamp only, no payment rows
  EXPECT_FALSE(t.contains("Balance due"));
  // the table header is purple with white text
  const auto type = wordAt(f, 1, "Description");
  ASSERT_TRUE(type);
  EXPECT_TRUE(near(colourAt(f.render(1), type->x0 - 6, (type->y0 + type->y1) / 2), 0x5B21B6));
}

TEST_F(Documents, InvoicePaymentsAndLongTables) {
  Ticket t = minimalJob();
  t.invoiceNo = 1001;
  for (int i = 1; i <= 45; ++i)
    t.lines << Line(i % 3 ? "part" : "labor", QString::number(i), QStringLiteral("Item %1").arg(i),
                    "", i % 3 ? 1 : 1.25, 4);
  t.payments = {Payment("Cash", 50)};
  Shop s;
  PdfFile f(invoiceBytes(t, s));
  ASSERT_EQ(f.pages(), 2);
  const QString p1 = f.page(1), p2 = f.page(2);
  EXPECT_TRUE(hasLine(p2, "Type Description Part # Qty / Hrs Price Total")) << p2.toStdString();
  EXPECT_TRUE(hasLine(p1, "Labor Item 3 1.3 $4.00 $5.00"));  // 1.25 hours show one decimal
  EXPECT_FALSE(p2.contains("Your shop name"));
  // every line once across the pages
  const QString all = f.text();
  for (int i = 1; i <= 45; ++i)
    EXPECT_EQ(all.count(QRegularExpression(QStringLiteral("Item %1 ").arg(i))), 1) << i;
  EXPECT_TRUE(hasLine(p2, "Paid $50.00"));
  EXPECT_TRUE(hasLine(p2, "Balance due $145.00"));
  EXPECT_FALSE(p2.contains("PAID"));
  // the repeated header keeps its purple fill
  const auto desc = wordAt(f, 2, "Description");
  ASSERT_TRUE(desc);
  EXPECT_TRUE(near(colourAt(f.render(2), desc->x0 - 6, (desc->y0 + desc->y1) / 2), 0x5B21B6));
}

// ---- Warranty story ----

TEST_F(Documents, StoryOfAMinimalJob) {
  PdfFile f(storyBytes(minimalJob(), Shop()));
  expectFrame(f, "Warranty story", "");
  const QString t = f.page(1);
  EXPECT_TRUE(hasLine(t, "Your shop name Warranty Story"));
  EXPECT_TRUE(hasLine(t, "1/9/2026"));
  EXPECT_FALSE(t.contains("RO "));
}

TEST_F(Documents, StoryOfAFullJobMarksKeyWords) {
  Ticket job = fullJob(media_);
  job.w.caps = false;
  job.w.causeNote = QString::fromUtf8("Customer’s radio – dead… “no power”");
  PdfFile f(storyBytes(job, shop()));
  expectFrame(f, "Warranty story", "Maple Street Auto Care");
  const QString t = f.page(1);
  EXPECT_TRUE(hasLine(t, "1/9/2026"));
  EXPECT_TRUE(hasLine(t, "RO 24017"));
  EXPECT_TRUE(t.contains("Customer's radio - dead... \"no power\"")) << t.toStdString();
  EXPECT_FALSE(t.contains("?"));
  // the story's key phrase is drawn bold purple
  const auto word = wordAt(f, 1, "internal");
  ASSERT_TRUE(word) << t.toStdString();
  const QImage page = f.render(1, 144);
  bool purple = false;
  for (double x = word->x0; x < word->x1 && !purple; x += 0.5)
    for (double y = word->y0; y < word->y1 && !purple; y += 0.5)
      purple = near(page.pixelColor(int(x * 2), int(y * 2)), 0x5B21B6, 30);
  EXPECT_TRUE(purple);
}

TEST_F(Documents, LongStoryContinuesOnAPageWithoutHeader) {
  Ticket job = fullJob(media_);
  job.w.causeNote =
      QString("The module lost power intermittently during the road test. ").repeated(60);
  PdfFile f(storyBytes(job, shop()));
  ASSERT_EQ(f.pages(), 2);
  EXPECT_TRUE(f.page(2).contains("page 2 of 2"));
  EXPECT_FALSE(f.page(2).contains("Warranty Story"));
  EXPECT_FALSE(f.page(2).contains("Jordan Ellis"));
}

// ---- Inspection report ----

TEST_F(Documents, InspectionOfANewJob) {
  Ticket t = minimalJob();
  t.workOrder.reset();
  t.tag = "7";
  PdfFile f(inspectionBytes(t, Shop()));
  expectFrame(f, "Vehicle inspection report", "");
  ASSERT_EQ(f.pages(), 1);
  const QString p = f.page(1);
  EXPECT_TRUE(hasLine(p, "Your shop name Vehicle Inspection"));
  EXPECT_TRUE(hasLine(p, "Summary: 0 good 0 soon 0 now"));
  EXPECT_TRUE(p.contains("Tires and brakes"));
  EXPECT_EQ(p.count("Tread -"), 4);
  EXPECT_EQ(p.count("PSI -"), 4);
  EXPECT_EQ(p.count("Brake pad -"), 4);
  EXPECT_FALSE(p.contains("Spare"));
  EXPECT_FALSE(p.contains("Tag 7"));  // the tag alone brings no drop-off line
  EXPECT_TRUE(
      p.contains("Tread: green 6/32\" or more, yellow 3-5/32\", red 2/32\" or less. Brake "
                 "pads: green 6 mm or more, yellow 3-5 mm, red 2 mm or less."));
  EXPECT_TRUE(hasLine(p, "Good Needs attention soon Needs attention now"));
  EXPECT_TRUE(hasLine(p, "Customer signature Date"));
  for (const char* absent : {"Customer concerns", "Alignment", "Recommended work", "Photos",
                             "Technician notes", "Walkaround", "Brakes"})
    EXPECT_FALSE(p.contains(absent)) << absent;
  // four grey tire boxes
  const auto lf = wordAt(f, 1, "LF");
  ASSERT_TRUE(lf);
  EXPECT_TRUE(near(colourAt(f.render(1), lf->x0 - 30, lf->y1), 0xD1D5DB, 12));
  // A reading's grey dot on its grey box still shows: it has a dark ring.
  const auto psi = wordAt(f, 1, "PSI");
  ASSERT_TRUE(psi);
  const QImage big = f.render(1, 288);  // 4 pixels a point
  const double y = (psi->y0 + psi->y1) / 2 * 4, left = (psi->x0 - 3 - 8) * 4;
  EXPECT_TRUE(near(big.pixelColor(int(left + 1), int(y)), 0x424242, 60));
  EXPECT_TRUE(near(big.pixelColor(int(left + 16), int(y)), 0xD1D5DB, 12));
}

TEST_F(Documents, InspectionOfAFullJob) {
  const Ticket job = fullJob(media_);
  std::vector<QString> reads;
  const MediaReader reader = [&](const QString& p) {
    reads.push_back(p);
    return mediaBytesImpl(p);
  };
  PdfFile f(inspectionBytes(job, shop(), reader));
  expectFrame(f, "Vehicle inspection report", "Maple Street Auto Care");
  ASSERT_EQ(f.pages(), 3);
  const QString p1 = f.page(1);
  for (const char* line :
       {"1/9/2026", "RO 24017", "Tech Sam Patel",
        "Work order 5017 - Tag 42 - Windshield not cracked - 2 keys left - Spare tire in vehicle "
        "- Wheel lock key left",
        "- Grinding noise when braking (Brake inspection)",
        "- Check engine light on - \"flashing\" at times...", "Summary: 5 good 3 soon 2 now",
        "Pull: Pulls left", "Reading Before After", "Front camber L -1.2 -0.6",
        "Front toe total 0.32 0.10", "Front brake pads - 2 mm Worn to 2 mm, metal contact"})
    EXPECT_TRUE(hasLine(p1, line)) << line << "\n" << p1.toStdString();
  EXPECT_TRUE(p1.contains("34 psi (spec 35)"));
  EXPECT_TRUE(p1.contains("40 psi (spec 40)"));
  EXPECT_TRUE(p1.contains("28 psi (spec 40)"));
  EXPECT_TRUE(p1.contains("Brake pad 2 mm"));
  EXPECT_TRUE(p1.contains("Tread 5/32\""));
  EXPECT_TRUE(p1.contains("Spare"));
  EXPECT_TRUE(p1.contains("60 psi (spec 40)"));
  EXPECT_EQ(p1.count(QRegularExpression("Brake pad \\d")), 4);  // none for the spare
  const QString all = f.text();
  EXPECT_FALSE(all.contains("Horn"));  // graded "na"
  EXPECT_TRUE(hasLine(all, "Vent 41°F") || all.contains("Vent 41°F"));
  EXPECT_TRUE(
      hasLine(all, "Now Front brake pads replacement - Front pads worn to 2 mm $282.99 Yes"));
  EXPECT_TRUE(hasLine(all, "Soon Four wheel alignment - Inner edge wear $120.00 ____"));
  EXPECT_TRUE(hasLine(all, "Later Wiper blade replacement - Streaking $45.00 Declined"));
  EXPECT_TRUE(all.contains("Photos: Front brake pads replacement"));
  EXPECT_TRUE(hasLine(all, "1 video sent separately."));
  EXPECT_TRUE(all.contains("Front pads are metal to metal on the left side."));
  EXPECT_TRUE(all.contains("Additional photos"));
  EXPECT_TRUE(all.contains("Walkaround at drop-off"));
  EXPECT_TRUE(all.contains("Scuff on rear bumper, driver side."));
  EXPECT_TRUE(hasLine(f.page(3), "Customer signature Date"));

  // each photo read once, the video never; each shown where listed, downscaled
  QSet<QString> distinct(reads.begin(), reads.end());
  EXPECT_EQ(reads.size(), size_t(distinct.size()));
  EXPECT_EQ(reads.size(), 3u);
  for (const QString& r : reads) EXPECT_FALSE(r.endsWith(".mp4"));
  int photos = 0;
  QSet<int> objects;
  for (const Img& i : images(f)) {
    if (i.width == 330 || i.height == 248) {
      ++photos;
      objects << i.object;
      EXPECT_LE(i.width, 330);
      EXPECT_LE(i.height, 248);
    }
  }
  EXPECT_EQ(photos, 5);          // 1 of the job's pads, 2 more photos, 2 walk-around
  EXPECT_EQ(objects.size(), 3);  // each photo embedded once

  // grade colours: LF yellow tread, RF green, RR red; the red checklist dot
  const QImage page = f.render(1);
  const auto lf = wordAt(f, 1, "LF"), rf = wordAt(f, 1, "RF"), rr = wordAt(f, 1, "RR");
  ASSERT_TRUE(lf && rf && rr);
  EXPECT_TRUE(near(colourAt(page, lf->x0 - 30, lf->y1), 0xFACC15, 12));
  EXPECT_TRUE(near(colourAt(page, rf->x0 - 30, rf->y1), 0x22C55E, 12));
  EXPECT_TRUE(near(colourAt(page, rr->x0 - 30, rr->y1), 0xEF4444, 12));
  const auto metal = wordAt(f, 1, "metal");  // the note of the red front pads
  ASSERT_TRUE(metal);
  EXPECT_TRUE(near(colourAt(page, 32 + 6 + 5, (metal->y0 + metal->y1) / 2), 0xEF4444, 12));
  const auto fluid = wordAt(f, 1, "fluid");
  ASSERT_TRUE(fluid);
  EXPECT_TRUE(near(colourAt(page, 32 + 6 + 5, (fluid->y0 + fluid->y1) / 2), 0x22C55E, 12));
}

TEST_F(Documents, InspectionReadsOnlyMediaInsideTheFolder) {
  Ticket job = minimalJob();
  QTemporaryDir outside;
  const QString stray = outside.filePath("stray.jpg");
  {
    QFile f(stray);
    f.open(QIODevice::WriteOnly);
    f.write(encoded(photo(400, 300, Qt::red), "JPG"));
  }
  job.photos = {stray, QDir(media_).filePath("../velmora_media/front.jpg"),
                QDir(media_).filePath("missing.jpg"), QDir(media_).filePath("a.MOV"),
                QDir(media_).filePath("b.mp4")};
  PdfFile f(inspectionBytes(job, Shop()));
  const QString t = f.text();
  EXPECT_TRUE(t.contains("Additional photos"));
  EXPECT_TRUE(hasLine(t, "2 videos sent separately."));
  EXPECT_EQ(images(f).size(), 1u);  // the one inside the folder
}

// Photos as phones take them print at their box size, decoded no larger than that: an 8000 x
// 8000 JPEG and a 16-bit PNG each fill their box in their own colours; a damaged file and an
// empty one leave no trace.
TEST_F(Documents, InspectionPrintsPhonePhotosAtTheirBoxSize) {
  const PhonePhotos& p = phonePhotos();
  Ticket job = minimalJob();
  job.photos = {p.bigJpeg, p.corrupt, p.deepPng, p.empty};
  const MediaReader read = [](const QString& path) -> std::optional<QByteArray> {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
  };
  PdfFile f(inspectionBytes(job, Shop(), read));
  EXPECT_TRUE(f.text().contains("Additional photos"));
  const std::vector<Img> shown = images(f);
  ASSERT_EQ(shown.size(), 2u);
  for (const Img& i : shown) {
    EXPECT_EQ(i.width, 330);  // twice the 165-point box, never the file's 8000
    EXPECT_EQ(i.height, 248);
  }
  const QImage page = f.render(1, 72);
  const auto heading = wordAt(f, 1, "Additional");
  ASSERT_TRUE(heading);
  // The two boxes sit side by side under the heading, 165 points wide, 6 apart.
  const double y = heading->y1 + 3 + 62;
  EXPECT_TRUE(near(colourAt(page, 32 + 82, y), 0xC03030, 16));
  EXPECT_TRUE(near(colourAt(page, 32 + 165 + 6 + 82, y), 0x2A7FD0, 16));
}

TEST_F(Documents, InspectionWordingEdges) {
  Ticket t = minimalJob();
  t.keys = 1;
  t.tires.set("SP", {std::nullopt, 35, std::nullopt});
  t.mpi.set("Horn", Mark("na", ""));
  t.mpi.set("Front brake pads", Mark("y", "", 4));
  Rec r("A", "Odd priority", "whenever");
  t.recs = {r};
  t.align.set("wear", "  ");
  PdfFile f(inspectionBytes(t, Shop()));
  const QString all = f.text();
  EXPECT_TRUE(all.contains("1 key left"));
  EXPECT_TRUE(all.contains("Spare"));
  EXPECT_TRUE(all.contains("35 psi (spec 35)"));
  EXPECT_FALSE(all.contains("Lights and safety"));
  EXPECT_TRUE(hasLine(all, "Front brake pads - 4 mm"));
  EXPECT_TRUE(hasLine(all, "Later Odd priority ____"));
  EXPECT_FALSE(all.contains("Alignment"));
  EXPECT_TRUE(hasLine(all, "Summary: 0 good 1 soon 0 now"));
}

TEST_F(Documents, RecordTextCannotBreakTheFile) {
  Shop s;
  s.name = QString::fromUtf8("Café (Nord) \\ 日本 ) /Title (x");
  s.footer = QString::fromUtf8("Ünïcode ✓ footer");
  Ticket t = minimalJob();
  t.customer = QString::fromUtf8(") Tj (evil) Tj ( 😀");
  t.ro = QString::fromUtf8("R(1)\\");
  for (const QByteArray& bytes :
       {roBytes(t, s), invoiceBytes(t, s), storyBytes(t, s), inspectionBytes(t, s)}) {
    PdfFile f(bytes);
    EXPECT_EQ(f.infoField("Author"), s.name);
    EXPECT_EQ(f.pages(), 1);
    const QString text = f.page(1);
    EXPECT_TRUE(text.contains(") Tj (evil) Tj ( ??")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("Café (Nord) \\ ?? ) /Title (x")));
    EXPECT_TRUE(text.contains(QString::fromUtf8("Ünïcode ? footer")));
  }
  EXPECT_EQ(PdfFile(roBytes(t, s)).infoField("Title"), "Repair order R(1)\\");
}

TEST_F(Documents, LettersTheFontsHoldPrintAsThemselves) {
  Ticket t = minimalJob();
  t.customer = QString::fromUtf8("Škoda Žilina œ € 5 ‘x’ • ™ Ő");
  for (const QByteArray& bytes : {roBytes(t, Shop()), invoiceBytes(t, Shop()),
                                  storyBytes(t, Shop()), inspectionBytes(t, Shop())}) {
    const QString text = PdfFile(bytes).page(1);
    EXPECT_TRUE(text.contains(QString::fromUtf8("Škoda Žilina œ € 5 ‘x' • ™ ?")))
        << text.toStdString();
  }
}

TEST_F(Documents, BadLogosAreLeftOut) {
  Shop s = shop();
  for (const QString& logo : {QString("not base64 at all!"), QString("aGVsbG8gd29ybGQ=")}) {
    s.logo = logo;
    PdfFile f(roBytes(minimalJob(), s));
    EXPECT_EQ(f.pages(), 1);
    EXPECT_TRUE(images(f).empty());
    EXPECT_TRUE(f.page(1).contains("Maple Street Auto Care"));
  }
  s.logo = shop().logo;
  EXPECT_EQ(images(PdfFile(roBytes(minimalJob(), s))).size(), 2u);  // the logo and its mask
  s.phone.clear();
  s.email = "";
  s.phone = "555-0100";
  EXPECT_TRUE(hasLine(PdfFile(invoiceBytes(minimalJob(), s)).page(1),
                      "1200 Maple Street, Springfield, IL 62704 1/9/2026"));
}

TEST_F(Documents, RecordTextLongerThanAPageSplitsAcrossPages) {
  QStringList words;
  for (int i = 1; i <= 900; ++i) words << QStringLiteral("w%1").arg(i);
  const QString huge = words.join(' ');
  Ticket t = fullJob(media_);
  t.recs[2].correction = huge;  // the approved front pads job
  t.mpi.set("Front rotors", Mark("y", huge));
  t.lines[0].desc = huge;
  const Shop s = shop();
  for (const QByteArray& bytes : {roBytes(t, s), inspectionBytes(t, s), invoiceBytes(t, s)}) {
    ASSERT_FALSE(bytes.isEmpty());
    PdfFile f(bytes);
    EXPECT_GE(f.pages(), 2);
    const QString all = f.text();
    // every word of the long text shows once, none cut off at a page end
    for (const QString& w : {QString("w1"), QString("w450"), QString("w899"), QString("w900")})
      EXPECT_EQ(all.count(QRegularExpression("\\b" + w + "\\b")), 1) << w.toStdString();
    const QString bbox = f.run("pdftotext", {"-bbox"});
    static const QRegularExpression word(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">");
    auto it = word.globalMatch(bbox);
    while (it.hasNext()) {
      const auto m = it.next();
      EXPECT_GE(m.captured(1).toDouble(), 31.5);
      EXPECT_LE(m.captured(3).toDouble(), 580.5);
      EXPECT_GE(m.captured(2).toDouble(), 31.5);
      EXPECT_LE(m.captured(4).toDouble(), 760.5);
    }
  }
}

// A box that does not fit the rest of a page starts there and continues on the next, so no page
// is left mostly empty ahead of it.
TEST_F(Documents, WorkBoxesStartWhereThePageHasRoom) {
  Ticket t = minimalJob();
  Rec first("A", "Diagnosis", "now");
  first.status = "approved";
  first.correction = QString("Checked the circuit and the connectors. ").repeated(80);
  Rec tall("B", "Engine harness repair", "soon");
  tall.status = "approved";
  for (int i = 1; i <= 28; ++i)
    tall.parts << Line("part", QString::number(i), QStringLiteral("Harness piece %1").arg(i), "", 1,
                       5);
  t.recs = {first, tall};
  PdfFile f(roBytes(t, Shop()));
  ASSERT_GE(f.pages(), 2);
  EXPECT_TRUE(f.page(1).contains("Job 2: Engine harness repair")) << f.page(1).toStdString();
  EXPECT_FALSE(f.page(2).contains("Job 2"));
  const QString all = f.text();
  for (int i = 1; i <= 28; ++i)
    EXPECT_EQ(all.count(QStringLiteral("Harness piece %1 ").arg(i)), 1) << i;

  // the invoice lines made from no approved job, 62 and 82 of them
  for (int n : {62, 82}) {
    Ticket job = minimalJob();
    job.customer = "Dana Whitfield";
    Rec oil("C", "Oil change", "now");
    oil.status = "approved";
    oil.hours = 0.5;
    job.recs = {oil};
    for (int i = 1; i <= n; ++i)
      job.lines << Line(i % 2 ? "part" : "fee", QStringLiteral("l%1").arg(i),
                        QStringLiteral("Charge %1").arg(i), "", 1, 10);
    PdfFile ro(roBytes(job, Shop()));
    ASSERT_GE(ro.pages(), 2) << n;
    const QString p1 = ro.page(1);
    EXPECT_TRUE(p1.contains("Additional work and charges")) << n << p1.toStdString();
    EXPECT_TRUE(p1.contains("Charge 1 ")) << n;
    EXPECT_TRUE(p1.contains("Charge 2 ")) << n;
    EXPECT_FALSE(ro.page(2).contains("Additional work and charges")) << n;
    const QString text = ro.text();
    for (int i = 1; i <= n; ++i)
      EXPECT_EQ(text.count(QStringLiteral("Charge %1 ").arg(i)), 1) << n << " " << i;
    // page 1 is filled down to its footer: its last line is near the bottom margin
    double lowest = 0;
    const QString bbox = ro.run("pdftotext", {"-bbox", "-f", "1", "-l", "1"});
    static const QRegularExpression yMax("yMax=\"([\\d.]+)\">Charge</word>");
    auto it = yMax.globalMatch(bbox);
    while (it.hasNext()) lowest = std::max(lowest, it.next().captured(1).toDouble());
    EXPECT_GT(lowest, 792 - 32 - 60) << n;
  }
}

TEST_F(Documents, InvoiceTableRulesAreOneWide) {
  Ticket t = minimalJob();
  t.lines = {Line("labor", "1", "Zebra", "", 1, 10), Line("part", "2", "Yak", "P-2", 1, 10)};
  PdfFile f(invoiceBytes(t, Shop()));
  const auto word = wordAt(f, 1, "Yak");  // the second row: a data row above it
  ASSERT_TRUE(word);
  constexpr int k = 4;  // pixels per point at 288 dpi
  const QImage page = f.render(1, 72 * k);
  auto dark = [&](int x, int y) { return qGray(page.pixel(x, y)) < 128; };
  // down the description column, right of its text: the rules above and below the row
  const int x = int((32 + 42 + 266 - 10) * k);
  std::vector<std::pair<int, int>> down;  // (first pixel, length)
  for (int y = int((word->y0 - 12) * k); y <= int((word->y1 + 12) * k); ++y) {
    if (!dark(x, y)) continue;
    if (!down.empty() && down.back().first + down.back().second == y)
      ++down.back().second;
    else
      down.push_back({y, 1});
  }
  ASSERT_EQ(down.size(), 2u) << down.size() << " " << down[0].second;
  for (const auto& [at, length] : down) EXPECT_NEAR(length, k, 1);
  // across the row in the padding under its top rule: the outer rules and the five inner ones
  const int y = down[0].first + down[0].second + 2 * k;
  std::vector<int> across;
  int run = 0;
  for (int px = 20 * k; px <= 592 * k; ++px) {
    if (dark(px, y)) {
      ++run;
    } else if (run > 0) {
      across.push_back(run);
      run = 0;
    }
  }
  ASSERT_EQ(across.size(), 7u);
  for (int w : across) EXPECT_NEAR(w, k, 1);
}

TEST_F(Documents, TireDotsAreFilledWithoutARing) {
  Ticket t = minimalJob();
  t.specFront = 35;
  t.tires.set("LF", {8, 35, 8});  // green box, green dots
  t.tires.set("RF", {4, 20, 2});  // yellow box, red dots
  PdfFile f(inspectionBytes(t, Shop()));
  constexpr int k = 4;
  const QImage page = f.render(1, 72 * k);
  // the pressure lines: "35 psi (spec 35)" on LF, "20 psi (spec 35)" on RF
  const struct {
    QString value;
    unsigned dot;
  } boxes[] = {{"35", 0x22C55E}, {"20", 0xEF4444}};
  for (const auto& b : boxes) {
    const auto word = wordAt(f, 1, b.value);
    ASSERT_TRUE(word) << b.value.toStdString();
    // the 8 pt dot ends 3 pt left of its text
    const double cx = word->x0 - 3 - 4, cy = (word->y0 + word->y1) / 2;
    int white = 0, inside = 0;
    // a ring would show within the outer half point of the dot
    for (double dx = -3.7; dx <= 3.7; dx += 0.25)
      for (double dy = -3.7; dy <= 3.7; dy += 0.25) {
        if (dx * dx + dy * dy > 3.7 * 3.7) continue;
        const QColor c = page.pixelColor(int((cx + dx) * k), int((cy + dy) * k));
        if (c.red() > 235 && c.green() > 235 && c.blue() > 235) ++white;
        if (near(c, b.dot, 30)) ++inside;
      }
    EXPECT_EQ(white, 0) << b.value.toStdString();
    EXPECT_GT(inside, 300) << b.value.toStdString();
  }
}

namespace {

class RecordingOutput : public DocumentOutput {
 public:
  QCoro::Task<QString> print(QByteArray pdf, QString) override {
    printed = pdf;
    co_return QString();
  }
  QCoro::Task<QString> share(QByteArray, QString) override { co_return QString(); }
  QByteArray printed;
};

}  // namespace

TEST_F(Documents, TheScreenKeepsRunningWhileTwelvePhotosBuild) {
  application();
  Ticket job = minimalJob();
  for (int i = 0; i < 12; ++i) {
    const QString path = QDir(media_).filePath(QStringLiteral("big%1.jpg").arg(i));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(encoded(photo(2400, 1800, QColor::fromHsv(i * 30, 200, 220)), "JPG", 90));
    job.photos << path;
  }
  std::atomic<bool> readOnUiThread{false};
  std::atomic<int> reads{0};
  const MediaReader reader = [&](const QString& path) {
    readOnUiThread = readOnUiThread || QThread::currentThread() == qApp->thread();
    ++reads;
    return mediaBytesImpl(path);
  };
  auto out = std::make_shared<RecordingOutput>();
  setDocumentOutput(out);
  QWidget window;
  PdfButtons buttons(
      "Inspection.pdf", [&] { return inspectionPdf(job, shop(), reader); }, true, &window);
  window.show();
  int ticks = 0, ticksWhenPrinted = -1;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    if (ticksWhenPrinted < 0 && !out->printed.isEmpty()) ticksWhenPrinted = ticks;
  });
  timer.start(0);
  buttons.printButton()->click();
  // the press returns before the document is done, and events run while it is built
  EXPECT_TRUE(out->printed.isEmpty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticksWhenPrinted >= 0; }, 120000));
  EXPECT_GT(ticksWhenPrinted, 1);
  EXPECT_FALSE(readOnUiThread);
  EXPECT_EQ(reads, 12);
  int photos = 0;
  for (const Img& i : images(PdfFile(out->printed))) photos += i.width == 330 ? 1 : 0;
  EXPECT_EQ(photos, 12);
  setDocumentOutput(nullptr);
}

// ---- Money that agrees and stays whole ----

// Amounts up to $999,999,999.99 print whole on one line in every document that shows money,
// in the table columns, the totals and the job amounts; a long description wraps instead.
TEST_F(Documents, LargeAmountsStayWholeOnOneLine) {
  for (const double amount : {1234567.89, 999999999.99}) {
    const QString figure = money(amount);
    SCOPED_TRACE(figure.toStdString());
    Ticket t = minimalJob();
    t.customer = "Dana Fox";
    Rec engine("Engine", "Long block replacement", "now");
    engine.status = "approved";
    engine.partsPrice = amount;
    Rec later("Engine", "Second engine", "later");  // open: estimated on the report
    later.partsPrice = amount;
    t.recs = {engine};
    Shop s;
    invoiceFromRecs(t, s);
    t.lines.append(Line("fee", "hand", QString("Storage ").repeated(30), "", 1, amount));
    t.recs.append(later);
    t.payments = {Payment("Cash", 1)};

    const QString ro = PdfFile(roBytes(t, s)).text();
    for (const QString& line : {"Job 1: Long block replacement " + figure,
                                "Part Long block replacement parts x1 " + figure, "Parts " + figure,
                                "Fees " + figure, "Total " + money(2 * amount)})
      EXPECT_TRUE(hasLine(ro, line)) << line.toStdString() << "\n" << ro.toStdString();

    const QString invoice = PdfFile(invoiceBytes(t, s)).text();
    for (const QString& line :
         {"Part Long block replacement parts 1 " + figure + " " + figure,
          "Total " + money(2 * amount), "Balance due " + money(2 * amount - 1)})
      EXPECT_TRUE(hasLine(invoice, line)) << line.toStdString() << "\n" << invoice.toStdString();
    EXPECT_EQ(invoice.count("Storage"), 30) << "the description wraps, whole words";
    EXPECT_GE(linesOf(invoice).filter(figure).size(), 3);  // price, line total, fees

    const QString report = PdfFile(inspectionBytes(t, s)).text();
    EXPECT_EQ(report.count(figure), 2) << report.toStdString();  // each job's estimate, whole
  }
}

// A job whose invoice lines were edited and added to: its repair order's job amounts add up to
// its totals, and the inspection report estimates the approved job as invoiced.
TEST_F(Documents, RepairOrderFollowsTheEditedInvoice) {
  Ticket t = minimalJob();
  Rec brakes("Brakes", "Front brake pads", "now");
  brakes.status = "approved";
  brakes.hours = 1;
  brakes.partsPrice = 80;
  brakes.partNo = "D1234";
  t.recs = {brakes};
  Shop s;
  s.laborRate = 120;
  invoiceFromRecs(t, s);
  t.lines[0].price = 100;  // the rate typed down on the Invoice tab
  t.lines.append(Line("fee", "hand", "Shop fee", "", 1, 12.5));
  t.lines.append(Line("labor", "hand2", "Road test", "", 0.5, 100));

  PdfFile f(roBytes(t, s));
  const QString all = f.text();
  for (const char* line :
       {"Job 1: Front brake pads $180.00", "Labor 1.0 hrs",
        "Part D1234 Front brake pads parts x1 $80.00", "Additional work and charges $62.50",
        "Fee Shop fee x1 $12.50", "Labor Road test x0.5 $50.00", "Labor $150.00", "Parts $80.00",
        "Fees $12.50", "Total $242.50"})
    EXPECT_TRUE(hasLine(all, line)) << line << "\n" << all.toStdString();
  EXPECT_FALSE(all.contains("$200.00"));
  EXPECT_FALSE(all.contains("No approved work."));

  const QString report = PdfFile(inspectionBytes(t, s)).text();
  EXPECT_TRUE(hasLine(report, "Now Front brake pads $180.00 Yes")) << report.toStdString();

  // Lines only, nothing approved: they are the work performed.
  t.recs.clear();
  const QString handOnly = PdfFile(roBytes(t, s)).text();
  EXPECT_FALSE(handOnly.contains("No approved work."));
  EXPECT_TRUE(hasLine(handOnly, "Additional work and charges $242.50")) << handOnly.toStdString();
}

// The invoice made from an approved job bills what the customer was shown and approved, with or
// without hours, and every document reads that amount: nothing is added for hours the job never
// had, and check-out asks for no labour time a job priced without it never needed.
TEST_F(Documents, WhatWasApprovedIsWhatIsBilled) {
  const struct {
    const char* name;
    double hours, est, partsPrice, partQty, partPrice;  // a part line when partQty is not 0
    bool noParts;
    const char* approved;
  } cases[] = {
      {"Long block, parts only", 0, 0, 0, 1, 1234567.89, false, "$1,234,567.89"},
      {"Catalytic converter, lump sum", 0, 0, 1480, 0, 0, false, "$1,480.00"},
      {"Parts beside an estimate", 0, 300, 0, 2, 12.5, false, "$25.00"},
      {"Noise diagnosis, estimate only", 0, 180, 0, 0, 0, true, "$180.00"},
      {"Front pads, hours and parts", 1.5, 0, 0, 2, 24.99, false, "$263.73"},
      {"Alignment, hours only", 1.2, 500, 0, 0, 0, true, "$171.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ticket t = minimalJob();
    t.customer = "Dana Fox";
    t.vehicle = "2018 Toyota Camry";
    t.tech = "Ted";
    Rec r("Added", c.name, "now");
    r.status = "approved";
    r.hours = c.hours;
    r.est = c.est;
    r.partsPrice = c.partsPrice;
    if (c.partQty != 0) r.parts = {Line("part", "", "Part", "P-1", c.partQty, c.partPrice)};
    r.noParts = c.noParts;
    t.recs = {r};
    Shop s;
    s.laborRate = 142.5;
    const QString approved = QString::fromLatin1(c.approved);
    ASSERT_EQ(money(r.total(s.laborRate)), approved);

    invoiceFromRecs(t, s);
    EXPECT_EQ(money(totals(t, s).total), approved);
    EXPECT_EQ(money(recAmount(t, r, s)), approved);
    double hours = 0;
    for (const Line& l : t.lines)
      if (l.kind == QLatin1String("labor")) hours += l.qty;
    EXPECT_EQ(hours, c.hours > 0 ? c.hours : (c.est > 0 && !(r.partsTotal() > 0) ? 1 : 0));
    EXPECT_EQ(hoursSold(t), c.hours);  // an estimate billed as one line sells no hour
    t.auths = {Auth{"estimate", "Dana Fox", "In person", "Ann", "", DateTime::now(), 0}};
    t.paid = true;
    EXPECT_TRUE(checkoutMissing(t, s).isEmpty()) << checkoutMissing(t, s).join(", ").toStdString();

    const QString ro = PdfFile(roBytes(t, s)).text();
    EXPECT_TRUE(hasLine(ro, "Job 1: " + QString::fromLatin1(c.name) + " " + approved))
        << ro.toStdString();
    EXPECT_TRUE(hasLine(ro, "Total " + approved)) << ro.toStdString();
    EXPECT_FALSE(ro.contains("Additional work")) << ro.toStdString();
    EXPECT_TRUE(hasLine(ro, c.hours > 0 ? "Labor " + fixedText(c.hours, 1) + " hrs" : "Labor -"))
        << ro.toStdString();
    const QString invoice = PdfFile(invoiceBytes(t, s)).text();
    EXPECT_TRUE(hasLine(invoice, "Total " + approved)) << invoice.toStdString();
    if (!(c.hours > 0)) EXPECT_FALSE(invoice.contains("$142.50")) << invoice.toStdString();
    for (const Line& l : t.lines)  // an estimate billed as one sum: no hour under "Qty / Hrs"
      if (flatLine(t, l))
        EXPECT_TRUE(hasLine(invoice, "Labor " + l.desc + " " + approved + " " + approved))
            << invoice.toStdString();
  }
}

// Declined work beside a flat-priced hand line: the repair order and the inspection report value
// it at the shop's rate when the job was invoiced, never at the hand line's price, and a later
// rate change moves nothing.
TEST_F(Documents, DeclinedWorkBesideAFlatPriceKeepsTheInvoicedRate) {
  Ticket t = minimalJob();
  t.lines = {Line("labor", "hand", "Timing belt job (flat price)", "", 1, 385)};
  Rec pump("Cooling", "Water pump replacement", "soon");
  pump.status = "declined";
  pump.hours = 2;
  t.recs = {pump};
  Shop s;
  s.laborRate = 160;
  invoiceFromRecs(t, s);
  s.laborRate = 175;
  const QString ro = PdfFile(roBytes(t, s)).text();
  EXPECT_TRUE(hasLine(ro, "- Water pump replacement (est. $320.00)")) << ro.toStdString();
  EXPECT_TRUE(hasLine(ro, "Total $385.00")) << ro.toStdString();
  const QString report = PdfFile(inspectionBytes(t, s)).text();
  EXPECT_TRUE(hasLine(report, "Soon Water pump replacement $320.00 Declined"))
      << report.toStdString();
}

// A job with no price at all bills nothing: its labour line waits at the rate for the hours.
TEST_F(Documents, AJobWithoutAPriceWaitsForItsHours) {
  Ticket t = minimalJob();
  Rec r("Added", "Electrical diagnosis", "now");
  r.status = "approved";
  r.noParts = true;
  t.recs = {r};
  Shop s;
  s.laborRate = 142.5;
  invoiceFromRecs(t, s);
  ASSERT_EQ(t.lines.size(), 1);
  EXPECT_EQ(t.lines[0].qty, 0);
  EXPECT_EQ(t.lines[0].price, 142.5);
  EXPECT_EQ(totals(t, s).total, 0);
  EXPECT_TRUE(checkoutMissing(t, s).contains("Labor time for Electrical diagnosis"));
  EXPECT_FALSE(fillLaborRate(t, s));  // priced already: no hour is billed behind anyone's back
  // The customer's invoice leaves the line out until it has hours.
  EXPECT_FALSE(PdfFile(invoiceBytes(t, s)).text().contains("Electrical diagnosis"));
  t.lines[0].qty = 0.5;
  EXPECT_TRUE(
      hasLine(PdfFile(invoiceBytes(t, s)).text(), "Labor Electrical diagnosis 0.5 $142.50 $71.25"));
}

// A total below zero is money the shop owes: both papers say so beside the total. With payments
// the money owed back reads "Overpaid" instead.
TEST_F(Documents, ACreditSaysItIsOwedToTheCustomer) {
  Ticket t = minimalJob();
  t.lines = {Line("part", "r", "Returned core", "", -1, 8.35)};
  const QString owed = "Credit $8.35 (owed to the customer)";
  for (const QString& text :
       {PdfFile(invoiceBytes(t, Shop())).text(), PdfFile(roBytes(t, Shop())).text()}) {
    EXPECT_TRUE(hasLine(text, "Total -$8.35")) << text.toStdString();
    EXPECT_TRUE(hasLine(text, owed)) << text.toStdString();
  }
  EXPECT_EQ(settlementWords(t, Shop()), QStringList{"Credit $8.35"});

  t.payments = {Payment("Cash", 10)};
  syncPaid(t, Shop());
  const QString paid = PdfFile(invoiceBytes(t, Shop())).text();
  EXPECT_TRUE(hasLine(paid, "Overpaid $18.35")) << paid.toStdString();
  EXPECT_FALSE(paid.contains("Credit")) << paid.toStdString();
  EXPECT_EQ(settlementWords(t, Shop()), QStringList{"Overpaid $18.35"});
}

// Payments beyond the total print as money owed back; nothing negative prints.
TEST_F(Documents, InvoiceShowsMoneyPaidBeyondTheTotal) {
  Ticket t = minimalJob();
  t.lines = {Line("labor", "l", "Diagnosis", "", 1, 168.35),
             Line("part", "p", "Coil", "", 1, 65.75)};
  t.payments = {Payment("Cash", 100), Payment("Card", 134.10)};
  syncPaid(t, Shop());
  const QString paid = PdfFile(invoiceBytes(t, Shop())).text();
  EXPECT_TRUE(hasLine(paid, "PAID - Cash + Card"));
  EXPECT_FALSE(paid.contains("Overpaid"));
  EXPECT_FALSE(paid.contains("Balance due"));

  t.lines.removeFirst();
  syncPaid(t, Shop());
  const QString over = PdfFile(invoiceBytes(t, Shop())).text();
  for (const char* line :
       {"Total $65.75", "Paid $234.10", "Overpaid $168.35", "PAID - Cash + Card"})
    EXPECT_TRUE(hasLine(over, line)) << line << "\n" << over.toStdString();
  EXPECT_FALSE(over.contains("-$"));

  t.lines.clear();  // nothing left to pay: not marked paid, all of it owed back
  syncPaid(t, Shop());
  const QString none = PdfFile(invoiceBytes(t, Shop())).text();
  EXPECT_TRUE(hasLine(none, "Overpaid $234.10")) << none.toStdString();
  EXPECT_FALSE(none.contains("-$"));
  EXPECT_FALSE(none.contains("Balance due"));
}

// A story written on its own names the vehicle typed with it.
TEST_F(Documents, StoryNamesTheVehicleOfAStoryOnItsOwn) {
  Ticket t = minimalJob();
  t.warrantyOnly = true;
  t.customer = "Dana Fox";
  t.w.qYear = "2019";
  t.w.qModel = "Rogue";
  t.w.qMake = "Nissan";
  EXPECT_TRUE(hasLine(PdfFile(storyBytes(t, Shop())).page(1), "Dana Fox 2019 Nissan Rogue"));
  t.vehicle = "2020 Ford F-150";  // the job's own vehicle comes first
  EXPECT_TRUE(hasLine(PdfFile(storyBytes(t, Shop())).page(1), "Dana Fox 2020 Ford F-150"));
}
