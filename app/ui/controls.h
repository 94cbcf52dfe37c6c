#pragma once

// The shared form controls every screen edits records with: Field, NumField, Section,
// PdfButtons, and fileSafe for file names. A control takes its value when it is created and
// keeps what the user typed; a screen that sets a value from code makes a new control.

#include <QAbstractButton>
#include <QByteArray>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/records/pdf_result.h"

class QKeyEvent;
class QLabel;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

enum class Keyboard { Text, Multiline, Phone, Email, Number };

struct FieldOptions {
  int lines = 1;
  int minLines = 1;        // a multi-line input never shows fewer lines than this
  bool sentences = false;  // capitalises the first letter of each sentence as it is typed
  std::optional<Keyboard> keyboard;
  QString hint;
  QString key;
};

class Field : public QWidget {
  Q_OBJECT
 public:
  using Options = FieldOptions;
  Field(const QString& label, const QString& initial, std::function<void(const QString&)> onChanged,
        Options options = {}, QWidget* parent = nullptr);
  Field(const QString& label, const QString& initial, std::function<void(const QString&)> onChanged,
        int lines, QWidget* parent = nullptr);

  QString text() const;
  QString key() const { return key_; }
  // The edit widget: a QLineEdit for one line, else a QPlainTextEdit.
  ~Field() override;
  QWidget* input() const { return input_; }
  // Runs `edit`, an edit over all the input shows, as one over the whole text (the input shows a
  // stretch of a text longer than a box takes).
  void overAll(const std::function<void()>& edit);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void fitHeight();
  void capitalise();
  QWidget* input_;
  QPlainTextEdit* multi_ = nullptr;
  int lines_;
  int minLines_;
  bool fixing_ = false;
  int pendingFrom_ = 0;
  int pendingAdded_ = 0;
  QString key_;
  // The caret and the selection in what the input holds, and its length.
  struct Caret {
    int at;
    int from;
    int to;
    int length;
    bool selected;
  };
  Caret caret() const;
  void holdStretch(const QString& whole);
  bool stretchKey(QKeyEvent* k);
  void selectionMoved();
  void showAround(qsizetype caret);
  void rebuildWhole();
  // What an edit of the stretch keeps of the text before and after it.
  qsizetype kept() const;
  // A text longer than the box takes is never put in the input whole: laying out megabytes in
  // one line or paragraph takes seconds, at the focus and again at every key. The input holds a
  // stretch of it around the caret (`shown_`, as last taken): the characters `from_` to `to_` of
  // `base_`, the whole text when the stretch was chosen. `whole_` is the whole text now; the
  // stretch moves on when the caret goes past either end.
  static constexpr qsizetype kShownStart = 1000;
  bool windowed_ = false;
  bool edited_ = false;
  QString base_;
  qsizetype from_ = 0;
  qsizetype to_ = 0;
  QString shown_;
  QString whole_;
  std::vector<QString> spares_;  // earlier whole texts, whose memory the next ones reuse
  // The line edit's selection stands for one reaching on to the start or the end of the whole
  // text (it was made by selecting all, or to the start or the end).
  bool throughHead_ = false;
  bool throughTail_ = false;
  // While such a selection is replaced: the text before or after the stretch goes with it.
  bool dropHead_ = false;
  bool dropTail_ = false;
};

// How the text of a number input reads. Digits with one point and a leading minus are taken, with
// "," between groups of three ("1,250.50"), spaces around it, and the field's own prefix and
// suffix ("$12.50", "8.25%"); nothing, or a lone minus or point, reads as 0. Whatever else could
// be read more than one way ("1.5k", "1e3", "$1 500", "1,5", "12 hrs") is not taken, and neither
// is a number beyond what a job holds. Never NaN or infinity.
struct NumberReading {
  enum Kind { Taken, Unreadable, TooLarge };
  Kind kind = Taken;
  double value = 0;  // 0 unless taken
  double cents = 0;  // the typed decimals rounded to cents, halves away from zero ("8.255": 8.26)
};
NumberReading readNumber(const QString& text, const QString& prefix = {},
                         const QString& suffix = {});
// The value of a taken text, else 0.
double parseNumber(const QString& text);
// The shown form of a number: 0 empty, whole numbers without a point, others in the shortest
// decimal form that reads back as the same double. Never with an exponent.
QString numberText(double value);
// The shown form of an amount of money: two decimals ("12.50"), 0 empty; an amount with finer
// fractions than cents shows them all, so that no typed figure is hidden.
QString moneyInputText(double value);

struct NumFieldOptions {
  QString prefix;
  QString suffix;
  QString key;
};

class NumField : public QWidget {
  Q_OBJECT
 public:
  using Options = NumFieldOptions;
  NumField(const QString& label, double value, std::function<void(double)> onChanged,
           Options options = {}, QWidget* parent = nullptr);
  ~NumField() override;

  QLineEdit* input() const { return edit_; }
  QString key() const { return key_; }
  // What the text reads as; the value taken before this edit while the text is not taken.
  double value() const { return taken_; }
  // Shows a value set from code, in the field's own form.
  void setValue(double value);
  // Whether the last edit ended refused (the field then went back to the value it had), once; a
  // text refused now is ended so first. An answer button pressed as the field is left, or while
  // it holds a refused text, takes nothing the user did not see.
  bool takeRefusal();
  // The message shown under the input while a typed text is refused; empty when none.
  QString refusal() const;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void placeAffixes();
  QString shown(double value) const;
  void edited(const QString& text);
  void finished();
  void report(double value);
  void tell(const QString& message);
  // A money field is rounded to cents and shows two decimals once it is left.
  bool money_ = false;
  QLineEdit* edit_;
  QLabel* prefix_ = nullptr;
  QLabel* suffix_ = nullptr;
  QLabel* error_ = nullptr;
  QString prefixText_, suffixText_;
  QString key_;
  std::function<void(double)> onChanged_;
  double taken_ = 0;               // the value last handed on (or shown from the start)
  std::optional<double> atStart_;  // the value when the edit under way began
  bool typedSinceLeft_ = false;
  bool refusedNow_ = false;  // the text shown now is not taken
  bool refusedOnLeave_ = false;
};

// A titled card that groups controls.
class Section : public QFrame {
  Q_OBJECT
 public:
  Section(const QString& title, const QList<QWidget*>& children = {}, QWidget* trailing = nullptr,
          QWidget* parent = nullptr);
  void addWidget(QWidget* w);
  QVBoxLayout* content() const { return content_; }

 private:
  QVBoxLayout* content_;
};

// Where finished documents go: the system print dialog or the share sheet. Each returns an error
// text, empty on success.
class DocumentOutput {
 public:
  virtual ~DocumentOutput() = default;
  virtual QCoro::Task<QString> print(QByteArray pdf, QString jobName) = 0;
  virtual QCoro::Task<QString> share(QByteArray pdf, QString fileName) = 0;
};
// The output PdfButtons use: the host's printing and sharing channels unless replaced.
void setDocumentOutput(std::shared_ptr<DocumentOutput> output);
std::shared_ptr<DocumentOutput> documentOutput();

// A document builder: the finished PDF, or the reason it could not be made.
using PdfBuilder = std::function<QCoro::Task<pdf::BuildResult>()>;

class PdfButtons : public QWidget {
  Q_OBJECT
 public:
  PdfButtons(const QString& fileName, PdfBuilder builder, bool share = true,
             QWidget* parent = nullptr);

  QPushButton* printButton() const { return print_; }
  QPushButton* shareButton() const { return share_; }

  // The two actions (also what the buttons run). Failures show as a short message that
  // carries the builder's own error text.
  QCoro::Task<> printNow();
  QCoro::Task<> shareNow();

 private:
  QString fileName_;
  PdfBuilder builder_;
  QPushButton* print_;
  QPushButton* share_ = nullptr;
};

// A job title as a piece of a file name: runs of anything but A-Z, a-z, 0-9 become one "-".
QString fileSafe(const QString& text);

// A push button in one of the theme's kinds: "filled", "outlined", "tonal" or "text".
QPushButton* makeButton(const QString& text, const QString& kind, char32_t icon = 0,
                        QWidget* parent = nullptr);
// A plain-text label (text from records is never read as markup). Sizes are logical pixels.
QLabel* makeLabel(const QString& text, double pixelSize = 0, int weight = 400, bool muted = false,
                  QWidget* parent = nullptr);

// A label of at most `maxLines` lines (0: any number) that cuts its text with an ellipsis instead
// of widening its row or being clipped. With more than one line it wraps at word boundaries, and
// inside a word too long for a line (an e-mail address in a narrow window).
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr, int maxLines = 1);
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return maxLines_ != 1; }
  int heightForWidth(int width) const override;
  // The lines as drawn at `width`; the last one ends with an ellipsis when text was cut.
  QStringList shownLines(int width) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int maxLines_;
};

// A one-line figure (a money amount) that is always shown whole: at its font's size when the width
// allows, else at the largest smaller size that fits, down to `smallest` pixels; its minimum width
// is the figure at that size, so below it the row or card holding it grows instead of cutting it.
class FigureLabel : public QLabel {
  Q_OBJECT
 public:
  FigureLabel(const QString& text, double pixelSize, int weight, QWidget* parent = nullptr,
              double smallest = 11);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The font the figure is drawn with at a width.
  QFont fittedFont(int width) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double smallest_;
};

// A dropdown in the theme's look: its arrow is drawn in the text's colour at the rounded right
// end, without a button of its own.
class ComboBox : public QComboBox {
 public:
  explicit ComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// An on/off switch: a rounded track with a round knob at the side of its state. Its text is not
// drawn (a row's label says what it switches) but names it for a screen reader.
class Switch : public QAbstractButton {
 public:
  explicit Switch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {52, 32}; }

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A row of a label and, at its right end, a switch named by that label.
QWidget* switchRow(const QString& label, Switch** created, QWidget* parent = nullptr);

// A card that reacts to a tap as a whole, and to a long press (held 500 ms, or the context
// menu on a desktop). It is a Tab stop: Return or Space taps it, the menu key long-presses it.
class TapCard : public QFrame {
  Q_OBJECT
 public:
  explicit TapCard(QWidget* parent = nullptr);

 Q_SIGNALS:
  void tapped();
  void longPressed();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  class QTimer* hold_;
  bool longFired_ = false;
  bool pressed_ = false;
};

// The ring a control drawn by the program shows round `r` while it has the keyboard's focus.
void drawFocusRing(QPainter& p, const QWidget* w, const QRectF& r, qreal radius);

// One chip of a choice of one: outlined, and filled with a violet edge while chosen.
QPushButton* makeChoiceChip(const QString& text, QWidget* parent);
// A row of the four role choices in role order, one chosen at a time; each button's "role"
// property holds its key and `group` gets the buttons.
QWidget* roleChoices(const QString& chosen, class QButtonGroup* group, QWidget* parent);

// A round badge with the first letter of a name in upper case ("?" for an empty name).
QLabel* nameBadge(const QString& name, int size = 36, QWidget* parent = nullptr);
