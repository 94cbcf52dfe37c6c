/*
 * Shows a job's chat thread and lets the user add to it, mail it or delete from it. The tab keeps
 * only the job's id and finds the job through job() at each use. refresh() sets the buttons and
 * the empty label, then calls rebuildThread() when the job's messages or the signed-in name differ
 * from shown_ and shownFor_, the state last drawn. rebuildThread() keeps the matching rows at both
 * ends and makes the rest, at first only the newest kChatPage. showOlder() adds earlier pages near
 * the top, while fromEnd_ and followEnd_ steer the scroll bar. send(), addStory() and askDelete()
 * change the chat, save AppData, then refresh().
 */
#include "app/workspace/chat_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>

#include "app/records/data.h"
#include "app/records/workflow.h"
#include "app/story/story.h"
#include "app/ui/controls.h"
#include "app/ui/reading_order.h"
#include "app/ui/theme.h"
#include "app/ui/ui.h"
#include "app/workspace/job_common.h"
#include "app/workspace/tab_rows.h"
#include "platform/clients/platform_channels.h"

namespace {

constexpr char32_t kMailIcon = 0xe158;
constexpr char32_t kSendIcon = 0xe163;
constexpr char32_t kDocumentIcon = 0xe873;
constexpr int kBubbleWidth = 520;
// Messages made at a time, newest first: a long thread makes the rest as it is scrolled up.
constexpr qsizetype kChatPage = 100;

// One row of the kind table. key is what a Msg stores in kind, chip is the composer's chip text,
// label goes in the bubble header, mailPrefix comes before the text in the mailed body, and color
// tints the border and header.
struct ChatKind {
  QString key;
  QString chip;
  QString label;
  QString mailPrefix;
  QColor color;
};

// Built once on first use. The order matters: the first entry is kindOf's fallback, and chooseKind
// pairs chips_[i] with entry i.
const QList<ChatKind>& chatKinds() {
  static const QList<ChatKind> kinds{
      {"note", "Message", "Message", "", meaning::kPurple},
      {"idea", "Idea", "Idea", "IDEA: ", meaning::kYellow},
      {"customer", "Customer said", "Customer", "CUSTOMER: ", meaning::kGreen},
  };
  return kinds;
}

// Any kind the table does not know is shown as a note.
const ChatKind& kindOf(const QString& key) {
  for (const ChatKind& k : chatKinds())
    if (k.key == key) return k;
  // An unknown or empty key falls back to the first entry, "note".
  return chatKinds().first();
}

QString myName() {
  const auto& me = AppData::i().me;
  // Empty when no one is signed in. A message sent then has no sender, and messageRow never marks
  // it as mine.
  return me ? me->name : QString();
}

QString uriComponent(const QString& text) {
  // Letters, digits, "-._~" and the listed marks stay as they are; every other character, space
  // and line break included, becomes %XX. For example, "a b" becomes "a%20b".
  return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()"));
}

// One message: a bordered bubble that reacts to a long press (held 500 ms, or the context menu)
// anywhere on it, its selectable text included.
class ChatBubble : public QFrame {
 public:
  // The header reads "from · label · time" and drops "from · " when there is no sender. For
  // example, an idea with no sender gives "Idea · 3/3 2:05 PM".
  ChatBubble(const Msg& m, std::function<void()> onLongPress, QWidget* parent)
      : QFrame(parent), onLongPress_(std::move(onLongPress)) {
    const ChatKind& k = kindOf(m.kind);
    setObjectName(QStringLiteral("bubble"));
    setMaximumWidth(kBubbleWidth);
    setStyleSheet(QStringLiteral("QFrame#bubble { border: 1px solid %1; border-radius: 14px; "
                                 "background: %2; }")
                      .arg(theme::css(k.color), theme::css(theme::kContainer)));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(12, 8, 12, 10);
    l->setSpacing(3);
    const QString head = (m.from.isEmpty() ? QString() : m.from + QStringLiteral(" · ")) + k.label +
                         QStringLiteral(" · ") + chatTime(m.time);
    auto* header = makeLabel(head, 11, 600, false, this);
    header->setObjectName(QStringLiteral("bubbleHeader"));
    header->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(k.color)));
    l->addWidget(header);
    auto* text = makeLabel(m.text, 0, 400, false, this);
    text->setObjectName(QStringLiteral("bubbleText"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A wrapping label asks for little width: let a short message keep its one line and a long
    // one fill the bubble.
    int wide = header->sizeHint().width();
    // The widest of the header and each text line, measured in the label's font.
    const QFontMetrics fm(text->font());
    for (const QString& line : m.text.split(u'\n')) wide = qMax(wide, fm.horizontalAdvance(line));
    // kBubbleWidth - 24 takes off the 12 px side margins, and 2 px is slack. A 300 px line gives a
    // 302 px minimum; a 900 px line is held to 496 px and wraps.
    text->setMinimumWidth(qMin(wide + 2, kBubbleWidth - 24));
    l->addWidget(text);
    // A single-shot timer, so a held button fires the long press once, 500 ms after the press.
    hold_.setSingleShot(true);
    hold_.setInterval(500);
    QObject::connect(&hold_, &QTimer::timeout, this, [this] { onLongPress_(); });
    // The filter sits on the frame and on both labels, because the selectable labels take presses
    // on the text for themselves.
    for (QWidget* w :
         {static_cast<QWidget*>(this), static_cast<QWidget*>(header), static_cast<QWidget*>(text)})
      w->installEventFilter(this);
  }

 protected:
  // A left press starts the hold timer and a release stops it. Moving with the left button down is
  // a text selection, so it also stops the timer. A context-menu event fires the long press at
  // once and is eaten, so no label menu opens. Every other event passes on.
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) hold_.start();
        break;
      case QEvent::MouseButtonRelease:
        hold_.stop();
        break;
      case QEvent::MouseMove:
        if (static_cast<QMouseEvent*>(e)->buttons() & Qt::LeftButton) hold_.stop();  // selecting
        break;
      case QEvent::ContextMenu:
        hold_.stop();
        onLongPress_();
        return true;
      default:
        break;
    }
    return QFrame::eventFilter(o, e);
  }

 private:
  std::function<void()> onLongPress_;
  QTimer hold_;
};

}  // namespace

// Hour 0 reads 12 AM, 12 reads 12 PM and 13 reads 1 PM, and the minute is padded to two digits.
// With month 3, day 3, hour 14 and minute 5 this gives "3/3 2:05 PM". The year is left out.
QString chatTime(const DateTime& t) {
  const int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  return QStringLiteral("%1/%2 %3:%4 %5")
      .arg(t.month)
      .arg(t.day)
      .arg(h12)
      .arg(t.minute, 2, 10, QChar(u'0'))
      .arg(t.hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

// The body has the title, a customer line only when one is set, a blank line, then one line per
// message, such as "[3/3 2:05 PM] IDEA: text" for an idea with no sender. The address is trimmed
// before encoding.
QString chatMailLink(const Ticket& t) {
  QString body = t.title() + u'\n';
  if (!t.customer.isEmpty()) body += QStringLiteral("Customer: ") + t.customer + u'\n';
  body += u'\n';
  for (const Msg& m : t.chat) {
    body += u'[' + chatTime(m.time) + u']';
    if (!m.from.isEmpty()) body += u' ' + m.from + u':';
    body += u' ' + kindOf(m.kind).mailPrefix + m.text + u'\n';
  }
  const QString subject = QStringLiteral("Velmora notes - ") + t.title();
  return QStringLiteral("mailto:") + uriComponent(t.chatEmail.trimmed()) +
         QStringLiteral("?subject=") + uriComponent(subject) + QStringLiteral("&body=") +
         uriComponent(body);
}

ChatTab::ChatTab(const QString& ticketId, QWidget* parent) : JobView(parent), id_(ticketId) {
  setObjectName(QStringLiteral("chatTab"));
  // May be null when the job is gone; the address field then starts empty.
  const Ticket* t = job();
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 12, 16, 12);
  col->setSpacing(8);

  // 1. The linked address and the mail button.
  auto* top = new QHBoxLayout;
  FieldOptions emailOptions;
  emailOptions.keyboard = Keyboard::Email;
  email_ = new Field(
      QStringLiteral("Linked email (advisor, customer, warranty admin)"),
      t ? t->chatEmail : QString(),
      [this](const QString& text) {
        // The job is looked up again on each reported change rather than through t, which may no
        // longer be the live record.
        if (Ticket* live = job()) {
          live->chatEmail = text;
          AppData::i().save();
        }
      },
      emailOptions, this);
  email_->setObjectName(QStringLiteral("chatEmail"));
  top->addWidget(email_, 1);
  mail_ = new QToolButton(this);
  mail_->setObjectName(QStringLiteral("emailThread"));
  mail_->setProperty("filled", true);
  mail_->setIcon(theme::icon(kMailIcon, theme::kOnPrimaryContainer, 22));
  mail_->setIconSize(QSize(22, 22));
  mail_->setToolTip(QStringLiteral("Email this thread"));
  connect(mail_, &QToolButton::clicked, this, [this] { email(); });
  top->addWidget(mail_, 0, Qt::AlignVCenter);
  col->addLayout(top);

  // 2. The thread.
  empty_ = makeLabel(QStringLiteral("Notes, ideas and customer updates for this job go here.\n"
                                    "Link an email above to send the whole thread."),
                     0, 400, true, this);
  empty_->setObjectName(QStringLiteral("chatEmpty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  // The empty label and the scroll area share this stretch slot; refresh shows only one of them.
  col->addWidget(empty_, 1);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("thread"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget(scroll_);
  thread_ = new QVBoxLayout(inner);
  thread_->setContentsMargins(0, 4, 0, 4);
  thread_->setSpacing(8);
  // The stretch stays the last item because rows are inserted before it. This is why a message's
  // layout index is its index minus first_, and why a short thread sits at the top.
  thread_->addStretch(1);
  scroll_->setWidget(inner);
  col->addWidget(scroll_, 1);
  QScrollBar* bar = scroll_->verticalScrollBar();
  // Moving within half a viewport of the top queues showOlder, but only when earlier messages
  // remain and no page is settling. The single-shot runs it after this signal returns.
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    if (value < bar->maximum()) followEnd_ = false;  // scrolled up from the end
    if (fromEnd_ < 0 && first_ > 0 && value < scroll_->viewport()->height() / 2)
      QTimer::singleShot(0, this, &ChatTab::showOlder);
  });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
    // This keeps the distance from the end while older rows settle. If max was 1000 and value 900,
    // fromEnd_ is 100; when the new rows raise max to 1600, the value becomes 1500 and the same
    // rows stay in view.
    if (fromEnd_ >= 0) bar->setValue(max - fromEnd_);
    if (followEnd_) bar->setValue(max);
    // Too few rows to scroll: the older ones follow.
    if (fromEnd_ < 0 && first_ > 0 && max == 0) QTimer::singleShot(0, this, &ChatTab::showOlder);
  });

  // 3. Kinds, the story button, the message and send.
  auto* kinds = new QHBoxLayout;
  kinds->setSpacing(6);
  // Chips are added in table order, so chips_[i] belongs to chatKinds()[i].
  for (const ChatKind& k : chatKinds()) {
    auto* chip = makeChip(k.chip, 0, this);
    chip->setObjectName(QStringLiteral("kind_") + k.key);
    const QString key = k.key;
    connect(chip, &QPushButton::clicked, this, [this, key] { chooseKind(key); });
    kinds->addWidget(chip);
    chips_ << chip;
  }
  choiceOfOne(chips_);
  kinds->addStretch(1);
  story_ = new QToolButton(this);
  story_->setObjectName(QStringLiteral("addStory"));
  story_->setIcon(theme::icon(kDocumentIcon, theme::kOnSurface, 22));
  story_->setIconSize(QSize(22, 22));
  story_->setToolTip(QStringLiteral("Add the warranty story"));
  connect(story_, &QToolButton::clicked, this, &ChatTab::addStory);
  kinds->addWidget(story_);
  col->addLayout(kinds);

  auto* write = new QHBoxLayout;
  FieldOptions messageOptions;
  messageOptions.lines = 4;
  messageOptions.sentences = true;
  messageOptions.keyboard = Keyboard::Multiline;
  messageOptions.hint = QStringLiteral("Message the team about this RO");
  // There is no change callback; send() reads the text when the button is pressed.
  message_ = new Field(QString(), QString(), nullptr, messageOptions, this);
  message_->setObjectName(QStringLiteral("message"));
  write->addWidget(message_, 1);
  send_ = new QToolButton(this);
  send_->setObjectName(QStringLiteral("send"));
  send_->setProperty("filled", true);
  send_->setIcon(theme::icon(kSendIcon, theme::kOnPrimaryContainer, 22));
  send_->setIconSize(QSize(22, 22));
  send_->setToolTip(QStringLiteral("Send"));
  connect(send_, &QToolButton::clicked, this, &ChatTab::send);
  write->addWidget(send_, 0, Qt::AlignTop);
  col->addLayout(write);

  // Marks the "note" chip. refresh() then draws the first thread: shown_ is still empty, so the
  // newest page is made whole.
  chooseKind(kind_);
  refresh();
}

// Null once the job is gone; every caller checks before use.
Ticket* ChatTab::job() const { return findJob(id_); }

void ChatTab::chooseKind(const QString& kind) {
  kind_ = kind;
  for (int i = 0; i < chips_.size(); ++i) setChipSelected(chips_[i], chatKinds()[i].key == kind_);
}

void ChatTab::refresh() {
  const Ticket* t = job();
  if (!t) return;
  mail_->setEnabled(!t->chat.isEmpty());
  story_->setVisible(showWarranty(AppData::i().shop));
  empty_->setVisible(t->chat.isEmpty());
  scroll_->setVisible(!t->chat.isEmpty());
  // Lists are compared message by message, so any added, removed or edited message triggers a
  // rebuild. So does a change of signed-in user, which moves each row's side.
  if (t->chat != shown_ || myName() != shownFor_) rebuildThread(*t);
}

QWidget* ChatTab::messageRow(const Msg& m) {
  auto* row = new QWidget(scroll_->widget());
  row->setObjectName(QStringLiteral("messageRow"));
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  // A message is mine when it has a sender that matches the name the thread was drawn for. Mine
  // sit on the right, pushed by a leading stretch; the others sit on the left.
  const bool mine = !m.from.isEmpty() && m.from == shownFor_;
  row->setProperty("mine", mine);
  QPointer<ChatTab> self = this;
  // The long press holds a copy of the message and a guarded pointer, so a press after the tab is
  // gone does nothing.
  auto* bubble = new ChatBubble(
      m,
      [self, m] {
        if (self) self->askDelete(m);
      },
      row);
  if (mine) l->addStretch(1);
  l->addWidget(bubble, 0);
  if (!mine) l->addStretch(1);
  return row;
}

void ChatTab::rebuildThread(const Ticket& t) {
  // This must be taken before shown_ is replaced below.
  const bool grew = t.chat.size() > shown_.size();
  const QString me = myName();
  // The rows of the messages that still open and close the thread stay; only those between are
  // made anew (a message sent, one deleted). Another user signed in moves every row's side.
  qsizetype head = 0, tail = 0;
  if (me == shownFor_) {
    const qsizetype both = qMin(shown_.size(), t.chat.size());
    while (head < both && shown_[head] == t.chat[head]) ++head;
    // Worked example: shown A B C D and chat A B X C D give head 2 and tail 2, so only X is made.
    // The both - head bound keeps head and tail from counting the same message twice.
    while (tail < both - head &&
           shown_[shown_.size() - 1 - tail] == t.chat[t.chat.size() - 1 - tail])
      ++tail;
  }
  // Rows exist for the messages from first_ on; older ones are made as the thread is scrolled
  // up to them. A change among those not made yet, or a new signed-in user, makes the newest
  // page again.
  const bool whole = shown_.isEmpty() || me != shownFor_ || head < first_;
  // When whole, every row made so far goes (shown_.size() - first_); otherwise only the rows from
  // head up to the matching tail go. For shown A B C D and chat A C D, head is 1, tail is 2, and
  // one row, B's, goes.
  const qsizetype drop = whole ? shown_.size() - first_ : shown_.size() - tail - head;
  const int at = whole ? 0 : int(head - first_);
  for (qsizetype i = 0; i < drop; ++i) {
    // The same index each time, since the next row slides into the one taken. The widget is hidden
    // at once and deleted on a later event-loop turn.
    QLayoutItem* item = thread_->takeAt(at);
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  shown_ = t.chat;
  shownFor_ = me;
  if (whole) {
    // For example, 250 messages give first_ 150, so rows are made for messages 150 to 249.
    first_ = qMax<qsizetype>(0, shown_.size() - kChatPage);
    head = first_;
    tail = 0;
  }
  for (qsizetype i = head; i < shown_.size() - tail; ++i) {
    QWidget* row = messageRow(shown_[i]);
    thread_->insertWidget(int(i - first_), row);
    row->show();
  }
  // True whenever the chat got longer, including messages added to the job from elsewhere.
  if (grew) {
    // The newest message is shown whole: the view keeps to the thread's end while the new rows
    // settle (a bubble's height can come a layout pass later), until it is scrolled up.
    followEnd_ = true;
    QPointer<QScrollArea> scroll = scroll_;
    // Bound to the scroll area and checked again, so nothing runs if the area is destroyed before
    // the queued call.
    QTimer::singleShot(0, scroll, [scroll] {
      if (scroll) scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    });
  }
}

void ChatTab::showOlder() {
  if (first_ <= 0) return;
  // For example, first_ 150 gives from 50; messages 50 to 149 are inserted at layout indexes 0 to
  // 99, ahead of the existing rows.
  const qsizetype from = qMax<qsizetype>(0, first_ - kChatPage);
  for (qsizetype i = from; i < first_; ++i) {
    QWidget* row = messageRow(shown_[i]);
    thread_->insertWidget(int(i - from), row);
    row->show();
  }
  first_ = from;
  // The rows above push the thread down: the messages in view stay where they were, as far from
  // the thread's end as before, until the layout has settled.
  QScrollBar* bar = scroll_->verticalScrollBar();
  // Measured before the layout has grown, so this is the old distance. Resetting it to -1 on the
  // next event-loop turn ends the restoring and lets valueChanged load another page.
  fromEnd_ = bar->maximum() - bar->value();
  QTimer::singleShot(0, this, [this] { fromEnd_ = -1; });
}

void ChatTab::send() {
  const QString text = message_->text().trimmed();
  // A message that is blank after trimming is not sent and the field keeps its text.
  if (text.isEmpty()) return;
  Ticket* t = job();
  if (!t) return;
  Msg m;
  m.time = DateTime::now();
  m.text = text;
  m.kind = kind_;
  m.from = myName();
  t->chat.append(m);
  // The field is cleared only after the message is in the job.
  syncText(message_, QString());
  AppData::i().save();
  refresh();
}

void ChatTab::addStory() {
  Ticket* t = job();
  if (!t) return;
  Msg m;
  m.time = DateTime::now();
  // The story comes from the job's warranty and vehicle. It has no sender, so it never shows as
  // mine and its header has no name.
  m.text = buildWarrantyStory(t->w, t->vehicle);
  m.kind = QStringLiteral("note");
  t->chat.append(m);
  AppData::i().save();
  refresh();
}

QCoro::Task<> ChatTab::email() {
  const Ticket* t = job();
  // Nothing is mailed for an empty thread; refresh also disables the button in that case.
  if (!t || t->chat.isEmpty()) co_return;
  const QString link = chatMailLink(*t);
  QPointer<ChatTab> self = this;
  const auto result = co_await UrlLauncher::launch(link);
  // An error while opening is not reported; only "nothing could open it" is.
  if (self && result.ok() && !result.value)
    showMessage(self, QStringLiteral("No email app found on this device."));
}

// The message is taken by value, so it outlives the bubble that asked. Deletion removes the first
// equal message in the job as it stands after the answer. Nothing happens if the job or the
// message is gone. The job is saved even if the tab is gone, but refreshed only when the tab
// remains.
QCoro::Task<> ChatTab::askDelete(Msg message) {
  auto* d =
      new AppDialog(this, QStringLiteral("deleteNote"), QStringLiteral("Delete this note?"), true);
  addAnswers(d, {QStringLiteral("Keep"), QStringLiteral("keep"), [] { return QVariant(false); }},
             {QStringLiteral("Delete"), QStringLiteral("delete"), [] { return QVariant(true); }});
  const QString id = id_;
  QPointer<ChatTab> self = this;
  const QVariant answer = co_await d->ask();
  if (!answer.toBool()) co_return;
  Ticket* t = findJob(id);  // the job as it stands now
  if (!t) co_return;
  const qsizetype at = t->chat.indexOf(message);
  if (at < 0) co_return;
  t->chat.removeAt(at);
  AppData::i().save();
  if (self) self->refresh();
}
