// The job page's stage workflow: the stage bar, its forward actions, the step back, who gets
// the job next and the check-out question.

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/records/data.h"
#include "app/records/money.h"
#include "app/records/workflow.h"
#include "app/ui/controls.h"
#include "app/ui/theme.h"
#include "app/workspace/job_common.h"
#include "app/workspace/ticket_page.h"

namespace {

// The one separator the who line is joined and split with: both must use this same string.
const QString kDot = QStringLiteral("  ·  ");

// Pieces joined by a separator and broken into lines between pieces only, so that no line
// starts or ends with the separator. A piece wider than the line still wraps inside.
class PiecesLabel : public QLabel {
 public:
  PiecesLabel(const QStringList& pieces, const QString& separator, QWidget* parent)
      : QLabel(pieces.join(separator), parent), pieces_(pieces), separator_(separator) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
  }
  bool hasHeightForWidth() const override { return true; }
  // Measures the text as lines() breaks it at the inner width; the very tall rect keeps the height
  // from being limited.
  int heightForWidth(int width) const override {
    const QMargins m = contentsMargins();
    // At least 1, so a zero or negative width still gives a measurable line.
    const int inner = qMax(1, width - m.left() - m.right());
    return fontMetrics()
               .boundingRect(QRect(0, 0, inner, 1 << 20), Qt::TextWordWrap, lines(inner))
               .height() +
           m.top() + m.bottom();
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    const QString text = lines(contentsRect().width());
    // Set only when the breaks change, so a resize does not trigger a needless relayout.
    if (text != QLabel::text()) setText(text);
  }

 private:
  QString lines(int width) const {
    const QFontMetrics fm(font());
    QStringList out;
    QString line;
    for (const QString& piece : pieces_) {
      if (!line.isEmpty() && fm.horizontalAdvance(line + separator_ + piece) > width) {
        out << line;
        line.clear();
      }
      // The first piece of a line is always taken, even wider than the line; word wrap then breaks
      // it.
      line += (line.isEmpty() ? QString() : separator_) + piece;
    }
    if (!line.isEmpty()) out << line;
    return out.join(QLatin1Char('\n'));
  }

  QStringList pieces_;
  QString separator_;
};

const User* currentUser() {
  const AppData& data = AppData::i();
  // A pointer into AppData's signed-in user, or null when nobody is signed in.
  return data.me ? &*data.me : nullptr;
}

QString myName() {
  const User* me = currentUser();
  return me ? me->name : QString();
}

// The job's technician or advisor as a user, for assigning the job back to them.
User fromJob(const QString& name, const QString& id, const QString& role) {
  // An empty stored id falls back to the name, so a job that records only a name still gives a
  // user with an id.
  return User(name, role, QString(), id.isEmpty() ? name : id);
}

void assign(Ticket& t, const User& u) {
  t.assignedTo = u.name;
  // An empty name clears the id too, so an unassigned job never keeps an old assignee's id.
  t.assignedId = u.name.isEmpty() ? QString() : u.id;
}

// The job's advisor becomes whoever moves it on, when it has none yet.
void advisorSelf(Ticket& t) {
  const User* me = currentUser();
  // A job that already has an advisor keeps it; with nobody signed in nothing changes.
  if (!t.advisor.isEmpty() || !me) return;
  t.advisor = me->name;
  t.advisorId = me->id;
}

Msg note(const QString& text) {
  Msg m;
  m.time = DateTime::now();
  m.text = text;
  // A chat entry of kind "note", stamped now and signed with the current user's name or left
  // unsigned.
  m.kind = QStringLiteral("note");
  m.from = myName();
  return m;
}

QString movedNote(const Ticket& t, const QString& target) {
  QString text = QStringLiteral("Moved to ") + stageLabel(target);
  // Reads assignedTo as it stands when called; move calls it after the update, so it names the new
  // holder.
  if (!t.assignedTo.isEmpty()) text += QStringLiteral(" · sent to ") + t.assignedTo;
  return text;
}

// At most this many missing items are listed in the check-out question.
constexpr int kShownMissing = 12;

// The question before closing a job that is not complete. True: close anyway (a manager
// only); false: go fix it; none: dismissed.
QCoro::Task<std::optional<bool>> askCheckOut(QWidget* context, const QStringList& missing) {
  auto* d = new AppDialog(context, QStringLiteral("checkoutDialog"),
                          QStringLiteral("Not ready to check out"), true);
  auto* intro = makeLabel(QStringLiteral("Checkout closes the job with all pricing, parts and tech "
                                         "info. Still missing:"),
                          0, 400, false, d);
  intro->setWordWrap(true);
  d->content()->addWidget(intro);
  auto* list = new QVBoxLayout;
  list->setSpacing(4);
  for (const QString& item : missing.mid(0, kShownMissing)) {
    auto* line = makeLabel(QStringLiteral("•  ") + item, 0, 400, true, d);
    line->setObjectName(QStringLiteral("missing"));
    line->setWordWrap(true);
    list->addWidget(line);
  }
  d->content()->addLayout(list);
  // Only a manager gets text for the override answer; everyone else's first answer is empty.
  const bool manager = AppData::i().can(QStringLiteral("manager"));
  addAnswers(
      d,
      {manager ? QStringLiteral("Manager: check out anyway") : QString(),
       QStringLiteral("override"), [] { return QVariant(true); }},
      {QStringLiteral("Go fix it"), QStringLiteral("goFix"), [] { return QVariant(false); }});
  d->setMaximumWidth(560);
  const QVariant answer = co_await d->ask();
  // A dismissed dialog gives an invalid answer, passed on as none.
  if (!answer.isValid()) co_return std::nullopt;
  co_return answer.toBool();
}

}  // namespace

bool mayAct(const Ticket& t, const User* me) {
  // Nobody signed in acts only until the team has a PIN.
  if (!me) return !AppData::i().teamHasPin();
  if (me->role == QLatin1String("manager")) return true;
  // An assigned job belongs to its assignee alone, compared by id, whatever the roles.
  if (!t.assignedId.isEmpty()) return me->id == t.assignedId;
  const QString owner = stageOwner(t.stage);
  if (me->role == owner) return true;
  // An advisor may also act on an unassigned "approved" job owned by the tech role.
  return owner == QLatin1String("tech") && t.stage == QLatin1String("approved") &&
         me->role == QLatin1String("advisor");
}

bool mayStepBack(const User* me) {
  // Signed in: managers only; signed out: anyone, but only while the team has no PIN.
  return me ? me->role == QLatin1String("manager") : !AppData::i().teamHasPin();
}

QString whoLine(const Ticket& t, const User* me) {
  QStringList parts;
  if (!t.tag.isEmpty()) parts << QStringLiteral("Tag ") + t.tag;
  if (!t.assignedTo.isEmpty()) parts << QStringLiteral("With ") + t.assignedTo;
  // Tech and advisor are left out when they are the one the job is already with.
  if (!t.techUser.isEmpty() && t.techUser != t.assignedTo)
    parts << QStringLiteral("Tech ") + t.techUser;
  if (!t.advisor.isEmpty() && t.advisor != t.assignedTo)
    parts << QStringLiteral("Advisor ") + t.advisor;
  const Stage* stage = stageFor(t.stage);
  // "Waiting on" appears only for a stage with a forward action that this user may not take; it
  // names the holder, or the owning role in lower case.
  if (stage && !stage->button.isEmpty() && !mayAct(t, me))
    parts << QStringLiteral("Waiting on ") +
                 (t.assignedTo.isEmpty() ? roleLabel(stageOwner(t.stage)).toLower() : t.assignedTo);
  return parts.join(kDot);
}

QWidget* TicketPage::buildStageBar(const Ticket& t) {
  const User* me = currentUser();
  const Stage* stage = stageFor(t.stage);
  const int index = stageIndex(t.stage);
  const int count = int(stages().size());

  auto* bar = new QFrame(backdrop_);
  bar->setObjectName(QStringLiteral("stageBar"));
  bar->setAttribute(Qt::WA_StyledBackground, true);
  bar->setStyleSheet(QStringLiteral(
      "QFrame#stageBar { background: rgba(23, 20, 31, 235); border-bottom: 1px solid #2C2638; }"));
  auto* outer = new QVBoxLayout(bar);
  outer->setContentsMargins(16, 10, 12, 10);
  outer->setSpacing(8);

  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  // An unknown stage shows its raw key, or "Unknown stage" when the key is empty.
  const QString label = stage               ? stage->label
                        : t.stage.isEmpty() ? QStringLiteral("Unknown stage")
                                            : t.stage;
  auto* heading =
      makeLabel(QStringLiteral("Step %1 of %2: %3").arg(index + 1).arg(count).arg(label), 16, 800,
                false, bar);
  heading->setObjectName(QStringLiteral("stageHeading"));
  heading->setWordWrap(true);
  text->addWidget(heading);
  const QString who = whoLine(t, me);
  // A narrow window wraps the line between its pieces, never inside a name.
  QStringList pieces = who.split(kDot, Qt::SkipEmptyParts);
  // Non-breaking spaces keep each piece whole, so PiecesLabel is the only place a line can break.
  for (QString& piece : pieces) piece.replace(QLatin1Char(' '), QChar(0xA0));
  auto* whoLabel = new PiecesLabel(pieces, kDot, bar);
  whoLabel->setFont(theme::font(13, 500));
  whoLabel->setProperty("muted", true);
  whoLabel->setObjectName(QStringLiteral("whoLine"));
  whoLabel->setWordWrap(true);
  whoLabel->setVisible(!who.isEmpty());
  text->addWidget(whoLabel);
  row->addLayout(text, 1);

  if (stage && !stage->button.isEmpty()) {
    auto* fwd = makeButton(stage->button, QStringLiteral("filled"), icons::kChevronRight, bar);
    fwd->setObjectName(QStringLiteral("forward"));
    fwd->setProperty("acts", true);  // the job moves on at once
    // Shown but disabled when the user may not act; forward() checks the rule again anyway.
    fwd->setEnabled(mayAct(t, me));
    fwd->setLayoutDirection(Qt::RightToLeft);  // the arrow after the text
    connect(fwd, &QPushButton::clicked, this, [this] { forward(); });
    row->addWidget(fwd, 0, Qt::AlignVCenter);
  }
  // The step back needs a known stage past the first one and a user allowed to step back.
  if (stage && index > 0 && mayStepBack(me)) {
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("sendBack"));
    back->setProperty("acts", true);
    back->setIcon(theme::icon(wsicons::kUndo, theme::kSecondary));
    back->setIconSize(QSize(22, 22));
    back->setToolTip(QStringLiteral("Send back a step"));
    connect(back, &QToolButton::clicked, this, [this] { sendBack(); });
    row->addWidget(back, 0, Qt::AlignVCenter);
  }
  outer->addLayout(row);

  // The eight steps as a strip, done ones in the stage's colour.
  auto* steps = new QHBoxLayout;
  steps->setSpacing(4);
  for (int i = 0; i < count; ++i) {
    auto* seg = new QFrame(bar);
    seg->setFixedHeight(4);
    seg->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                           .arg(theme::css(i <= index ? stageColor(t.stage) : meaning::kNoGrade)));
    steps->addWidget(seg, 1);
  }
  outer->addLayout(steps);
  return bar;
}

void TicketPage::move(const QString& target, const std::function<void(Ticket&)>& update,
                      bool leaveAfter) {
  Ticket* t = job();
  if (!t) {
    showMessage(this, jobGoneText());
    return;
  }
  // The update runs before the stage and note are set, so the note names the new assignee.
  if (update) update(*t);
  t->stage = target;
  t->chat << note(movedNote(*t, target));
  const QString title = t->title();
  // Title and holder are read before _refresh, which may rebuild or close the page.
  const QString with = t->assignedTo;
  _refresh();
  // The page leaves only when asked to and not already gone.
  if (!leaveAfter || gone_) return;
  showMessage(this, title + QStringLiteral(": ") + stageLabel(target) +
                        (with.isEmpty() ? QString() : QStringLiteral(" · with ") + with));
  leave();
}

QCoro::Task<> TicketPage::forward() {
  // A guard and a copied id: each await below may delete the page or replace the job, so both are
  // checked after every await.
  QPointer<TicketPage> self = this;
  const QString id = id_;
  Ticket* t = job();
  if (!t) co_return;
  // The bar may be older than the signed-in user or the assignment: ask the rule again.
  if (!mayAct(*t, currentUser())) {
    showMessage(this, QStringLiteral("This step is not yours to take."));
    rebuild();
    co_return;
  }
  const QString stage = t->stage;
  Shop& shop = AppData::i().shop;

  // The steps that first ask who gets the job.
  QString role, storedId;
  // These three stages first ask who gets the job: a tech, a parts person, an advisor; the stored
  // id lets _pick skip the question.
  if (stage == QLatin1String("writeup")) {
    role = QStringLiteral("tech");
    storedId = t->techId;
  } else if (stage == QLatin1String("inspecting")) {
    role = QStringLiteral("parts");
    storedId = t->partsId;
  } else if (stage == QLatin1String("parts")) {
    role = QStringLiteral("advisor");
    storedId = t->advisorId;
  }
  if (!role.isEmpty()) {
    const std::optional<User> picked = co_await _pick(this, role, storedId);
    if (!picked || !alive(self)) co_return;
    if (!findJob(id)) {
      showMessage(self, jobGoneText());
      co_return;
    }
    const User who = *picked;
    if (stage == QLatin1String("writeup")) {
      QList<qint64> numbers;
      // Work order and tag numbers are taken together, and only for a job without a work order.
      if (!findJob(id)->workOrder) {
        const QList<ShopCounter> counters{ShopCounter::WorkOrder, ShopCounter::Tag};
        numbers = co_await AppData::i().takeNumbers(counters);
        if (!alive(self)) co_return;
        if (!findJob(id)) {
          showMessage(self, jobGoneText());
          co_return;
        }
      }
      self->move(
          QStringLiteral("dispatched"),
          [numbers, who](Ticket& t) {
            // Checked again inside the update and only with both numbers back; with fewer nothing
            // is set.
            if (!t.workOrder && numbers.size() == 2) {
              t.workOrder = numbers[0];
              t.tag = QString::number(numbers[1]);
            }
            advisorSelf(t);
            t.techUser = who.name;
            // An empty pick clears the tech id as well as the name.
            t.techId = who.name.isEmpty() ? QString() : who.id;
            assign(t, who);
          },
          true);
    } else if (stage == QLatin1String("inspecting")) {
      self->move(
          QStringLiteral("parts"),
          [who](Ticket& t) {
            t.inspectDone = true;
            t.partsUser = who.name;
            t.partsId = who.name.isEmpty() ? QString() : who.id;
            assign(t, who);
          },
          true);
    } else {
      self->move(
          QStringLiteral("advisor"),
          [who](Ticket& t) {
            // The picked advisor is recorded only when the job has none and the pick has a name.
            if (t.advisor.isEmpty() && !who.name.isEmpty()) {
              t.advisor = who.name;
              t.advisorId = who.id;
            }
            assign(t, who);
          },
          true);
    }
    co_return;
  }

  if (stage == QLatin1String("dispatched")) {
    move(
        QStringLiteral("inspecting"),
        [](Ticket& t) {
          const User* me = currentUser();
          // The tech defaults to whoever starts the inspection, and the job goes back to the tech.
          if (t.techUser.isEmpty() && me) {
            t.techUser = me->name;
            t.techId = me->id;
          }
          assign(t, fromJob(t.techUser, t.techId, QStringLiteral("tech")));
        },
        true);
  } else if (stage == QLatin1String("advisor")) {
    move(
        QStringLiteral("approved"),
        [](Ticket& t) {
          // Every open recommendation becomes approved; other statuses are left as they are.
          for (Rec& r : t.recs)
            if (r.status == QLatin1String("open")) r.status = QStringLiteral("approved");
          assign(t, fromJob(t.techUser, t.techId, QStringLiteral("tech")));
        },
        true);
  } else if (stage == QLatin1String("approved")) {
    std::optional<qint64> invoiceNo;
    // An invoice number is taken only for a job that has none yet.
    if (!t->invoiceNo) {
      const QList<ShopCounter> counters{ShopCounter::Invoice};
      invoiceNo = (co_await AppData::i().takeNumbers(counters)).value(0);
      if (!alive(self)) co_return;
      if (!findJob(id)) {
        showMessage(self, jobGoneText());
        co_return;
      }
    }
    self->move(
        QStringLiteral("invoiced"),
        [&shop, invoiceNo](Ticket& t) {
          if (!t.invoiceNo && invoiceNo) markInvoiced(t, *invoiceNo, shop);
          // Runs on every move to invoiced, whether or not a number was just assigned.
          invoiceFromRecs(t, shop);
          // The invoiced job goes back to its advisor.
          assign(t, fromJob(t.advisor, t.advisorId, QStringLiteral("advisor")));
        },
        true);
  } else if (stage == QLatin1String("invoiced")) {
    co_await checkOut();
  }
}

QCoro::Task<> TicketPage::checkOut() {
  QPointer<TicketPage> self = this;
  const QString id = id_;
  Ticket* t = job();
  if (!t) co_return;
  // The paid flag as the totals stand now: rates and taxes may have changed since the payments.
  syncPaid(*t, AppData::i().shop);
  const QStringList missing = checkoutMissing(*t, AppData::i().shop);
  if (!missing.isEmpty()) {
    const std::optional<bool> anyway = co_await askCheckOut(this, missing);
    // Only the manager's override goes on; "Go fix it" and dismissing both stop here.
    if (!anyway.value_or(false) || !alive(self)) co_return;
    // Looked up again: the pointer taken before the question may be stale.
    t = findJob(id);
    if (!t) {
      showMessage(self, jobGoneText());
      co_return;
    }
  }
  const DateTime now = DateTime::now();
  t->assignedTo.clear();
  t->assignedId.clear();
  t->closedAt = now;
  // Mileage out defaults to mileage in when none was entered.
  if (t->mileageOut.isEmpty()) t->mileageOut = t->mileageIn;
  // A closed job's hours stop growing: every running punch ends at the closing time.
  for (Punch& p : t->punches)
    if (!p.end) p.end = now;
  t->stage = QStringLiteral("closed");
  t->chat << note(movedNote(*t, t->stage));
  self->_refresh();
  if (!alive(self)) co_return;
  showMessage(self, QStringLiteral("Checked out. The job moved to History, where you can find it "
                                   "by VIN, RO, tag or customer."));
  self->leave();
}

void TicketPage::sendBack() {
  Ticket* t = job();
  if (!t) return;
  const int index = stageIndex(t->stage);
  // The rule is checked again here, as the bar may be older than the signed-in user.
  if (!mayStepBack(currentUser()) || !stageFor(t->stage) || index == 0) {
    showMessage(this, QStringLiteral("Only a manager can send a job back."));
    rebuild();
    return;
  }
  // One stage back, with no update, so the assignment stays as it was and the page stays open.
  move(stages()[index - 1].key, {}, false);
}

QCoro::Task<std::optional<User>> TicketPage::_pick(QWidget* context, QString role,
                                                   QString storedId) {
  const QList<User>& users = AppData::i().users;
  // A stored id that matches any user returns that user without a question, whatever their role.
  if (!storedId.isEmpty())
    for (const User& u : users)
      if (u.id == storedId) co_return u;
  QList<User> candidates;
  for (const User& u : users)
    if (u.role == role) candidates << u;
  // No one holds the role: an empty user with the role comes back, and callers then assign nobody.
  if (candidates.isEmpty()) co_return User(QString(), role, QString(), QString());
  // A single candidate is taken without asking.
  if (candidates.size() == 1) co_return candidates.first();

  auto* d = new AppDialog(
      context, QStringLiteral("pickDialog"),
      QStringLiteral("Send to which ") + roleLabel(role).toLower() + QStringLiteral("?"), true);
  for (int i = 0; i < candidates.size(); ++i) {
    auto* b = new QPushButton(d);
    b->setObjectName(QStringLiteral("pick_%1").arg(i));
    b->setAccessibleName(candidates[i].name);  // its text is a label inside it
    b->setProperty("kind", QStringLiteral("outlined"));
    b->setCursor(Qt::PointingHandCursor);
    auto* l = new QHBoxLayout(b);
    l->setContentsMargins(10, 6, 10, 6);
    l->setSpacing(12);
    l->addWidget(nameBadge(candidates[i].name, 32, b));
    auto* name = makeLabel(candidates[i].name, 0, 600, false, b);
    // The label lets clicks through so the whole button answers.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(name, 1);
    b->setMinimumHeight(48);
    QObject::connect(b, &QPushButton::clicked, d, [d, i] { d->choose(i); });
    d->content()->addWidget(b);
  }
  addAnswers(d, {QStringLiteral("Cancel"), QStringLiteral("cancel"), {}}, {});
  const QVariant answer = co_await d->ask();
  // The staff list may have changed while the dialog was open: hand back the user chosen.
  if (!answer.isValid()) co_return std::nullopt;
  // The answer indexes the copy made before the dialog; an index out of range gives a default
  // User.
  co_return candidates.value(answer.toInt());
}
