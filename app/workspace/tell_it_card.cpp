/*
 * A card where the user types free text about a job and has it filled into the ticket. go() reads
 * the ticket through a callback at the moment of the click, rather than holding one, and passes
 * the text to tellIt. Leftovers that tellIt could not match are appended to the inspect note. It
 * then saves, clears the field and awaits the result dialog that showResult builds. onChanged runs
 * only if the card still exists after that dialog.
 */
#include "app/workspace/tell_it_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/records/data.h"
#include "app/story/tellit.h"
#include "app/ui/controls.h"
#include "app/ui/theme.h"
#include "app/ui/ui.h"

namespace {

QLabel* wrapped(QLabel* l) {
  l->setWordWrap(true);
  return l;
}

// A line led by a mark ("✓", "•"): a line that wraps continues under its own text, not under
// the mark. The text is the label named `name`.
QWidget* markedLine(const QString& mark, const QString& text, const QString& name,
                    QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* h = new QHBoxLayout(line);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(8);
  auto* m = makeLabel(mark, 0, 400, false, line);
  m->setObjectName(QStringLiteral("mark"));
  h->addWidget(m, 0, Qt::AlignTop);
  auto* t = wrapped(makeLabel(text, 0, 400, false, line));
  t->setObjectName(name);
  h->addWidget(t, 1);
  return line;
}

// Shows what was filled in and what went to the notes; completes when it is closed.
QCoro::Task<> showResult(QWidget* context, const TellResult& r) {
  // The count picks the title: 0 gives "Nothing filled in", 1 gives "Filled in 1 thing" and 3
  // gives "Filled in 3 things".
  const qsizetype n = r.filled.size();
  const QString title = n == 0   ? QStringLiteral("Nothing filled in")
                        : n == 1 ? QStringLiteral("Filled in 1 thing")
                                 : QStringLiteral("Filled in %1 things").arg(n);
  auto* d = new AppDialog(context, QStringLiteral("tellItResult"), title, true);
  // The dialog scrolls its own content.
  auto* body = new QWidget(d);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  // Each filled line gets a row led by a check mark.
  for (const QString& line : r.filled)
    col->addWidget(markedLine(QStringLiteral("✓"), line, QStringLiteral("filled"), body));
  // The leftover heading and its rows appear only when something was not matched.
  if (!r.leftovers.isEmpty()) {
    col->addSpacing(10);
    auto* head =
        wrapped(makeLabel(QStringLiteral("Added to the technician notes (not matched to an item):"),
                          0, 700, false, body));
    head->setObjectName(QStringLiteral("leftoverHeading"));
    col->addWidget(head);
    for (const QString& left : r.leftovers)
      col->addWidget(markedLine(QStringLiteral("•"), left, QStringLiteral("leftover"), body));
  }
  col->addSpacing(10);
  auto* remark = wrapped(makeLabel(
      QStringLiteral("Check it over: you can change anything it filled in."), 12, 400, true, body));
  remark->setObjectName(QStringLiteral("remark"));
  col->addWidget(remark);

  d->content()->addWidget(body);
  d->setContentWidth(420);  // long findings wrap rather than widen the card

  QHBoxLayout* row = d->actions();
  row->addStretch(1);
  auto* ok = makeButton(QStringLiteral("OK"), QStringLiteral("text"), 0, d);
  ok->setObjectName(QStringLiteral("ok"));
  row->addWidget(ok);
  // OK is the only action button here, and choosing closes the dialog and ends the await below.
  QObject::connect(ok, &QPushButton::clicked, d, [d] { d->choose(true); });
  co_await d->ask();
}

}  // namespace

TellItCard::TellItCard(std::function<Ticket*()> ticket, std::function<void()> onChanged,
                       QWidget* parent)
    : QFrame(parent), ticket_(std::move(ticket)), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("tellItCard"));
  setProperty("card", true);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(16, 14, 16, 14);
  l->setSpacing(10);

  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  head->addWidget(theme::iconLabel(icons::kMic, 22, theme::kSecondary, this));
  head->addWidget(makeLabel(QStringLiteral("Tell it"), 16, 700, false, this), 1);
  l->addLayout(head);

  auto* help = makeLabel(
      QStringLiteral("Talk or type what you found and it fills in the tires, checklist, notes and "
                     "concerns. To talk: tap the mic on your phone's keyboard, or press Windows + "
                     "H on a computer."),
      12, 400, true, this);
  help->setObjectName(QStringLiteral("help"));
  help->setWordWrap(true);
  l->addWidget(help);

  FieldOptions opts;
  opts.lines = 6;
  opts.minLines = 2;
  opts.sentences = true;
  opts.hint = QStringLiteral(
      "Left front 3/32 34 psi, front pads 2 mm, rotors grooved, wipers streaking, customer says "
      "it grinds when braking, everything else good");
  field_ = new Field(QString(), QString(), nullptr, opts, this);
  // Zero margins line the field up with the card's other content.
  field_->layout()->setContentsMargins(0, 0, 0, 0);
  // The card's heading names the field; its hint is an example, read as its description.
  field_->input()->setAccessibleName(QStringLiteral("Tell it"));
  field_->input()->setAccessibleDescription(opts.hint);
  l->addWidget(field_);

  go_ = makeButton(QStringLiteral("Fill it in"), QStringLiteral("filled"), icons::kAutoFix, this);
  go_->setObjectName(QStringLiteral("fillItIn"));
  l->addWidget(go_, 0, Qt::AlignLeft);
  connect(go_, &QPushButton::clicked, this, [this] { go(); });
}

std::function<Ticket*()> TellItCard::byId(const QString& ticketId) {
  // The id is captured by value, and every call looks the job up again instead of holding a
  // pointer.
  return [ticketId]() -> Ticket* { return AppData::i().job(ticketId); };
}

QString TellItCard::text() const { return field_->text(); }

QCoro::Task<> TellItCard::go() {
  // Text that is empty, or only whitespace, returns without touching anything.
  const QString text = field_->text().trimmed();
  if (text.isEmpty()) co_return;
  Ticket* job = ticket_ ? ticket_() : nullptr;
  if (!job) co_return;  // the job is gone: keep the text, change nothing
  const TellResult result = tellIt(*job, text);
  if (!result.leftovers.isEmpty()) {
    // For leftovers ["wipers streaking", "door dinged"] this gives "wipers streaking. door
    // dinged", added on a new line after an existing note, or used as the whole note when there is
    // none.
    const QString joined = result.leftovers.join(QStringLiteral(". "));
    const QString note = job->inspectNote.trimmed();
    job->inspectNote = note.isEmpty() ? joined : note + QLatin1Char('\n') + joined;
  }
  // Saving and clearing happen before the dialog opens, so the result is stored even if the card
  // goes away while it is open.
  AppData::i().save();
  static_cast<QPlainTextEdit*>(field_->input())->clear();

  // The QPointer turns null if the card is destroyed while the dialog is awaited.
  QPointer<TellItCard> self = this;
  auto shown = showResult(this, result);
  // `result` lives in this coroutine's frame, so the reference passed to showResult stays valid
  // until the dialog closes.
  co_await shown;
  // The page that owns this card may have gone with its job while the dialog was open.
  if (!self) co_return;
  // Listeners hear of the change only after the dialog closes.
  if (self->onChanged_) self->onChanged_();
}
