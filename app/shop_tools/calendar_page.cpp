/*
 * Shows a week of appointments from the shared shop data: a strip of seven days, cards for the
 * selected day's appointments, and a dialog to book, edit or delete one. Every change to the
 * selected day or to the list calls rebuild, which clears the page column and recreates every
 * widget from AppData. Because of that, handlers capture ids or dates rather than widgets or
 * appointment pointers. Editing works on a Draft copy held by the edit coroutine. saveAppt or
 * deleteAppt then changes the list, rebuilds and saves. The Car is here button hands the
 * appointment to the start callback and rebuilds once that returns.
 */
#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <type_traits>

#include "app/records/data.h"
#include "app/shop_tools/appt_pickers.h"
#include "app/shop_tools/date_grid.h"
#include "app/shop_tools/shop_tools.h"
#include "app/ui/accessibility.h"
#include "app/ui/choice_keys.h"
#include "app/ui/controls.h"
#include "app/ui/flow_layout.h"
#include "app/ui/theme.h"
#include "app/workspace/contact_buttons.h"

namespace {

// Monday first, matching QDate::dayOfWeek, which gives 1 for Monday; entries are indexed by
// dayOfWeek() - 1.
const char* const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// Length choices in minutes. Each becomes a chip in the dialog, and its value is also the chip's
// id in the button group.
const int kLengths[] = {30, 60, 120, 240, 480};

// The live appointment list. Pointers into it, such as those from apptById, hold only until the
// list is appended to or removed from.
QList<Appt>& appts() { return AppData::i().shop.appts; }

// Linear search by id. Callers read a null result as an appointment that is gone.
Appt* apptById(const QString& id) {
  for (Appt& a : appts())
    if (a.id == id) return &a;
  return nullptr;
}

// Converts a stored time to local time and drops the zone into a plain QDateTime, so every day
// comparison uses the local calendar date.
QDateTime local(const DateTime& d) {
  const DateTime l = d.toLocal();
  return QDateTime(QDate(l.year, l.month, l.day), QTime(l.hour, l.minute, l.second));
}

// The selection is always held at a local midnight, so comparing its date with an appointment's
// local date is enough.
QDateTime midnight(QDate d) { return QDateTime(d, QTime(0, 0)); }

// Glyphs drawn on the appointment dialog's date and time buttons.
constexpr char32_t kCalendarIcon = 0xe935;
constexpr char32_t kClockIcon = 0xe8b5;

// Opens a date or time picker over the appointment dialog and writes what it gives into the
// working start: a date keeps the time, a time keeps the date; seconds become 0.
template <typename Pick>
QCoro::Task<> pickInto(QPointer<AppDialog> over, CalendarPage::Draft* draft,
                       std::function<void()> shown, Pick pick) {
  // When the dialog is already gone, no picker is opened.
  if (!over) co_return;
  auto picking = pick(over.data(), draft->start);
  const auto picked = co_await picking;
  // Dismissed, or the dialog went (and the working copy with it). A picker deleted with the
  // dialog ends while the dialog is half deleted: `over` is only read when something was picked.
  if (!picked || !over) co_return;
  // For example, a start of 3/5 9:30 becomes 3/8 9:30 when the date 3/8 is picked, and 3/5 14:00
  // when the time 14:00 is picked.
  const QDateTime was = draft->start;
  if constexpr (std::is_same_v<std::decay_t<decltype(*picked)>, QDate>)
    draft->start = QDateTime(*picked, QTime(was.time().hour(), was.time().minute()));
  else
    draft->start = QDateTime(was.date(), QTime(picked->hour(), picked->minute()));
  // Refreshes the date and time buttons' text from the draft.
  shown();
}

const QColor kGreen(0x22, 0xC5, 0x5E);

// A day of the week strip: the weekday name small, the day of the month large and heaviest, and
// the number of appointments in green. Its text holds the three lines.
class DayCell : public DateCellButton {
 public:
  // A day with nothing booked gets a single space, so no zero is drawn while the text still has
  // three lines.
  DayCell(const QString& weekday, int day, qsizetype count, QWidget* parent)
      : DateCellButton(parent),
        weekday_(weekday),
        day_(QString::number(day)),
        count_(count ? QString::number(count) : QStringLiteral(" ")) {
    setText(weekday_ + "\n" + day_ + "\n" + count_);
    setMinimumHeight(76);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return {44, 76}; }

 protected:
  // Draws the three parts in fixed bands from 8 to 24, 24 to 52 and 52 to 70 pixels, which fit in
  // the 76-pixel height.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The half-pixel inset keeps the antialiased edge of the rounded box inside the widget.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // Fill color depends on state: primary when selected, the higher container tone under the
    // mouse, plain container otherwise.
    p.fillPath(box, isChecked()    ? theme::kPrimary
                    : underMouse() ? theme::kContainerHigh
                                   : theme::kContainer);
    const int w = width();
    p.setFont(theme::font(12, 500));
    p.setPen(isChecked() ? theme::kOnPrimary : theme::kMuted);
    p.drawText(QRect(0, 8, w, 16), Qt::AlignCenter, weekday_);
    p.setFont(theme::font(22, 900));
    p.setPen(isChecked() ? theme::kOnPrimary : theme::kOnSurface);
    p.drawText(QRect(0, 24, w, 28), Qt::AlignCenter, day_);
    p.setFont(theme::font(13, 800));
    p.setPen(kGreen);
    p.drawText(QRect(0, 52, w, 18), Qt::AlignCenter, count_);
    drawFocusRing(p, this, QRectF(rect()), 12);
  }

 private:
  QString weekday_, day_, count_;
};

}  // namespace

// Uses a 12-hour clock: hour 0 shows as 12 AM, 12 as 12 PM and 13 as 1 PM, with minutes padded, as
// in 9:05 AM.
QString apptTime(const QTime& t) {
  const int h = t.hour();
  const int shown = h == 0 ? 12 : h > 12 ? h - 12 : h;
  return QStringLiteral("%1:%2 %3")
      .arg(shown)
      .arg(t.minute(), 2, 10, QLatin1Char('0'))
      .arg(h >= 12 ? QStringLiteral("PM") : QStringLiteral("AM"));
}

QString lengthText(qint64 minutes) {
  // From 60 minutes up only whole hours are shown, by integer division, so 90 would read "1 hr".
  // Every value in kLengths is 30 or a whole number of hours.
  return minutes >= 60 ? QString::number(minutes / 60) + " hr" : QString::number(minutes) + " min";
}

QString reminderText(const Appt& a, const Shop& shop) {
  // Handed to the contact buttons. An empty shop name or vehicle falls back to general words, and
  // the date and time are given in local time.
  const QDateTime s = local(a.start);
  return "Reminder from " + (shop.name.isEmpty() ? QStringLiteral("your shop") : shop.name) +
         ": your " + (a.vehicle.isEmpty() ? QStringLiteral("vehicle") : a.vehicle) +
         " is booked for " + QString::fromLatin1(kWeekdays[s.date().dayOfWeek() - 1]) + " " +
         QStringLiteral("%1/%2/%3").arg(s.date().month()).arg(s.date().day()).arg(s.date().year()) +
         " at " + apptTime(s.time()) + ". Reply to change it.";
}

CalendarPage::CalendarPage(Start start, QWidget* parent)
    : ToolPage(QStringLiteral("Appointments"), QStringLiteral("calendarPage"), parent),
      start_(std::move(start)),
      selected_(midnight(local(DateTime::now()).date())) {
  QPushButton* book =
      addFloatingButton(QStringLiteral("Book"), icons::kAdd, QStringLiteral("book"));
  book->setProperty("adds", true);  // the appointment booked takes the focus
  // With no id, edit opens a new appointment at 8:00 on the selected day.
  connect(book, &QPushButton::clicked, this, [this] { edit(std::nullopt); });
  rebuild();
}

// Weeks step by calendar days, so the selection stays on a local midnight across a
// daylight-saving change.
void CalendarPage::stepWeek(int weeks) {
  // For example, stepping -1 from Wednesday 3/11 selects Wednesday 3/4, and rebuild then shows
  // that week.
  selected_ = midnight(selected_.date().addDays(7 * weeks));
  rebuild();
}

void CalendarPage::selectDay(QDate d) {
  // Moving the selection outside the shown week also moves the strip, because rebuild derives the
  // week from the selection.
  selected_ = midnight(d);
  rebuild();
}

// From the keyboard: the focus stays on the day strip, on the chosen day.
void CalendarPage::chooseDay(QDate d) {
  // rebuild deletes the day cells, so both callbacks go through a QPointer. The focus target is
  // looked up afresh by its dayN object name among the new, checked cells.
  QPointer<CalendarPage> self = this;
  chooseKeepingFocus(
      [self, d] {
        if (self) self->selectDay(d);
      },
      [self, d]() -> QWidget* {
        if (!self) return nullptr;
        const QString name = QStringLiteral("day%1").arg(d.dayOfWeek() - 1);
        for (auto* cell : self->findChildren<QAbstractButton*>(name))
          if (cell->isChecked() && shownOrShowing(cell)) return cell;
        return nullptr;
      });
}

QList<const Appt*> CalendarPage::dayAppointments() const {
  // Collects the appointments on the selected local day, ordered by start instant. stable_sort
  // keeps list order for appointments with equal starts.
  QList<std::pair<qint64, const Appt*>> day;
  for (const Appt& a : appts())
    if (local(a.start).date() == selected_.date()) day.append({a.start.toEpochMicros(), &a});
  std::stable_sort(day.begin(), day.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  QList<const Appt*> out;
  for (const auto& d : day) out.append(d.second);
  return out;
}

void CalendarPage::rebuild() {
  QVBoxLayout* col = clearColumn();
  const Shop& shop = AppData::i().shop;
  // Monday of the selected week. A Thursday (dayOfWeek 4) steps back 3 days.
  const QDate monday = selected_.date().addDays(1 - selected_.date().dayOfWeek());

  auto* head = new QWidget(content());
  auto* h = new QHBoxLayout(head);
  h->setContentsMargins(0, 0, 0, 0);
  auto* prev = dateStepButton(icons::kChevronLeft, QStringLiteral("prevWeek"),
                              QStringLiteral("Previous week"), head);
  auto* next = dateStepButton(icons::kChevronRight, QStringLiteral("nextWeek"),
                              QStringLiteral("Next week"), head);
  auto* week = makeLabel(
      QStringLiteral("Week of %1/%2/%3").arg(monday.month()).arg(monday.day()).arg(monday.year()),
      0, 700, false, head);
  week->setObjectName(QStringLiteral("weekOf"));
  week->setAlignment(Qt::AlignCenter);
  h->addWidget(prev);
  h->addWidget(week, 1);
  h->addWidget(next);
  connect(prev, &QToolButton::clicked, this, [this] { stepWeek(-1); });
  connect(next, &QToolButton::clicked, this, [this] { stepWeek(1); });
  col->addWidget(head);

  auto* strip = new QWidget(content());
  auto* cells = new QHBoxLayout(strip);
  cells->setContentsMargins(0, 0, 0, 0);
  cells->setSpacing(6);
  // One day chosen at a time: a screen reader reads the days as choices, and pressing one
  // selects it as a tap does.
  nameChoiceBox(strip, QStringLiteral("Day"));
  auto* days = new QButtonGroup(strip);
  for (int i = 0; i < 7; ++i) {
    const QDate d = monday.addDays(i);
    qsizetype count = 0;
    // Counts by scanning every appointment once for each of the seven days.
    for (const Appt& a : appts()) count += local(a.start).date() == d ? 1 : 0;
    auto* cell = new DayCell(QString::fromLatin1(kWeekdays[i]), d.day(), count, strip);
    cell->setObjectName(QStringLiteral("day%1").arg(i));
    // Only the selected day's cell starts checked. The button group keeps exactly one checked
    // after that.
    cell->setChecked(d == selected_.date());
    cell->setAccessibleName(QStringLiteral("%1 %2/%3/%4, ")
                                .arg(QString::fromLatin1(kWeekdays[i]))
                                .arg(d.month())
                                .arg(d.day())
                                .arg(d.year()) +
                            (count == 0   ? QStringLiteral("nothing booked")
                             : count == 1 ? QStringLiteral("1 appointment")
                                          : QStringLiteral("%1 appointments").arg(count)));
    days->addButton(cell);
    connect(cell, &QAbstractButton::clicked, this, [this, d, cell] {
      // A click while the cell has focus comes from the keyboard, so the focus is carried to the
      // rebuilt strip. Otherwise the day is simply selected.
      if (cell->hasFocus())
        chooseDay(d);
      else
        selectDay(d);
    });
    cell->setKeys([this, d](int key, bool) {
      // Arrows move a day, Up, Down and the page keys move a week, and Home goes to Monday of d's
      // week. Any other key passed here lands on Sunday. Stepping past Sunday selects the next
      // Monday, and the rebuild then shows the next week.
      switch (key) {
        case Qt::Key_Left:
          return chooseDay(d.addDays(-1));
        case Qt::Key_Right:
          return chooseDay(d.addDays(1));
        case Qt::Key_Up:
        case Qt::Key_PageUp:
          return chooseDay(d.addDays(-7));
        case Qt::Key_Down:
        case Qt::Key_PageDown:
          return chooseDay(d.addDays(7));
        case Qt::Key_Home:
          return chooseDay(d.addDays(1 - d.dayOfWeek()));
        default:
          return chooseDay(d.addDays(7 - d.dayOfWeek()));
      }
    });
    cells->addWidget(cell, 1);
  }
  col->addWidget(strip);

  const QList<const Appt*> day = dayAppointments();
  // An empty day shows a note instead of cards.
  if (day.isEmpty()) {
    auto* none =
        makeLabel(QStringLiteral("Nothing booked this day. Tap Book to add an appointment."), 0,
                  400, true, content());
    none->setObjectName(QStringLiteral("emptyDay"));
    none->setAlignment(Qt::AlignCenter);
    col->addWidget(none);
  }
  for (const Appt* a : day) {
    auto* card = new QFrame(content());
    card->setObjectName(QStringLiteral("appt"));
    card->setProperty("card", true);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(14, 10, 14, 10);
    v->addWidget(makeLabel(apptTime(local(a->start).time()) + "  ·  " +
                               (a->customer.isEmpty() ? QStringLiteral("Customer") : a->customer),
                           0, 700, false, card));
    auto* sub =
        makeLabel(joinParts({a->vehicle, a->reason, lengthText(a->minutes)}), 0, 400, true, card);
    sub->setWordWrap(true);
    v->addWidget(sub);
    auto* row = new QHBoxLayout;
    // The buttons' row takes the room left of Edit: a wrapping row squeezed to its least width
    // would stack them.
    row->addWidget(contactButtons(a->email, a->phone, reminderText(*a, shop), card), 1);
    auto* editButton = makeButton(QStringLiteral("Edit"), QStringLiteral("text"), 0, card);
    editButton->setObjectName(QStringLiteral("editAppt"));
    // Buttons capture the id and look it up on press, because a rebuild or a save can invalidate
    // the pointer.
    const QString id = a->id;
    connect(editButton, &QPushButton::clicked, this, [this, id] { edit(id); });
    row->addWidget(editButton);
    // A set ticketId replaces the Car is here button with a check mark.
    if (!a->ticketId.isEmpty()) {
      auto* done = theme::iconLabel(icons::kCheckBox, 24, QColor(0xFF22C55E));
      done->setObjectName(QStringLiteral("started"));
      row->addWidget(done);
    } else {
      auto* here = makeButton(QStringLiteral("Car is here"), QStringLiteral("tonal"), 0, card);
      here->setObjectName(QStringLiteral("carIsHere"));
      here->setProperty("acts", true);  // it starts the job at once
      connect(here, &QPushButton::clicked, this, [this, id] { carIsHere(id); });
      row->addWidget(here);
    }
    v->addLayout(row);
    // Every appointment has the same buttons: each says which appointment it acts on.
    nameWithRow(card, apptTime(local(a->start).time()) + QStringLiteral(", ") +
                          (a->customer.isEmpty() ? QStringLiteral("Customer") : a->customer));
    col->addWidget(card);
  }
  col->addStretch(1);
}

QCoro::Task<> CalendarPage::carIsHere(QString id) {
  QPointer<CalendarPage> self = this;
  // Looks the appointment up again by id. Nothing happens when it is gone or its ticketId is
  // already set.
  Appt* a = apptById(id);
  if (!a || !a->ticketId.isEmpty()) co_return;
  co_await start_(*a);
  // Rebuilds only if the page survived the awaited callback.
  if (self) self->rebuild();
}

void CalendarPage::saveAppt(const Appt& given, const Draft& d) {
  // When no appointment has given's id, because it is new or was deleted while the dialog was
  // open, given is appended and then filled in.
  Appt* a = apptById(given.id);
  if (!a) {
    appts().append(given);
    a = &appts().last();
  }
  // Seconds are dropped from the start, and text fields are trimmed before they are stored.
  a->start = DateTime::fromQDateTime(
      QDateTime(d.start.date(), QTime(d.start.time().hour(), d.start.time().minute())));
  a->minutes = d.minutes;
  a->customer = d.customer.trimmed();
  a->phone = d.phone.trimmed();
  a->email = d.email.trimmed();
  a->vehicle = d.vehicle.trimmed();
  a->reason = d.reason.trimmed();
  // The selection follows the saved appointment's day before the rebuild, so the page shows where
  // it landed.
  selected_ = midnight(d.start.date());
  rebuild();
  AppData::i().save();
}

void CalendarPage::deleteAppt(const QString& id) {
  // Removes every entry with this id. An id that is already gone changes nothing, but the page
  // still rebuilds and saves.
  appts().removeIf([&](const Appt& a) { return a.id == id; });
  rebuild();
  AppData::i().save();
}

QCoro::Task<> CalendarPage::edit(std::optional<QString> id) {
  QPointer<CalendarPage> self = this;
  // An id that no longer matches ends at once. No id means a new appointment.
  const Appt* found = id ? apptById(*id) : nullptr;
  if (id && !found) co_return;
  // The dialog edits a copy; its answer is written into the appointment found by id then.
  const Appt appt =
      found ? *found : Appt(DateTime::fromQDateTime(QDateTime(selected_.date(), QTime(8, 0))));
  // d lives in the coroutine frame. The dialog's handlers reach it through draft, which stays
  // valid while the coroutine waits on ask.
  Draft d;
  d.start = local(appt.start);
  d.minutes = appt.minutes;
  d.customer = appt.customer;
  d.phone = appt.phone;
  d.email = appt.email;
  d.vehicle = appt.vehicle;
  d.reason = appt.reason;

  auto* dialog = new AppDialog(
      this, QStringLiteral("apptDialog"),
      found ? QStringLiteral("Appointment") : QStringLiteral("New appointment"), true);
  // Rows that follow the card: side by side while both fit whole, else one under the other.
  auto* when = new QWidget(dialog);
  auto* wh = new FlowLayout(when, 8, 8);
  auto* date = makeButton(QString(), QStringLiteral("outlined"), kCalendarIcon, when);
  date->setObjectName(QStringLiteral("apptDate"));
  auto* time = makeButton(QString(), QStringLiteral("outlined"), kClockIcon, when);
  time->setObjectName(QStringLiteral("apptTime"));
  wh->addWidget(date);
  wh->addWidget(time);
  // Uses two columns when half the width, less the 8-pixel gap, holds the wider button. For
  // example, width 300 with buttons at most 146 wide gives (300 - 8) / 2 = 146, so two columns.
  wh->setColumnRule([date, time](int width) {
    return (width - 8) / 2 >= std::max(date->sizeHint().width(), time->sizeHint().width()) ? 2 : 1;
  });
  dialog->content()->addWidget(when);
  Draft* draft = &d;
  auto showWhen = [draft, date, time] {
    const QDate day = draft->start.date();
    date->setText(QString::fromLatin1(kWeekdays[day.dayOfWeek() - 1]) + QLatin1Char(' ') +
                  dateText(day));
    date->setAccessibleName(QStringLiteral("Date: ") + date->text());
    time->setText(apptTime(draft->start.time()));
    time->setAccessibleName(QStringLiteral("Time: ") + time->text());
  };
  showWhen();
  QPointer<AppDialog> guard = dialog;
  // An appointment older than the picker's first date can still be opened and saved.
  const QDate first = std::min(QDate(2024, 1, 1), d.start.date());
  connect(date, &QPushButton::clicked, dialog, [guard, draft, first, showWhen] {
    pickInto(guard, draft, showWhen, [first](QWidget* over, QDateTime at) {
      // The last selectable date is fixed at 1/1/2100.
      return pickDate(over, at.date(), first, QDate(2100, 1, 1));
    });
  });
  connect(time, &QPushButton::clicked, dialog, [guard, draft, showWhen] {
    pickInto(guard, draft, showWhen,
             [](QWidget* over, QDateTime at) { return pickTime(over, at.time()); });
  });

  auto* chips = new QWidget(dialog);
  auto* ch = new FlowLayout(chips, 8, 8);
  ch->setContentsMargins(0, 4, 0, 4);
  nameChoiceBox(chips, QStringLiteral("Length"));
  auto* group = new QButtonGroup(chips);
  for (int m : kLengths) {
    auto* b = makeChoiceChip(lengthText(m), chips);
    b->setObjectName(QStringLiteral("len%1").arg(m));
    // When the appointment's length is none of kLengths, no chip starts checked, and Save keeps
    // the old length.
    b->setChecked(m == d.minutes);
    group->addButton(b, m);
    ch->addWidget(b);
  }
  group->setExclusive(true);
  dialog->content()->addWidget(chips);

  // Each field writes straight into the draft string as it changes. Its object name is appt_ plus
  // its first word in lower case, so Reason for visit becomes appt_reason.
  auto field = [&](const QString& label, QString* value, Keyboard kb, int lines = 1) {
    FieldOptions o;
    o.keyboard = kb;
    o.lines = lines;
    auto* f = new Field(
        label, *value, [value](const QString& v) { *value = v; }, o, dialog);
    f->setObjectName(QStringLiteral("appt_") + label.section(QLatin1Char(' '), 0, 0).toLower());
    dialog->content()->addWidget(f);
  };
  field(QStringLiteral("Customer"), &draft->customer, Keyboard::Text);
  // Typing starts with the customer, not inside the date.
  if (auto* customer = dialog->findChild<Field*>(QStringLiteral("appt_customer")))
    customer->input()->setFocus();
  field(QStringLiteral("Phone"), &draft->phone, Keyboard::Phone);
  field(QStringLiteral("Email"), &draft->email, Keyboard::Email);
  field(QStringLiteral("Vehicle"), &draft->vehicle, Keyboard::Text);
  field(QStringLiteral("Reason for visit"), &draft->reason, Keyboard::Multiline, 2);

  QHBoxLayout* bh = dialog->actions();
  if (found) {
    auto* del = makeButton(QStringLiteral("Delete"), QStringLiteral("text"), 0, dialog);
    del->setObjectName(QStringLiteral("deleteAppt"));
    connect(del, &QPushButton::clicked, dialog,
            [dialog] { dialog->choose(QStringLiteral("delete")); });
    bh->addWidget(del);
  }
  bh->addStretch(1);
  auto* cancel = makeButton(QStringLiteral("Cancel"), QStringLiteral("text"), 0, dialog);
  cancel->setObjectName(QStringLiteral("cancelAppt"));
  // Cancel answers with an invalid value, which the code after ask treats like a dismissal.
  connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->choose(QVariant()); });
  auto* save = makeButton(QStringLiteral("Save"), QStringLiteral("filled"), 0, dialog);
  save->setObjectName(QStringLiteral("saveAppt"));
  connect(save, &QPushButton::clicked, dialog, [dialog, draft, group] {
    // checkedId is -1 when no chip is checked, so the earlier length is kept.
    draft->minutes = group->checkedId() > 0 ? group->checkedId() : draft->minutes;
    dialog->choose(QStringLiteral("save"));
  });
  bh->addWidget(cancel);
  bh->addWidget(save);
  // What was typed or chosen is not thrown away by a stray press beside the card or Escape.
  dialog->keepTypedWork(found ? QStringLiteral("Discard your changes to this appointment?")
                              : QStringLiteral("Discard this appointment?"),
                        [draft, group, appt] {
                          // The work counts as changed when any text, the start, or a checked
                          // length differs from the copy the dialog opened with.
                          return draft->customer != appt.customer || draft->phone != appt.phone ||
                                 draft->email != appt.email || draft->vehicle != appt.vehicle ||
                                 draft->reason != appt.reason ||
                                 draft->start != local(appt.start) ||
                                 (group->checkedId() > 0 && group->checkedId() != appt.minutes);
                        });

  const QVariant answer = co_await dialog->ask();
  // The page may be gone by the time the dialog answers. An invalid answer means nothing is
  // written.
  if (!self || !answer.isValid()) co_return;
  if (answer.toString() == QLatin1String("delete"))
    self->deleteAppt(appt.id);
  else
    self->saveAppt(appt, d);
}
