/*
 * Reads typed dates and times and runs the two modal pickers, each of which pairs a text field
 * with a control: a calendar grid for dates and three dropdowns for times. In each picker the
 * field and the control mirror one another through signal handlers. A shared flag stops the
 * control's own change signal from rewriting the field while the field is the one driving it.
 * Pressing OK checks the field's text and shows an inline message when it is refused; otherwise it
 * ends the dialog with the value. The coroutine gives none when the dialog ends without a valid
 * answer.
 */
#include "app/shop_tools/appt_pickers.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <memory>
#include <utility>

#include "app/records/datetime.h"
#include "app/shop_tools/date_grid.h"
#include "app/shop_tools/shop_tools.h"
#include "app/ui/accessibility.h"
#include "app/ui/controls.h"
#include "app/ui/theme.h"
#include "app/ui/ui.h"

namespace {

// Today's date, taken from the year, month and day of DateTime::now.
QDate today() {
  const DateTime now = DateTime::now();
  return QDate(now.year, now.month, now.day);
}

}  // namespace

// Month, day and year with no padding: March 14 2026 gives 3/14/2026.
QString dateText(QDate d) {
  return QStringLiteral("%1/%2/%3").arg(d.month()).arg(d.day()).arg(d.year());
}

std::optional<QDate> parseTypedDate(const QString& text) {
  // Keeps only readTypedDate's date and drops the message that explains a refusal.
  return readTypedDate(text, today()).date;
}

std::optional<QTime> parseTypedTime(const QString& text) {
  // The hour has one or two digits. Two optional minute digits may follow after a colon, a dot, a
  // space or nothing, and then an optional a/p with optional dots and m. Because the minutes need
  // two digits, "930" backtracks to hour 9, minutes 30.
  static const QRegularExpression re(QStringLiteral(
      "^\\s*(\\d{1,2})(?:(?::|\\.|\\s)?(\\d{2}))?\\s*(?:([AaPp])\\.?\\s*(?:[Mm]\\.?)?)?\\s*$"));
  const auto m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  int h = m.captured(1).toInt();
  const int min = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
  const QString half = m.captured(3).toLower();
  // Minutes above 59 are refused with or without AM/PM.
  if (min > 59) return std::nullopt;
  // Without AM/PM the hour is read on a 24-hour clock, 0 to 23.
  if (half.isEmpty()) {
    if (h > 23) return std::nullopt;
  } else {
    if (h < 1 || h > 12) return std::nullopt;
    // Converts 12-hour to 24-hour: 12 AM gives 12 % 12 + 0 = 0, 12 PM gives 0 + 12 = 12, and 9 PM
    // gives 9 + 12 = 21.
    h = h % 12 + (half == QLatin1String("p") ? 12 : 0);
  }
  return QTime(h, min);
}

namespace {

// Each picker shows this label on a refused answer and hides it on the next edit. It is marked as
// a message so it can be announced.
QLabel* errorLabel(QWidget* parent) {
  QLabel* l = makeLabel(QString(), 12, 400, false, parent);
  l->setObjectName(QStringLiteral("pickerMessage"));
  l->setWordWrap(true);
  l->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::kError)));
  markMessage(l);
  l->hide();
  return l;
}

// Adds a bold caption and a line edit under it to the given layout. The whole text starts selected
// so the first keystroke replaces it.
QLineEdit* typedField(const QString& label, const QString& text, const QString& hint,
                      QVBoxLayout* into, QWidget* parent) {
  into->addWidget(makeLabel(label, 12, 600, true, parent));
  auto* edit = new QLineEdit(text, parent);
  edit->setAccessibleName(label);
  edit->setPlaceholderText(hint);
  edit->selectAll();
  into->addWidget(edit);
  return edit;
}

// A dropdown of the picker whose list opens inside the window: below the box where it fits,
// else above it, else on the larger side, shortened (it scrolls).
class PickerBox : public ComboBox {
 public:
  using ComboBox::ComboBox;
  void showPopup() override {
    // The base class places the list first. Nothing more is done when the list already sits inside
    // the window's global rectangle or is the window itself.
    ComboBox::showPopup();
    QWidget* popup = view() ? view()->window() : nullptr;
    QWidget* win = window();
    if (!popup || popup == win) return;
    const QRect room(win->mapToGlobal(QPoint(0, 0)), win->size());
    QRect r = popup->geometry();
    if (room.contains(r)) return;
    const QRect box(mapToGlobal(QPoint(0, 0)), size());
    const int below = room.bottom() - box.bottom();
    const int above = box.top() - room.top();
    // The height is cut only when the list fits on neither side. For example, a list 300 high with
    // 120 free below and 200 above becomes 200 high and is placed above the box.
    if (r.height() > below && r.height() > above) r.setHeight(qMax(below, above));
    r.moveTop(r.height() <= below ? box.bottom() + 1 : box.top() - r.height());
    // Slides the list horizontally into the window. When it is wider than the window the upper
    // bound falls below the lower one, and qMax pins it to the left edge.
    r.moveLeft(qBound(room.left(), r.left(), qMax(room.left(), room.right() + 1 - r.width())));
    popup->setGeometry(r);
  }
};

// "Cancel" and "OK" (the default: Return in the field presses it).
QPushButton* answerButtons(AppDialog* d) {
  // Cancel rejects the dialog here. OK is returned unconnected so each picker can attach its own
  // check.
  QHBoxLayout* row = d->actions();
  row->addStretch(1);
  auto* cancel = makeButton(QStringLiteral("Cancel"), QStringLiteral("text"), 0, d);
  cancel->setObjectName(QStringLiteral("cancelPick"));
  QObject::connect(cancel, &QPushButton::clicked, d, &AppDialog::reject);
  auto* ok = makeButton(QStringLiteral("OK"), QStringLiteral("filled"), 0, d);
  ok->setObjectName(QStringLiteral("okPick"));
  ok->setDefault(true);
  row->addWidget(cancel);
  row->addWidget(ok);
  return ok;
}

}  // namespace

QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, QDate initial, QDate first,
                                           QDate last) {
  auto* d =
      new AppDialog(context, QStringLiteral("datePicker"), QStringLiteral("Pick a date"), true);
  QLineEdit* field = typedField(QStringLiteral("Date"), dateText(initial),
                                QStringLiteral("M/D/YYYY"), d->content(), d);
  field->setObjectName(QStringLiteral("dateInput"));
  // The grid gets the same first..last bounds that answer checks against.
  auto* calendar = new DateGrid(initial, first, last, d);
  d->content()->addWidget(calendar);
  QLabel* message = errorLabel(d);
  d->content()->addWidget(message);
  QPushButton* ok = answerButtons(d);

  // The calendar follows a typed date and the field a picked one.
  auto typing = std::make_shared<bool>(false);
  // A date outside first..last shows the nearest month there is, a refused one that names its
  // month and year ("2/30/2026") that month; one that names none leaves the calendar where it was.
  const auto follow = [=](const TypedDate& typed) {
    if (typed.date && *typed.date >= first && *typed.date <= last) {
      *typing = true;
      calendar->setSelectedDate(*typed.date);
      *typing = false;
    } else if (const std::optional<QDate> month = typed.date ? typed.date : typed.month) {
      calendar->showMonthOf(*month);
    }
  };
  // Uses textEdited, which fires only on user edits, so the setText from the grid's handler does
  // not loop back here.
  QObject::connect(field, &QLineEdit::textEdited, d, [=](const QString& t) {
    message->hide();
    follow(readTypedDate(t, today()));
  });
  // A date picked in the grid is written into the field, unless the field itself caused the
  // change.
  QObject::connect(calendar, &DateGrid::selectionChanged, d, [=] {
    if (*typing) return;
    message->hide();
    field->setText(dateText(calendar->selectedDate()));
  });
  // Shared by OK and by activating a day in the grid. It reads the field, not the grid, so the
  // field's text is what is returned. Unreadable text shows readTypedDate's message, a readable
  // date outside first..last shows the bounds, and only an in-range date ends the dialog.
  auto answer = [=] {
    const TypedDate typed = readTypedDate(field->text(), today());
    const std::optional<QDate> date = typed.date;
    // Moves the calendar even when the date is refused, so the user sees the month being typed.
    follow(typed);
    if (!date) {
      message->setText(typed.message);
    } else if (*date < first || *date > last) {
      message->setText(QStringLiteral("Pick a date from ") + dateText(first) +
                       QStringLiteral(" to ") + dateText(last) + QStringLiteral("."));
    } else {
      d->choose(*date);
      return;
    }
    announce(message, message->text());  // told again when typed wrong again
    message->show();
    field->setFocus();
  };
  QObject::connect(ok, &QPushButton::clicked, d, answer);
  QObject::connect(calendar, &DateGrid::activated, d, answer);
  field->setFocus();
  // An invalid answer is read as dismissed; any other is the date given to choose.
  const QVariant picked = co_await d->ask();
  if (!picked.isValid()) co_return std::nullopt;
  co_return picked.toDate();
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget* context, QTime initial) {
  auto* d =
      new AppDialog(context, QStringLiteral("timePicker"), QStringLiteral("Pick a time"), true);
  QLineEdit* field = typedField(QStringLiteral("Time"), apptTime(initial),
                                QStringLiteral("9:30 AM"), d->content(), d);
  field->setObjectName(QStringLiteral("timeInput"));
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  auto combo = [&](const QString& name, const QString& objectName, const QStringList& items) {
    auto* c = new PickerBox(d);
    c->setMinimumWidth(88);
    c->setObjectName(objectName);
    c->setAccessibleName(name);
    c->addItems(items);
    row->addWidget(c);
    return c;
  };
  QStringList hours, minutes;
  for (int h = 1; h <= 12; ++h) hours << QString::number(h);
  // Indexes line up with values: minute index i is minute i, and hour index i is hour i + 1.
  for (int m = 0; m < 60; ++m) minutes << QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'));
  QComboBox* hour = combo(QStringLiteral("Hour"), QStringLiteral("timeHour"), hours);
  QComboBox* minute = combo(QStringLiteral("Minute"), QStringLiteral("timeMinute"), minutes);
  QComboBox* half = combo(QStringLiteral("AM or PM"), QStringLiteral("timeHalf"),
                          {QStringLiteral("AM"), QStringLiteral("PM")});
  row->addStretch(1);
  d->content()->addLayout(row);
  QLabel* message = errorLabel(d);
  d->content()->addWidget(message);
  QPushButton* ok = answerButtons(d);

  // The time the dropdowns were last set to: a dropdown left blank by a refused entry takes its
  // part from it when another one is picked.
  auto last = std::make_shared<QTime>(initial);
  auto shown = [=] {
    // A dropdown left blank (index -1) takes its part from last. Index 11 with PM gives (11 + 1) %
    // 12 + 12 = 12, and with AM gives 0.
    const int h = hour->currentIndex() >= 0 ? hour->currentIndex() : (last->hour() + 11) % 12;
    const int m = minute->currentIndex() >= 0 ? minute->currentIndex() : last->minute();
    const bool pm = half->currentIndex() >= 0 ? half->currentIndex() == 1 : last->hour() >= 12;
    return QTime((h + 1) % 12 + (pm ? 12 : 0), m);
  };
  auto typing = std::make_shared<bool>(false);
  // Shows a time, or blanks the dropdowns for a text that is no time: they never keep a value
  // the field no longer says.
  auto show = [=](std::optional<QTime> t) {
    *typing = true;
    // Inverse of the mapping in shown: hour 0 gives index 11 (12), and hour 13 gives (13 + 11) %
    // 12 = 0 (1).
    hour->setCurrentIndex(t ? (t->hour() + 11) % 12 : -1);
    minute->setCurrentIndex(t ? t->minute() : -1);
    half->setCurrentIndex(t ? (t->hour() >= 12 ? 1 : 0) : -1);
    // Only a real time updates last, so blanked dropdowns still remember the previous one.
    if (t) *last = *t;
    *typing = false;
  };
  // Fills the dropdowns from the initial time under the typing flag, so no change handler runs.
  show(initial);
  QObject::connect(field, &QLineEdit::textEdited, d, [=](const QString& t) {
    message->hide();
    // Text that is not a time blanks all three dropdowns.
    show(parseTypedTime(t));
  });
  for (QComboBox* c : {hour, minute, half})
    QObject::connect(c, &QComboBox::currentIndexChanged, d, [=] {
      if (*typing) return;
      message->hide();
      const QTime t = shown();
      show(t);
      field->setText(apptTime(t));
    });
  QObject::connect(ok, &QPushButton::clicked, d, [=] {
    // OK reads the field alone. An unreadable edit has already blanked the dropdowns, so no other
    // control holds a time then.
    if (const std::optional<QTime> time = parseTypedTime(field->text())) {
      d->choose(*time);
      return;
    }
    message->setText(QStringLiteral("Type a time such as 9:30 AM."));
    announce(message, message->text());
    message->show();
    field->setFocus();
  });
  field->setFocus();
  // An invalid answer is read as dismissed; any other is the time given to choose.
  const QVariant picked = co_await d->ask();
  if (!picked.isValid()) co_return std::nullopt;
  co_return picked.toTime();
}
