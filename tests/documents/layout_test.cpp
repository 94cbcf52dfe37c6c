/*
 * Builds small documents with the pdf layout API, turns them into PDF bytes and checks the result
 * from outside with poppler tools through PdfFile: text per page, document info, fonts, word boxes
 * and rendered pixels. The local helpers make paragraphs, a page footer, a JPEG with a red left
 * half, and a parser that turns pdftotext -bbox output into word boxes tagged with their page.
 * Each test fills Document::body and sometimes footer, calls build(), checks BuildResult::error
 * and then inspects the bytes. Coordinates assume a letter page with 32 pt margins, so the content
 * box runs from 32 to 580 across and down to 760.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QRegularExpression>

#include "app/documents/pdf_layout.h"
#include "tests/documents/pdf_tools.h"

using namespace pdf;

namespace {

// Wraps a string in a single-style Text block and returns the concrete Text pointer, so callers
// can set fields such as keepWithNext or lineGap.
std::shared_ptr<Text> para(const QString& s, double size = 10) {
  return std::make_shared<Text>(s, Style{size});
}

// Matches the shape of Document::footer: it gets the page number and the page count, so "page 2 of
// 3" can only be printed once the total is known.
BlockPtr footerOf(int page, int count) {
  return text(QStringLiteral("page %1 of %2").arg(page).arg(count), 7);
}

// One word from pdftotext -bbox: x0,y0 is the top-left and x1,y1 the bottom-right corner in points
// from the page's top-left, and page counts from 1.
struct Word {
  QString text;
  double x0, y0, x1, y1;
  int page;
};

// Every word with its box, from pdftotext -bbox.
std::vector<Word> words(const PdfFile& f) {
  std::vector<Word> out;
  const QString html = f.run("pdftotext", {"-bbox"});
  // Static, so the patterns are compiled once across all calls.
  static const QRegularExpression page("<page ");
  static const QRegularExpression word(
      "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)"
      "</word>");
  // Splitting on the page tag leaves the output's head as chunk 0, which gets p = 0, so the first
  // real page is numbered 1 like PdfFile::page.
  int p = 0;
  for (const QString& chunk : html.split(page)) {
    auto it = word.globalMatch(chunk);
    while (it.hasNext()) {
      auto m = it.next();
      // Capture 5 is the word text and captures 1 to 4 the coordinates, in the same order as the
      // struct fields.
      out.push_back({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                     m.captured(3).toDouble(), m.captured(4).toDouble(), p});
    }
    ++p;
  }
  return out;
}

// Makes a dark cyan image with its left half painted red and saves it as JPEG at quality 90, so
// tests can tell where a picture lands and that it is the right way round.
QByteArray jpegOf(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::darkCyan);
  // The QPainter is a temporary, so it ends painting at the end of this statement, before save()
  // reads the image.
  QPainter(&img).fillRect(0, 0, w / 2, h, Qt::red);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPG", 90);
  return bytes;
}

}  // namespace

// drawable maps text to single WinAnsi bytes: ASCII, including parentheses and backslash, passes
// through unescaped, Latin-1 letters keep their byte, characters such as the euro sign and curly
// quotes take their 0x80 to 0x9F codes, a tab becomes a space, and anything with no code, such as
// CJK text, NUL or U+0085, becomes one question mark per character.
TEST(PdfLayout, DrawableKeepsWinAnsiAndMarksTheRest) {
  const struct {
    QString in;
    QByteArray out;
  } cases[] = {
      {"plain (text) \\", "plain (text) \\"},
      {QString::fromUtf8("50°F ±2 é"),
       "50\xb0"
       "F \xb1"
       "2 \xe9"},
      {"a\tb", "a b"},
      {QString::fromUtf8("日本"), "??"},
      {QString(QChar(0)) + "x" + QChar(0x85), "?x?"},
      {QString::fromUtf8("Škoda € “q” – œŸ"), "\x8akoda \x80 \x93q\x94 \x96 \x9c\x9f"},
  };
  // The input is streamed with each failure so that a mismatch names its case.
  for (const auto& c : cases) EXPECT_EQ(drawable(c.in), c.out) << c.in.toStdString();
}

TEST(PdfLayout, DocumentInformationIsWrittenAsTextStrings) {
  // The four fields end up as Title, Author, Creator and CreationDate; the title mixes PDF string
  // syntax with text outside WinAnsi, including a character beyond the BMP, and must read back
  // unchanged.
  Document doc({QString::fromUtf8("Repair (1) \\ café — 日本 😀"), "", "Velmora by Stavenor v0.9.0",
                QDateTime(QDate(2026, 1, 9), QTime(13, 5, 7), Qt::UTC)});
  doc.body.push_back(para("Hello"));
  const BuildResult r = doc.build();
  ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
  PdfFile f(r.bytes);
  EXPECT_EQ(f.infoField("Title"), QString::fromUtf8("Repair (1) \\ café — 日本 😀"));
  EXPECT_EQ(f.infoField("Author"), "");
  // infoField trims its result, so the empty Author line is also checked in the raw pdfinfo
  // output.
  EXPECT_TRUE(f.info().contains(QRegularExpression("(?m)^Author: *$")));
  EXPECT_EQ(f.infoField("Creator"), "Velmora by Stavenor v0.9.0");
  EXPECT_EQ(f.infoField("Page size"), "612 x 792 pts (letter)");
  // The UTC creation time is written in PDF date form, digits from year to second followed by Z.
  EXPECT_TRUE(r.bytes.contains("/CreationDate (D:20260109130507Z)"));
  const QString fonts = f.fonts();
  // pdffonts must list plain Helvetica as Type 1, WinAnsi-encoded and not embedded.
  EXPECT_TRUE(fonts.contains(QRegularExpression("Helvetica +Type 1 +WinAnsi +no")));
  EXPECT_EQ(r.pages, 1);
}

TEST(PdfLayout, LatinInfoTextIsEscaped) {
  // Both strings fit WinAnsi but hold parentheses and a backslash, which have to be escaped inside
  // PDF literal strings to read back intact.
  Document doc({"Invoice (a) \\ b", QString::fromUtf8("Joe's (shop) é"), "c", {}});
  doc.body.push_back(para("x"));
  const QByteArray bytes = doc.build().bytes;
  PdfFile f(bytes);
  EXPECT_EQ(f.infoField("Title"), "Invoice (a) \\ b");
  EXPECT_EQ(f.infoField("Author"), QString::fromUtf8("Joe's (shop) é"));
}

TEST(PdfLayout, TableHeaderRepeatsAndFootersCountPages) {
  Document doc({"t", "a", "c", {}});
  doc.footer = footerOf;
  doc.body.push_back(para("Opening line", 16));
  auto table = std::make_shared<Table>();
  // Three columns: 60 pt, a width-0 column that takes the remaining width, and an 80 pt column
  // whose cells are end-aligned.
  table->cols = {{60}, {0}, {80, 1, Align::end, Align::end}};
  table->headerFill = Color::hex(0x5B21B6);
  for (const char* h : {"Type", "Description", "Total"})
    table->header.push_back(text(h, 9, true, kWhite));
  // 90 rows of 9 pt text overflow two pages, so the table breaks twice.
  for (int i = 1; i <= 90; ++i)
    table->rows.push_back({text("Part", 9), text(QStringLiteral("Row number %1").arg(i), 9),
                           text(QStringLiteral("$%1.00").arg(i), 9)});
  doc.body.push_back(table);
  doc.body.push_back(para("Closing line"));
  const BuildResult r = doc.build();
  ASSERT_TRUE(r.error.isEmpty());
  PdfFile f(r.bytes);
  ASSERT_EQ(f.pages(), 3);
  // Every page must carry its own footer with the final count and a repeat of the header row;
  // squeezed collapses the layout-mode padding between header cells.
  for (int p = 1; p <= 3; ++p) {
    const QString t = f.page(p);
    EXPECT_TRUE(t.contains(QStringLiteral("page %1 of 3").arg(p))) << t.toStdString();
    EXPECT_TRUE(squeezed(t).contains("Type Description Total")) << p;
  }
  EXPECT_TRUE(f.page(1).contains("Opening line"));
  // Only the table header repeats on later pages; blocks placed before the table stay on page 1.
  EXPECT_FALSE(f.page(2).contains("Opening line"));
  EXPECT_TRUE(f.page(3).contains("Row number 90"));
  EXPECT_TRUE(f.page(3).contains("Closing line"));
  // every row once, none lost at the breaks
  const QString all = f.text();
  for (int i = 1; i <= 90; ++i)
    EXPECT_EQ(all.count(QRegularExpression(QStringLiteral("Row number %1\\b").arg(i))), 1) << i;
}

TEST(PdfLayout, TallBlocksSplitInsteadOfFailing) {
  Document doc({"t", "a", "c", {}});
  doc.footer = footerOf;
  // a box whose text is taller than a page
  QStringList lines;
  for (int i = 1; i <= 120; ++i) lines << QStringLiteral("Note line %1").arg(i);
  auto box = std::make_shared<Box>(para(lines.join('\n'), 9));
  box->pad(6);
  box->border = kBlack;
  // keep is set, yet the box must still split because no page can hold it whole.
  box->keep = true;
  doc.body.push_back(box);
  // a table row taller than a page
  auto table = std::make_shared<Table>();
  table->cols = {{50}, {0}};
  table->header = {text("Priority", 9, true), text("Work", 9, true)};
  // The 120 lines repeated three times and joined by spaces wrap into one cell that is taller than
  // any page.
  table->rows.push_back({text("Now", 9), para(lines.join(' ').repeated(3), 9)});
  doc.body.push_back(table);
  // an image block taller than a page cannot split: it is cut with a mark, not dropped
  auto img =
      std::make_shared<Image>(loadPicture(jpegOf(200, 1000), 100, 900, Fit::cover), 100, 900);
  doc.body.push_back(img);
  doc.body.push_back(para("After the image"));
  const BuildResult r = doc.build();
  ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
  PdfFile f(r.bytes);
  const QString all = f.text();
  // Box lines end in a newline, while text wrapped in the table cell may be followed by a space,
  // so either form counts as found.
  for (int i = 1; i <= 120; ++i)
    EXPECT_TRUE(all.contains(QStringLiteral("Note line %1\n").arg(i)) ||
                all.contains(QStringLiteral("Note line %1 ").arg(i)))
        << i;
  EXPECT_TRUE(all.contains("After the image"));
  EXPECT_GE(f.pages(), 5);
  // nothing is drawn outside the content box or under the footer
  for (const Word& w : words(f)) {
    EXPECT_GE(w.x0, 31.5) << w.text.toStdString();
    EXPECT_LE(w.x1, 580.5) << w.text.toStdString();
    EXPECT_GE(w.y0, 31.5) << w.text.toStdString();
    EXPECT_LE(w.y1, 760.5) << w.text.toStdString();
  }
}

TEST(PdfLayout, TextWrapsInsideItsWidthAndLinesDoNotOverlap) {
  Document doc({"t", "a", "c", {}});
  // A flexible column, a 10 pt gap and a 150 pt fixed column; the 200-character run of x has no
  // break point and must still be broken to stay in its column.
  auto r = row({Row::flex(para(QString("word ").repeated(60) + QString("x").repeated(200))),
                Row::fixed(hspace(10), 10), Row::fixed(para(QString("right ").repeated(30)), 150)});
  doc.body.push_back(r);
  auto rich = std::make_shared<Text>();
  // "Bold" and "ly" differ in weight and colour but join mid-word, so the extracted text must read
  // them as one word.
  rich->runs = {{"Bold", {11, true, Color::hex(0x5B21B6)}},
                {"ly plain and ", {11}},
                {"marked", {11, true}},
                {" words\n\nafter a blank line", {11}}};
  rich->lineGap = 3;
  doc.body.push_back(rich);
  const BuildResult res = doc.build();
  PdfFile f(res.bytes);
  const auto ws = words(f);
  ASSERT_FALSE(ws.empty());
  for (const Word& w : ws) {
    if (w.text.startsWith("right")) {
      // The fixed column is right-most, so its words start at 32 + 548 - 150 = 430, less 0.5
      // slack.
      EXPECT_GE(w.x0, 32 + 548 - 150 - 0.5);
    } else if (w.text.startsWith("word") || w.text.startsWith("x")) {
      // Left-column words must end before the gap and the fixed column: 32 + 548 - 160 = 420, plus
      // 0.5 slack.
      EXPECT_LE(w.x1, 32 + 548 - 160 + 0.5) << w.text.toStdString();
    }
    EXPECT_LE(w.x1, 580.5);
  }
  // Compares every pair of word boxes; edges may touch or share 0.5 pt, but anything more means
  // lines or columns drawn over each other.
  for (size_t i = 0; i < ws.size(); ++i)
    for (size_t j = i + 1; j < ws.size(); ++j) {
      const Word &a = ws[i], &b = ws[j];
      const bool overlap =
          a.x0 < b.x1 - 0.5 && b.x0 < a.x1 - 0.5 && a.y0 < b.y1 - 0.5 && b.y0 < a.y1 - 0.5;
      EXPECT_FALSE(overlap) << a.text.toStdString() << " / " << b.text.toStdString();
    }
  const QString t = f.text();
  EXPECT_TRUE(t.contains("Boldly plain and marked words"));
  // The two newlines in the last run must leave an empty line between "words" and the text after
  // it.
  EXPECT_TRUE(t.contains(QRegularExpression("words\\n\\s*\\n\\s*after a blank line")));
}

TEST(PdfLayout, HeadingStaysWithWhatFollows) {
  Document doc({"t", "a", "c", {}});
  // The 700 pt spacer leaves too little room on page 1 for both the heading and the line after it.
  doc.body.push_back(space(700));
  auto heading = para("Heading", 12);
  // keepWithNext moves the heading to page 2 along with the line that follows, instead of leaving
  // it alone at the bottom of page 1.
  heading->keepWithNext = true;
  doc.body.push_back(heading);
  doc.body.push_back(space(4));
  doc.body.push_back(para("First line of the section"));
  PdfFile f(doc.build().bytes);
  ASSERT_EQ(f.pages(), 2);
  EXPECT_TRUE(f.page(2).contains("Heading"));
  EXPECT_TRUE(f.page(2).contains("First line"));
}

TEST(PdfLayout, PicturesAreDownscaledToTwiceTheirBox) {
  const QByteArray big = jpegOf(4000, 3000);
  const PicturePtr cover = loadPicture(big, 165, 124, Fit::cover);
  ASSERT_TRUE(cover);
  // For a 165 x 124 pt cover box the pixels are capped at twice the box, 330 x 248, while the
  // drawn size stays the box size.
  EXPECT_LE(cover->pixelWidth, 330);
  EXPECT_LE(cover->pixelHeight, 248);
  // At least 320 pixels wide, so the downscale does not fall far below the cap.
  EXPECT_GE(cover->pixelWidth, 320);
  EXPECT_DOUBLE_EQ(cover->width, 165);
  EXPECT_DOUBLE_EQ(cover->height, 124);
  EXPECT_FALSE(cover->jpeg.isEmpty());

  // contain keeps the whole picture inside the box; width 0 follows the aspect ratio
  const PicturePtr fit = loadPicture(big, 130, 46, Fit::contain);
  ASSERT_TRUE(fit);
  // The 4:3 picture in a 130 x 46 box is limited by height: 46 tall and 46 x 4 / 3, about 61.3,
  // wide.
  EXPECT_NEAR(fit->height, 46, 0.01);
  EXPECT_NEAR(fit->width, 46 * 4 / 3.0, 0.01);
  const PicturePtr logo = loadPicture(big, 0, 54, Fit::contain);
  ASSERT_TRUE(logo);
  // Height 54 with width 0 gives 54 x 4 / 3 = 72 wide.
  EXPECT_NEAR(logo->width, 72, 0.01);

  // A fully transparent PNG keeps its transparency: alpha holds one entry per pixel and no JPEG
  // data is made.
  QImage alpha(40, 20, QImage::Format_ARGB32);
  alpha.fill(Qt::transparent);
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  alpha.save(&buf, "PNG");
  const PicturePtr a = loadPicture(png, 0, 54, Fit::contain);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->alpha.size(), a->pixelWidth * a->pixelHeight);
  EXPECT_TRUE(a->jpeg.isEmpty());

  // Undecodable bytes and empty input give a null picture.
  EXPECT_FALSE(loadPicture("not an image", 10, 10, Fit::cover));
  EXPECT_FALSE(loadPicture({}, 10, 10, Fit::cover));
}

TEST(PdfLayout, ShapesAndImagesPaintWhereLaidOut) {
  Document doc({"t", "a", "c", {}});
  // A 40 pt red circle, a 20 pt gap and an 80 x 60 photo in one row, the circle and the photo each
  // sized to their content.
  auto dotRow = row({Row::content(std::make_shared<Circle>(40, Color::hex(0xEF4444))),
                     Row::fixed(hspace(20), 20),
                     Row::content(std::make_shared<Image>(
                         loadPicture(jpegOf(400, 300), 80, 60, Fit::cover), 80, 60))});
  doc.body.push_back(dotRow);
  PdfFile f(doc.build().bytes);
  // At 72 dpi one pixel is one point, so layout coordinates address pixels directly.
  const QImage page = f.render(1, 72);
  ASSERT_FALSE(page.isNull());
  // The circle starts at the 32 pt margin, so its centre is at 52, 52.
  const QColor dot = page.pixelColor(32 + 20, 32 + 20);
  EXPECT_GT(dot.red(), 200);
  EXPECT_LT(dot.green(), 100);
  // The photo starts at 32 + 40 + 20 = 92 and is 80 wide, so 102 lies in its left half and y 62 is
  // its vertical middle.
  const QColor left = page.pixelColor(32 + 60 + 10, 32 + 30);  // red half of the photo
  EXPECT_GT(left.red(), 180);
  // 162 lies in the right half, which runs from 132 to 172.
  const QColor right = page.pixelColor(32 + 60 + 70, 32 + 30);  // dark cyan half
  EXPECT_LT(right.red(), 60);
}

TEST(PdfLayout, OversizedFootersAndHeadersStillBuild) {
  Document doc({"t", "a", "c", {}});
  QStringList lines;
  for (int i = 1; i <= 300; ++i) lines << QStringLiteral("Footer line %1").arg(i);
  // The lambda captures lines by reference, so lines must outlive build(); 300 lines at 8 pt
  // cannot fit on any page.
  doc.footer = [&](int page, int count) {
    return column({text(lines.join('\n'), 8), footerOf(page, count)});
  };
  auto table = std::make_shared<Table>();
  table->cols = {{0}};
  // The table header is just as oversized, so it cannot repeat whole on each page.
  table->header = {text(lines.join('\n'), 9, true)};
  for (int i = 0; i < 40; ++i) table->rows.push_back({text(QStringLiteral("Row %1").arg(i), 9)});
  doc.body.push_back(para("Body text"));
  doc.body.push_back(table);
  const BuildResult r = doc.build();
  ASSERT_TRUE(r.error.isEmpty());
  PdfFile f(r.bytes);
  EXPECT_GE(f.pages(), 2);
  const QString all = f.text();
  EXPECT_TRUE(all.contains("Body text"));
  EXPECT_TRUE(all.contains("Row 39"));
  EXPECT_TRUE(all.contains("Footer line 1\n"));
  // Even so, no word may reach below the content area.
  for (const Word& w : words(f)) EXPECT_LE(w.y1, 760.5) << w.text.toStdString();
}

// Lengths of the runs of dark pixels along one row (or column) of a rendered page.
std::vector<int> darkRuns(const QImage& page, int fixed, int from, int to, bool horizontal) {
  std::vector<int> runs;
  int run = 0;
  for (int i = from; i <= to; ++i) {
    const QColor c = horizontal ? page.pixelColor(i, fixed) : page.pixelColor(fixed, i);
    if (qGray(c.rgb()) < 128) {
      ++run;
    } else if (run > 0) {
      runs.push_back(run);
      run = 0;
    }
  }
  if (run > 0) runs.push_back(run);
  return runs;
}

TEST(PdfLayout, TableRulesInsideAndAroundAreOneRuleWide) {
  Document doc({"t", "a", "c", {}});
  auto table = std::make_shared<Table>();
  table->cols = {{100}, {0}, {100}};
  table->headerFill = Color::hex(0x5B21B6);
  for (const char* h : {"A", "B", "C"}) table->header.push_back(text(h, 9, true, kWhite));
  for (int r = 0; r < 3; ++r) table->rows.push_back({space(20), space(20), space(20)});
  doc.body.push_back(table);
  const BuildResult built = doc.build();
  ASSERT_TRUE(built.error.isEmpty());
  constexpr int k = 4;  // pixels per point at 288 dpi
  const QImage page = PdfFile(built.bytes).render(1, 72 * k);
  ASSERT_FALSE(page.isNull());
  // The header is taken as one 9 pt line at 1.2 leading plus 10 pt, which is 20.8 pt, and each row
  // of 20 pt spacers as 30 pt.
  const double headerH = 9 * 1.2 + 10, rowH = 30;
  // across the middle of the second row: the outer rules and the two inner ones
  const int y = int((32 + headerH + rowH * 1.5) * k);
  // Scans from 20 to 592 pt, 12 pt beyond each content edge; four runs of about 4 px mean every
  // rule is one point wide and no rule is doubled.
  const std::vector<int> across = darkRuns(page, y, 20 * k, 592 * k, true);
  ASSERT_EQ(across.size(), 4u);
  for (int w : across) EXPECT_NEAR(w, k, 1);
  // down the middle column from inside the first row: the rules between rows and the bottom
  const int x = int((32 + 274) * k);
  // Starting 3 pt below the header keeps its dark fill out of the scan, and ending 20 pt past the
  // third row reaches beyond the bottom rule.
  const std::vector<int> down = darkRuns(page, x, int((32 + headerH + 3) * k),
                                         int((32 + headerH + 3 * rowH + 20) * k), false);
  ASSERT_EQ(down.size(), 3u);
  for (int h : down) EXPECT_NEAR(h, k, 1);
}

// A box that does not fit the rest of a page starts there and continues on the next; it moves
// whole only when not even two of its lines fit. Table rows are never cut between their lines.
TEST(PdfLayout, BoxesContinueOnTheNextPageAndTableRowsStayWhole) {
  // Makes a padded, bordered box of n numbered 9 pt lines without keep set, so the box may split.
  auto boxOf = [](const QString& word, int n) {
    QStringList lines;
    for (int i = 1; i <= n; ++i) lines << QStringLiteral("%1 line %2").arg(word).arg(i);
    auto box = std::make_shared<Box>(para(lines.join('\n'), 9));
    box->pad(6);
    box->border = kBlack;
    return box;
  };
  Document doc({"t", "a", "c", {}});
  doc.footer = footerOf;
  // After 400 pt of space the box of about 330 pt cannot fit the rest of page 1, so it starts
  // there and continues on page 2.
  doc.body.push_back(space(400));
  doc.body.push_back(boxOf("Boxed", 30));  // about 330 pt: less than a fresh page
  auto table = std::make_shared<Table>();
  table->cols = {{50}, {0}};
  table->header = {text("Row", 9, true), text("Text", 9, true)};
  for (int r = 1; r <= 40; ++r)
    table->rows.push_back({text(QStringLiteral("R%1").arg(r), 9),
                           para(QStringLiteral("first of %1\nsecond of %1").arg(r), 9)});
  doc.body.push_back(table);
  const BuildResult r = doc.build();
  ASSERT_TRUE(r.error.isEmpty());
  PdfFile f(r.bytes);
  ASSERT_GE(f.pages(), 3);
  const QString p1 = f.page(1), p2 = f.page(2);
  // the page is filled: the box starts on page 1 and ends on page 2, every line once
  EXPECT_TRUE(p1.contains("Boxed line 1\n")) << p1.toStdString();
  EXPECT_TRUE(p1.contains("Boxed line 2\n"));
  EXPECT_TRUE(p2.contains("Boxed line 30\n"));
  const QString all = f.text();
  for (int i = 1; i <= 30; ++i)
    EXPECT_EQ(all.count(QStringLiteral("Boxed line %1\n").arg(i)), 1) << i;
  // a table row keeps its two lines on one page
  for (int p = 1; p <= f.pages(); ++p) {
    const QString text = f.page(p);
    for (int row = 1; row <= 40; ++row)
      EXPECT_EQ(text.contains(QStringLiteral("first of %1\n").arg(row)),
                text.contains(QStringLiteral("second of %1\n").arg(row)))
          << "page " << p << " row " << row;
  }
  // room for one line of a box only: it moves whole
  Document small({"t", "a", "c", {}});
  small.footer = footerOf;
  // After 700 pt only one line of the box would fit, fewer than two, so the whole box moves to
  // page 2.
  small.body = {space(700), boxOf("Orphan", 4)};
  PdfFile g(small.build().bytes);
  ASSERT_EQ(g.pages(), 2);
  EXPECT_FALSE(g.page(1).contains("Orphan"));
  EXPECT_TRUE(g.page(2).contains("Orphan line 1\n"));
}

TEST(PdfLayout, WriterFailuresCarryTheirReason) {
  Document doc({"t", "a", "c", {}});
  doc.body.push_back(para("Before"));
  // The -1 cannot be drawn by the writer, so build() has to fail.
  doc.body.push_back(std::make_shared<Divider>(16, -1));  // a rule no writer can draw
  const BuildResult r = doc.build();
  // On failure no bytes come back, and the error names the writer's reason and code.
  EXPECT_TRUE(r.bytes.isEmpty());
  EXPECT_TRUE(r.error.startsWith("The PDF writer failed: a drawing value is out of range (error "))
      << r.error.toStdString();
}
