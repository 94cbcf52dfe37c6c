/*
 * Lays out a tree of blocks (text, spaces, circles, dividers, images, columns, rows, boxes, wraps,
 * tables) as flat lists of positioned drawing operations, flows those lists over pages, and paints
 * them into a PDF with libharu. Each block's layout returns a Laid: its width and height plus
 * operations in the block's own coordinates, with y growing downward. Parents shift their
 * children's operations in with Laid::add, which also adds guard operations around kept children.
 * Pager cuts each top-level Laid between its atomic operations so that it spans pages.
 * Document::build lays out and paginates first, then paints with the final page count so that
 * footers can show it, and reads the saved PDF back from libharu's memory stream.
 */
#include "app/documents/pdf_layout.h"

#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_objects.h>

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/documents/picture.h"

namespace pdf {

namespace {

// Tolerance for comparing widths and positions, so a piece that fits exactly is not pushed onto
// the next line or page by rounding.
constexpr double kEps = 0.01;
// A line's height is its largest font size times this factor; the extra space is split evenly
// above and below the glyph box.
constexpr double kLineFactor = 1.2;
constexpr double kContinuePad = 5;  // inside a box that continues on the next page
// The footer may take at most a quarter of the content height; footer operations below this share
// are left out when painting.
constexpr double kMaxFooter = kContentHeight / 4;
// Helvetica's ascender and descender (per 1000 units of the font size).
constexpr double kAscent = 0.718;
constexpr double kDescent = 0.207;

// Every nested layout goes through here, so the result is kept when the block asks for it or when
// its own layout already did; Laid::add then guards kept children.
Laid lay(const Block& b, const Fonts& fonts, double width) {
  Laid l = b.layout(fonts, width);
  l.keep = l.keep || b.keep;
  return l;
}

// Offset that places content inside a span with `space` points to spare. Content that overflows
// (space <= 0) stays at the start. Example: center with 40 spare gives 20.
double alignOffset(Align a, double space) {
  if (space <= 0) return 0;
  switch (a) {
    case Align::start:
      return 0;
    case Align::center:
      return space / 2;
    case Align::end:
      return space;
  }
  return 0;
}

// An undrawn operation that keeps a range of a block on one page.
Op guard(double x, double y, double w, double h) {
  Op g;
  g.kind = Op::Kind::guard;
  g.x = x;
  g.y = y;
  g.w = w;
  g.h = h;
  return g;
}

// Layouts made only of guards, or with no operations at all, count as blank. Pager::place and the
// keep-with-next check in build treat such layouts as plain vertical space.
bool hasContent(const Laid& l) {
  return std::any_of(l.ops.begin(), l.ops.end(),
                     [](const Op& o) { return o.kind != Op::Kind::guard; });
}

}  // namespace

// Maps one UTF-16 unit to its byte in the WinAnsi encoding used by the two Helvetica fonts, or to
// 0 when there is none. Printable ASCII and the upper half of Latin-1 map to themselves.
char winAnsiByte(char16_t u) {
  if ((u >= 0x20 && u <= 0x7E) || (u >= 0xA0 && u <= 0xFF)) return char(u);
  // WinAnsi's 0x80-0x9F; 0x81, 0x8D, 0x8F, 0x90 and 0x9D are unused.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  // Units below 0x100 that were not accepted above have no drawable byte. Returning here also
  // keeps a zero entry of the table from ever matching.
  if (u < 0x100) return 0;
  // Table index i stands for byte 0x80 + i.
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == u) return char(0x80 + i);
  return 0;
}

// Produces exactly one byte per UTF-16 unit: a tab becomes a space, and anything without a WinAnsi
// byte becomes '?'. A surrogate pair therefore gives two '?'.
QByteArray drawable(const QString& s) {
  QByteArray out;
  out.reserve(s.size());
  for (QChar c : s) {
    const char16_t u = c.unicode();
    const char b = u == u'\t' ? ' ' : winAnsiByte(u);
    out.append(b ? b : '?');
  }
  return out;
}

// Adds the child's operations shifted by (dx, dy) but leaves this layout's w and h alone; callers
// set them. A kept child with some height also gets a guard over its whole rectangle, so the pager
// will not split it.
void Laid::add(const Laid& child, double dx, double dy) {
  for (const Op& o : child.ops) {
    Op c = o;
    c.x += dx;
    c.y += dy;
    ops.push_back(std::move(c));
  }
  if (child.keep && child.h > 0) {
    ops.push_back(guard(dx, dy, child.w, child.h));
  }
}

// ---- Text ----

namespace {

// A measured stretch of bytes in one style. `style` is an index into the runs, not a Style.
// `space` marks a stretch made only of spaces.
struct Piece {
  QByteArray s;
  int style = 0;
  double w = 0;
  bool space = false;
};

// One wrapped line: its pieces in order, with their summed width.
struct TextLine {
  std::vector<Piece> pieces;
  double width = 0;
  double size = 0;  // largest font size on the line
};

// Splits runs into words, spaces and hard breaks; a word may span runs of different styles.
struct Token {
  // word, a stretch of spaces, or a hard line break; `style` is the index of the run the token
  // began in.
  enum Kind { word, space, brk } kind;
  std::vector<Piece> parts;  // a word's styled parts
  double w = 0;
  int style = 0;
};

// Normalises CR LF and lone CR to LF, then splits every run at LF into brk tokens. Each line is
// split into maximal stretches of spaces or non-spaces, and each stretch is measured in its run's
// font. A non-space stretch at the very start of a run joins the previous word token. Example:
// runs "He" and "llo world" give word{He,llo}, space, word{world}, so the mixed-style word wraps
// as one.
std::vector<Token> tokenize(const std::vector<Run>& runs, const Fonts& fonts) {
  std::vector<Token> out;
  auto measure = [&](Piece& p) {
    const Style& st = runs[p.style].style;
    p.w = fonts.width(p.s, st.size, st.bold);
  };
  for (int ri = 0; ri < int(runs.size()); ++ri) {
    QString t = runs[ri].text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QChar('\r'), QChar('\n'));
    const QStringList lines = t.split(QChar('\n'));
    for (int li = 0; li < lines.size(); ++li) {
      // A break carries its run index, so an empty line that follows gets that run's font size.
      if (li > 0) out.push_back({Token::brk, {}, 0, ri});
      const QByteArray b = drawable(lines[li]);
      int i = 0;
      while (i < b.size()) {
        const bool sp = b[i] == ' ';
        int j = i;
        while (j < b.size() && (b[j] == ' ') == sp) ++j;
        Piece p{b.mid(i, j - i), ri, 0, sp};
        measure(p);
        if (sp) {
          out.push_back({Token::space, {p}, p.w, ri});
        } else if (!out.empty() && out.back().kind == Token::word && i == 0 && li == 0) {
          // continues a word from the previous run
          out.back().parts.push_back(p);
          out.back().w += p.w;
        } else {
          out.push_back({Token::word, {p}, p.w, ri});
        }
        i = j;
      }
    }
  }
  return out;
}

}  // namespace

// Greedy wrapping of tokens into lines no wider than `width`. An empty run list gives no lines;
// otherwise there is always at least one line, because the loop ends with finish.
static std::vector<TextLine> wrapRuns(const std::vector<Run>& runs, const Fonts& fonts,
                                      double width) {
  std::vector<TextLine> lines;
  if (runs.empty()) return lines;
  const std::vector<Token> tokens = tokenize(runs, fonts);
  TextLine cur;
  bool soft = false;  // the current line began with a wrap
  int lastStyle = 0;
  auto finish = [&](bool wrapped) {
    // spaces where a line wraps vanish; spaces the text ends a line with are kept
    while (wrapped && !cur.pieces.empty() && cur.pieces.back().space) {
      cur.width -= cur.pieces.back().w;
      cur.pieces.pop_back();
    }
    // A line with no pieces, such as the blank line between two breaks, takes the size of the last
    // seen run, so it still has a height.
    if (cur.size == 0) cur.size = runs[lastStyle].style.size;
    lines.push_back(std::move(cur));
    cur = TextLine();
    // Remembers whether the next line starts at a wrap, so that leading spaces there can be
    // skipped.
    soft = wrapped;
  };
  auto append = [&](const Piece& p) {
    cur.pieces.push_back(p);
    cur.width += p.w;
    cur.size = std::max(cur.size, runs[p.style].style.size);
    lastStyle = p.style;
  };
  auto hasWord = [&] {
    return std::any_of(cur.pieces.begin(), cur.pieces.end(),
                       [](const Piece& p) { return !p.space; });
  };
  for (const Token& t : tokens) {
    // Updated before the token is handled, so a blank line closed by a break takes that break's
    // run.
    lastStyle = t.style;
    if (t.kind == Token::brk) {
      finish(false);
      continue;
    }
    if (t.kind == Token::space) {
      // Spaces at the start of a wrapped line are dropped; after a hard break they are kept as
      // indentation.
      if (soft && cur.pieces.empty()) continue;
      append(t.parts.front());
      continue;
    }
    // The whole word fits on the current line.
    if (cur.width + t.w <= width + kEps) {
      for (const Piece& p : t.parts) append(p);
      continue;
    }
    // Otherwise wrap before the word if the line already holds a word. The word goes whole onto
    // the new line when it fits there.
    if (hasWord()) {
      finish(true);
      if (t.w <= width + kEps) {
        for (const Piece& p : t.parts) append(p);
        continue;
      }
    } else {
      // only spaces before: drop them so the word starts the line
      cur = TextLine();
    }
    // A word wider than the line: break it between characters.
    for (const Piece& part : t.parts) {
      const Style& st = runs[part.style].style;
      int i = 0;
      while (i < part.s.size()) {
        int n = 0;
        double w = 0;
        while (i + n < part.s.size()) {
          const double cw = fonts.width(part.s.mid(i + n, 1), st.size, st.bold);
          // Stops before the character that would overflow. An empty line always takes at least
          // one character, so a glyph wider than the line still makes progress instead of looping.
          if (cur.width + w + cw > width + kEps && (n > 0 || !cur.pieces.empty())) break;
          w += cw;
          ++n;
        }
        // Nothing fit after pieces already on the line: close the line and retry the same
        // character on a fresh one.
        if (n == 0) {
          finish(true);
          continue;
        }
        append(Piece{part.s.mid(i, n), part.style, w, false});
        i += n;
        // Characters remain, so this line is full. The last chunk stays open, and following text
        // continues on its line.
        if (i < part.s.size()) finish(true);
      }
    }
  }
  // Closes the last line; text that ends with a hard break therefore ends with an empty line.
  finish(false);
  return lines;
}

// Natural width: with an effectively unlimited width, only hard breaks split lines, and the widest
// line is returned. Rows, boxes, wraps and tables use this to size content.
double Text::maxWidth(const Fonts& fonts) const {
  double best = 0;
  for (const TextLine& l : wrapRuns(runs, fonts, 1e9)) best = std::max(best, l.width);
  return best;
}

// Stacks the wrapped lines downward: each is its size times kLineFactor high, with lineGap between
// lines but not after the last. The layout is as wide as its widest line, not the offered width,
// so alignment happens within the text's own width.
Laid Text::layout(const Fonts& fonts, double width) const {
  Laid out;
  const std::vector<TextLine> lines = wrapRuns(runs, fonts, width);
  for (const TextLine& l : lines) out.w = std::max(out.w, l.width);
  double y = 0;
  for (size_t li = 0; li < lines.size(); ++li) {
    const TextLine& l = lines[li];
    const double lh = l.size * kLineFactor;
    // Baseline below the line's top: the ascent-plus-descent box is centred in the line height,
    // then moved down by the ascent. Example for size 10: lh 12, box 9.25, (12 - 9.25) / 2 =
    // 1.375, plus 7.18 gives 8.555.
    const double base = (lh - (kAscent + kDescent) * l.size) / 2 + kAscent * l.size;
    // Each line is aligned within the widest line.
    double x = alignOffset(align, out.w - l.width);
    size_t i = 0;
    while (i < l.pieces.size()) {
      // one operation per stretch of equal style
      const int st = l.pieces[i].style;
      Op o;
      o.kind = Op::Kind::text;
      o.x = x;
      o.y = y;
      o.h = lh;
      o.baseline = base;
      o.size = runs[st].style.size;
      o.bold = runs[st].style.bold;
      o.color = runs[st].style.color;
      while (i < l.pieces.size() && l.pieces[i].style == st) {
        o.text += l.pieces[i].s;
        o.w += l.pieces[i].w;
        ++i;
      }
      x += o.w;
      // A stretch made only of spaces draws nothing, but x has already advanced, so later text
      // keeps its place.
      if (!o.text.trimmed().isEmpty()) out.ops.push_back(std::move(o));
    }
    if (l.pieces.empty()) {
      // a blank line still takes its place when the text is split across pages
      out.ops.push_back(guard(0, y, 0, lh));
    }
    y += lh;
    if (li + 1 < lines.size()) y += lineGap;
  }
  out.h = y;
  return out;
}

// ---- Simple blocks ----

Laid Space::layout(const Fonts&, double) const {
  // Only a size and no operations, so the pager treats it as blank space.
  Laid l;
  l.w = w;
  l.h = h;
  return l;
}

// Ring width is stored as the line width; Painter draws the ring's path half a line width inside
// so the stroke stays within diameter d.
Laid Circle::layout(const Fonts&, double) const {
  Laid l;
  l.w = l.h = d;
  Op o;
  o.kind = Op::Kind::circle;
  o.w = o.h = d;
  o.color = color;
  if (ring) {
    o.stroked = true;
    o.stroke = *ring;
    o.lineWidth = ringWidth;
  }
  l.ops.push_back(o);
  return l;
}

// Always takes the full offered width, with the line centred vertically in `height`.
Laid Divider::layout(const Fonts&, double width) const {
  Laid l;
  l.w = width;
  l.h = height;
  Op o;
  o.kind = Op::Kind::line;
  o.y = (height - thickness) / 2;
  o.w = width;
  o.h = thickness;
  o.lineWidth = thickness;
  o.color = color;
  l.ops.push_back(o);
  return l;
}

// The picture is centred in the w × h box at the size loadPicture gave it, and the border is
// stroked around the whole box. With neither, a guard over the box keeps a parent from being cut
// through the empty frame.
Laid Image::layout(const Fonts&, double) const {
  Laid l;
  l.w = w;
  l.h = h;
  if (picture) {
    Op o;
    o.kind = Op::Kind::image;
    o.w = picture->width;
    o.h = picture->height;
    o.x = (w - o.w) / 2;
    o.y = (h - o.h) / 2;
    o.picture = picture;
    l.ops.push_back(o);
  }
  if (border) {
    Op b;
    b.kind = Op::Kind::rect;
    b.w = w;
    b.h = h;
    b.stroked = true;
    b.stroke = *border;
    b.lineWidth = borderWidth;
    l.ops.push_back(b);
  }
  if (l.ops.empty()) l.ops.push_back(guard(0, 0, w, h));
  return l;
}

// ---- Column ----

double Column::maxWidth(const Fonts& fonts) const {
  double best = 0;
  for (const BlockPtr& c : children)
    if (c) best = std::max(best, c->maxWidth(fonts));
  return best;
}

// Lays each child at the full width and stacks the children with `gap` between them, aligning each
// within the column. With `stretch` the column claims the whole width; otherwise it takes its
// widest child, capped at the width.
Laid Column::layout(const Fonts& fonts, double width) const {
  std::vector<Laid> parts;
  double w = 0;
  for (const BlockPtr& c : children) {
    if (!c) continue;
    parts.push_back(lay(*c, fonts, width));
    w = std::max(w, parts.back().w);
  }
  Laid out;
  out.w = stretch ? width : std::min(w, width);
  double y = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) y += gap;
    out.add(parts[i], alignOffset(align, out.w - parts[i].w), y);
    y += parts[i].h;
  }
  out.h = y;
  return out;
}

// ---- Row ----

double Row::maxWidth(const Fonts& fonts) const {
  // Fixed cells count their value; content and flex cells count their block's natural width; gaps
  // are added between cells.
  double w = gap * std::max<int>(0, int(cells.size()) - 1);
  for (const Cell& c : cells) {
    if (c.size == Cell::Size::fixed)
      w += c.value;
    else if (c.block)
      w += c.block->maxWidth(fonts);
  }
  return w;
}

// Fixed cells get their value. Content cells get their natural width, scaled down in proportion
// when together they exceed the room. Flex cells share what is left by their values. Example:
// width 300, no gaps, two content cells of 200: room 300, each is scaled by 0.75 to 150, and the
// flex room is 0.
Laid Row::layout(const Fonts& fonts, double width) const {
  const int n = int(cells.size());
  std::vector<double> ws(n, 0);
  double fixedSum = gap * std::max(0, n - 1), contentSum = 0, shares = 0;
  for (int i = 0; i < n; ++i) {
    const Cell& c = cells[i];
    if (c.size == Cell::Size::fixed) {
      ws[i] = c.value;
      fixedSum += c.value;
    } else if (c.size == Cell::Size::content) {
      ws[i] = c.block ? c.block->maxWidth(fonts) : 0;
      contentSum += ws[i];
    } else {
      shares += c.value;
    }
  }
  // The room for content and flex cells, after gaps and fixed cells; never negative.
  const double room = std::max(0.0, width - fixedSum);
  if (contentSum > room && contentSum > 0)
    for (int i = 0; i < n; ++i)
      if (cells[i].size == Cell::Size::content) ws[i] *= room / contentSum;
  const double flexRoom = std::max(0.0, room - std::min(contentSum, room));
  bool anyFlex = false;
  for (int i = 0; i < n; ++i)
    if (cells[i].size == Cell::Size::flex) {
      ws[i] = shares > 0 ? flexRoom * cells[i].value / shares : 0;
      anyFlex = true;
    }
  std::vector<Laid> parts(n);
  double h = 0;
  for (int i = 0; i < n; ++i) {
    // A cell without a block stays an empty Laid of zero height but still takes its width.
    if (cells[i].block) parts[i] = lay(*cells[i].block, fonts, ws[i]);
    h = std::max(h, parts[i].h);
  }
  Laid out;
  double x = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0) x += gap;
    // Each cell is aligned vertically within the tallest cell.
    out.add(parts[i], x, alignOffset(valign, h - parts[i].h));
    x += ws[i];
  }
  // A row with a flex cell claims the whole width; otherwise it takes its cells' width, capped at
  // the offered width.
  out.w = anyFlex ? width : std::min(x, width);
  out.h = h;
  return out;
}

// ---- Box ----

double Box::maxWidth(const Fonts& fonts) const {
  // A fixed width wins; otherwise the child's natural width plus horizontal padding.
  if (width) return *width;
  return (child ? child->maxWidth(fonts) : 0) + padLeft + padRight;
}

// Width is the fixed width, else the available width, or with `shrink` the smaller of available
// and natural. Height is the fixed height, else the child plus vertical padding; margins lie
// outside the drawn rectangle. The background rectangle is non-atomic and breakable, so the pager
// may split the box between its lines and draw each piece's part.
Laid Box::layout(const Fonts& fonts, double avail) const {
  double w = width.value_or(avail);
  if (!width && shrink) w = std::min(avail, maxWidth(fonts));
  const double innerW = std::max(0.0, w - padLeft - padRight);
  Laid inner;
  if (child) inner = lay(*child, fonts, innerW);
  const double h = height.value_or(inner.h + padTop + padBottom);
  Laid out;
  out.w = w;
  out.h = marginTop + h + marginBottom;
  if (fill || border) {
    Op o;
    o.kind = Op::Kind::rect;
    o.atomic = false;
    o.breakable = true;
    o.y = marginTop;
    o.w = w;
    o.h = h;
    o.filled = bool(fill);
    if (fill) o.color = *fill;
    o.stroked = bool(border);
    if (border) o.stroke = *border;
    o.lineWidth = borderWidth;
    o.sides = sides;
    o.radius = radius;
    out.ops.push_back(o);
  }
  // The child is aligned inside the padded area; an oversized child gets offset 0 and overflows
  // down and to the right.
  out.add(inner, padLeft + alignOffset(halign, innerW - inner.w),
          marginTop + padTop + alignOffset(valign, h - padTop - padBottom - inner.h));
  return out;
}

// ---- Wrap ----

double Wrap::maxWidth(const Fonts& fonts) const {
  // The hgap is added before each child once the running width is above zero.
  double w = 0;
  for (const BlockPtr& c : children) w += c->maxWidth(fonts) + (w > 0 ? hgap : 0);
  return w;
}

// Lays each child at its natural width, capped at `width`, from left to right. A new line starts
// only when the line already holds something, so a child wider than the line still gets a line of
// its own. Height is the last line's top plus its tallest child.
Laid Wrap::layout(const Fonts& fonts, double width) const {
  Laid out;
  double x = 0, y = 0, lineH = 0;
  for (const BlockPtr& c : children) {
    const Laid l = lay(*c, fonts, std::min(width, c->maxWidth(fonts)));
    if (x > 0 && x + l.w > width + kEps) {
      y += lineH + vgap;
      x = 0;
      lineH = 0;
    }
    out.add(l, x, y);
    out.w = std::max(out.w, x + l.w);
    x += l.w + hgap;
    lineH = std::max(lineH, l.h);
  }
  out.h = children.empty() ? 0 : y + lineH;
  return out;
}

// ---- Table ----

std::vector<double> Table::widths(const Fonts& fonts, double width) const {
  std::vector<double> ws;
  double fixedSum = 0, shares = 0;
  for (const Col& c : cols) {
    if (c.width > 0)
      fixedSum += c.width;
    else
      shares += c.flex;
  }
  const double rest = std::max(0.0, width - fixedSum);
  for (const Col& c : cols) ws.push_back(c.width > 0 ? c.width : rest * c.flex / shares);

  // Columns that must hold their widest cell grow into the shared columns, which keep at least a
  // quarter of their room (a long description wraps instead).
  double grow = 0;
  for (size_t i = 0; i < cols.size(); ++i) {
    if (!cols[i].fit) continue;
    double need = 0;
    const auto widest = [&](const std::vector<BlockPtr>& cells) {
      if (i < cells.size() && cells[i]) need = std::max(need, cells[i]->maxWidth(fonts));
    };
    widest(header);
    for (const auto& r : rows) widest(r);
    need += 2 * padding;
    if (need > ws[i]) {
      grow += need - ws[i];
      ws[i] = need;
    }
  }
  if (grow > 0 && shares > 0) {
    const double give = std::min(grow, rest * 0.75);
    for (size_t i = 0; i < cols.size(); ++i)
      if (cols[i].width <= 0 && !cols[i].fit) ws[i] -= give * cols[i].flex / shares;
  }
  return ws;
}

Laid Table::layout(const Fonts& fonts, double width) const {
  const std::vector<double> ws = widths(fonts, width);
  Laid out;
  out.w = width;
  double y = 0;
  // Every cell strokes its rectangle centred on the cell's edges, so a rule two cells share is
  // drawn twice in the same place and stays one rule wide; the table's outer edges are moved
  // half a rule inwards so that the rules stay inside its width.
  const double in = rule / 2;
  // Index of the last row, counting the header as row 0 when there is one, so that only the
  // table's bottom edge is inset.
  const size_t lastRow = rows.empty() ? 0 : rows.size() - (header.empty() ? 1 : 0);
  size_t rowIndex = 0;  // the header counts as row 0 when there is one
  // Lays each cell at its column width minus padding on both sides; the row is the tallest cell
  // plus padding. A rectangle is emitted for every column, filled or ruled, even without a cell,
  // followed by the cell's content aligned in the padded area.
  auto addRow = [&](const std::vector<BlockPtr>& cells, bool isHeader) {
    std::vector<Laid> parts(cols.size());
    double h = 0;
    for (size_t i = 0; i < cols.size() && i < cells.size(); ++i) {
      // Cells beyond the columns are ignored; missing cells stay empty.
      if (cells[i]) parts[i] = lay(*cells[i], fonts, std::max(0.0, ws[i] - 2 * padding));
      h = std::max(h, parts[i].h);
    }
    h += 2 * padding;
    double x = 0;
    for (size_t i = 0; i < cols.size(); ++i) {
      Op r;
      r.kind = Op::Kind::rect;
      r.atomic = false;
      r.centredStroke = true;
      const double left = i == 0 ? in : 0, right = i + 1 == cols.size() ? in : 0;
      // Only the first row is inset at the top, and only the last row at the bottom.
      const double top = rowIndex == 0 ? in : 0, bottom = rowIndex == lastRow ? in : 0;
      r.x = x + left;
      r.y = y + top;
      r.w = ws[i] - left - right;
      r.h = h - top - bottom;
      if (isHeader && headerFill) {
        r.filled = true;
        r.color = *headerFill;
      }
      if (rule > 0) {
        r.stroked = true;
        r.stroke = ruleColor;
        r.lineWidth = rule;
      }
      if (r.filled || r.stroked) out.ops.push_back(r);
      const Align a = isHeader ? cols[i].headerAlign : cols[i].align;
      out.add(parts[i], x + padding + alignOffset(a, ws[i] - 2 * padding - parts[i].w),
              y + padding);
      x += ws[i];
    }
    y += h;
    ++rowIndex;
  };
  if (!header.empty()) {
    addRow(header, true);
    // The header's height and a copy of its operations, for Pager::repeatHeader on continuation
    // pages.
    out.headerH = y;
    out.header = out.ops;
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    addRow(rows[r], false);
    if (r == 0 && !header.empty()) {
      // the header never ends a page on its own: it keeps the first line of the first row
      double firstLine = y;
      // Finds the bottom of the earliest text line below the header, starting from the first row's
      // bottom; the guard spans from the table's top to there.
      for (const Op& o : out.ops)
        if (o.atomic && o.kind == Op::Kind::text && o.y >= out.headerH - kEps)
          firstLine = std::min(firstLine, o.y + o.h);
      out.ops.push_back(guard(0, 0, width, firstLine));
    }
  }
  out.h = y;
  return out;
}

// ---- Convenience ----

BlockPtr text(const QString& s, double size, bool bold, Color color) {
  return std::make_shared<Text>(s, Style{size, bold, color});
}
BlockPtr space(double h) { return std::make_shared<Space>(h); }
BlockPtr hspace(double w) { return std::make_shared<Space>(0, w); }
BlockPtr column(std::vector<BlockPtr> children, Align align) {
  return std::make_shared<Column>(std::move(children), align);
}
std::shared_ptr<Row> row(std::vector<Row::Cell> cells, Align valign) {
  auto r = std::make_shared<Row>();
  r->cells = std::move(cells);
  r->valign = valign;
  return r;
}

// ---- Pictures ----

PicturePtr loadPicture(const QByteArray& bytes, double w, double h, Fit fit, double maxWidth) {
  if (bytes.isEmpty() || h <= 0) return nullptr;
  QBuffer buf;
  buf.setData(bytes);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf);
  reader.setAutoTransform(true);
  const QByteArray format = reader.format();
  QSize src = reader.size();
  // reader.size is in stored orientation; a 90° turn in the file's orientation swaps width and
  // height.
  const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  const QSizeF oriented = turned ? QSizeF(src.height(), src.width()) : QSizeF(src);
  // Example: h 100 with an oriented 400 × 300 image gives w 133.3, capped at maxWidth.
  if (w <= 0 && src.isValid() && oriented.height() > 0)
    w = std::min(maxWidth, h * oriented.width() / oriented.height());
  // Decode straight at about twice the box size: a phone's full-size photo is never held whole.
  QSize scaled;
  if (src.isValid() && w > 0) {
    // Cover uses the larger factor so that both sides stay at least twice the box; contain uses
    // the smaller. Only downscaling is requested. Example: a 4000 × 3000 photo into 100 × 100
    // contain: kx 0.05, ky 0.067, k 0.05, giving 200 × 150.
    const double kx = 2 * w / oriented.width(), ky = 2 * h / oriented.height();
    const double k = fit == Fit::cover ? std::max(kx, ky) : std::min(kx, ky);
    if (k < 1)
      scaled = QSize(std::max(1, int(std::ceil(oriented.width() * k))),
                     std::max(1, int(std::ceil(oriented.height() * k))));
  }
  // Rewound so that the decode reads from the first byte.
  buf.seek(0);
  QImage img = readPicture(&buf, scaled);
  if (img.isNull() || img.width() <= 0 || img.height() <= 0) return nullptr;
  // Fallback when the header gave no size.
  if (w <= 0) w = std::min(maxWidth, h * img.width() / double(img.height()));

  // the file's own aspect ratio: a scaled decode rounds the pixel size
  const double aspect = src.isValid() && oriented.height() > 0
                            ? oriented.width() / oriented.height()
                            : img.width() / double(img.height());
  auto pic = std::make_shared<Picture>();
  if (fit == Fit::cover) {
    // Centre-crop to the box's aspect. Example: box 100 × 50 (aspect 2) and a 300 × 300 image: the
    // crop height is 300 / 2 = 150, starting 75 from the top.
    const double boxAspect = w / h, imgAspect = img.width() / double(img.height());
    QRect crop(0, 0, img.width(), img.height());
    if (imgAspect > boxAspect) {
      crop.setWidth(std::max(1, int(std::lround(img.height() * boxAspect))));
      crop.moveLeft((img.width() - crop.width()) / 2);
    } else {
      crop.setHeight(std::max(1, int(std::lround(img.width() / boxAspect))));
      crop.moveTop((img.height() - crop.height()) / 2);
    }
    img = img.copy(crop);
    pic->width = w;
    pic->height = h;
  } else if (aspect > w / h) {
    pic->width = w;
    pic->height = w / aspect;
  } else {
    pic->height = h;
    pic->width = h * aspect;
  }
  // Pixel limit of two per point, at least one pixel.
  const int maxW = std::max(1, int(std::ceil(2 * pic->width)));
  const int maxH = std::max(1, int(std::ceil(2 * pic->height)));
  if (img.width() > maxW || img.height() > maxH)
    img = img.scaled(maxW, maxH, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  pic->pixelWidth = img.width();
  pic->pixelHeight = img.height();

  const bool alpha = img.hasAlphaChannel();
  // Re-encoded as JPEG only when the source was JPEG and has no alpha; if saving fails the raw
  // path below is used.
  if (!alpha && (format == "jpeg" || format == "jpg")) {
    QBuffer out(&pic->jpeg);
    out.open(QIODevice::WriteOnly);
    if (img.convertToFormat(QImage::Format_RGB888).save(&out, "JPG", 85)) return pic;
    pic->jpeg.clear();
  }
  const QImage rgba = img.convertToFormat(QImage::Format_RGBA8888);
  pic->rgb.reserve(rgba.width() * rgba.height() * 3);
  QByteArray a;
  a.reserve(rgba.width() * rgba.height());
  bool translucent = false;
  // Splits RGBA into packed RGB and one alpha byte per pixel; the alpha is kept only when some
  // pixel is not fully opaque.
  for (int y = 0; y < rgba.height(); ++y) {
    const uchar* p = rgba.constScanLine(y);
    for (int x = 0; x < rgba.width(); ++x, p += 4) {
      pic->rgb.append(char(p[0])).append(char(p[1])).append(char(p[2]));
      a.append(char(p[3]));
      translucent = translucent || p[3] != 255;
    }
  }
  if (alpha && translucent) pic->alpha = a;
  return pic;
}

// ---- Pagination and painting ----

namespace {

// Measures byte strings with libharu's metrics for the regular and bold fonts. Widths come in
// thousandths of the font size. Example: 500 at size 12 gives 6 points.
class HaruFonts : public Fonts {
 public:
  HaruFonts(HPDF_Font regular, HPDF_Font bold) : regular_(regular), bold_(bold) {}
  double width(const QByteArray& s, double size, bool bold) const override {
    if (s.isEmpty()) return 0;
    const HPDF_TextWidth tw =
        HPDF_Font_TextWidth(bold ? bold_ : regular_,
                            reinterpret_cast<const HPDF_BYTE*>(s.constData()), HPDF_UINT(s.size()));
    return tw.width * size / 1000.0;
  }

 private:
  HPDF_Font regular_, bold_;
};

// An operation in page content coordinates. Clipped operations are drawn only between clipTop and
// clipBottom, which happens at forced cuts.
struct Placed {
  Op op;
  bool clipped = false;
  double clipTop = 0, clipBottom = 0;
};

// Flows laid blocks down pages of height bottom_, the content height less the footer. cursor_ is
// the next free y on the last page; fresh_ is true until something is placed there. The
// constructor opens the first page, so `pages` is never empty. Blocks must be placed in document
// order.
class Pager {
 public:
  explicit Pager(double bottom) : bottom_(bottom) { newPage(); }

  std::vector<std::vector<Placed>> pages;

  void place(const Laid& l) {
    // A blank block only advances the cursor, clamped to the page bottom, so it never opens a
    // page.
    if (!hasContent(l)) {
      // a plain space: dropped at the top of a continuation page and at the end of a page
      if (fresh_ && pages.size() > 1) return;
      cursor_ = std::min(bottom_, cursor_ + l.h);
      fresh_ = false;
      return;
    }
    double off = 0;
    double lead = 0;  // space added at the top of a box continued from the last page
    // Each round places the rest of the block from `off` if it fits; otherwise it cuts and
    // continues on a new page.
    while (true) {
      const double avail = bottom_ - cursor_;
      if (l.h - off <= avail + kEps) {
        emit(l, off, l.h, false, lead, 0);
        cursor_ += l.h - off;
        return;
      }
      bool forced = false;
      // Best: as much as fits, breaking boxes between their lines but keeping table rows and
      // kept blocks whole. When not even the first piece fits, the block starts on the next
      // page; only a piece taller than a fresh page is cut further.
      double cut = boxCut(l, off, off + avail);
      if (cut <= off + kEps) {
        // Nothing fits here. When the page already has content and either the next piece would fit
        // a fresh page or no cut honouring keeps and guards exists, move on. On a fresh page the
        // cut is relaxed step by step: ignore keep, then guards, and finally force a cut at the
        // page bottom and clip what straddles it.
        if (!fresh_ && (fitsFresh(l, off, lead) ||
                        findCut(l, off, off + avail, true, true, Whole::none) <= off + kEps)) {
          newPage();
          // The header is repeated only when continuing a block already begun.
          if (off > 0) repeatHeader(l);
          if (lead > 0) cursor_ += lead;
          continue;
        }
        cut = findCut(l, off, off + avail, true, true, Whole::none);
        if (cut <= off + kEps) cut = findCut(l, off, off + avail, false, true, Whole::none);
        if (cut <= off + kEps) cut = findCut(l, off, off + avail, false, false, Whole::none);
        if (cut <= off + kEps) {
          cut = off + avail;
          forced = true;
        }
      }
      // A box background crosses the cut. Its piece here gets up to kContinuePad more below the
      // cut, within the page, and the next piece starts kContinuePad lower.
      const bool inBox = std::any_of(l.ops.begin(), l.ops.end(), [&](const Op& o) {
        return !o.atomic && o.kind != Op::Kind::guard && o.y < cut - kEps && o.y + o.h > cut + kEps;
      });
      emit(l, off, cut, forced, lead, inBox ? std::min(kContinuePad, off + avail - cut) : 0);
      cursor_ += cut - off;
      // Only undrawn parts lie below the cut (padding, box backgrounds, guards), so no page is
      // opened for them.
      if (!contentBelow(l, cut)) return;  // only padding is left
      newPage();
      off = cut;
      repeatHeader(l);
      lead = inBox ? kContinuePad : 0;
      cursor_ += lead;
    }
  }

  // Height of the smallest piece that can start a page: header, first line, a kept block.
  double firstPiece(const Laid& l) const {
    std::vector<double> bottoms;
    for (const Op& o : l.ops)
      if (o.atomic && o.kind != Op::Kind::guard) bottoms.push_back(o.y + o.h);
    std::sort(bottoms.begin(), bottoms.end());
    const bool whole = fitsFresh(l, 0, 0);
    for (double b : bottoms) {
      const double c = whole ? boxCut(l, 0, b) : findCut(l, 0, b, true, true, Whole::none);
      if (c > kEps) return c;
    }
    return l.h;
  }
  // Whether the next piece of a block from `off` that cuts no table row nor box but between its
  // lines fits on a fresh page (below a repeated table header and the space a continued box
  // starts with).
  bool fitsFresh(const Laid& l, double off, double lead) const {
    // A repeated header counts only for a continuation and only when it would be repeated, at most
    // a third of the page.
    const double header = off > 0 && l.headerH <= bottom_ / 3 ? l.headerH : 0;
    const double room = bottom_ - lead - header;
    return room > 0 && boxCut(l, off, off + room) > off + kEps;
  }
  bool fits(double h) const { return cursor_ + h <= bottom_ + kEps; }
  bool fresh() const { return fresh_; }
  void newPage() {
    pages.emplace_back();
    cursor_ = 0;
    fresh_ = true;
  }
  double bottom() const { return bottom_; }

 private:
  // What a cut keeps whole besides the atomic operations: table rows (boxes break between their
  // lines), or nothing.
  enum class Whole { rows, none };

  // The lowest place at most `limit` where the block can be cut, or `from` when none leaves
  // something drawn above it.
  static double findCut(const Laid& l, double from, double limit, bool honourKeep,
                        bool honourGuards, Whole whole) {
    if (honourKeep && l.keep) return from;
    double y = std::min(limit, l.h);
    for (bool changed = true; changed;) {
      changed = false;
      for (const Op& o : l.ops) {
        if (!o.atomic && (whole == Whole::none || (whole == Whole::rows && o.breakable))) continue;
        if (!honourGuards && o.kind == Op::Kind::guard) continue;
        if (o.y < y - kEps && o.y + o.h > y + kEps && o.y >= from - kEps) {
          y = o.y;
          changed = true;
        }
      }
    }
    // A cut that leaves no drawn operation with height above it is rejected, so a slice is never
    // empty.
    const bool some = std::any_of(l.ops.begin(), l.ops.end(), [&](const Op& o) {
      return o.atomic && o.kind != Op::Kind::guard && o.y >= from - kEps && o.y + o.h <= y + kEps &&
             o.h > 0;
    });
    return some ? y : from;
  }
  // The lowest cut at most `limit` that keeps table rows and kept blocks whole and breaks boxes
  // only where at least two of a box's lines stay above the break (a box's first line is never
  // left alone at the foot of a page).
  static double boxCut(const Laid& l, double from, double limit) {
    for (;;) {
      const double cut = findCut(l, from, limit, true, true, Whole::rows);
      if (cut <= from + kEps) return from;
      double lower = cut;
      for (const Op& o : l.ops)
        if (o.breakable && o.y >= from - kEps && o.y < cut - kEps && o.y + o.h > cut + kEps &&
            linesBetween(l, o.y, cut) < 2)
          lower = std::min(lower, o.y);
      if (lower >= cut - kEps) return cut;
      limit = lower;
    }
  }
  // How many lines of drawn content lie wholly between `top` and `bottom`.
  static int linesBetween(const Laid& l, double top, double bottom) {
    std::vector<double> tops;
    for (const Op& o : l.ops)
      if (o.atomic && o.kind != Op::Kind::guard && o.h > 0 && o.y >= top - kEps &&
          o.y + o.h <= bottom + kEps)
        tops.push_back(o.y);
    std::sort(tops.begin(), tops.end());
    int n = 0;
    for (size_t i = 0; i < tops.size(); ++i)
      if (i == 0 || tops[i] > tops[i - 1] + 0.5) ++n;
    return n;
  }
  // Whether any drawn atomic operation reaches below the cut.
  static bool contentBelow(const Laid& l, double cut) {
    return std::any_of(l.ops.begin(), l.ops.end(), [&](const Op& o) {
      return o.atomic && o.kind != Op::Kind::guard && o.y + o.h > cut + kEps;
    });
  }
  void repeatHeader(const Laid& l) {
    // a header that would leave little room for its rows is not repeated
    if (l.headerH <= 0 || l.headerH > bottom_ / 3) return;
    for (const Op& o : l.header) {
      Op c = o;
      c.y += cursor_;
      pages.back().push_back({c});
    }
    cursor_ += l.headerH;
  }
  // Draws the slice [a, b] of a block at the cursor; boxes cut at its ends reach `padTop`
  // above and `padBottom` below it.
  void emit(const Laid& l, double a, double b, bool forced, double padTop, double padBottom) {
    auto& page = pages.back();
    const double dy = cursor_ - a;
    for (const Op& o : l.ops) {
      if (o.kind == Op::Kind::guard) continue;
      const double top = o.y, bot = o.y + o.h;
      if (o.atomic) {
        if (top >= a - kEps && bot <= b + kEps) {
          Op c = o;
          c.y += dy;
          page.push_back({c});
        } else if (forced && top < b - kEps && bot > a + kEps) {
          Op c = o;
          c.y += dy;
          page.push_back({c, true, cursor_, cursor_ + (b - a)});
        }
      } else {
        const double t = std::max(top, a), u = std::min(bot, b);
        if (u - t > kEps) {
          Op c = o;
          c.y = t + dy - (top < a - kEps ? padTop : 0);
          c.h = u + dy + (bot > b + kEps ? padBottom : 0) - c.y;
          page.push_back({c});
        }
      }
    }
    if (forced) {
      // what did not fit is cut off: mark the edge
      Op m;
      m.kind = Op::Kind::line;
      m.y = cursor_ + (b - a) - 1;
      m.w = l.w;
      m.h = 1;
      m.lineWidth = 1;
      m.color = Color::hex(0xEF4444);
      m.dashed = true;
      page.push_back({m});
    }
    fresh_ = false;
  }

  double bottom_;
  double cursor_ = 0;
  bool fresh_ = true;
};

// Holds only the first error libharu reports, so the message names the first failure and not what
// followed from it.
struct ErrorState {
  HPDF_STATUS first = HPDF_OK;
  HPDF_STATUS detail = 0;
};

// What the writer's status codes mean, for the message the user sees.
QString writerReason(HPDF_STATUS code) {
  static const std::map<HPDF_STATUS, const char*> reasons{
      {HPDF_FAILD_TO_ALLOC_MEM, "out of memory"},
      {HPDF_FILE_IO_ERROR, "a read or write failed"},
      {HPDF_ZLIB_ERROR, "compressing a stream failed"},
      {HPDF_INVALID_IMAGE, "an image is not valid"},
      {HPDF_INVALID_JPEG_DATA, "a JPEG image is not valid"},
      {HPDF_UNSUPPORTED_JPEG_FORMAT, "a JPEG image is of an unsupported kind"},
      {HPDF_INVALID_PNG_IMAGE, "a PNG image is not valid"},
      {HPDF_LIBPNG_ERROR, "reading a PNG image failed"},
      {HPDF_INVALID_COLOR_SPACE, "an image has an unknown colour space"},
      {HPDF_PAGE_INVALID_SIZE, "the page size is not valid"},
      {HPDF_PAGE_INVALID_FONT_SIZE, "a font size is out of range"},
      {HPDF_PAGE_OUT_OF_RANGE, "a drawing value is out of range"},
      {HPDF_REAL_OUT_OF_RANGE, "a number is out of range"},
      {HPDF_STRING_OUT_OF_RANGE, "a text is too long"},
      {HPDF_BINARY_LENGTH_ERR, "a value is too long"},
      {HPDF_EXCEED_GSTATE_LIMIT, "too many nested graphics states"},
      {HPDF_PAGE_CANNOT_RESTORE_GSTATE, "a graphics state could not be restored"},
      {HPDF_INVALID_FONT_NAME, "a font is not available"},
      {HPDF_INVALID_ENCODING_NAME, "a text encoding is not available"},
      {HPDF_INVALID_PARAMETER, "a parameter is not valid"},
      {HPDF_INVALID_DOCUMENT_STATE, "the document is in the wrong state"},
      {HPDF_XREF_COUNT_ERR, "the document has too many objects"},
  };
  // Codes not listed get a generic reason.
  const auto it = reasons.find(code);
  return it == reasons.end() ? QStringLiteral("an unexpected error")
                             : QString::fromLatin1(it->second);
}

// Called by libharu on each error, with the pointer given to HPDF_New.
void onHaruError(HPDF_STATUS error, HPDF_STATUS detail, void* user) {
  auto* st = static_cast<ErrorState*>(user);
  if (st->first == HPDF_OK) {
    st->first = error;
    st->detail = detail;
  }
}

// Turns y measured down from the content top into PDF's y measured up from the page bottom, inside
// the margins. Keeps one HPDF_Image per Picture, so a picture used several times is embedded once.
class Painter {
 public:
  Painter(HPDF_Doc doc, HPDF_Font regular, HPDF_Font bold)
      : doc_(doc), regular_(regular), bold_(bold) {}

  void paint(HPDF_Page page, const Placed& p) {
    const Op& o = p.op;
    // Clips to a full-width band between clipTop and clipBottom; GSave and GRestore limit the clip
    // to this one operation.
    if (p.clipped) {
      HPDF_Page_GSave(page);
      HPDF_Page_Rectangle(page, 0, top(p.clipBottom), kPageWidth, p.clipBottom - p.clipTop);
      HPDF_Page_Clip(page);
      HPDF_Page_EndPath(page);
    }
    const double x = kMargin + o.x;
    switch (o.kind) {
      case Op::Kind::text:
        HPDF_Page_BeginText(page);
        HPDF_Page_SetFontAndSize(page, o.bold ? bold_ : regular_, HPDF_REAL(o.size));
        HPDF_Page_SetRGBFill(page, o.color.r, o.color.g, o.color.b);
        // Text is positioned by its baseline.
        HPDF_Page_TextOut(page, x, top(o.y + o.baseline), o.text.constData());
        HPDF_Page_EndText(page);
        break;
      case Op::Kind::rect:
        rect(page, o, x);
        break;
      case Op::Kind::circle:
        HPDF_Page_SetRGBFill(page, o.color.r, o.color.g, o.color.b);
        if (o.stroked) {
          HPDF_Page_SetLineWidth(page, o.lineWidth);
          HPDF_Page_SetRGBStroke(page, o.stroke.r, o.stroke.g, o.stroke.b);
          // The radius is inset by half the line width so that the stroke's outer edge stays at
          // the diameter.
          HPDF_Page_Circle(page, x + o.w / 2, top(o.y + o.h / 2), (o.w - o.lineWidth) / 2);
          HPDF_Page_FillStroke(page);
        } else {
          HPDF_Page_Circle(page, x + o.w / 2, top(o.y + o.h / 2), o.w / 2);
          HPDF_Page_Fill(page);
        }
        break;
      case Op::Kind::line:
        HPDF_Page_SetLineWidth(page, o.lineWidth);
        HPDF_Page_SetRGBStroke(page, o.color.r, o.color.g, o.color.b);
        if (o.dashed) {
          const HPDF_UINT16 dash[] = {4, 3};
          HPDF_Page_SetDash(page, dash, 2, 0);
        }
        HPDF_Page_MoveTo(page, x, top(o.y + o.h / 2));
        HPDF_Page_LineTo(page, x + o.w, top(o.y + o.h / 2));
        HPDF_Page_Stroke(page);
        // The dash is cleared so that later lines are solid.
        if (o.dashed) HPDF_Page_SetDash(page, nullptr, 0, 0);
        break;
      case Op::Kind::image:
        if (HPDF_Image img = image(o.picture))
          HPDF_Page_DrawImage(page, img, x, top(o.y + o.h), o.w, o.h);
        break;
      case Op::Kind::guard:
        break;
    }
    if (p.clipped) HPDF_Page_GRestore(page);
  }

 private:
  static double top(double y) { return kPageHeight - kMargin - y; }

  // The radius is clamped to half the smaller side; zero gives a plain rectangle. Each corner is a
  // cubic Bézier with control distance 0.5523 r, the usual quarter-circle approximation.
  static void roundedPath(HPDF_Page page, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    if (r <= 0) {
      HPDF_Page_Rectangle(page, x, y, w, h);
      return;
    }
    const double k = 0.5523 * r;
    HPDF_Page_MoveTo(page, x + r, y);
    HPDF_Page_LineTo(page, x + w - r, y);
    HPDF_Page_CurveTo(page, x + w - r + k, y, x + w, y + r - k, x + w, y + r);
    HPDF_Page_LineTo(page, x + w, y + h - r);
    HPDF_Page_CurveTo(page, x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h);
    HPDF_Page_LineTo(page, x + r, y + h);
    HPDF_Page_CurveTo(page, x + r - k, y + h, x, y + h - r + k, x, y + h - r);
    HPDF_Page_LineTo(page, x, y + r);
    HPDF_Page_CurveTo(page, x, y + r - k, x + r - k, y, x + r, y);
    HPDF_Page_ClosePath(page);
  }

  // Fills first, then strokes in one of three ways. A centred stroke (table cells) runs on the
  // edges. All four sides (15, bits 1 | 2 | 4 | 8) are inset by half the line width, with the
  // radius reduced to match. Otherwise each selected side is a straight inset line: 1 top, 2
  // right, 4 bottom, 8 left, without rounding.
  void rect(HPDF_Page page, const Op& o, double x) {
    const double bottom = top(o.y + o.h);
    if (o.filled) {
      HPDF_Page_SetRGBFill(page, o.color.r, o.color.g, o.color.b);
      roundedPath(page, x, bottom, o.w, o.h, o.radius);
      HPDF_Page_Fill(page);
    }
    if (!o.stroked || o.lineWidth <= 0) return;
    const double lw = o.lineWidth, in = lw / 2;
    HPDF_Page_SetLineWidth(page, lw);
    HPDF_Page_SetRGBStroke(page, o.stroke.r, o.stroke.g, o.stroke.b);
    if (o.centredStroke) {
      HPDF_Page_Rectangle(page, x, bottom, o.w, o.h);
      HPDF_Page_Stroke(page);
      return;
    }
    if (o.sides == 15) {
      roundedPath(page, x + in, bottom + in, o.w - lw, o.h - lw, std::max(0.0, o.radius - in));
      HPDF_Page_Stroke(page);
      return;
    }
    const double l = x, r = x + o.w, b = bottom, t = bottom + o.h;
    auto line = [&](double x0, double y0, double x1, double y1) {
      HPDF_Page_MoveTo(page, x0, y0);
      HPDF_Page_LineTo(page, x1, y1);
      HPDF_Page_Stroke(page);
    };
    if (o.sides & 1) line(l, t - in, r, t - in);
    if (o.sides & 2) line(r - in, b, r - in, t);
    if (o.sides & 4) line(l, b + in, r, b + in);
    if (o.sides & 8) line(l + in, b, l + in, t);
  }

  // Loads once per Picture pointer; a failed load is also stored as null and not retried. JPEG
  // bytes are embedded as they are; otherwise raw RGB is used, with the alpha added as a soft
  // mask.
  HPDF_Image image(const PicturePtr& pic) {
    if (!pic) return nullptr;
    auto it = images_.find(pic.get());
    if (it != images_.end()) return it->second;
    HPDF_Image img = nullptr;
    if (!pic->jpeg.isEmpty()) {
      img =
          HPDF_LoadJpegImageFromMem(doc_, reinterpret_cast<const HPDF_BYTE*>(pic->jpeg.constData()),
                                    HPDF_UINT(pic->jpeg.size()));
    } else if (!pic->rgb.isEmpty()) {
      img = HPDF_LoadRawImageFromMem(doc_, reinterpret_cast<const HPDF_BYTE*>(pic->rgb.constData()),
                                     pic->pixelWidth, pic->pixelHeight, HPDF_CS_DEVICE_RGB, 8);
      if (img && !pic->alpha.isEmpty()) {
        HPDF_Image mask = HPDF_LoadRawImageFromMem(
            doc_, reinterpret_cast<const HPDF_BYTE*>(pic->alpha.constData()), pic->pixelWidth,
            pic->pixelHeight, HPDF_CS_DEVICE_GRAY, 8);
        if (mask) HPDF_Image_AddSMask(img, mask);
      }
    }
    images_[pic.get()] = img;
    return img;
  }

  HPDF_Doc doc_;
  HPDF_Font regular_, bold_;
  std::map<const Picture*, HPDF_Image> images_;
};

// PDF text strings: PDFDocEncoding bytes when every character has the same code there as in
// Latin-1, else UTF-16BE with a byte-order mark (written as a hex string).
bool pdfDocText(const QString& s) {
  for (QChar c : s) {
    const ushort u = c.unicode();
    // Tab, LF and CR are allowed; the soft hyphen 0xAD is excluded.
    const bool ok = u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u <= 0x7E) ||
                    (u >= 0xA0 && u <= 0xFF && u != 0xAD);
    if (!ok) return false;
  }
  return true;
}

// Plain text goes through HPDF_SetInfoAttr. Other text is written as UTF-16BE with a byte-order
// mark and added as binary under `key` in the information dictionary, so `key` must name the same
// entry as `type`.
void setInfo(HPDF_Doc doc, HPDF_InfoType type, const char* key, const QString& value) {
  if (pdfDocText(value)) {
    HPDF_SetInfoAttr(doc, type, value.toLatin1().constData());
    return;
  }
  QByteArray utf16("\xFE\xFF", 2);
  for (QChar c : value) utf16.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
  HPDF_Dict_Add(doc->info, key,
                HPDF_Binary_New(doc->mmgr, reinterpret_cast<HPDF_BYTE*>(utf16.data()),
                                HPDF_UINT(utf16.size())));
}

}  // namespace

// Layout and pagination run first, then painting with the final page count. Any writer error
// recorded on the way makes the result carry a message instead of bytes.
BuildResult Document::build() const {
  BuildResult result;
  ErrorState err;
  HPDF_Doc doc = HPDF_New(onHaruError, &err);
  if (!doc) {
    result.error = QStringLiteral("The PDF writer could not start.");
    return result;
  }
  HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);

  // The creation date first: it also creates the information dictionary.
  const QDateTime utc =
      (info_.created.isValid() ? info_.created : QDateTime::currentDateTime()).toUTC();
  const QDate d = utc.date();
  const QTime t = utc.time();
  HPDF_Date date{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), 'Z', 0, 0};
  HPDF_SetInfoDateAttr(doc, HPDF_INFO_CREATION_DATE, date);
  // A CreationDate string of the form D:yyyyMMddHHmmssZ in UTC is then set directly in the
  // information dictionary.
  const QByteArray stamp = "D:" + utc.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "Z";
  if (doc->info)
    HPDF_Dict_Add(doc->info, "CreationDate",
                  HPDF_String_New(doc->mmgr, stamp.constData(), nullptr));
  if (doc->info) {
    setInfo(doc, HPDF_INFO_AUTHOR, "Author", info_.author);
    setInfo(doc, HPDF_INFO_TITLE, "Title", info_.title);
    setInfo(doc, HPDF_INFO_CREATOR, "Creator", info_.creator);
  }

  HPDF_Font regular = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
  HPDF_Font bold = HPDF_GetFont(doc, "Helvetica-Bold", "WinAnsiEncoding");
  if (!regular || !bold) {
    HPDF_Free(doc);
    result.error = QStringLiteral("The PDF fonts are not available.");
    return result;
  }
  const HaruFonts fonts(regular, bold);

  // First pass: lay out every block and flow them over pages.
  double footerH = 0;
  // The body's bottom is fixed once, from the footer for page 1 of 1, at most kMaxFooter.
  if (footer)
    if (BlockPtr f = footer(1, 1)) footerH = std::min(lay(*f, fonts, kContentWidth).h, kMaxFooter);
  Pager pager(kContentHeight - footerH);
  std::vector<Laid> laid;
  laid.reserve(body.size());
  // Null body entries become empty, blank layouts.
  for (const BlockPtr& b : body) laid.push_back(b ? lay(*b, fonts, kContentWidth) : Laid());
  for (size_t i = 0; i < laid.size(); ++i) {
    // Keep-with-next: adds the heading, any blank blocks after it, and the first piece of the next
    // drawn block. It moves to a new page only when that total misses this page but fits a whole
    // one, and never from a fresh page.
    if (body[i] && body[i]->keepWithNext && !pager.fresh()) {
      // a heading stays with the first piece of what follows it
      double need = laid[i].h;
      size_t j = i + 1;
      while (j < laid.size() && !hasContent(laid[j])) need += laid[j++].h;
      if (j < laid.size()) need += pager.firstPiece(laid[j]);
      if (!pager.fits(need) && need <= pager.bottom()) pager.newPage();
    }
    pager.place(laid[i]);
  }
  while (pager.pages.size() > 1 && pager.pages.back().empty()) pager.pages.pop_back();

  // Second pass: paint, with the final page count in every footer.
  Painter painter(doc, regular, bold);
  const int count = int(pager.pages.size());
  for (int p = 0; p < count; ++p) {
    HPDF_Page page = HPDF_AddPage(doc);
    HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
    for (const Placed& op : pager.pages[p]) painter.paint(page, op);
    if (footer) {
      if (BlockPtr f = footer(p + 1, count)) {
        const Laid fl = lay(*f, fonts, kContentWidth);
        const double h = std::min(fl.h, kMaxFooter);
        // The footer's bottom sits at the content bottom.
        const double y = kContentHeight - h;
        for (const Op& o : fl.ops) {
          // what does not fit the footer's share of the page is left out
          if (o.kind == Op::Kind::guard || o.y + o.h > h + kEps) continue;
          Op c = o;
          c.y += y;
          painter.paint(page, {c});
        }
      }
    }
  }

  // Saving happens only when no error was recorded during painting.
  if (err.first == HPDF_OK) HPDF_SaveToStream(doc);
  if (err.first == HPDF_OK) {
    HPDF_ResetStream(doc);
    QByteArray out;
    out.reserve(int(HPDF_GetStreamSize(doc)));
    for (;;) {
      HPDF_BYTE chunk[65536];
      HPDF_UINT32 n = sizeof chunk;
      const HPDF_STATUS st = HPDF_ReadFromStream(doc, chunk, &n);
      out.append(reinterpret_cast<const char*>(chunk), int(n));
      if (st == HPDF_STREAM_EOF) break;
      if (st != HPDF_OK) break;
    }
    // Reaching the stream's end may also arrive through the error handler; it counts as success.
    if (err.first == HPDF_STREAM_EOF) err.first = HPDF_OK;
    if (err.first == HPDF_OK) {
      result.bytes = out;
      result.pages = count;
    }
  }
  // The code is shown as four hex digits and the detail in decimal.
  if (err.first != HPDF_OK)
    result.error = QStringLiteral("The PDF writer failed: %1 (error 0x%2, %3).")
                       .arg(writerReason(err.first))
                       .arg(uint(err.first), 4, 16, QChar('0'))
                       .arg(uint(err.detail));
  // The document is freed on every path once it has been created.
  HPDF_Free(doc);
  return result;
}

}  // namespace pdf
