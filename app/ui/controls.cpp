#include "app/ui/controls.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "app/records/limits.h"
#include "app/records/model.h"
#include "app/records/workflow.h"
#include "app/ui/accessibility.h"
#include "app/ui/flow_layout.h"
#include "app/ui/focus_ring.h"
#include "app/ui/theme.h"
#include "app/ui/ui.h"
#include "platform/clients/platform_channels.h"

// ---- Field ----

namespace {

// The text an input last took, and the most it takes: more than kMaxFieldLength only when it
// was stored so before.
struct AcceptedText : QObject {
  AcceptedText(const QString& initial, QObject* parent)
      : QObject(parent), text(initial), cap(qMax<qsizetype>(kMaxFieldLength, initial.size())) {}
  QString text;
  qsizetype cap;
};

// A field deleted with the focus in it (its card or page is going) hands the focus on as it
// goes, and its line edit then says the edit is finished: whoever listens may be half deleted by
// then, so nobody hears it.
void quietWhenGone(QWidget* input) {
  if (auto* line = qobject_cast<QLineEdit*>(input))
    QObject::disconnect(line, &QLineEdit::editingFinished, nullptr, nullptr);
}

}  // namespace

Field::~Field() { quietWhenGone(input_); }

Field::Field(const QString& label, const QString& initial,
             std::function<void(const QString&)> onChanged, int lines, QWidget* parent)
    : Field(label, initial, std::move(onChanged), Options{.lines = lines}, parent) {}

Field::Field(const QString& label, const QString& initial,
             std::function<void(const QString&)> onChanged, Options options, QWidget* parent)
    : QWidget(parent),
      lines_(qMax(1, options.lines)),
      minLines_(qBound(1, options.minLines, lines_)),
      key_(options.key) {
  auto* accepted = new AcceptedText(initial, this);
  // Whether a text of `size` characters goes past the longest text the input takes; if so the
  // text it had is put back.
  auto refused = [this, accepted](qsizetype size) {
    if (size <= accepted->cap || size <= accepted->text.size()) return false;
    const int added = int(size - accepted->text.size());
    const QString& was = accepted->text;
    fixing_ = true;
    if (multi_) {
      const int at = multi_->textCursor().position() - added;
      const QString& back = windowed_ ? shown_ : was;
      multi_->setPlainText(back);
      QTextCursor c = multi_->textCursor();
      c.setPosition(qBound(0, at, int(back.size())));
      multi_->setTextCursor(c);
      pendingAdded_ = 0;
    } else {
      auto* e = static_cast<QLineEdit*>(input_);
      const int at = e->cursorPosition() - added;
      const QString& back = windowed_ ? shown_ : was;
      e->setText(back);
      e->setCursorPosition(qBound(0, at, int(back.size())));
    }
    fixing_ = false;
    showMessage(this, QStringLiteral("A box holds at most 100,000 characters: what was typed or "
                                     "pasted was refused whole, and none of it was added."));
    return true;
  };
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 10);  // the small gap below every input
  l->setSpacing(4);
  auto* cap = makeLabel(label, 12, 600, true, this);
  cap->setObjectName(QStringLiteral("label"));
  cap->setVisible(!label.isEmpty());
  l->addWidget(cap);
  const Keyboard kb = options.keyboard.value_or(lines_ == 1 ? Keyboard::Text : Keyboard::Multiline);
  if (lines_ == 1) {
    auto* e = new QLineEdit(this);
    // Its own limit would cut a long stored text, and a paste, silently: the box's limit is
    // kept below, with a message.
    e->setMaxLength(std::numeric_limits<int>::max());
    if (initial.size() > kMaxFieldLength) {
      holdStretch(initial);
      e->setText(shown_);
      e->setCursorPosition(0);  // shows the start of the text, where the caret is taken to be
      e->installEventFilter(this);
      connect(e, &QLineEdit::selectionChanged, this, &Field::selectionMoved);
      // Text set from code replaces what was held; a key's change was heard just before, as
      // an edit.
      connect(e, &QLineEdit::textChanged, this, [this] {
        if (fixing_ || std::exchange(edited_, false)) return;
        windowed_ = false;
        base_.clear();
        shown_.clear();
        whole_.clear();
        spares_.clear();
        throughHead_ = throughTail_ = false;
      });
    } else {
      e->setText(initial);
    }
    e->setPlaceholderText(options.hint);
    if (kb == Keyboard::Phone) e->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    if (kb == Keyboard::Email) e->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    if (kb == Keyboard::Number) e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(e, &QLineEdit::textEdited, this,
            [this, refused, accepted, cb = std::move(onChanged)](const QString& t) {
              edited_ = windowed_;
              if (!windowed_) {
                if (refused(t.size())) return;
                accepted->text = t;
                if (cb) cb(t);
                return;
              }
              if (refused(kept() + t.size())) return;
              shown_ = t;
              rebuildWhole();
              accepted->text = whole_;
              if (cb) cb(whole_);
            });
    input_ = e;
  } else {
    multi_ = new QPlainTextEdit(this);
    if (initial.size() > kMaxFieldLength) {
      holdStretch(initial);
      multi_->setPlainText(shown_);
      multi_->installEventFilter(this);
      connect(multi_, &QPlainTextEdit::selectionChanged, this, &Field::selectionMoved);
    } else {
      multi_->setPlainText(initial);
    }
    multi_->setPlaceholderText(options.hint);
    multi_->setTabChangesFocus(true);
    multi_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    connect(multi_, &QPlainTextEdit::textChanged, this,
            [this, refused, accepted, cb = std::move(onChanged)] {
              if (fixing_) return;
              QString now = multi_->toPlainText();
              if (refused(kept() + now.size())) return;
              if (pendingAdded_ > 0) {
                capitalise();
                now = multi_->toPlainText();
              }
              fitHeight();
              if (windowed_) {
                shown_ = now;
                rebuildWhole();
                now = whole_;
              }
              accepted->text = now;
              if (cb) cb(now);
            });
    if (options.sentences) {
      // Noted here, changed on textChanged: the document is not edited inside its own change.
      connect(multi_->document(), &QTextDocument::contentsChange, this,
              [this](int from, int, int added) {
                if (fixing_) return;
                pendingFrom_ = from;
                pendingAdded_ = added;
              });
    }
    input_ = multi_;
    multi_->viewport()->installEventFilter(this);
    fitHeight();
  }
  input_->setObjectName(QStringLiteral("input"));
  // Read out by its label, as it is seen.
  input_->setAccessibleName(label.isEmpty() ? options.hint : label);
  setFocusProxy(input_);
  l->addWidget(input_);
}

QString Field::text() const {
  if (windowed_) return whole_;
  if (multi_) return multi_->toPlainText();
  return static_cast<QLineEdit*>(input_)->text();
}

void Field::capitalise() {
  const int from = pendingFrom_, added = pendingAdded_;
  pendingAdded_ = 0;
  const QString text = multi_->toPlainText();
  QTextCursor c(multi_->document());
  fixing_ = true;
  c.joinPreviousEditBlock();
  for (int i = from; i < from + added && i < text.size(); ++i) {
    if (!text[i].isLower()) continue;
    int j = i - 1;
    while (j >= 0 && text[j].isSpace()) --j;
    // A sentence starts the text or follows . ! or ? and a space.
    const bool starts =
        (j < 0 && (!windowed_ || from_ == 0)) ||
        (j >= 0 && j < i - 1 && (text[j] == u'.' || text[j] == u'!' || text[j] == u'?'));
    if (!starts) continue;
    c.setPosition(i);
    c.setPosition(i + 1, QTextCursor::KeepAnchor);
    c.insertText(text[i].toUpper());
  }
  c.endEditBlock();
  fixing_ = false;
}

bool Field::eventFilter(QObject* o, QEvent* e) {
  if (windowed_ && o == input_ && e->type() == QEvent::KeyPress &&
      stretchKey(static_cast<QKeyEvent*>(e)))
    return true;
  // Text and hint wrap anew with the width of the text area.
  if (multi_ && o == multi_->viewport() && e->type() == QEvent::Resize &&
      static_cast<QResizeEvent*>(e)->size().width() !=
          static_cast<QResizeEvent*>(e)->oldSize().width())
    QMetaObject::invokeMethod(this, &Field::fitHeight, Qt::QueuedConnection);  // after relayout
  return QWidget::eventFilter(o, e);
}

void Field::holdStretch(const QString& whole) {
  windowed_ = true;
  qsizetype cut = kShownStart;
  if (whole[cut - 1].isHighSurrogate()) ++cut;  // never half a character
  base_ = whole_ = whole;
  from_ = 0;
  to_ = cut;
  shown_ = whole.left(cut);
}

qsizetype Field::kept() const {
  if (!windowed_) return 0;
  return (dropHead_ ? 0 : from_) + (dropTail_ ? 0 : base_.size() - to_);
}

void Field::overAll(const std::function<void()>& edit) {
  dropHead_ = windowed_ && from_ > 0;
  dropTail_ = windowed_ && to_ < base_.size();
  edit();
  dropHead_ = dropTail_ = false;
}

Field::Caret Field::caret() const {
  if (multi_) {
    const QTextCursor c = multi_->textCursor();
    return {c.position(), c.selectionStart(), c.selectionEnd(),
            multi_->document()->characterCount() - 1, c.hasSelection()};
  }
  auto* line = static_cast<QLineEdit*>(input_);
  const bool selected = line->hasSelectedText();
  const int at = line->cursorPosition();
  return {at, selected ? line->selectionStart() : at, selected ? line->selectionEnd() : at,
          int(line->text().size()), selected};
}

void Field::selectionMoved() {
  // A selection that stops short of an end of the stretch no longer reaches past it.
  const Caret c = caret();
  if (!c.selected) {
    throughHead_ = throughTail_ = false;
    return;
  }
  if (c.from != 0) throughHead_ = false;
  if (c.to != c.length) throughTail_ = false;
}

bool Field::stretchKey(QKeyEvent* k) {
  const Caret c = caret();
  const bool before = from_ > 0, after = to_ < base_.size();
  // Selecting all, or to the start or end, takes in the text held before or after the stretch
  // too: the input selects to its own ends, and what the selection stands for is noted.
  if (k->matches(QKeySequence::SelectAll)) {
    if (multi_)
      multi_->selectAll();
    else
      static_cast<QLineEdit*>(input_)->selectAll();
    throughHead_ = before;
    throughTail_ = after;
    return true;
  }
  const bool toStart =
      k->matches(multi_ ? QKeySequence::SelectStartOfDocument : QKeySequence::SelectStartOfLine);
  const bool toEnd =
      k->matches(multi_ ? QKeySequence::SelectEndOfDocument : QKeySequence::SelectEndOfLine);
  if (toStart || toEnd) {
    // From an end of the stretch there is nothing to select in it: it moves on first.
    if (!c.selected && ((toStart && c.at == 0 && before) || (toEnd && c.at == c.length && after)))
      showAround(from_ + c.at);
    if (multi_) {
      QTextCursor t = multi_->textCursor();
      t.movePosition(toStart ? QTextCursor::Start : QTextCursor::End, QTextCursor::KeepAnchor);
      multi_->setTextCursor(t);
    } else if (toStart) {
      static_cast<QLineEdit*>(input_)->home(true);
    } else {
      static_cast<QLineEdit*>(input_)->end(true);
    }
    const bool selected = caret().selected;
    throughHead_ = toStart && before && selected;
    throughTail_ = toEnd && after && selected;
    return true;
  }
  if ((throughHead_ || throughTail_) && c.selected) {
    // Copied and cut whole; a key that replaces the selection replaces all it stands for.
    const QString picked = multi_ ? multi_->textCursor().selection().toPlainText()
                                  : static_cast<QLineEdit*>(input_)->selectedText();
    const QString held = (throughHead_ ? QStringView(base_).first(from_).toString() : QString()) +
                         picked +
                         (throughTail_ ? QStringView(base_).sliced(to_).toString() : QString());
    const bool copy = k->matches(QKeySequence::Copy), cut = k->matches(QKeySequence::Cut);
    if (copy || cut) QGuiApplication::clipboard()->setText(held);
    if (copy) return true;
    dropHead_ = throughHead_;
    dropTail_ = throughTail_;
    if (cut && multi_)
      multi_->textCursor().removeSelectedText();
    else if (cut)
      static_cast<QLineEdit*>(input_)->del();
    else
      static_cast<QObject*>(input_)->event(k);
    dropHead_ = dropTail_ = false;
    return true;
  }
  // Keys that would stop at an end of the held stretch move it first, then act as usual.
  const int key = k->key();
  const qsizetype at = from_ + c.at;
  const bool atStart = c.at == 0 && !c.selected;
  const bool atEnd = c.at == c.length && !c.selected;
  const bool home = multi_ ? k->matches(QKeySequence::MoveToStartOfDocument) : key == Qt::Key_Home;
  const bool end = multi_ ? k->matches(QKeySequence::MoveToEndOfDocument) : key == Qt::Key_End;
  // Up and down, a line or a page, from the first or the last line of the stretch.
  bool up = false, down = false;
  if (multi_ && !c.selected) {
    const QTextCursor t = multi_->textCursor();
    const QTextBlock block = t.block();
    const QTextLayout* layout = block.layout();
    if (layout && layout->lineCount() > 0) {
      const int line = layout->lineForTextPosition(t.positionInBlock()).lineNumber();
      up = (key == Qt::Key_Up || key == Qt::Key_PageUp) && !block.previous().isValid() && line <= 0;
      down = (key == Qt::Key_Down || key == Qt::Key_PageDown) && !block.next().isValid() &&
             line >= layout->lineCount() - 1;
    }
  }
  if (home && before)
    showAround(0);
  else if (end && after)
    showAround(whole_.size());
  else if ((((key == Qt::Key_Left || key == Qt::Key_Backspace) && atStart) || up) && before)
    showAround(at);
  else if ((((key == Qt::Key_Right || key == Qt::Key_Delete) && atEnd) || down) && after)
    showAround(at);
  return false;
}

// Puts the stretch of the whole text around `caret` in the input, the caret at its place.
// The whole text as it is now becomes the one the stretch is cut from: nothing is copied but the
// stretch.
void Field::showAround(qsizetype caret) {
  base_ = whole_;
  qsizetype from =
      qBound<qsizetype>(0, caret - kShownStart / 2, qMax<qsizetype>(0, base_.size() - kShownStart));
  qsizetype to = qMin(base_.size(), from + kShownStart);
  if (from > 0 && base_[from].isLowSurrogate()) --from;
  if (to < base_.size() && base_[to].isLowSurrogate()) ++to;
  from_ = from;
  to_ = to;
  shown_ = base_.mid(from, to - from);
  const int at = int(caret - from);
  fixing_ = true;
  if (multi_) {
    multi_->setPlainText(shown_);
    QTextCursor c = multi_->textCursor();
    c.setPosition(at);
    multi_->setTextCursor(c);
  } else {
    auto* line = static_cast<QLineEdit*>(input_);
    line->setText(shown_);
    line->setCursorPosition(at);
  }
  fixing_ = false;
  if (multi_) fitHeight();
}

// The whole text again after an edit of the stretch: what lies before and after it, from the
// text it was cut from, around the stretch as typed. It is built in the buffer of an earlier
// text that nobody holds any more (the record and the last save have moved on from it), so a key
// in a text of megabytes copies it once into memory already in use instead of taking fresh
// memory for it, which costs ten times the copy.
void Field::rebuildWhole() {
  const QStringView head = dropHead_ ? QStringView() : QStringView(base_).first(from_);
  const QStringView tail = dropTail_ ? QStringView() : QStringView(base_).sliced(to_);
  const qsizetype n = head.size() + shown_.size() + tail.size();
  const auto free = std::find_if(spares_.begin(), spares_.end(), [n](const QString& s) {
    return s.isDetached() && s.capacity() >= n;
  });
  QString built;
  if (free != spares_.end()) {
    built = std::move(*free);
    spares_.erase(free);
  } else {
    built.reserve(n + kShownStart);  // room for what a few keys add
  }
  built.resize(n);
  QChar* out = built.data();
  out = std::copy(head.begin(), head.end(), out);
  out = std::copy(shown_.cbegin(), shown_.cend(), out);
  std::copy(tail.begin(), tail.end(), out);
  spares_.push_back(std::exchange(whole_, std::move(built)));
  if (dropHead_ || dropTail_) {  // what was before or after the stretch is gone
    from_ = head.size();         // read before the text it looks into goes
    to_ = from_ + shown_.size();
    base_ = whole_;
  }
  // The record holds the text now and the save the one last written: three earlier ones are
  // enough for one of them to be free. One still held elsewhere goes first.
  while (spares_.size() > 3) {
    const auto held = std::find_if(spares_.begin(), spares_.end(),
                                   [](const QString& s) { return !s.isDetached(); });
    spares_.erase(held != spares_.end() ? held : spares_.begin());
  }
}

void Field::fitHeight() {
  // Grows with its text from `minLines_` up to `lines_` lines.
  const QFontMetrics fm(multi_->font());
  int shown = 0;
  for (QTextBlock b = multi_->document()->begin(); b.isValid(); b = b.next())
    shown += qMax(1, b.layout() ? b.layout()->lineCount() : 1);
  if (multi_->document()->isEmpty() && !multi_->placeholderText().isEmpty()) {
    // An empty input shows its whole hint, within the same bounds.
    const int width = multi_->viewport()->width() - 2 * int(multi_->document()->documentMargin());
    shown = fm.boundingRect(QRect(0, 0, qMax(1, width), 100000), Qt::TextWordWrap,
                            multi_->placeholderText())
                .height();
    shown = (shown + fm.lineSpacing() - 1) / qMax(1, fm.lineSpacing());
  }
  // A scroll bar only once the text outgrows the field: while it fits, a rounding pixel in the
  // layout must not bring up an empty one.
  multi_->setVerticalScrollBarPolicy(shown > lines_ ? Qt::ScrollBarAsNeeded
                                                    : Qt::ScrollBarAlwaysOff);
  shown = qBound(minLines_, shown, lines_);
  // Border and padding around the viewport, and the document's own margin inside it.
  const int frame = multi_->height() - multi_->viewport()->height() +
                    2 * int(multi_->document()->documentMargin());
  multi_->setFixedHeight(shown * fm.lineSpacing() + frame);
}

// ---- Numbers ----

NumberReading readNumber(const QString& text, const QString& prefix, const QString& suffix) {
  QString s = text;
  for (QChar& c : s)
    if (c.isSpace()) c = QLatin1Char(' ');
  s = s.trimmed();
  bool minus = s.startsWith(QLatin1Char('-'));
  if (minus) s = s.mid(1).trimmed();
  const QString pre = prefix.trimmed();
  if (!pre.isEmpty() && s.startsWith(pre)) {
    s = s.mid(pre.size()).trimmed();
    if (!minus && s.startsWith(QLatin1Char('-'))) {  // "$-5" as well as "-$5"
      minus = true;
      s = s.mid(1).trimmed();
    }
  }
  const QString suf = suffix.trimmed();
  if (!suf.isEmpty() && s.endsWith(suf))
    s = s.chopped(suf.size()).trimmed();
  else if (suf.startsWith(QLatin1Char('%')) && s.endsWith(QLatin1Char('%')))
    s = s.chopped(1).trimmed();  // "8.25%" in a "% of labor" field
  // Nothing yet, or a lone minus or point: a number being begun.
  if (s.isEmpty() || s == QLatin1String(".")) return {};
  static const QRegularExpression plain(
      QStringLiteral("^(?:\\d{1,3}(?:,\\d{3})+|\\d*)(?:\\.\\d*)?$"));
  if (!plain.match(s).hasMatch()) return {NumberReading::Unreadable};
  s.remove(QLatin1Char(','));
  const QByteArray ascii = (minus ? QByteArray("-") : QByteArray()) + s.toLatin1();
  double v = 0;
  const auto [ptr, ec] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), v);
  // A number too large for a double reads as out of range; never hand on infinity.
  if (ec == std::errc::result_out_of_range || !std::isfinite(v) || std::fabs(v) > kMaxAmount)
    return {NumberReading::TooLarge};
  if (ec != std::errc()) return {NumberReading::Unreadable};
  // Cents from the digits as typed: the double nearest 8.255 lies below it.
  const qsizetype point = s.indexOf(QLatin1Char('.'));
  const QString fraction = point < 0 ? QString() : s.mid(point + 1);
  qint64 c = QStringView(s).left(point < 0 ? s.size() : point).toLongLong() * 100 +
             (fraction + QStringLiteral("00")).left(2).toInt();
  if (fraction.size() > 2 && fraction[2] >= u'5') ++c;
  const double rounded = c == 0 ? 0.0 : double(minus ? -c : c) / 100;
  return {NumberReading::Taken, v == 0 ? 0.0 : v, rounded};  // no negative zero
}

double parseNumber(const QString& text) { return readNumber(text).value; }

QString numberText(double value) {
  if (!std::isfinite(value) || value == 0) return QString();
  char buf[512];
  std::to_chars_result r;
  if (value == std::trunc(value))
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 0);
  else
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return QString::number(value, 'f', 2);
  return QString::fromLatin1(buf, int(r.ptr - buf));
}

QString moneyInputText(double value) {
  const QString plain = numberText(value);
  const qsizetype point = plain.indexOf(QLatin1Char('.'));
  if (plain.isEmpty() || (point >= 0 && plain.size() - point - 1 > 2)) return plain;
  return QString::number(value, 'f', 2);
}

// ---- NumField ----

NumField::NumField(const QString& label, double value, std::function<void(double)> onChanged,
                   Options options, QWidget* parent)
    : QWidget(parent),
      money_(options.prefix == QLatin1String("$")),
      prefixText_(options.prefix),
      suffixText_(options.suffix),
      key_(options.key),
      onChanged_(std::move(onChanged)),
      taken_(std::isfinite(value) ? value : 0) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 10);
  l->setSpacing(4);
  auto* cap = makeLabel(label, 12, 600, true, this);
  cap->setObjectName(QStringLiteral("label"));
  l->addWidget(cap);
  edit_ = new QLineEdit(shown(value), this);
  edit_->setObjectName(QStringLiteral("input"));
  // A unit shown after the number is part of what the field is called ("Parts tax, %").
  edit_->setAccessibleName(options.suffix.isEmpty() ? label
                                                    : label + QStringLiteral(", ") + options.suffix);
  edit_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  if (!options.prefix.isEmpty()) prefix_ = makeLabel(options.prefix, 0, 400, true, edit_);
  if (!options.suffix.isEmpty()) suffix_ = makeLabel(options.suffix, 0, 400, true, edit_);
  edit_->installEventFilter(this);
  connect(edit_, &QLineEdit::textEdited, this, &NumField::edited);
  connect(edit_, &QLineEdit::editingFinished, this, &NumField::finished);
  setFocusProxy(edit_);
  l->addWidget(edit_);
  // Under the input, so that it shows in a dialog as well as on a page.
  error_ = makeLabel(QString(), 12, 400, false, this);
  error_->setObjectName(QStringLiteral("refusal"));
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::kError)));
  markMessage(error_);  // a refusal is told as it shows
  error_->hide();
  l->addWidget(error_);
  placeAffixes();
}

void NumField::report(double value) {
  taken_ = value;
  if (onChanged_) onChanged_(value);
}

void NumField::tell(const QString& message) {
  // Shown already: told when it says something new (never once per key); hidden: told by its
  // showing.
  const bool told = error_->isVisible() && !message.isEmpty() && error_->text() != message;
  error_->setText(message);
  if (told) announce(error_, message);
  error_->setVisible(!message.isEmpty());
  edit_->setAccessibleDescription(message);
}

QString NumField::refusal() const { return error_->isVisibleTo(this) ? error_->text() : QString(); }

bool NumField::takeRefusal() {
  // Pressed without leaving the field (a screen reader's press): it is refused now.
  if (refusedNow_) finished();
  return std::exchange(refusedOnLeave_, false);
}

void NumField::edited(const QString& text) {
  if (!atStart_) atStart_ = taken_;
  typedSinceLeft_ = true;
  refusedOnLeave_ = false;
  const NumberReading r = readNumber(text, prefixText_, suffixText_);
  refusedNow_ = r.kind != NumberReading::Taken;
  if (!refusedNow_) {
    tell({});
    return report(r.value);
  }
  tell(r.kind == NumberReading::TooLarge
           ? QStringLiteral("Velmora takes numbers up to 999,999,999.99.")
       : money_ ? QStringLiteral("Type the amount in digits, such as 1500 or 12.50.")
                : QStringLiteral("Type the number in digits, such as 2 or 1.5."));
  // Keys taken on the way ("100000000" of "1000000000") do not stay: the record goes back to
  // the value it had when this edit began, and keeps it while the text is refused.
  report(*atStart_);
}

void NumField::finished() {
  const std::optional<double> start = std::exchange(atStart_, std::nullopt);
  if (!std::exchange(typedSinceLeft_, false)) return;
  const QString typed = edit_->text();
  if (refusedNow_) {
    refusedNow_ = false;
    refusedOnLeave_ = true;
    tell(QStringLiteral("\u201C") + glimpse(typed.trimmed(), 24) +
         QStringLiteral("\u201D was not taken. ") + error_->text());
    edit_->setText(shown(start.value_or(taken_)));
    return;
  }
  if (!money_ || typed.trimmed().isEmpty()) return;
  // An amount is kept to the cent, and shows what it keeps.
  const double v = readNumber(typed, prefixText_, suffixText_).cents;
  if (v != taken_) {
    QPointer<NumField> self = this;  // the edit may rebuild what holds the field
    report(v);
    if (!self) return;
  }
  const bool digit = std::any_of(typed.begin(), typed.end(), [](QChar c) { return c.isDigit(); });
  const QString neat = v == 0 ? (digit ? QStringLiteral("0.00") : QString()) : shown(v);
  if (neat != typed) edit_->setText(neat);
}

NumField::~NumField() { quietWhenGone(edit_); }

QString NumField::shown(double value) const {
  return money_ ? moneyInputText(value) : numberText(value);
}

void NumField::setValue(double value) {
  taken_ = std::isfinite(value) ? value : 0;
  refusedNow_ = false;
  tell({});
  edit_->setText(shown(value));
}

bool NumField::eventFilter(QObject* o, QEvent* e) {
  if (o == edit_ && e->type() == QEvent::Resize) placeAffixes();
  return QWidget::eventFilter(o, e);
}

void NumField::placeAffixes() {
  int left = 0, right = 0;
  const int h = edit_->height();
  if (prefix_) {
    prefix_->adjustSize();
    prefix_->move(12, (h - prefix_->height()) / 2);
    left = prefix_->width() + 4;
  }
  if (suffix_) {
    suffix_->adjustSize();
    suffix_->move(edit_->width() - suffix_->width() - 12, (h - suffix_->height()) / 2);
    right = suffix_->width() + 4;
  }
  edit_->setTextMargins(left, 0, right, 0);
}

// ---- Section ----

Section::Section(const QString& title, const QList<QWidget*>& children, QWidget* trailing,
                 QWidget* parent)
    : QFrame(parent) {
  setProperty("card", true);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(16, 14, 16, 14);
  l->setSpacing(12);
  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  auto* accent = new QFrame(this);
  accent->setFixedSize(4, 18);
  accent->setStyleSheet(QStringLiteral("background: #8B5CF6; border: none; border-radius: 2px;"));
  head->addWidget(accent);
  auto* t = makeLabel(title, 16, 800, false, this);
  t->setObjectName(QStringLiteral("sectionTitle"));
  head->addWidget(t, 1);
  if (trailing) head->addWidget(trailing);
  l->addLayout(head);
  content_ = new QVBoxLayout;
  content_->setSpacing(0);
  l->addLayout(content_);
  for (QWidget* c : children) addWidget(c);
}

void Section::addWidget(QWidget* w) { content_->addWidget(w); }

// ---- PdfButtons ----

namespace {

// Printing and sharing through the host's plugins.
class ChannelDocumentOutput : public DocumentOutput {
 public:
  QCoro::Task<QString> print(QByteArray pdf, QString jobName) override {
    const auto result = co_await Printing::printPdf(std::move(pdf), std::move(jobName));
    co_return result.error;  // a cancelled dialog is no failure
  }
  QCoro::Task<QString> share(QByteArray pdf, QString fileName) override {
    const auto result = co_await Sharing::sharePdf(std::move(pdf), std::move(fileName));
    co_return result.error;
  }
};

std::shared_ptr<DocumentOutput>& outputSlot() {
  static std::shared_ptr<DocumentOutput> output = std::make_shared<ChannelDocumentOutput>();
  return output;
}

}  // namespace

void setDocumentOutput(std::shared_ptr<DocumentOutput> output) { outputSlot() = std::move(output); }
std::shared_ptr<DocumentOutput> documentOutput() { return outputSlot(); }

PdfButtons::PdfButtons(const QString& fileName, PdfBuilder builder, bool share, QWidget* parent)
    : QWidget(parent), fileName_(fileName), builder_(std::move(builder)) {
  auto* flow = new FlowLayout(this, 8, 8);
  print_ =
      makeButton(QStringLiteral("Print / save PDF"), QStringLiteral("filled"), icons::kPrint, this);
  print_->setObjectName(QStringLiteral("print"));
  flow->addWidget(print_);
  connect(print_, &QPushButton::clicked, this, [this] { printNow(); });
  if (share) {
    share_ = makeButton(QStringLiteral("Email or text to customer"), QStringLiteral("outlined"), 0,
                        this);
    share_->setObjectName(QStringLiteral("share"));
    flow->addWidget(share_);
    connect(share_, &QPushButton::clicked, this, [this] { shareNow(); });
  }
  // A page may offer several documents: each button is read out with the one it makes.
  if (!fileName.isEmpty())
    for (QPushButton* b : {print_, share_})
      if (b) b->setAccessibleName(b->text() + QStringLiteral(", ") + fileName);
}

namespace {

// Builds the document and hands it to `send`; every failure becomes a short message.
QCoro::Task<> buildAndSend(QPointer<QWidget> context, PdfBuilder builder, QString name,
                           QString failure, bool print) {
  QString error;
  try {
    // No co_await inside ?: (GCC miscompiles it).
    pdf::BuildResult doc;
    if (builder) doc = co_await builder();
    QByteArray pdf = std::move(doc.bytes);
    auto out = documentOutput();
    if (pdf.isEmpty())
      error = doc.error.isEmpty() ? QStringLiteral("The document could not be made.") : doc.error;
    else if (!out)
      error = QStringLiteral("This device cannot do that.");
    else if (print)
      error = co_await out->print(std::move(pdf), name);
    else
      error = co_await out->share(std::move(pdf), name);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  } catch (...) {
    error = QStringLiteral("Unknown error.");
  }
  if (!error.isEmpty() && context) showMessage(context, failure + error);
}

}  // namespace

QCoro::Task<> PdfButtons::printNow() {
  return buildAndSend(this, builder_, fileName_, QStringLiteral("Could not print: "), true);
}

QCoro::Task<> PdfButtons::shareNow() {
  return buildAndSend(this, builder_, fileName_, QStringLiteral("Could not share: "), false);
}

// ---- Text helpers ----

QString fileSafe(const QString& text) {
  static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9]+"));
  QString s = text;
  s.replace(other, QStringLiteral("-"));
  int from = 0, to = s.size();
  while (from < to && s[from] == u'-') ++from;
  while (to > from && s[to - 1] == u'-') --to;
  return s.mid(from, to - from);
}

QPushButton* makeButton(const QString& text, const QString& kind, char32_t icon, QWidget* parent) {
  constexpr int kIconGap = 4;
  auto* b = new QPushButton(text, parent);
  b->setProperty("kind", kind);
  b->setCursor(Qt::PointingHandCursor);
  if (icon) {
    const QColor c = kind == QLatin1String("filled")  ? theme::kOnPrimary
                     : kind == QLatin1String("tonal") ? theme::kOnPrimaryContainer
                     : kind == QLatin1String("text")  ? theme::kSecondary
                                                      : theme::kOnSurface;
    b->setIcon(theme::leadingIcon(icon, c, 18, kIconGap));
    b->setIconSize(QSize(18 + kIconGap, 18));
  }
  return b;
}

QLabel* makeLabel(const QString& text, double pointSize, int weight, bool muted, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  if (pointSize > 0 || weight != 400) {
    QFont f = l->font();
    if (pointSize > 0) f.setPointSizeF(pointSize * 0.75);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
  }
  if (muted) l->setProperty("muted", true);
  return l;
}

// ---- ElidedLabel ----

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent, int maxLines)
    : QLabel(text, parent), maxLines_(qMax(0, maxLines)) {
  setTextFormat(Qt::PlainText);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(maxLines_ != 1);
  setSizePolicy(policy);
}

QSize ElidedLabel::minimumSizeHint() const {
  return QSize(fontMetrics().averageCharWidth() * 4, fontMetrics().height());
}

QSize ElidedLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  const int full = fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 1;
  if (maxLines_ == 1) return QSize(full, fontMetrics().height() + m.top() + m.bottom());
  const int w = qMin(full, fontMetrics().averageCharWidth() * 40);
  return QSize(w, heightForWidth(w));
}

QStringList ElidedLabel::shownLines(int width) const {
  QString all = text();
  all.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
  const QFontMetrics fm = fontMetrics();
  if (maxLines_ == 1 || width <= 0) return {fm.elidedText(all, Qt::ElideRight, qMax(0, width))};
  QStringList out;
  QTextLayout layout(all, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (maxLines_ > 0 && out.size() == maxLines_ - 1) {
      // The last line takes the rest, cut when it does not fit.
      const QString rest = all.mid(line.textStart()).simplified();
      out << fm.elidedText(rest, Qt::ElideRight, width);
      break;
    }
    out << all.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  if (out.isEmpty()) out << QString();
  return out;
}

int ElidedLabel::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  const int lines = int(shownLines(width - m.left() - m.right()).size());
  return lines * fontMetrics().lineSpacing() + m.top() + m.bottom();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  const QRect r = contentsRect();
  const QStringList lines = shownLines(r.width());
  if (lines.size() == 1) {
    p.drawText(r, int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, lines.first());
    return;
  }
  const int step = fontMetrics().lineSpacing();
  int y = r.top();
  for (const QString& line : lines) {
    p.drawText(QRect(r.left(), y, r.width(), step),
               int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
    y += step;
  }
}

// ---- FigureLabel ----

FigureLabel::FigureLabel(const QString& text, double pixelSize, int weight, QWidget* parent,
                         double smallest)
    : QLabel(text, parent), smallest_(smallest * 0.75) {
  setTextFormat(Qt::PlainText);
  QFont f = font();
  f.setPointSizeF(pixelSize * 0.75);
  f.setWeight(QFont::Weight(weight));
  setFont(f);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QFont FigureLabel::fittedFont(int width) const {
  QFont f = font();
  const double full = f.pointSizeF();
  const int wide = QFontMetrics(f).horizontalAdvance(text());
  if (wide <= width || wide <= 0) return f;
  // Text widths grow about linearly with the size: start from the ratio, then step down.
  double size = qMax(smallest_, std::floor(full * width / wide * 4) / 4);
  f.setPointSizeF(size);
  while (size > smallest_ && QFontMetrics(f).horizontalAdvance(text()) > width) {
    size = qMax(smallest_, size - 0.25);
    f.setPointSizeF(size);
  }
  return f;
}

QSize FigureLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  return {fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 1,
          fontMetrics().height() + m.top() + m.bottom()};
}

QSize FigureLabel::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  QFont f = font();
  f.setPointSizeF(qMin(smallest_, f.pointSizeF()));
  return {QFontMetrics(f).horizontalAdvance(text()) + m.left() + m.right() + 1,
          fontMetrics().height() + m.top() + m.bottom()};
}

void FigureLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = contentsRect();
  p.setFont(fittedFont(r.width()));
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(r, int(alignment()), text());
}

// ---- ComboBox ----

void ComboBox::paintEvent(QPaintEvent* e) {
  QComboBox::paintEvent(e);
  QPainter p(this);
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
  p.setFont(theme::iconFont(22));
  p.drawText(rect().adjusted(0, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight,
             theme::glyph(icons::kArrowDropDown));
}

// ---- Switch ----

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(52, 32);
}

void Switch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track(2, 4, 48, 24);
  p.setPen(isChecked() ? Qt::NoPen : QPen(theme::kOutline, 2));
  p.setBrush(isChecked() ? theme::kPrimary : theme::kContainerHighest);
  p.drawRoundedRect(track.adjusted(1, 1, -1, -1), 11, 11);
  p.setPen(Qt::NoPen);
  p.setBrush(isChecked() ? theme::kOnPrimary : theme::kOutline);
  const qreal r = isChecked() ? 9 : 7;
  const QPointF centre(isChecked() ? track.right() - 12 : track.left() + 12, track.center().y());
  p.drawEllipse(centre, r, r);
  drawFocusRing(p, this, track.adjusted(-2, -2, 2, 2), 14);
}

QWidget* switchRow(const QString& label, Switch** created, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(12);
  QLabel* text = makeLabel(label, 0, 600, false, row);
  text->setWordWrap(true);
  l->addWidget(text, 1);
  auto* s = new Switch(row);
  s->setText(label);
  s->setToolTip(label);
  text->setBuddy(s);
  l->addWidget(s, 0, Qt::AlignVCenter);
  if (created) *created = s;
  return row;
}

// ---- TapCard ----

TapCard::TapCard(QWidget* parent) : QFrame(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  hold_ = new QTimer(this);
  hold_->setSingleShot(true);
  hold_->setInterval(500);
  connect(hold_, &QTimer::timeout, this, [this] {
    longFired_ = true;
    Q_EMIT longPressed();
  });
}

void TapCard::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QFrame::mousePressEvent(e);
  pressed_ = true;
  longFired_ = false;
  hold_->start();
}

void TapCard::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return QFrame::mouseReleaseEvent(e);
  pressed_ = false;
  hold_->stop();
  if (!longFired_ && rect().contains(e->position().toPoint())) Q_EMIT tapped();
}

void TapCard::contextMenuEvent(QContextMenuEvent* e) {
  e->accept();
  Q_EMIT longPressed();
}
void TapCard::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (e->modifiers() & ~Qt::KeypadModifier) break;
      e->accept();
      if (!e->isAutoRepeat()) Q_EMIT tapped();
      return;
    default:
      break;
  }
  QFrame::keyPressEvent(e);
}
void TapCard::focusInEvent(QFocusEvent* e) {
  QFrame::focusInEvent(e);
  update();
}
void TapCard::focusOutEvent(QFocusEvent* e) {
  QFrame::focusOutEvent(e);
  update();
}
void TapCard::paintEvent(QPaintEvent* e) {
  QFrame::paintEvent(e);
  QPainter p(this);
  drawFocusRing(p, this, QRectF(rect()), 14);
}

void drawFocusRing(QPainter& p, const QWidget* w, const QRectF& r, qreal radius) {
  // As a button's: it shows where the keyboard is, and a tap leaves none.
  if (focusRingShown(w)) paintFocusRing(p, r, radius);
}

QLabel* nameBadge(const QString& name, int size, QWidget* parent) {
  const QString letter = name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
  auto* b = makeLabel(letter, 0, 800, false, parent);
  b->setAlignment(Qt::AlignCenter);
  b->setFixedSize(size, size);
  b->setProperty("decoration", true);  // the name beside it says it all to a screen reader
  b->setStyleSheet(
      QStringLiteral("background: #3B2A60; color: #E9DDFF; border-radius: %1px;").arg(size / 2));
  return b;
}

QPushButton* makeChoiceChip(const QString& text, QWidget* parent) {
  QPushButton* chip = makeButton(text, QStringLiteral("outlined"), 0, parent);
  chip->setCheckable(true);
  chip->setStyleSheet(QStringLiteral(
      "QPushButton { border-radius: 10px; border: 1px solid #3A3248; padding: 6px 10px; }"
      "QPushButton:checked { background: #3B2A60; border-color: #8B5CF6; }"));
  return chip;
}

QWidget* roleChoices(const QString& chosen, QButtonGroup* group, QWidget* parent) {
  auto* chips = new QWidget(parent);
  nameChoiceBox(chips, QStringLiteral("Role"));
  auto* cl = new QHBoxLayout(chips);
  cl->setContentsMargins(0, 4, 0, 4);
  cl->setSpacing(8);
  group->setExclusive(true);
  for (const QString& role : roleKeys()) {
    QPushButton* chip = makeChoiceChip(roleLabel(role), chips);
    chip->setObjectName(QStringLiteral("role_") + role);
    chip->setProperty("role", role);
    chip->setChecked(role == chosen);
    group->addButton(chip);
    cl->addWidget(chip);
  }
  cl->addStretch(1);
  return chips;
}
