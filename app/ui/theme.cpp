#include "app/ui/theme.h"

#include <fontconfig/fontconfig.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <future>
#include <utility>

namespace theme {

QString css(const QColor& c) {
  if (c.alpha() == 255) return c.name(QColor::HexRgb);
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(c.alpha());
}

namespace {

QString& assetsPath() {
  static QString path;
  return path;
}

// The system may hold the icon font as TrueType, WOFF and WOFF2 copies of one family, and the
// toolkit may draw with any of them; a WOFF2 copy is unpacked whole when it is opened, which
// costs start-up several milliseconds. The font configuration fontconfig starts with tells it to
// leave the family's system copies out: the icons come from the TrueType file added after.
// Reading the configuration and the font lists touches no toolkit object, so it can run on a
// worker thread; null when it cannot be read.
FcConfig* readFontConfiguration() {
  static const char rule[] =
      "<?xml version=\"1.0\"?><fontconfig><selectfont><rejectfont><pattern>"
      "<patelt name=\"family\"><string>Material Icons</string></patelt>"
      "</pattern></rejectfont></selectfont></fontconfig>";
  FcConfig* config = FcInitLoadConfig();
  if (!config) return nullptr;
  if (FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rule), FcFalse) &&
      FcConfigBuildFonts(config))
    return config;
  FcConfigDestroy(config);
  return nullptr;
}

std::future<FcConfig*>& fontConfigurationAhead() {
  static std::future<FcConfig*> ahead;
  return ahead;
}

bool& iconFontLoaded() {
  static bool loaded = false;
  return loaded;
}

// The configuration read ahead, or read now.
FcConfig* fontConfiguration() {
  std::future<FcConfig*>& ahead = fontConfigurationAhead();
  return ahead.valid() ? ahead.get() : readFontConfiguration();
}

// Before the toolkit first asks fontconfig for fonts (the icon font is the first it loads).
void leaveOutSystemIconFonts() {
  if (FcConfig* config = fontConfiguration()) {
    FcConfigSetCurrent(config);  // takes its own reference
    FcConfigDestroy(config);
  }
}

QString loadIconFamily() {
  iconFontLoaded() = true;
  QStringList candidates;
  if (!assetsPath().isEmpty())
    candidates << QDir(assetsPath()).filePath(QStringLiteral("MaterialIcons-Regular.ttf"));
  const QString appDir = QCoreApplication::applicationDirPath();
  candidates << QDir(appDir).filePath(QStringLiteral("data/MaterialIcons-Regular.ttf"))
             << QDir(appDir).filePath(QStringLiteral("../data/MaterialIcons-Regular.ttf"))
             << QStringLiteral(
                    "/usr/share/fonts/truetype/material-design-icons-iconfont/"
                    "MaterialIcons-Regular.ttf");
  bool first = true;
  for (const QString& path : candidates) {
    if (!QFile::exists(path)) continue;
    if (std::exchange(first, false)) leaveOutSystemIconFonts();
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) continue;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) return families.first();
  }
  // No file to add: a configuration read ahead is not used.
  if (fontConfigurationAhead().valid())
    if (FcConfig* unused = fontConfigurationAhead().get()) FcConfigDestroy(unused);
  return QStringLiteral("Material Icons");
}

QString styleSheet() {
  // Colours are written out once here; pages use the named constants for their own touches.
  return QStringLiteral(R"(
QWidget { color: #F5F2FA; }
QMainWindow, QStackedWidget#pageStack { background: #0B0A0F; }
QToolTip { background: #262032; color: #F5F2FA; border: 1px solid #2C2638; padding: 4px; }
QLabel { background: transparent; }
QLabel[muted="true"] { color: #B3AAC4; }
QLineEdit, QPlainTextEdit {
  background: #121019; border: 1px solid #3A3248; border-radius: 12px;
  padding: 7px 10px; selection-background-color: #7C3AED; color: #F5F2FA;
}
QLineEdit:focus, QPlainTextEdit:focus { border: 2px solid #8B5CF6; padding: 6px 9px; }
QPushButton {
  border-radius: 12px; padding: 8px 16px; font-weight: 700; color: #F5F2FA;
  background: #1E1A28; border: 1px solid #5A5070;
}
QPushButton[kind="filled"] { background: #7C3AED; color: #FFFFFF; border: none; }
QPushButton[kind="filled"]:hover { background: #8B5CF6; }
QPushButton[kind="outlined"] { background: transparent; border: 1px solid #5A5070; }
QPushButton[kind="outlined"]:hover { background: #1E1A28; }
QPushButton[kind="tonal"] { background: #3B2A60; color: #E9DDFF; border: none; }
QPushButton[kind="text"] { background: transparent; border: none; color: #B79CFF; padding: 6px 10px; }
QPushButton[kind="text"]:hover { background: #1E1A28; }
QPushButton:disabled { background: #17141F; border: 1px solid #2C2638; color: #8A80A0; }
QPushButton[kind="filled"]:disabled { background: #2C2638; border: none; color: #A59CB8; }
QPushButton[kind="outlined"]:disabled { background: transparent; border: 1px solid #2C2638; }
QPushButton[kind="tonal"]:disabled { background: #221C30; border: none; color: #8A80A0; }
QPushButton[kind="text"]:disabled { background: transparent; border: none; color: #7D7394; }
QToolButton:disabled { color: #7D7394; }
QToolButton { background: transparent; border: none; border-radius: 10px; padding: 6px; }
QToolButton:hover { background: #1E1A28; }
QToolButton[filled="true"] { background: #3B2A60; }
QToolButton[filled="true"]:disabled { background: #221C30; }
QToolButton::menu-indicator { image: none; width: 0px; }
QPushButton, QToolButton, QCheckBox, QRadioButton { outline: none; }
QFrame[card="true"] { background: #17141F; border: 1px solid #2C2638; border-radius: 18px; }
QFrame[card="true"] QLabel { border: none; }
TapCard#roCard { background: #17141F; border: 1px solid #2C2638; border-radius: 18px; }
TapCard#roCard[needs="true"] { background: #221A34; border: 1px solid #8B5CF6; }
QFrame#counter { background: rgba(11,10,15,90); border-radius: 14px; }
QLabel[onHero="true"] { color: #D9CCFF; }
QFrame#views { border: 1px solid #5A5070; border-radius: 20px; background: #121019; }
QFrame#views QPushButton {
  border: none; border-radius: 16px; background: transparent; padding: 7px 16px;
  font-weight: 600; color: #B3AAC4;
}
QFrame#views QPushButton:hover { background: #1E1A28; }
QFrame#views QPushButton:checked { background: #3B2A60; color: #E9DDFF; }
QPushButton#newJob, QPushButton[floating="true"] { border-radius: 16px; padding: 12px 22px; }
QTabBar#customerTabs::tab {
  background: transparent; border: none; border-bottom: 2px solid transparent;
  padding: 8px 14px; color: #B3AAC4; font-weight: 600;
}
QTabBar#customerTabs::tab:selected { color: #F5F2FA; border-bottom-color: #8B5CF6; }
QWidget#busy { background: rgba(11,10,15,200); }
QFrame#busyCard { background: #17141F; border: 1px solid #2C2638; border-radius: 18px; }
QComboBox {
  background: #121019; border: 1px solid #3A3248; border-radius: 12px; padding: 7px 10px;
  color: #F5F2FA; combobox-popup: 0;
}
QComboBox:focus { border: 2px solid #8B5CF6; padding: 6px 9px; }
QComboBox::drop-down {
  subcontrol-origin: padding; subcontrol-position: center right; width: 22px;
  border: none; background: transparent;
}
QComboBox::down-arrow { image: none; width: 0px; }
QComboBox QAbstractItemView {
  background: #1E1A28; color: #F5F2FA; selection-background-color: #3B2A60;
  border: 1px solid #2C2638; padding: 4px; outline: 0;
}
QComboBox QAbstractItemView::item { min-height: 34px; padding: 0 10px; border-radius: 8px; }
QComboBox QAbstractItemView::item:selected { background: #3B2A60; }
QDialog { background: #17141F; }
QMenu { background: #1E1A28; border: 1px solid #2C2638; padding: 6px; }
QMenu::item { padding: 8px 18px 8px 10px; border-radius: 8px; }
QMenu::item:selected { background: #3B2A60; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: #2C2638; border-radius: 4px; min-height: 30px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0px; width: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QCheckBox::indicator { width: 18px; height: 18px; border-radius: 5px; border: 2px solid #B3AAC4; }
QCheckBox::indicator:checked { background: #7C3AED; border-color: #7C3AED; }
QProgressBar { background: #262032; border: none; border-radius: 3px; max-height: 6px; }
QProgressBar::chunk { background: #8B5CF6; border-radius: 3px; }
)");
}

}  // namespace

void setAssetsPath(const QString& path) { assetsPath() = path; }

QString iconFamily() {
  static const QString family = loadIconFamily();
  return family;
}

QFont iconFont(int pixelSize) {
  QFont f(iconFamily());
  f.setPixelSize(pixelSize);
  f.setStyleStrategy(QFont::NoFontMerging);
  return f;
}

namespace {

// An icon label draws its glyph in its own colour. A style sheet of its own would do the same,
// but a widget with one is styled apart from the rest under the application's sheet, and a
// screen of cards has dozens of these. A sheet a caller sets still draws the background and
// border.
class GlyphLabel : public QLabel {
 public:
  GlyphLabel(const QString& text, const QColor& color, QWidget* parent)
      : QLabel(text, parent), color_(color) {}

  void setColor(const QColor& color) {
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QFrame::paintEvent(e);
    QPainter p(this);
    p.setFont(font());
    p.setPen(color_);
    p.drawText(contentsRect(), int(alignment()), text());
  }

 private:
  QColor color_;
};

}  // namespace

void setIconColor(QLabel* iconLabel, const QColor& color) {
  if (auto* glyph = dynamic_cast<GlyphLabel*>(iconLabel)) glyph->setColor(color);
}

QLabel* iconLabel(char32_t codepoint, int pixelSize, const QColor& color, QWidget* parent) {
  auto* l = new GlyphLabel(glyph(codepoint), color, parent);
  l->setFont(iconFont(pixelSize));
  l->setTextFormat(Qt::PlainText);
  l->setFixedSize(pixelSize + 2, pixelSize + 2);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

namespace {

// An icon of one glyph, drawn at `size` and at twice that size the first time a frame asks for
// it: icons that are made but never shown (menus, pages not opened, the second size) cost
// nothing. Other sizes and modes come from those two pictures as for an icon made of two
// pixmaps.
class GlyphIconEngine : public QIconEngine {
 public:
  GlyphIconEngine(char32_t codepoint, const QColor& color, int size, int gap = 0)
      : codepoint_(codepoint), color_(color), size_(size), gap_(gap) {}

  QIconEngine* clone() const override { return new GlyphIconEngine(*this); }
  QString key() const override { return QStringLiteral("velmoraGlyph"); }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    return {QSize(width(size_), size_), QSize(width(2 * size_), 2 * size_)};
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    const int side = pictureSide(size);
    QSize actual(width(side), side);
    if (actual.width() > size.width() || actual.height() > size.height())
      actual.scale(size, Qt::KeepAspectRatio);
    return actual;
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pm = picture(pictureSide(size));
    const QSize actual = actualSize(size, mode, state);
    if (pm.size() != actual)
      pm = pm.scaled(actual, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (mode != QIcon::Normal) {
      QStyleOption option(0);
      option.palette = QGuiApplication::palette();
      const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pm, &option);
      if (!generated.isNull()) pm = generated;
    }
    return pm;
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
  }

 private:
  // The smaller picture when it is large enough, else the larger one.
  int pictureSide(const QSize& size) const {
    return size.width() * size.height() <= width(size_) * size_ ? size_ : 2 * size_;
  }
  // The picture's width for a glyph of this side: the glyph, then the gap at the same scale.
  int width(int side) const { return side + gap_ * side / size_; }

  QPixmap picture(int side) {
    QPixmap& pm = side == size_ ? small_ : large_;
    if (!pm.isNull()) return pm;
    pm = QPixmap(width(side), side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(iconFont(side));
    p.setPen(color_);
    p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, glyph(codepoint_));
    return pm;
  }

  char32_t codepoint_;
  QColor color_;
  int size_;
  int gap_;
  QPixmap small_, large_;
};

}  // namespace

QIcon icon(char32_t codepoint, const QColor& color, int size) {
  return QIcon(new GlyphIconEngine(codepoint, color, size));
}

QIcon leadingIcon(char32_t codepoint, const QColor& color, int size, int gap) {
  return QIcon(new GlyphIconEngine(codepoint, color, size, qMax(0, gap)));
}

QFont font(double pixelSize, int weight) {
  QFont f = QApplication::font();
  f.setPointSizeF(pixelSize * 0.75);
  f.setWeight(QFont::Weight(weight));
  return f;
}

namespace {

// The wheel turned over a dropdown scrolls the page it sits on: turning it over a long form must
// not change the values it passes (a tire's tread, an alignment reading).
class WheelPastDropdowns : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel && event->type() != QEvent::Polish) return false;
    auto* box = qobject_cast<QComboBox*>(watched);
    if (!box) return false;
    if (event->type() == QEvent::Polish) {
      // Nor does the wheel give it the focus on its way past.
      if (box->focusPolicy() == Qt::WheelFocus) box->setFocusPolicy(Qt::StrongFocus);
      return false;
    }
    for (QWidget* w = box->parentWidget(); w; w = w->parentWidget())
      if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
        QCoreApplication::sendEvent(area->viewport(), event);
        break;
      }
    return true;
  }
};

}  // namespace

void apply(QApplication& app) {
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  app.installEventFilter(new WheelPastDropdowns(&app));
  QPalette pal;
  pal.setColor(QPalette::Window, kSurface);
  pal.setColor(QPalette::WindowText, kOnSurface);
  pal.setColor(QPalette::Base, kContainerLow);
  pal.setColor(QPalette::AlternateBase, kContainer);
  pal.setColor(QPalette::Text, kOnSurface);
  pal.setColor(QPalette::PlaceholderText, kMuted);
  pal.setColor(QPalette::Button, kContainerHigh);
  pal.setColor(QPalette::ButtonText, kOnSurface);
  pal.setColor(QPalette::BrightText, kError);
  pal.setColor(QPalette::Highlight, kPrimary);
  pal.setColor(QPalette::HighlightedText, kOnPrimary);
  pal.setColor(QPalette::ToolTipBase, kContainerHighest);
  pal.setColor(QPalette::ToolTipText, kOnSurface);
  pal.setColor(QPalette::Link, kSecondary);
  pal.setColor(QPalette::Light, kContainerHighest);
  pal.setColor(QPalette::Midlight, kContainerHigh);
  pal.setColor(QPalette::Mid, kOutlineVariant);
  pal.setColor(QPalette::Dark, kContainerLowest);
  pal.setColor(QPalette::Shadow, Qt::black);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    pal.setColor(QPalette::Disabled, role, kOutline);
  app.setPalette(pal);
  QFont base = app.font();
  base.setPointSizeF(14 * 0.75);  // 14 logical pixels at 96 dpi
  app.setFont(base);
  app.setStyleSheet(styleSheet());
  iconFamily();
}

void readFontConfigurationAhead() {
  if (!iconFontLoaded() && !fontConfigurationAhead().valid())
    fontConfigurationAhead() = std::async(std::launch::async, readFontConfiguration);
}

}  // namespace theme
