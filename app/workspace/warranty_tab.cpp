/*
 * Builds the warranty tab for one job as a scrolling form over the job's WarrantyInput, and shows
 * the stories derived from it. Every edit goes through set or setW, which changes the record,
 * saves, and then either calls refresh for a normal edit or rebuilds the whole form for a
 * wholesale change. refresh works each derived text out again only when an input it reads differs
 * from the snapshot taken the last time, so a keystroke in one box leaves the other boxes alone.
 * StoryView shows highlighted text and edits only the stretch that changed, and Highlighter reuses
 * the runs of sentence pieces it has already seen. Copying the story or building its PDF starts
 * fix sharing, while translation, examples and saved stories run as coroutines that check the tab
 * still exists after each await.
 */
#include "app/workspace/warranty_tab.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "app/documents/pdfs.h"
#include "app/records/data.h"
#include "app/services/translator.h"
#include "app/story/story.h"
#include "app/ui/controls.h"
#include "app/ui/flow_layout.h"
#include "app/ui/theme.h"
#include "app/ui/ui.h"
#include "app/workspace/tell_it_card.h"
#include "app/workspace/warranty_examples.h"
#include "app/workspace/warranty_intel.h"
#include "app/workspace/warranty_share.h"

namespace {

constexpr char32_t kTranslate = 0xe8e2;
constexpr char32_t kBookmarks = 0xe98b;
constexpr char32_t kSparkle = 0xe65f;  // auto awesome
constexpr char32_t kCopy = 0xe14d;
constexpr char32_t kWarning = 0xe002;
// Colour of the warning icon drawn beside each reviewer warning in refresh.
const QColor kAmber(0xFA, 0xCC, 0x15);

const char* const kMakes[] = {
    "Acura",    "Alfa Romeo", "Audi",   "BMW",           "Buick",   "Cadillac",   "Chevrolet",
    "Chrysler", "Dodge",      "Fiat",   "Ford",          "Genesis", "GMC",        "Honda",
    "Hyundai",  "Infiniti",   "Jaguar", "Jeep",          "Kia",     "Land Rover", "Lexus",
    "Lincoln",  "Lucid",      "Mazda",  "Mercedes-Benz", "Mini",    "Mitsubishi", "Nissan",
    "Polestar", "Porsche",    "Ram",    "Rivian",        "smart",   "Subaru",     "Tesla",
    "Toyota",   "Volkswagen", "Volvo"};

// Widgets opt into these rules through dynamic properties: chip, story, storyBox and warnBox are
// set on the widgets built below.
const char* const kTabStyle = R"(
QPushButton[chip="true"] {
  border-radius: 10px; border: 1px solid #3A3248; background: transparent;
  padding: 6px 12px; font-weight: 600; color: #F5F2FA;
}
QPushButton[chip="true"]:checked { background: #3B2A60; border-color: #8B5CF6; color: #E9DDFF; }
QTextEdit[story="true"] { background: transparent; border: none; padding: 0px; color: #F5F2FA; }
QFrame[storyBox="true"] { background: #121019; border: 1px solid #3A3248; border-radius: 12px; }
QFrame[warnBox="true"] { background: transparent; border: 1px solid #FACC15; border-radius: 10px; }
)";

// Joins the non-blank quick year, make and model with single spaces, for example "2021", "" and
// "Volt" give "2021 Volt". When all three are blank, the ticket's own vehicle is used.
QString quickVehicle(const Ticket& t) {
  QStringList parts;
  for (const QString* s : {&t.w.qYear, &t.w.qMake, &t.w.qModel})
    if (!s->trimmed().isEmpty()) parts << *s;
  const QString joined = parts.join(QLatin1Char(' '));
  return joined.isEmpty() ? t.vehicle : joined;
}

// Newest first, running from next year down to 1990, so a list built in year N starts at N+1. A
// stored year outside this range matches no item.
QStringList yearItems() {
  QStringList years;
  for (int y = QDate::currentDate().year() + 1; y >= 1990; --y) years << QString::number(y);
  return years;
}

QLabel* help(const QString& text, QWidget* parent) {
  QLabel* l = makeLabel(text, 12, 400, true, parent);
  l->setWordWrap(true);
  return l;
}

// The storyBox property gives the frame its rounded dark style from kTabStyle. Callers add their
// widgets through the frame's layout().
QFrame* framedBox(QWidget* parent, const QString& name) {
  auto* f = new QFrame(parent);
  f->setObjectName(name);
  f->setProperty("storyBox", true);
  auto* l = new QVBoxLayout(f);
  l->setContentsMargins(14, 12, 14, 12);
  l->setSpacing(6);
  return f;
}

// A margin-free vertical box. refresh empties and refills these boxes and compares their item
// count with the list it last showed.
QWidget* column(QWidget* parent, const QString& name, int spacing = 6) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  return w;
}

}  // namespace

// The highlighted runs of a text, kept per piece between keystrokes. No key phrase holds a period
// or a line break, and what rules a phrase out stands in its own clause, so a text cut after each
// of them highlights piece by piece the same as whole;
// a keystroke then matches the phrases again in the piece it changed only.
class Highlighter {
 public:
  // Cuts the text into pieces, each ending just after a '.' or '\n' or at the end of the text. A
  // piece seen in the previous call reuses its runs, and any other piece is highlighted afresh.
  // For example, "Code set. Removed it.\n" gives the pieces "Code set.", " Removed it." and "\n".
  QList<Span> runs(const QString& text) {
    // Worked out once per process. If any key phrase holds a cut character, a cut could split a
    // match, so the whole text is highlighted in one pass and no pieces are kept.
    static const bool cuttable = [] {
      for (const QString& p : keyPhrases())
        if (p.contains(u'.') || p.contains(u'\n')) return false;
      return true;
    }();
    if (!cuttable) return highlight(text);
    // Map for this call only, so a piece repeated within one text is highlighted just once.
    QHash<QString, QList<Span>> kept;
    QList<Span> out;
    qsizetype from = 0;
    while (from < text.size()) {
      qsizetype to = from;
      while (to < text.size() && text[to] != u'.' && text[to] != u'\n') ++to;
      // The +1 keeps the separator with its piece. qMin keeps a last piece that has no separator
      // inside the text.
      to = qMin(to + 1, text.size());
      const QString piece = text.sliced(from, to - from);
      auto it = kept.constFind(piece);
      if (it == kept.cend()) {
        const auto known = pieces_.constFind(piece);
        it = kept.insert(piece, known != pieces_.cend() ? *known : highlight(piece));
      }
      for (const Span& s : *it) {
        // Neighbouring plain runs of two pieces join, as one pass over the text gives them.
        if (!out.isEmpty() && !s.highlighted && !out.last().highlighted)
          out.last().text += s.text;
        else
          out.append(s);
      }
      from = to;
    }
    // A piece that drops out of the text and later comes back is highlighted again.
    pieces_ = std::move(kept);  // only the pieces of the latest text are kept
    return out;
  }

 private:
  // Pieces of the text from the previous runs() call, mapped to their highlighted runs.
  QHash<QString, QList<Span>> pieces_;
};

// Story text with its key failure phrases highlighted; selecting and copying gives plain text.
// The runs go into the document as formats (no markup to parse), and the view is as tall as its
// text. A change replaces only the stretch of the document that differs from what is shown, so
// only the paragraphs it touches are laid out again.
class StoryView : public QTextEdit {
 public:
  // Read-only but still selectable. The fixed vertical size policy and the documentSizeChanged
  // handler set the height to the document height rounded up, with a minimum of 1, so the view
  // grows with its text instead of scrolling. For example, a height of 40.2 becomes 41. The view
  // starts one line tall.
  StoryView(QWidget* parent, double size, int paragraphGap = 0) : QTextEdit(parent) {
    setProperty("story", true);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFont(theme::font(size, 400));
    document()->setDocumentMargin(0);
    // show() edits the document through a cursor on every update, and without this each edit would
    // be kept for undo.
    document()->setUndoRedoEnabled(false);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF& s) {
              const int h = qMax(1, int(std::ceil(s.height())));
              if (h != height()) setFixedHeight(h);
            });
    setFixedHeight(fontMetrics().lineSpacing());
    QTextBlockFormat block;
    // 145 is a percentage: each line takes 1.45 times its normal height.
    block.setLineHeight(145, QTextBlockFormat::ProportionalHeight);
    block.setBottomMargin(paragraphGap);  // every new paragraph takes this format too
    QTextCursor(document()).setBlockFormat(block);
    // Format of highlighted characters. Every other run uses the default plainFormat_.
    key_.setBackground(QColor(0xFD, 0xE0, 0x47));
    key_.setForeground(Qt::black);
    key_.setFontWeight(QFont::ExtraBold);
  }
  // One highlighted text.
  void setStory(const QString& story) {
    // An unchanged story is skipped only once something has been shown, so the first call always
    // reaches show, even with empty text.
    if (story == plain_ && shown_) return;
    show(highlighter_.runs(story));
  }
  // One paragraph per line, each highlighted on its own.
  void setLines(const QStringList& lines) {
    // Each line's runs, joined by a plain "\n" run, so every line becomes its own paragraph with
    // the gap set in the constructor.
    QList<Span> runs;
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (i > 0) runs.append({QStringLiteral("\n"), false});
      runs.append(highlighter_.runs(lines[i]));
    }
    // The separators join plain runs only where the lines' own runs are plain.
    show(runs);
  }
  QString plain() const { return plain_; }

 private:
  // Flattens the runs into one text plus one key byte per character. It then keeps the longest
  // start and end that match what is shown, in both characters and highlighting, and replaces only
  // the middle. For example, shown "ABCD" and new "ABXD" give head 2 and tail 1, so "C" is removed
  // and "X" is inserted at 2.
  void show(const QList<Span>& runs) {
    QString text;
    QByteArray keys;
    for (const Span& s : runs) {
      // The document makes one paragraph break of CR LF and of a lone CR, as of LF: the text
      // compared below counts them as it does, or every later change lands off by one.
      if (!s.text.contains(u'\r')) {
        text += s.text;
        keys.append(s.text.size(), s.highlighted ? '1' : '0');
        continue;
      }
      for (qsizetype i = 0; i < s.text.size(); ++i) {
        QChar c = s.text[i];
        if (c == u'\r') {
          if (i + 1 < s.text.size() && s.text[i + 1] == u'\n') continue;
          c = u'\n';
        }
        text += c;
      }
      // keys always matches text in length, so this adds one key for each character this span
      // added after CRs were collapsed. "a\r\nb" adds 3.
      keys.append(text.size() - keys.size(), s.highlighted ? '1' : '0');
    }
    // What differs: everything between the longest common start and end, in text and in style.
    const qsizetype was = plain_.size(), now = text.size(), both = qMin(was, now);
    // Keys are compared too, so a phrase that becomes highlighted without any change of wording is
    // still inserted again with the new format.
    qsizetype head = 0;
    while (head < both && plain_[head] == text[head] && keys_[head] == keys[head]) ++head;
    qsizetype tail = 0;
    // The bound both - head stops the end from overlapping the start. For old "aa" and new "aaa",
    // head is 2 and tail is held to 0, so one "a" is inserted at 2.
    while (tail < both - head && plain_[was - 1 - tail] == text[now - 1 - tail] &&
           keys_[was - 1 - tail] == keys[now - 1 - tail])
      ++tail;
    // Never split a surrogate pair.
    if (head > 0 && text[head - 1].isHighSurrogate()) --head;
    // text[now - tail] is the first character of the kept end. If it is a low surrogate, its high
    // half sits in the replaced middle, so the end gives that character back.
    if (tail > 0 && text[now - tail].isLowSurrogate()) --tail;
    // Nothing differs from what is shown. The first call still goes on, so shown_ gets set even
    // for empty text.
    if (shown_ && head == was && head == now) return;
    // Cursor positions count the characters of plain_, with one per paragraph break. This only
    // holds because the text was built above with CRs collapsed the same way the document
    // collapses them.
    QTextCursor c(document());
    // Groups the removal and the insertion into a single edit of the document.
    c.beginEditBlock();
    c.setPosition(int(head));
    c.setPosition(int(was - tail), QTextCursor::KeepAnchor);
    c.removeSelectedText();
    // Inserts the new middle one run at a time, where a run is a stretch of characters with the
    // same key, using the format that key calls for.
    for (qsizetype i = head; i < now - tail;) {
      qsizetype j = i;
      while (j < now - tail && keys[j] == keys[i]) ++j;
      c.insertText(text.sliced(i, j - i), keys[i] == '1' ? key_ : plainFormat_);
      i = j;
    }
    c.endEditBlock();
    plain_ = std::move(text);
    keys_ = std::move(keys);
    shown_ = true;
  }

  Highlighter highlighter_;
  QTextCharFormat key_;
  QTextCharFormat plainFormat_;
  // Exactly the text the document holds, which the next show() compares against.
  QString plain_;
  QByteArray keys_;  // '1' for each highlighted character of plain_
  // Tells "never shown" apart from "showing empty text".
  bool shown_ = false;
};

// The scroll area holds the content widget that rebuild() builds and swaps. Horizontal scrolling
// is off so the content wraps to the tab's width.
WarrantyTab::WarrantyTab(const QString& ticketId, QWidget* parent)
    : JobView(parent), id_(ticketId) {
  setObjectName(QStringLiteral("warrantyTab"));
  setStyleSheet(QString::fromUtf8(kTabStyle));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("warrantyScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  l->addWidget(scroll_);
  rebuild();
}

// The job is looked up by id on every call rather than kept, so a job that has been removed gives
// null, and callers check for that.
Ticket* WarrantyTab::job() const { return TellItCard::byId(id_)(); }

// With no job, nothing changes and nothing is saved. A new generation bumps generation_, which
// textField adds to each field's key, and then builds the form again. Otherwise only the derived
// texts and the controls are updated, so the field being typed in stays in place.
void WarrantyTab::set(const std::function<void(Ticket&)>& change, bool newGeneration) {
  Ticket* t = job();
  if (!t) return;
  change(*t);
  AppData::i().save();
  if (newGeneration) {
    ++generation_;
    rebuild();
  } else {
    refresh();
  }
}

// The lambda holds change by reference, which is safe because set calls it before returning.
void WarrantyTab::setW(const std::function<void(WarrantyInput&)>& change, bool newGeneration) {
  set([&](Ticket& t) { change(t.w); }, newGeneration);
}

// Builds a new content widget, then swaps it in. The chip lists and the shown-text caches pointed
// at the old widgets, so they are cleared. derived_ = false makes refresh work out every text
// again. Clearing pdf_ and pdfName_ makes refresh create new PDF buttons in the new story section.
void WarrantyTab::rebuild() {
  const int scrolled = scroll_->verticalScrollBar()->value();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("warrantyContent"));
  auto* l = new QVBoxLayout(content);
  l->setContentsMargins(16, 16, 16, 24);
  l->setSpacing(14);
  testChips_.clear();
  flagChips_.clear();
  quickCautionsShown_.clear();
  wordingShown_.clear();
  causeWarningsShown_.clear();
  opsShown_.clear();
  derived_ = false;
  pdf_ = nullptr;
  pdfName_.clear();
  if (const Ticket* t = job()) {
    l->addWidget(buildQuick(*t));
    l->addWidget(buildConcern(*t));
    l->addWidget(buildCause(*t));
    l->addWidget(buildCorrection(*t));
    l->addWidget(buildOps(*t));
    // Applying one piece of advice or all of it rewrites the input with a new generation, so these
    // clicks rebuild the tab from inside its own handlers.
    intel_ = new IntelSection(
        [this](const PartAdvice& a) { setW([&](WarrantyInput& w) { applyAdvice(w, a); }, true); },
        [this](const QList<PartAdvice>& all) {
          setW([&](WarrantyInput& w) { applyAllAdvice(w, all); }, true);
        },
        content);
    // The tips stay open or closed as the user left them when a fix rebuilds the tab.
    intel_->setTipsOpen(tipsOpen_);
    connect(intel_, &IntelSection::tipsToggled, this, [this](bool open) { tipsOpen_ = open; });
    l->addWidget(intel_);
    l->addWidget(buildStory(*t));
  } else {
    l->addWidget(makeLabel(QStringLiteral("This job is no longer here."), 14, 600, true, content));
  }
  l->addStretch(1);
  // The old boxes go later: a fix button that is being clicked lives in them.
  if (QWidget* old = scroll_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  scroll_->setWidget(content);
  content_ = content;
  refresh();
  // The new content has no laid-out height yet, so the saved scroll value is restored on the next
  // event-loop turn. The QPointer skips this if the scroll area is gone by then.
  QTimer::singleShot(0, scroll_, [s = QPointer<QScrollArea>(scroll_), scrolled] {
    if (s) s->verticalScrollBar()->setValue(scrolled);
  });
}

QWidget* WarrantyTab::textField(QWidget* parent, const QString& label,
                                QString WarrantyInput::*member, int lines, const QString& hint,
                                const QString& tag) {
  Field::Options o;
  o.lines = lines;
  o.minLines = qMin(lines, 3);
  o.hint = hint;
  o.key = tag + QString::number(generation_);
  Ticket* t = job();
  auto* f = new Field(
      label, t ? t->w.*member : QString(),
      [this, member](const QString& text) { setW([&](WarrantyInput& w) { w.*member = text; }); }, o,
      parent);
  f->setObjectName(tag);
  return f;
}

// A checkable button styled by the chip property. Its handler runs with this as context. refresh
// changes the check state under a QSignalBlocker, so syncing a chip never calls this handler.
QPushButton* WarrantyTab::chip(QWidget* parent, const QString& label, const QString& name, bool on,
                               std::function<void(bool)> toggled) {
  auto* b = new QPushButton(label, parent);
  b->setObjectName(name);
  b->setProperty("chip", true);
  b->setCheckable(true);
  b->setChecked(on);
  b->setCursor(Qt::PointingHandCursor);
  connect(b, &QPushButton::toggled, this, std::move(toggled));
  return b;
}

QWidget* WarrantyTab::buildQuick(const Ticket& t) {
  auto* s = new Section(QStringLiteral("Quick story"));
  s->setObjectName(QStringLiteral("quickSection"));
  s->content()->setSpacing(8);
  s->addWidget(help(QStringLiteral("Pick the vehicle, type or paste the whole story the way you "
                                   "would tell it, and get it back written right. Or use the step "
                                   "by step boxes below."),
                    s));
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  // indexOf gives -1 for a blank value or one not in the list, such as a year before 1990, which
  // leaves the placeholder showing. Only activated, which the user triggers, writes back, so
  // refresh setting the index doesn't save anything.
  auto dropdown = [&](const QString& label, const QString& name, const QStringList& items,
                      const QString& value, QString WarrantyInput::*member) {
    auto* box = new QWidget(s);
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(0, 0, 0, 10);
    bl->setSpacing(4);
    bl->addWidget(makeLabel(label, 12, 600, true, box));
    auto* c = new ComboBox(box);
    c->setObjectName(name);
    c->addItems(items);
    c->setMaxVisibleItems(10);  // about 360 px
    c->setPlaceholderText(label);
    c->setAccessibleName(label);
    c->setCurrentIndex(items.indexOf(value));
    connect(c, &QComboBox::activated, this, [this, c, member](int i) {
      const QString v = c->itemText(i);
      setW([&](WarrantyInput& w) { w.*member = v; });
    });
    bl->addWidget(c);
    return std::pair{box, c};
  };
  QStringList makes;
  for (const char* m : kMakes) makes << QString::fromUtf8(m);
  auto [yearBox, year] = dropdown(QStringLiteral("Year"), QStringLiteral("year"), yearItems(),
                                  t.w.qYear, &WarrantyInput::qYear);
  auto [makeBox, make] = dropdown(QStringLiteral("Make"), QStringLiteral("make"), makes, t.w.qMake,
                                  &WarrantyInput::qMake);
  year_ = year;
  make_ = make;
  row->addWidget(yearBox, 2);
  row->addWidget(makeBox, 3);
  s->content()->addLayout(row);
  s->addWidget(textField(s, QStringLiteral("Model"), &WarrantyInput::qModel, 1,
                         QStringLiteral("Volt, Model S, Rogue..."), QStringLiteral("qModel")));
  s->addWidget(textField(
      s, QStringLiteral("Tech story"), &WarrantyInput::qText, 8,
      QStringLiteral("Customer states the hybrid system goes into fail safe mode. I found a GPS "
                     "tracker wired into the harness at hybrid module 2. I removed it and repaired "
                     "the harness."),
      QStringLiteral("qText")));

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  translate_ =
      makeButton(QStringLiteral("Translate to English"), QStringLiteral("tonal"), kTranslate, s);
  translate_->setObjectName(QStringLiteral("translate"));
  // A second click while a translation is running is ignored, and toEnglish checks the same flag
  // again.
  connect(translate_, &QPushButton::clicked, this, [this] {
    if (!translating_) toEnglish();
  });
  QPushButton* saved =
      makeButton(QStringLiteral("Saved stories"), QStringLiteral("outlined"), kBookmarks, s);
  saved->setObjectName(QStringLiteral("savedStories"));
  connect(saved, &QPushButton::clicked, this, [this] { savedStories(); });
  buttons->addWidget(translate_, 1);
  buttons->addWidget(saved, 1);
  s->content()->addLayout(buttons);
  s->addWidget(help(QStringLiteral("Write it in Spanish, Hindi, Punjabi, Vietnamese or any "
                                   "language. Translate turns the whole story into English "
                                   "warranty wording."),
                    s));
  // translating_ outlasts a rebuild, so a button rebuilt during a translation comes up disabled
  // and spinning.
  showTranslating();

  // Hidden by refresh while the quick story text is blank.
  quickBox_ = column(s, QStringLiteral("quickStoryBox"), 8);
  quickBox_->layout()->setContentsMargins(0, 8, 0, 0);
  QFrame* frame = framedBox(quickBox_, QStringLiteral("quickFrame"));
  quickStory_ = new StoryView(frame, 15);
  quickStory_->setObjectName(QStringLiteral("quickStory"));
  quickStory_->setAccessibleName(QStringLiteral("Quick story"));
  frame->layout()->addWidget(quickStory_);
  quickBox_->layout()->addWidget(frame);
  quickCautions_ = column(quickBox_, QStringLiteral("quickCautions"), 4);
  quickBox_->layout()->addWidget(quickCautions_);
  auto* qb = new QHBoxLayout;
  QPushButton* copy =
      makeButton(QStringLiteral("Copy story"), QStringLiteral("filled"), kCopy, quickBox_);
  copy->setObjectName(QStringLiteral("copyQuick"));
  copy->setAccessibleName(QStringLiteral("Copy quick story"));
  connect(copy, &QPushButton::clicked, this, &WarrantyTab::copyQuickStory);
  // Its label is set by refresh. It flips the same caps flag as the ALL CAPS switch, and refresh
  // keeps the two in step.
  caseButton_ = makeButton(QString(), QStringLiteral("text"), 0, quickBox_);
  caseButton_->setObjectName(QStringLiteral("caseButton"));
  connect(caseButton_, &QPushButton::clicked, this,
          [this] { setW([](WarrantyInput& w) { w.caps = !w.caps; }); });
  qb->addWidget(copy);
  qb->addWidget(caseButton_);
  qb->addStretch(1);
  static_cast<QVBoxLayout*>(quickBox_->layout())->addLayout(qb);
  s->addWidget(quickBox_);
  return s;
}

QWidget* WarrantyTab::buildConcern(const Ticket&) {
  QPushButton* examples =
      makeButton(QStringLiteral("Examples"), QStringLiteral("text"), kSparkle, nullptr);
  examples->setObjectName(QStringLiteral("examples"));
  connect(examples, &QPushButton::clicked, this, [this] { loadExample(); });
  auto* s = new Section(QStringLiteral("Concern"), {}, examples);
  s->setObjectName(QStringLiteral("concernSection"));
  s->addWidget(textField(s, QStringLiteral("Customer concern"), &WarrantyInput::concern, 3, {},
                         QStringLiteral("concern")));
  s->addWidget(textField(s, QStringLiteral("Codes (one per line)"), &WarrantyInput::codes, 4,
                         QStringLiteral("U2752-87 Ethernet communication ICC/ADAS 2"),
                         QStringLiteral("codes")));
  return s;
}

// One chip per entry of testChips(), in that order. Turning a chip on adds its key once, and
// turning it off removes every copy. The key and button pairs let refresh keep the chips in step
// with the record.
QWidget* WarrantyTab::buildCause(const Ticket& t) {
  auto* s = new Section(QStringLiteral("Cause"));
  s->setObjectName(QStringLiteral("causeSection"));
  s->content()->setSpacing(8);
  s->addWidget(makeLabel(QStringLiteral("Tests performed"), 12, 600, true, s));
  auto* chips = new QWidget(s);
  auto* flow = new FlowLayout(chips, 8, 8);
  flow->setContentsMargins(0, 0, 0, 6);
  for (const TestChip& c : testChips()) {
    const QString key = c.key;
    QPushButton* b = chip(chips, c.label, QStringLiteral("test_") + key, t.w.checks.contains(key),
                          [this, key](bool on) {
                            setW([&](WarrantyInput& w) {
                              if (on && !w.checks.contains(key)) w.checks << key;
                              if (!on) w.checks.removeAll(key);
                            });
                          });
    flow->addWidget(b);
    testChips_ << qMakePair(key, b);
  }
  s->addWidget(chips);
  s->addWidget(textField(s, QStringLiteral("What failed, in your words"), &WarrantyInput::failure,
                         4, QStringLiteral("adas unit 1 failed and shorted unit 2"),
                         QStringLiteral("failure")));
  QFrame* box = framedBox(s, QStringLiteral("wordingBox"));
  box->layout()->addWidget(makeLabel(QStringLiteral("Warranty wording"), 12, 700, true, box));
  // One view for every line: a long failure text has hundreds of them.
  wording_ = new StoryView(box, 14, 4);
  wording_->setObjectName(QStringLiteral("wording"));
  wording_->setAccessibleName(QStringLiteral("Warranty wording"));
  box->layout()->addWidget(wording_);
  wordingBox_ = box;
  s->addWidget(box);
  causeWarnings_ = column(s, QStringLiteral("causeWarnings"), 6);
  causeWarnings_->layout()->setContentsMargins(0, 6, 0, 6);
  s->addWidget(causeWarnings_);
  s->addWidget(textField(s, QStringLiteral("Anything else for the cause (optional)"),
                         &WarrantyInput::causeNote, 3, {}, QStringLiteral("causeNote")));
  return s;
}

// The lambda puts two single-line fields side by side with equal stretch.
QWidget* WarrantyTab::buildCorrection(const Ticket& t) {
  auto* s = new Section(QStringLiteral("Correction"));
  s->setObjectName(QStringLiteral("correctionSection"));
  s->addWidget(textField(s, QStringLiteral("Parts replaced"), &WarrantyInput::replaced, 1,
                         QStringLiteral("ADAS control unit 1 and ADAS control unit 2"),
                         QStringLiteral("replaced")));
  auto pair = [&](const QString& a, QString WarrantyInput::*ma, const QString& ta, const QString& b,
                  QString WarrantyInput::*mb, const QString& tb) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(textField(s, a, ma, 1, {}, ta), 1);
    row->addWidget(textField(s, b, mb, 1, {}, tb), 1);
    s->content()->addLayout(row);
  };
  pair(QStringLiteral("Old part #"), &WarrantyInput::oldPn, QStringLiteral("oldPn"),
       QStringLiteral("New part #"), &WarrantyInput::newPn, QStringLiteral("newPn"));
  pair(QStringLiteral("Software before"), &WarrantyInput::swBefore, QStringLiteral("swBefore"),
       QStringLiteral("Software after"), &WarrantyInput::swAfter, QStringLiteral("swAfter"));
  auto* chips = new QWidget(s);
  auto* flow = new FlowLayout(chips, 8, 8);
  flow->setContentsMargins(0, 0, 0, 10);
  // flags and names are parallel: entry i of names is the object name of the chip for flags[i].
  // The loop below reads four entries from each.
  const std::pair<const char*, bool WarrantyInput::*> flags[] = {
      {"Programmed", &WarrantyInput::programmed},
      {"Configured", &WarrantyInput::configured},
      {"ADAS calibration", &WarrantyInput::calibrated},
      {"Test drove", &WarrantyInput::testDrive}};
  const char* names[] = {"programmed", "configured", "calibrated", "testDrive"};
  for (int i = 0; i < 4; ++i) {
    bool WarrantyInput::*member = flags[i].second;
    QPushButton* b =
        chip(chips, QString::fromUtf8(flags[i].first), QString::fromUtf8(names[i]), t.w.*member,
             [this, member](bool on) { setW([&](WarrantyInput& w) { w.*member = on; }); });
    flow->addWidget(b);
    flagChips_ << qMakePair(member, b);
  }
  s->addWidget(chips);
  s->addWidget(textField(s, QStringLiteral("Anything else for the correction (optional)"),
                         &WarrantyInput::correctionNote, 3, {}, QStringLiteral("correctionNote")));
  return s;
}

QWidget* WarrantyTab::buildOps(const Ticket& t) {
  auto* s = new Section(QStringLiteral("Op codes and flag time"));
  s->setObjectName(QStringLiteral("opsSection"));
  s->addWidget(textField(s, QStringLiteral("Op codes (one per line)"), &WarrantyInput::ops, 4,
                         QStringLiteral("code, description, hours\nexample: 123456, Replace ADAS "
                                        "control unit, 1.2"),
                         QStringLiteral("ops")));
  opsList_ = column(s, QStringLiteral("opLines"), 4);
  opsList_->layout()->setContentsMargins(0, 0, 0, 8);
  s->addWidget(opsList_);
  // switchRow fills opsSwitch_ with the switch it creates.
  QWidget* opsRow = switchRow(QStringLiteral("Add op codes to the story"), &opsSwitch_, s);
  opsSwitch_->setObjectName(QStringLiteral("showOps"));
  opsSwitch_->setChecked(t.w.showOps);
  connect(opsSwitch_, &QAbstractButton::toggled, this,
          [this](bool on) { setW([&](WarrantyInput& w) { w.showOps = on; }); });
  s->addWidget(opsRow);
  return s;
}

// The copy button and the PDF buttons sit in one row. The PDF buttons' holder is kept as
// storyButtons_, because refresh adds them once it knows the file name.
QWidget* WarrantyTab::buildStory(const Ticket& t) {
  auto* s = new Section(QStringLiteral("Story"));
  s->setObjectName(QStringLiteral("storySection"));
  s->content()->setSpacing(10);
  QWidget* capsRow = switchRow(QStringLiteral("ALL CAPS"), &capsSwitch_, s);
  capsSwitch_->setObjectName(QStringLiteral("caps"));
  capsSwitch_->setChecked(t.w.caps);
  connect(capsSwitch_, &QAbstractButton::toggled, this,
          [this](bool on) { setW([&](WarrantyInput& w) { w.caps = on; }); });
  s->addWidget(capsRow);
  QFrame* frame = framedBox(s, QStringLiteral("storyFrame"));
  story_ = new StoryView(frame, 15);
  story_->setObjectName(QStringLiteral("story"));
  story_->setAccessibleName(QStringLiteral("Story"));
  frame->layout()->addWidget(story_);
  s->addWidget(frame);
  s->addWidget(help(QStringLiteral("Highlighted words are the key failure details in your story. "
                                   "They copy as plain text."),
                    s));
  auto* row = new QWidget(s);
  auto* rl = new QHBoxLayout(row);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(8);
  QPushButton* copy =
      makeButton(QStringLiteral("Copy story"), QStringLiteral("filled"), kCopy, row);
  copy->setObjectName(QStringLiteral("copyStory"));
  connect(copy, &QPushButton::clicked, this, &WarrantyTab::copyStory);
  rl->addWidget(copy, 0, Qt::AlignTop);
  auto* pdfHolder = new QVBoxLayout;
  pdfHolder->setContentsMargins(0, 0, 0, 0);
  rl->addLayout(pdfHolder, 1);
  storyButtons_ = pdfHolder;
  s->addWidget(row);
  return s;
}

// Returns early when there is no job or the story section was never built. refresh syncs the
// controls first, then works out again only the derived texts whose inputs moved, then makes sure
// the PDF buttons match the current file name.
void WarrantyTab::refresh() {
  const Ticket* t = job();
  if (!t || !story_) return;
  const WarrantyInput& w = t->w;

  // Controls that follow the record (the case button flips the same flag as the switch).
  auto sync = [](QAbstractButton* b, bool on) {
    if (b && b->isChecked() != on) {
      const QSignalBlocker block(b);
      b->setChecked(on);
    }
  };
  for (const auto& [key, b] : testChips_) sync(b, w.checks.contains(key));
  for (const auto& [member, b] : flagChips_) sync(b, w.*member);
  sync(capsSwitch_, w.caps);
  sync(opsSwitch_, w.showOps);
  // findText gives -1 when the stored value is not an item, which clears the selection.
  // setCurrentIndex doesn't emit activated, so nothing is written back.
  if (year_ && year_->currentIndex() != year_->findText(w.qYear, Qt::MatchExactly))
    year_->setCurrentIndex(year_->findText(w.qYear, Qt::MatchExactly));
  if (make_ && make_->currentIndex() != make_->findText(w.qMake, Qt::MatchExactly))
    make_->setCurrentIndex(make_->findText(w.qMake, Qt::MatchExactly));

  // Each derived text is worked out again only when an input it reads has changed since it was
  // last shown: a keystroke in one box leaves the others' derivations alone.
  const bool all = !derived_;
  const WarrantyInput& was = derivedFrom_;
  const bool vehicleMoved = all || derivedVehicle_ != t->vehicle;
  // Compares one member of the last derived snapshot with the record. Before the first derivation
  // after a build, every member counts as moved.
  auto moved = [&](auto WarrantyInput::*member) { return all || was.*member != w.*member; };

  // 1. The quick story.
  const bool quick = !w.qText.trimmed().isEmpty();
  quickBox_->setVisible(quick);
  if (quick && (moved(&WarrantyInput::qText) || moved(&WarrantyInput::caps) ||
                moved(&WarrantyInput::qYear) || moved(&WarrantyInput::qMake) ||
                moved(&WarrantyInput::qModel) || vehicleMoved)) {
    quickStory_->setStory(quickStory(w.qText, w.caps, quickVehicle(*t)));
    const QList<WatchWarning> cautions = watchFor(w.qText);
    // The count check also refills a box whose labels no longer match the kept list in number.
    if (cautions != quickCautionsShown_ || quickCautions_->layout()->count() != cautions.size()) {
      quickCautionsShown_ = cautions;
      clearBox(quickCautions_);
      for (const WatchWarning& c : cautions) {
        QLabel* l =
            makeLabel(QStringLiteral("Caution, \"") + c.word + QStringLiteral("\": ") + c.warning,
                      13, 600, false, quickCautions_);
        l->setObjectName(QStringLiteral("caution"));
        l->setWordWrap(true);
        l->setStyleSheet(QStringLiteral("color: #FACC15;"));
        quickCautions_->layout()->addWidget(l);
      }
    }
    caseButton_->setText(w.caps ? QStringLiteral("Normal case") : QStringLiteral("ALL CAPS"));
  }

  // 3. The warranty wording and the reviewer warnings.
  if (moved(&WarrantyInput::failure) || moved(&WarrantyInput::caps)) {
    QStringList sentences = warrantySentences(w.failure);
    if (w.caps)
      for (QString& s : sentences) s = s.toUpper();
    wordingBox_->setVisible(!sentences.isEmpty());
    if (sentences != wordingShown_ || all) {
      wordingShown_ = sentences;
      wording_->setLines(sentences);
    }
  }
  if (moved(&WarrantyInput::failure) || moved(&WarrantyInput::causeNote) ||
      moved(&WarrantyInput::concern) || moved(&WarrantyInput::correctionNote)) {
    // The four texts are joined with spaces, so a word that ends one text can't run into the word
    // that starts the next.
    const QList<WatchWarning> warnings =
        watchFor(w.failure + QLatin1Char(' ') + w.causeNote + QLatin1Char(' ') + w.concern +
                 QLatin1Char(' ') + w.correctionNote);
    if (warnings != causeWarningsShown_ || causeWarnings_->layout()->count() != warnings.size()) {
      causeWarningsShown_ = warnings;
      clearBox(causeWarnings_);
      for (const WatchWarning& c : warnings) {
        auto* box = new QFrame(causeWarnings_);
        box->setObjectName(QStringLiteral("warning"));
        box->setProperty("warnBox", true);
        auto* bl = new QHBoxLayout(box);
        bl->setContentsMargins(10, 8, 10, 8);
        bl->setSpacing(8);
        bl->addWidget(theme::iconLabel(kWarning, 18, kAmber, box), 0, Qt::AlignTop);
        QLabel* l = makeLabel(QStringLiteral("\"") + c.word + QStringLiteral("\": ") + c.warning,
                              13, 400, false, box);
        l->setObjectName(QStringLiteral("warningText"));
        l->setWordWrap(true);
        bl->addWidget(l, 1);
        causeWarnings_->layout()->addWidget(box);
      }
    }
  }

  // 5. The op code lines and their total.
  if (moved(&WarrantyInput::ops)) {
    QStringList ops;
    for (const OpCode& op : opCodes(w.ops)) ops << op.line();
    if (!ops.isEmpty())
      ops << QStringLiteral("Total flag time: ") + QString::number(opHours(w.ops), 'f', 1) +
                 QStringLiteral(" hrs");
    if (ops != opsShown_ || opsList_->layout()->count() != ops.size()) {
      opsShown_ = ops;
      clearBox(opsList_);
      for (qsizetype i = 0; i < ops.size(); ++i) {
        // The last label is the total, which holds only because the total is appended whenever the
        // list isn't empty.
        const bool total = i == ops.size() - 1;
        QLabel* l = makeLabel(ops[i], 13, total ? 800 : 400, false, opsList_);
        l->setObjectName(total ? QStringLiteral("opTotal") : QStringLiteral("opLine"));
        l->setWordWrap(true);
        opsList_->layout()->addWidget(l);
      }
    }
    opsList_->setVisible(!ops.isEmpty());
  }

  // 6. and 7. read every input.
  if (all || vehicleMoved || was != w) {
    intel_->showFor(w, t->vehicle);
    story_->setStory(buildWarrantyStory(w, t->vehicle));
  }
  // The snapshot that the next refresh compares against.
  derivedFrom_ = w;
  derivedVehicle_ = t->vehicle;
  derived_ = true;

  // The PDF buttons are created again only when the file name changes, which happens after a title
  // change or a rebuild. The build callback holds a QPointer and the id rather than this, so a
  // build still finds the job after the tab is gone. Each build starts fix sharing first.
  const QString name =
      QStringLiteral("Warranty-story-") + fileSafe(t->title()) + QStringLiteral(".pdf");
  if (name != pdfName_) {
    pdfName_ = name;
    if (pdf_) pdf_->deleteLater();
    QPointer<WarrantyTab> self = this;
    const QString id = id_;
    pdf_ = new PdfButtons(
        name,
        [self, id]() -> QCoro::Task<pdf::BuildResult> {
          if (self) self->startSharing();
          const Ticket* job = TellItCard::byId(id)();
          if (!job) co_return pdf::BuildResult();
          auto building = storyPdf(*job, AppData::i().shop);
          co_return co_await std::move(building);
        },
        true, story_->parentWidget()->parentWidget());
    pdf_->setObjectName(QStringLiteral("storyPdf"));
    storyButtons_->addWidget(pdf_);
  }
}

// The text as shown, including any uppercasing, or empty before the story view is built.
QString WarrantyTab::storyText() const { return story_ ? story_->plain() : QString(); }
QString WarrantyTab::pdfFileName() const { return pdfName_; }

// Starts the sharing coroutine without awaiting it. Per its declaration, shareFix itself skips a
// fix that has no text or codes, or that is already shared or being shared.
void WarrantyTab::startSharing() { shareFix(this, id_); }

// Copies a freshly built story rather than the view's text, then starts fix sharing. The quick
// story copy below doesn't share.
void WarrantyTab::copyStory() {
  const Ticket* t = job();
  if (!t) return;
  QApplication::clipboard()->setText(buildWarrantyStory(t->w, t->vehicle));
  showMessage(this, QStringLiteral("Story copied. Paste it into your warranty system."));
  startSharing();
}

void WarrantyTab::copyQuickStory() {
  const Ticket* t = job();
  if (!t || t->w.qText.trimmed().isEmpty()) return;
  QApplication::clipboard()->setText(quickStory(t->w.qText, t->w.caps, quickVehicle(*t)));
  showMessage(this, QStringLiteral("Story copied."));
}

// The tab may close while the picker is open, so self is checked after the await. The picked index
// is also range-checked before use. An example replaces the input with a new generation.
QCoro::Task<> WarrantyTab::loadExample() {
  QPointer<WarrantyTab> self = this;
  const std::optional<int> picked = co_await pickExample(this);
  if (!self || !picked || *picked < 0 || *picked >= storyExamples().size()) co_return;
  const StoryExample& e = storyExamples()[*picked];
  setW([&](WarrantyInput& w) { applyExample(w, e); }, true);
}

// Saving suggests a name built from the replaced parts, for example "Replace ADAS control unit 1",
// and an empty or cancelled name saves nothing. The template goes in through set, so it is saved
// and the tab refreshes. Otherwise the chosen template is found by id and applied with a rebuild.
// A template that applyTemplate rejects gives a message instead.
QCoro::Task<> WarrantyTab::savedStories() {
  QPointer<WarrantyTab> self = this;
  const std::optional<SavedStoryChoice> choice = co_await pickSavedStory(this);
  if (!self || !choice) co_return;
  if (choice->save) {
    const Ticket* t = job();
    if (!t) co_return;
    const QString part = t->w.replaced.trimmed();
    const QString suggestion = part.isEmpty() ? QString() : QStringLiteral("Replace ") + part;
    const std::optional<QString> name = co_await askStoryName(this, suggestion);
    if (!self || !name || name->isEmpty()) co_return;
    const QString n = *name;
    set([&](Ticket& job) { AppData::i().shop.stories.append(StoryTemplate::from(n, job.w)); });
    if (self)
      showMessage(this, QStringLiteral("\"") + n + QStringLiteral("\" saved for next time."));
    co_return;
  }
  const StoryTemplate* found = nullptr;
  for (const StoryTemplate& s : AppData::i().shop.stories)
    if (s.id == choice->id) {
      found = &s;
      break;
    }
  const Ticket* t = job();
  if (!found || !t) co_return;
  const std::optional<WarrantyInput> applied = applyTemplate(*found, t->w);
  if (!applied) {
    showMessage(this, QStringLiteral("That saved story can't be used: its data is damaged."));
    co_return;
  }
  const WarrantyInput next = *applied;
  setW([&](WarrantyInput& w) { w = next; }, true);
}

// The button is disabled while translating. Otherwise it keeps its usual icon.
void WarrantyTab::showTranslating() {
  if (!translate_) return;
  translate_->setEnabled(!translating_);
  if (!translating_) {
    translate_->setIcon(theme::icon(kTranslate, theme::kOnPrimaryContainer, 18));
    return;
  }
  // A small turning arc in place of the icon.
  QPixmap pm(36, 36);
  pm.setDevicePixelRatio(2);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(theme::kOnPrimaryContainer, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(QRectF(2, 2, 14, 14), (spin_ * 30) * 16, 270 * 16);
  p.end();
  translate_->setIcon(QIcon(pm));
}

// Sends the six story fields with the vehicle for translation. Input that is all blank gives only
// a hint. The record is snapshotted as JSON before the await so the change can be undone. If the
// tab is destroyed during the await, the spinner, as its child, goes with it, and nothing is
// written.
QCoro::Task<> WarrantyTab::toEnglish() {
  QPointer<WarrantyTab> self = this;
  const Ticket* t = job();
  if (!t || translating_) co_return;
  const WarrantyInput& w = t->w;
  const TextFields fields = {{"qText", w.qText},       {"concern", w.concern},
                             {"failure", w.failure},   {"causeNote", w.causeNote},
                             {"replaced", w.replaced}, {"correctionNote", w.correctionNote}};
  bool blank = true;
  for (const auto& f : fields) blank = blank && f.second.trimmed().isEmpty();
  if (blank) {
    showMessage(
        this, QStringLiteral("Type or say the story first, in any language. Then tap Translate."));
    co_return;
  }
  translating_ = true;
  showTranslating();
  // Each tick advances the arc and redraws the icon. The timer is a child of the tab and is
  // deleted once the answer arrives.
  auto* spinner = new QTimer(this);
  connect(spinner, &QTimer::timeout, this, [this] {
    ++spin_;
    showTranslating();
  });
  spinner->start(80);
  // The snapshot is taken before the await because the reference w may point at a changed or
  // removed record afterwards.
  const Json snapshot = w.toJson();
  const QString vehicle = quickVehicle(*t);
  const QString id = id_;
  Translated result = co_await translateFields(fields, vehicle);
  if (!self) co_return;
  spinner->deleteLater();
  translating_ = false;
  showTranslating();
  if (!result.ok) {
    if (result.error) showMessage(this, result.error->message);
    co_return;
  }
  // Only the six story fields are written; a field the answer lacks keeps its text.
  static const QStringList kKeys = {"qText",     "concern",  "failure",
                                    "causeNote", "replaced", "correctionNote"};
  setW(
      [&](WarrantyInput& in) {
        for (const auto& [key, text] : result.fields) {
          // An answer key outside kKeys gives -1 and is skipped.
          switch (kKeys.indexOf(key)) {
            case 0:
              in.qText = text;
              break;
            case 1:
              in.concern = text;
              break;
            case 2:
              in.failure = text;
              break;
            case 3:
              in.causeNote = text;
              break;
            case 4:
              in.replaced = text;
              break;
            case 5:
              in.correctionNote = text;
              break;
            default:
              break;
          }
        }
      },
      true);
  // The Undo action restores the pre-translation snapshot. It goes through setW with a rebuild
  // while the tab exists, and it uses the captured id to reach the job otherwise.
  showMessage(this, QStringLiteral("Story is in English now. Read it over before you send it."),
              4000, QStringLiteral("Undo"), [self, id, snapshot] {
                auto restore = [&](WarrantyInput& in) { in = WarrantyInput::fromJson(snapshot); };
                if (self) {
                  self->setW(restore, true);
                } else if (Ticket* job = TellItCard::byId(id)()) {
                  // The tab is gone: the record is still put back, and saved.
                  restore(job->w);
                  AppData::i().save();
                }
              });
}
