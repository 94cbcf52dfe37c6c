#pragma once

// The one dark theme of the application: colours, the Fusion palette, the style sheet and the
// Material Icons font drawn by codepoint. The system colour scheme is ignored on purpose.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QString>

class QApplication;
class QPushButton;
class QToolButton;

namespace theme {

// Colour scheme.
inline const QColor kPrimary{0x7C, 0x3A, 0xED};
inline const QColor kOnPrimary{0xFF, 0xFF, 0xFF};
inline const QColor kPrimaryContainer{0x2A, 0x20, 0x40};
inline const QColor kOnPrimaryContainer{0xE9, 0xDD, 0xFF};
inline const QColor kSecondary{0xB7, 0x9C, 0xFF};  // light violet accents
inline const QColor kSecondaryContainer{0x3B, 0x2A, 0x60};
inline const QColor kTertiary{0xFD, 0xE0, 0x47};
inline const QColor kError{0xFF, 0x6B, 0x81};
inline const QColor kSurface{0x0B, 0x0A, 0x0F};  // page background
inline const QColor kOnSurface{0xF5, 0xF2, 0xFA};
inline const QColor kMuted{0xB3, 0xAA, 0xC4};  // secondary text
inline const QColor kContainerLowest{0x08, 0x07, 0x0B};
inline const QColor kContainerLow{0x12, 0x10, 0x19};
inline const QColor kContainer{0x17, 0x14, 0x1F};  // cards, dialogs
inline const QColor kContainerHigh{0x1E, 0x1A, 0x28};
inline const QColor kContainerHighest{0x26, 0x20, 0x32};
inline const QColor kOutline{0x5A, 0x50, 0x70};
inline const QColor kOutlineVariant{0x2C, 0x26, 0x38};
inline const QColor kInputBorder{0x3A, 0x32, 0x48};
inline const QColor kFocus{0x8B, 0x5C, 0xF6};

// "#rrggbb", or "rgba(r,g,b,a)" when the colour is not opaque, for style sheets.
QString css(const QColor& c);

// Fusion style, the fixed dark palette, the style sheet and the icon font.
void apply(QApplication& app);
// Has the system's font configuration read on a worker thread until the icon font is loaded
// (by `apply` or the first icon), so that start-up can do other work meanwhile.
void readFontConfigurationAhead();

// The folder the icon font is read from first (before the first icon is drawn).
void setAssetsPath(const QString& path);
// The Material Icons family (loaded from data/ beside the program, else the system copy).
QString iconFamily();
QFont iconFont(int pixelSize);
// The glyph text of a Material Icons codepoint.
inline QString glyph(char32_t codepoint) { return QString::fromUcs4(&codepoint, 1); }

// A label that shows one icon.
QLabel* iconLabel(char32_t codepoint, int pixelSize, const QColor& color,
                  QWidget* parent = nullptr);
// Gives an icon label from `iconLabel` another colour.
void setIconColor(QLabel* iconLabel, const QColor& color);
// An icon from a glyph, for buttons and menus.
QIcon icon(char32_t codepoint, const QColor& color = kOnSurface, int size = 24);
// The same icon followed by `gap` pixels of space, for a button that shows it before its text
// (the style's own spacing lets a glyph that fills its square touch the text).
QIcon leadingIcon(char32_t codepoint, const QColor& color, int size, int gap);

// The application font at a size in logical pixels and a weight on the 100-900 scale.
QFont font(double pixelSize, int weight);

}  // namespace theme

// Codepoints of the stock icons in use.
namespace icons {
inline constexpr char32_t kAdd = 0xe145;
inline constexpr char32_t kChecklist = 0xe6b1;
inline constexpr char32_t kDelete = 0xe872;
inline constexpr char32_t kDeleteOutline = 0xe92e;
inline constexpr char32_t kClose = 0xe5cd;
inline constexpr char32_t kInventory = 0xe1a1;  // History box
inline constexpr char32_t kPerson = 0xe7fd;
inline constexpr char32_t kPersonOutline = 0xe7ff;
inline constexpr char32_t kPersonAdd = 0xe7fe;
inline constexpr char32_t kCloudDone = 0xe2bf;
inline constexpr char32_t kCloud = 0xe2bd;
inline constexpr char32_t kApps = 0xe5c3;
inline constexpr char32_t kEvent = 0xe878;
inline constexpr char32_t kPeople = 0xe7fb;
inline constexpr char32_t kBarChart = 0xe26b;
inline constexpr char32_t kSettings = 0xe8b8;
inline constexpr char32_t kSearch = 0xe8b6;
inline constexpr char32_t kChevronRight = 0xe5cc;
inline constexpr char32_t kChevronLeft = 0xe5cb;
inline constexpr char32_t kArrowDropDown = 0xe5c5;
inline constexpr char32_t kVerified = 0xef76;
inline constexpr char32_t kPlay = 0xe037;
inline constexpr char32_t kSweep = 0xf0ff;
inline constexpr char32_t kError = 0xe001;
inline constexpr char32_t kHand = 0xe925;
inline constexpr char32_t kOpenInNew = 0xe89e;
inline constexpr char32_t kPrint = 0xe8ad;
inline constexpr char32_t kPhone = 0xe324;
inline constexpr char32_t kStorefront = 0xea12;
inline constexpr char32_t kAllInclusive = 0xeb3d;
inline constexpr char32_t kAdmin = 0xef3d;
inline constexpr char32_t kBack = 0xe5c4;
inline constexpr char32_t kConstruction = 0xea3c;
inline constexpr char32_t kShare = 0xe80d;
inline constexpr char32_t kCheckBox = 0xe834;
inline constexpr char32_t kCheckBoxBlank = 0xe835;
inline constexpr char32_t kCheckCircle = 0xe86c;
inline constexpr char32_t kMic = 0xe029;
inline constexpr char32_t kAutoFix = 0xe663;  // magic wand
}  // namespace icons
