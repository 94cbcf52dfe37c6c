#pragma once

// A small layout layer over libharu: blocks (text, rows, columns, boxes, tables, images, ...)
// are laid out in a first pass into positioned drawing operations, split over US Letter pages
// with 32 pt margins, and only then painted, so that every footer knows the page count.
// Text is drawn in the standard Helvetica fonts with WinAnsi encoding: callers pass text that
// fits Latin-1 (anything else is drawn as "?").

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/records/pdf_result.h"

namespace pdf {

constexpr double kPageWidth = 612;
constexpr double kPageHeight = 792;
constexpr double kMargin = 32;
constexpr double kContentWidth = kPageWidth - 2 * kMargin;    // 548
constexpr double kContentHeight = kPageHeight - 2 * kMargin;  // 728

struct Color {
  double r = 0, g = 0, b = 0;  // 0..1
  static constexpr Color hex(unsigned rgb) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
  }
  bool operator==(const Color&) const = default;
};
inline constexpr Color kBlack{0, 0, 0};
inline constexpr Color kWhite{1, 1, 1};

struct Style {
  double size = 10;
  bool bold = false;
  Color color = kBlack;
};

struct Run {
  QString text;
  Style style;
};

enum class Align { start, center, end };

// An image decoded, cropped and downscaled for one box, ready to embed.
struct Picture {
  int pixelWidth = 0;
  int pixelHeight = 0;
  double width = 0;  // drawn size in points
  double height = 0;
  QByteArray jpeg;   // either JPEG bytes ...
  QByteArray rgb;    // ... or raw 8-bit RGB rows
  QByteArray alpha;  // optional 8-bit alpha rows for `rgb`
};
using PicturePtr = std::shared_ptr<const Picture>;

enum class Fit { cover, contain };

// Decodes image bytes (PNG, JPEG, ...) for a box of w x h points: `cover` crops the centre to
// fill the box, `contain` keeps the whole image inside it. The pixels are downscaled to about
// twice the box size. A zero width means "follow the aspect ratio at height h" (capped at
// maxWidth). Returns null when the bytes are not a readable image.
PicturePtr loadPicture(const QByteArray& bytes, double w, double h, Fit fit,
                       double maxWidth = kContentWidth);

// ---- Laid-out form ----

struct Op {
  enum class Kind { text, rect, circle, line, image, guard };
  Kind kind = Kind::guard;
  double x = 0, y = 0, w = 0, h = 0;  // from the block's top-left, y downwards
  // Atomic operations are never cut by a page break; the others (box fills and borders) are
  // trimmed to each page's share. A guard is not drawn: it keeps a range together.
  bool atomic = true;
  // A box's fill or border: a page break may fall between the lines inside it (table cells are
  // kept whole unless taller than a page).
  bool breakable = false;
  // text
  QByteArray text;  // Latin-1
  double size = 10;
  bool bold = false;
  double baseline = 0;  // from y
  // colours: text, circle, line and fill
  Color color = kBlack;
  bool filled = false;
  bool stroked = false;
  Color stroke = kBlack;
  double lineWidth = 1;
  double radius = 0;
  int sides = 15;              // border sides: 1 top, 2 right, 4 bottom, 8 left
  bool centredStroke = false;  // a rect's border on its edges, not inside them
  bool dashed = false;
  PicturePtr picture;
};

struct Laid {
  double w = 0, h = 0;
  std::vector<Op> ops;
  bool keep = false;   // keep together on one page when it fits on a fresh one
  double headerH = 0;  // a table's header, repeated on continuation pages
  std::vector<Op> header;

  void add(const Laid& child, double dx, double dy);
};

class Fonts;

class Block {
 public:
  virtual ~Block() = default;
  // Widest the block wants to be (no wrapping).
  virtual double maxWidth(const Fonts& fonts) const = 0;
  virtual Laid layout(const Fonts& fonts, double width) const = 0;

  bool keep = false;          // do not split when it fits on one page
  bool keepWithNext = false;  // do not end a page with this block
};
using BlockPtr = std::shared_ptr<Block>;

// ---- Blocks ----

class Text : public Block {
 public:
  Text() = default;
  Text(QString text, Style style) { runs.push_back({std::move(text), style}); }
  std::vector<Run> runs;
  Align align = Align::start;  // of the lines within the block
  double lineGap = 0;          // extra space between lines

  double maxWidth(const Fonts& fonts) const override;
  Laid layout(const Fonts& fonts, double width) const override;
};

class Space : public Block {
 public:
  explicit Space(double h, double w = 0) : h(h), w(w) {}
  double h, w;
  double maxWidth(const Fonts&) const override { return w; }
  Laid layout(const Fonts&, double width) const override;
};

class Column : public Block {
 public:
  Column() = default;
  explicit Column(std::vector<BlockPtr> children, Align align = Align::start)
      : children(std::move(children)), align(align) {}
  std::vector<BlockPtr> children;
  Align align = Align::start;
  double gap = 0;
  bool stretch = false;  // take the full width given, not the widest child's

  double maxWidth(const Fonts& fonts) const override;
  Laid layout(const Fonts& fonts, double width) const override;
};

class Row : public Block {
 public:
  struct Cell {
    BlockPtr block;
    enum class Size { fixed, flex, content } size = Size::flex;
    double value = 1;  // width for fixed, share for flex
  };
  static Cell fixed(BlockPtr b, double w) { return {std::move(b), Cell::Size::fixed, w}; }
  static Cell flex(BlockPtr b, double share = 1) { return {std::move(b), Cell::Size::flex, share}; }
  static Cell content(BlockPtr b) { return {std::move(b), Cell::Size::content, 0}; }

  std::vector<Cell> cells;
  Align valign = Align::start;
  double gap = 0;

  double maxWidth(const Fonts& fonts) const override;
  Laid layout(const Fonts& fonts, double width) const override;
};

class Box : public Block {
 public:
  Box() = default;
  explicit Box(BlockPtr child) : child(std::move(child)) {}
  BlockPtr child;
  double padLeft = 0, padTop = 0, padRight = 0, padBottom = 0;
  double marginTop = 0, marginBottom = 0;
  std::optional<double> width;   // fixed outer width
  std::optional<double> height;  // fixed outer height
  bool shrink = false;           // as wide as its content, not the full width
  std::optional<Color> fill;
  std::optional<Color> border;
  double borderWidth = 1;
  int sides = 15;
  double radius = 0;
  Align halign = Align::start;  // of the child inside
  Align valign = Align::start;

  void pad(double all) { padLeft = padTop = padRight = padBottom = all; }
  void pad(double h, double v) {
    padLeft = padRight = h;
    padTop = padBottom = v;
  }
  double maxWidth(const Fonts& fonts) const override;
  Laid layout(const Fonts& fonts, double width) const override;
};

// Children of known widths flowing left to right, wrapping to new lines.
class Wrap : public Block {
 public:
  std::vector<BlockPtr> children;
  double hgap = 0, vgap = 0;
  double maxWidth(const Fonts& fonts) const override;
  Laid layout(const Fonts& fonts, double width) const override;
};

class Image : public Block {
 public:
  Image(PicturePtr picture, double w, double h) : picture(std::move(picture)), w(w), h(h) {}
  PicturePtr picture;
  double w, h;  // the box; the picture is centred in it
  std::optional<Color> border;
  double borderWidth = 1;
  double maxWidth(const Fonts&) const override { return w; }
  Laid layout(const Fonts&, double width) const override;
};

class Circle : public Block {
 public:
  Circle(double d, Color color) : d(d), color(color) {}
  // With a ring of `ringWidth` in `ring` inside its edge.
  Circle(double d, Color color, Color ring, double ringWidth)
      : d(d), color(color), ring(ring), ringWidth(ringWidth) {}
  double d;
  Color color;
  std::optional<Color> ring;
  double ringWidth = 0;
  double maxWidth(const Fonts&) const override { return d; }
  Laid layout(const Fonts&, double width) const override;
};

// A horizontal rule of `thickness`, centred in `height`, across the width it is given.
class Divider : public Block {
 public:
  explicit Divider(double height = 16, double thickness = 1, Color color = kBlack)
      : height(height), thickness(thickness), color(color) {}
  double height, thickness;
  Color color;
  double maxWidth(const Fonts&) const override { return 0; }
  Laid layout(const Fonts&, double width) const override;
};

// A table whose header row repeats at the top of every page it continues on.
class Table : public Block {
 public:
  struct Col {
    double width = 0;  // 0: a share of what the fixed columns leave
    double flex = 1;
    Align align = Align::start;
    Align headerAlign = Align::start;
    // At least as wide as its widest cell, taken from the shared columns: money and quantities
    // are never broken inside a figure.
    bool fit = false;
  };
  std::vector<Col> cols;
  std::vector<BlockPtr> header;
  std::vector<std::vector<BlockPtr>> rows;
  double padding = 5;
  double rule = 1;  // 0: no rules
  Color ruleColor = kBlack;
  std::optional<Color> headerFill;

  double maxWidth(const Fonts&) const override { return kContentWidth; }
  Laid layout(const Fonts& fonts, double width) const override;
  std::vector<double> widths(const Fonts& fonts, double width) const;
};

// ---- Convenience constructors ----

BlockPtr text(const QString& s, double size = 10, bool bold = false, Color color = kBlack);
BlockPtr space(double h);
BlockPtr hspace(double w);
BlockPtr column(std::vector<BlockPtr> children, Align align = Align::start);
std::shared_ptr<Row> row(std::vector<Row::Cell> cells, Align valign = Align::start);

// ---- The document ----

struct DocInfo {
  QString title;
  QString author;
  QString creator;
  QDateTime created;  // written in UTC
};

class Fonts {
 public:
  virtual ~Fonts() = default;
  // Width in points of WinAnsi text.
  virtual double width(const QByteArray& latin1, double size, bool bold) const = 0;
};

// The WinAnsi byte of a UTF-16 code unit the standard fonts can draw (0x20-0x7E, 0xA0-0xFF and
// the letters, quotes, dashes and signs WinAnsi keeps at 0x80-0x9F: Š, œ, €, “, – ...), or 0.
char winAnsiByte(char16_t u);

// WinAnsi bytes the standard fonts can draw: tabs become spaces, everything else WinAnsi lacks
// becomes "?". Line breaks must be handled before.
QByteArray drawable(const QString& s);

class Document {
 public:
  explicit Document(DocInfo info) : info_(std::move(info)) {}
  std::vector<BlockPtr> body;
  std::function<BlockPtr(int page, int count)> footer;

  BuildResult build() const;

 private:
  DocInfo info_;
};

}  // namespace pdf
