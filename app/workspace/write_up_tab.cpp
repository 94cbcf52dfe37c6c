/*
 * Builds the job page's write-up tab: repair-order numbers, customer and vehicle fields with VIN
 * decoding and the same VIN's earlier jobs, walkaround photo tiles, drop-off checks and the
 * customer concern cards. The tab holds only the job id and fetches the Ticket through
 * TellItCard::byId each time it needs it. Every section builder appends a lambda to refreshers_.
 * edit applies a change to the ticket, runs all those lambdas with the new record and then saves
 * through AppData. Refreshers update text, chip states and visibility in place, and rebuild
 * widgets only when their input moved: the vehicle field when generation_ changes, the history
 * when the trimmed VIN changes, the contact buttons when phone or email changes, and the concern
 * cards when the concern count changes. Number assignment and VIN decoding run as coroutines that
 * keep a QPointer and drop their answer if the tab is gone by then.
 */
#include "app/workspace/write_up_tab.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/documents/pdfs.h"
#include "app/records/data.h"
#include "app/services/vin.h"
#include "app/ui/accessibility.h"
#include "app/ui/controls.h"
#include "app/ui/flow_layout.h"
#include "app/ui/keyboard.h"
#include "app/ui/theme.h"
#include "app/ui/ui.h"
#include "app/workspace/contact_buttons.h"
#include "app/workspace/media_strip.h"
#include "app/workspace/sheet.h"
#include "app/workspace/signature_pad.h"
#include "app/workspace/tab_widgets.h"
#include "app/workspace/tell_it_card.h"

namespace {

// Icon-font code points, turned into glyphs by theme::iconLabel, theme::glyph and makeButton.
constexpr char32_t kTicketIcon = 0xe638;
constexpr char32_t kCameraIcon = 0xe3b0;
constexpr char32_t kSeatIcon = 0xe637;
constexpr char32_t kSpeedIcon = 0xe9e4;
constexpr char32_t kCheckIcon = 0xe5ca;
constexpr char32_t kCarIcon = 0xe531;
constexpr char32_t kCommentIcon = 0xe0b9;

// Labels of each concern's service chips. A chip shows as chosen only when the concern's service
// text equals its label exactly, so typing "oil change" chooses none.
const QStringList kServiceChips = {"Diagnose", "Oil change", "Inspection", "Brakes",
                                   "Tires",    "Alignment",  "Warranty"};

// Turns on word wrap and hands the same label back, so it can wrap a makeLabel call in place.
QLabel* wrapped(QLabel* l) {
  l->setWordWrap(true);
  return l;
}

// A row of widgets side by side with the given stretch factors.
QWidget* sideBySide(const QList<std::pair<QWidget*, int>>& parts, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(12);
  // AlignTop keeps each part at the top of the row, so a shorter neighbour lines up with the top
  // of a taller one rather than filling the row's height.
  for (const auto& [w, stretch] : parts) l->addWidget(w, stretch, Qt::AlignTop);
  return row;
}

// Empties a box of rows. The rows go later: a button in one may be what started this.
void clearBox(QLayout* box) {
  // takeAt(0) is repeated until it returns null, so every item leaves the layout. Hiding a widget
  // takes it off screen at once, while its deletion waits for the event loop.
  while (QLayoutItem* item = box->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

}  // namespace

// Walkaround grid rows, top to bottom. The null QString in the middle row marks the cell that
// shows the car picture instead of a tile. Each name is also the key into the ticket's walk photos
// and part of the tile's object name.
const QList<QStringList>& WriteUpTab::spotRows() {
  static const QList<QStringList> rows = {
      {"Left front corner", "Front", "Right front corner"},
      {"Driver side", QString(), "Passenger side"},
      {"Left rear corner", "Rear", "Right rear corner"},
      {"Interior", "Odometer / dash"},
  };
  return rows;
}

WriteUpTab::WriteUpTab(const QString& ticketId, std::function<void()> onChanged, QWidget* parent)
    : JobView(parent), id_(ticketId), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("writeUpTab"));
  QVBoxLayout* column = tabs::scrollColumn(this);
  // With no job for this id the tab stays an empty scroll column: no section is built and
  // refreshers_ stays empty. This also keeps the builders below from dereferencing a null job.
  if (!job()) return;
  column->addWidget(repairOrder());
  // The card gets the same id lookup and change callback, so it reads the live record on its own.
  tellIt_ = new TellItCard(TellItCard::byId(id_), onChanged_, this);
  column->addWidget(tellIt_);
  column->addWidget(customerAndVehicle());
  column->addWidget(walkaround());
  column->addWidget(dropOffChecks());
  column->addWidget(concerns());
  column->addWidget(new AuthCard(id_, QStringLiteral("dropoff"), 0, false, this));
  column->addStretch(1);
  // One refresh after all builders have registered fills every control from the record.
  refresh();
}

// byId returns a callable; calling it each time yields the record held for this id now, rather
// than a pointer kept from construction.
Ticket* WriteUpTab::job() const { return TellItCard::byId(id_)(); }

void WriteUpTab::refresh() {
  const Ticket* t = job();
  if (!t) return;
  // Refreshers run in the order the builders appended them, which follows the order of the
  // sections on the page.
  for (const auto& r : refreshers_) r(*t);
}

void WriteUpTab::edit(const std::function<void(Ticket&)>& change) {
  Ticket* t = job();
  if (!t) return;
  // The change runs on the live record, and every refresher sees the result before save is called.
  // A missing job ignores the change.
  change(*t);
  refresh();
  AppData::i().save();
}

// ---- Repair order ----

void WriteUpTab::assignNumbers() {
  // The coroutine lambda is called at once with a QPointer to this tab, so code after the co_await
  // can tell whether the tab still exists.
  [](QPointer<WriteUpTab> self) -> QCoro::Task<> {
    const Ticket* t = self->job();
    if (!t) co_return;
    QList<ShopCounter> wanted;
    // Only missing numbers are requested. A job that already has a work order but no tag asks for
    // one Tag number; a job with both asks with an empty list.
    if (!t->workOrder) wanted << ShopCounter::WorkOrder;
    if (t->tag.isEmpty()) wanted << ShopCounter::Tag;
    const QList<qint64> numbers = co_await AppData::i().takeNumbers(wanted);
    // The tab may have closed while the numbers were being taken; then they are not written to the
    // job.
    if (self) self->assignWith(wanted, numbers);
  }(this);
}

void WriteUpTab::assignWith(const QList<ShopCounter>& counters, const QList<qint64>& numbers) {
  edit([&](Ticket& t) {
    // Counters and numbers pair by position, up to the shorter list, so a short answer fills only
    // the first counters.
    for (qsizetype i = 0; i < counters.size() && i < numbers.size(); ++i) {
      // A value is filled only if still unset, so a number arriving after the job got one
      // meanwhile goes unused. The RO text takes the work order number only if no RO was typed.
      if (counters[i] == ShopCounter::WorkOrder && !t.workOrder) {
        t.workOrder = numbers[i];
        if (t.ro.isEmpty()) t.ro = QString::number(numbers[i]);
      } else if (counters[i] == ShopCounter::Tag && t.tag.isEmpty()) {
        t.tag = QString::number(numbers[i]);
      }
    }
    const auto& me = AppData::i().me;
    // An empty advisor becomes the user AppData holds in me, when there is one.
    if (t.advisor.isEmpty() && me) {
      t.advisor = me->name;
      t.advisorId = me->id;
    }
  });
}

QWidget* WriteUpTab::repairOrder() {
  auto* section = new Section(QStringLiteral("Repair order"), {}, nullptr, this);
  auto* numbers = new QWidget(section);
  numbers->setObjectName(QStringLiteral("roNumbers"));
  auto* grid = new QHBoxLayout(numbers);
  grid->setContentsMargins(0, 0, 0, 0);
  // values holds the RO, Tag and Advisor labels in that order; the refresher below indexes them 0
  // to 2.
  QList<QLabel*> values;
  for (const QString& caption :
       {QStringLiteral("RO"), QStringLiteral("Tag"), QStringLiteral("Advisor")}) {
    auto* cell = new QWidget(numbers);
    auto* l = new QVBoxLayout(cell);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(makeLabel(caption, 12, 600, true, cell));
    auto* value = makeLabel(QString(), 22, 800, false, cell);
    // Object names come from the caption, giving roValue, tagValue and advisorValue.
    value->setObjectName(caption.toLower() + QStringLiteral("Value"));
    l->addWidget(value);
    grid->addWidget(cell, 1);
    values << value;
  }
  auto* create = makeButton(QStringLiteral("Create RO number and tag"), QStringLiteral("filled"),
                            kTicketIcon, section);
  create->setObjectName(QStringLiteral("createRo"));
  connect(create, &QPushButton::clicked, this, &WriteUpTab::assignNumbers);
  section->addWidget(numbers);
  section->addWidget(create);
  refreshers_ << [numbers, create, values](const Ticket& t) {
    // The numbers show once there is a work order or a non-blank typed RO; until then only the
    // create button shows.
    const bool has = t.workOrder.has_value() || !t.ro.trimmed().isEmpty();
    numbers->setVisible(has);
    create->setVisible(!has);
    // A typed RO wins over the work order number. For example, an empty RO with work order 5012
    // shows "5012".
    values[0]->setText(!t.ro.isEmpty() ? t.ro
                       : t.workOrder   ? QString::number(*t.workOrder)
                                       : QString());
    values[1]->setText(t.tag);
    values[2]->setText(t.advisor.isEmpty() ? QStringLiteral("-") : t.advisor);
  };
  return section;
}

// ---- Customer and vehicle ----

void WriteUpTab::buildVehicleField(const Ticket& t) {
  // The key carries generation_, so the field is rebuilt only when generation_ has changed, as
  // after a VIN decode.
  const QString key = QStringLiteral("veh") + QString::number(generation_);
  // The same key means the field on screen belongs to this generation. Keeping it lets typing go
  // on without the box being re-created on each keystroke.
  if (vehicle_ && vehicle_->key() == key) return;
  if (vehicle_) vehicle_->deleteLater();
  FieldOptions o;
  o.hint = QStringLiteral("2022 Nissan Rogue");
  o.key = key;
  vehicle_ = new Field(
      QStringLiteral("Year, make, model"), t.vehicle,
      [this](const QString& s) { edit([&](Ticket& j) { j.vehicle = s; }); }, o,
      vehicleBox_->parentWidget());
  vehicle_->setObjectName(QStringLiteral("vehicle"));
  vehicleBox_->addWidget(vehicle_);
}

void WriteUpTab::showHistory(const Ticket& t) {
  clearBox(historyBox_);
  const QString vin = t.vin.trimmed();
  // History needs more than 10 characters of trimmed VIN, so a partly typed VIN matches nothing.
  // An empty VIN shows no history.
  if (vin.size() <= 10) return;
  QList<const Ticket*> earlier;
  for (const Ticket& o : AppData::i().tickets)
    if (o.id != t.id && o.vin.trimmed() == vin) earlier << &o;
  if (earlier.isEmpty()) return;
  // Jobs are sorted newest first by created; the stable sort keeps AppData's order among equal
  // times.
  std::stable_sort(earlier.begin(), earlier.end(),
                   [](const Ticket* a, const Ticket* b) { return a->created > b->created; });
  auto* box = new QFrame(historyBox_->parentWidget());
  box->setObjectName(QStringLiteral("vehicleHistory"));
  tabs::restyle(box, QStringLiteral("#vehicleHistory { background: #1E1A28; border: 1px solid "
                                    "#2C2638; border-radius: 12px; }"));
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(12, 10, 12, 10);
  l->setSpacing(4);
  const qsizetype n = earlier.size();
  // For example, 1 match gives "Vehicle history: 1 earlier RO", and 3 give "Vehicle history: 3
  // earlier ROs".
  auto* head = makeLabel(QStringLiteral("Vehicle history: %1 earlier RO%2")
                             .arg(n)
                             .arg(n == 1 ? QString() : QStringLiteral("s")),
                         13, 700, false, box);
  head->setObjectName(QStringLiteral("historyHeading"));
  l->addWidget(head);
  // The heading counts all matches, but only the six newest get a line.
  for (qsizetype i = 0; i < n && i < 6; ++i) {
    const Ticket& o = *earlier[i];
    // After the date from day(), each line holds the RO (typed RO, else work order, else "-"), the
    // miles in when known, and the approved recommendations, e.g. "RO 5012  ·  48000 mi  ·
    // Brakes, Tires".
    QString line = day(o.created) + QStringLiteral("  ·  RO ");
    line += !o.ro.isEmpty() ? o.ro
            : o.workOrder   ? QString::number(*o.workOrder)
                            : QStringLiteral("-");
    line += QStringLiteral("  ·  ");
    if (!o.mileageIn.isEmpty()) line += o.mileageIn + QStringLiteral(" mi  ·  ");
    QStringList approved;
    for (const Rec& r : o.recs)
      if (r.status == QLatin1String("approved")) approved << r.job;
    line += approved.join(QStringLiteral(", "));
    auto* row = wrapped(makeLabel(line, 12, 400, true, box));
    row->setObjectName(QStringLiteral("historyLine"));
    l->addWidget(row);
  }
  historyBox_->addWidget(box);
}

void WriteUpTab::showContacts(const Ticket& t) {
  // The NUL between email and phone keeps pairs such as ("ab", "c") and ("a", "bc") apart in the
  // compared key.
  const QString now = t.email + QChar(0) + t.phone;
  // Unchanged contacts keep their buttons, so typing in other fields doesn't rebuild them.
  if (now == contactsFor_) return;
  contactsFor_ = now;
  clearBox(contactBox_);
  // With both phone and email blank, the box stays empty after clearing.
  if (t.phone.trimmed().isEmpty() && t.email.trimmed().isEmpty()) return;
  // Full width: the row itself wraps its buttons from the start of the line.
  contactBox_->addWidget(contactButtons(t.email, t.phone, QString(), contactBox_->parentWidget()));
}

QWidget* WriteUpTab::customerAndVehicle() {
  // The constructor returns before this builder when the job is missing, so this dereference
  // always has a record.
  const Ticket& t = *job();
  auto* section = new Section(QStringLiteral("Customer and vehicle"), {}, nullptr, this);
  auto* body = new QWidget(section);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  section->addWidget(body);

  vehicleBox_ = new QVBoxLayout;
  // vehicleBox_ is a layout of its own, so a rebuilt vehicle field goes back into the same place
  // above the VIN row.
  col->addLayout(vehicleBox_);
  buildVehicleField(t);

  FieldOptions vo;
  vo.key = QStringLiteral("vin");
  auto* vin = new Field(
      QStringLiteral("VIN"), t.vin,
      [this](const QString& s) { edit([&](Ticket& j) { j.vin = s.toUpper(); }); }, vo, body);
  vin->setObjectName(QStringLiteral("vin"));
  decodeButton_ = new QToolButton(body);
  decodeButton_->setObjectName(QStringLiteral("decodeVin"));
  decodeButton_->setToolTip(QStringLiteral("Decode VIN (fills year, make, model, engine)"));
  decodeButton_->setIcon(theme::icon(icons::kSearch, theme::kSecondary, 22));
  decodeButton_->setIconSize(QSize(22, 22));
  decodeButton_->setProperty("filled", true);
  connect(decodeButton_, &QToolButton::clicked, this, [this] { decode(); });
  spinner_ = new tabs::Spinner(body);
  auto* vinRow = new QWidget(body);
  auto* vl = new QHBoxLayout(vinRow);
  vl->setContentsMargins(0, 0, 0, 0);
  vl->setSpacing(6);
  vl->addWidget(vin, 1);
  // Level with the input, below the field's caption and above its bottom gap.
  auto* side = new QVBoxLayout;
  side->setContentsMargins(0, 0, 0, 12);
  side->addStretch(1);
  side->addWidget(decodeButton_, 0, Qt::AlignHCenter);
  side->addWidget(spinner_, 0, Qt::AlignHCenter);
  vl->addLayout(side);
  auto* plate = new Field(
      QStringLiteral("Plate"), t.plate,
      [this](const QString& s) { edit([&](Ticket& j) { j.plate = s.toUpper(); }); }, 1, body);
  plate->setObjectName(QStringLiteral("plate"));
  col->addWidget(sideBySide({{vinRow, 3}, {plate, 2}}, body));
  refreshers_ << [this](const Ticket& j) {
    // The decode button shows only for a trimmed VIN of exactly 17 characters and only while no
    // decode runs. The spinner shows while a decode runs.
    const bool full = j.vin.trimmed().size() == 17;
    decodeButton_->setVisible(full && !decoding_);
    spinner_->setVisible(decoding_);
  };

  historyBox_ = new QVBoxLayout;
  historyBox_->setContentsMargins(0, 0, 0, 10);
  col->addLayout(historyBox_);
  // shown starts empty, which equals no QString, so the first refresh always builds the history.
  // After that, only a change of trimmed VIN rebuilds it.
  refreshers_ << [this, shown = std::optional<QString>()](const Ticket& j) mutable {
    if (shown == j.vin.trimmed()) return;
    shown = j.vin.trimmed();
    showHistory(j);
  };

  FieldOptions mo;
  mo.keyboard = Keyboard::Number;
  auto* miles = new Field(
      QStringLiteral("Miles in"), t.mileageIn,
      [this](const QString& s) { edit([&](Ticket& j) { j.mileageIn = s; }); }, mo, body);
  miles->setObjectName(QStringLiteral("mileageIn"));
  col->addWidget(miles);
  auto* name = new Field(
      QStringLiteral("Customer name"), t.customer,
      [this](const QString& s) { edit([&](Ticket& j) { j.customer = s; }); }, 1, body);
  name->setObjectName(QStringLiteral("customer"));
  col->addWidget(name);
  FieldOptions po, eo;
  po.keyboard = Keyboard::Phone;
  eo.keyboard = Keyboard::Email;
  auto* phone = new Field(
      QStringLiteral("Phone"), t.phone,
      [this](const QString& s) { edit([&](Ticket& j) { j.phone = s; }); }, po, body);
  phone->setObjectName(QStringLiteral("phone"));
  auto* email = new Field(
      QStringLiteral("Email"), t.email,
      [this](const QString& s) { edit([&](Ticket& j) { j.email = s; }); }, eo, body);
  email->setObjectName(QStringLiteral("email"));
  col->addWidget(sideBySide({{phone, 1}, {email, 1}}, body));
  contactBox_ = new QVBoxLayout;
  col->addLayout(contactBox_);
  refreshers_ << [this](const Ticket& j) { showContacts(j); };
  // This runs at every refresh; buildVehicleField returns at once unless generation_ has moved.
  refreshers_ << [this](const Ticket& j) { buildVehicleField(j); };
  return section;
}

QCoro::Task<> WriteUpTab::decode() {
  const Ticket* t = job();
  // A second tap while a decode is running is ignored.
  if (!t || decoding_) co_return;
  QPointer<WriteUpTab> self = this;
  decoding_ = true;
  // The refresh with decoding_ set hides the button and shows the spinner before the wait.
  refresh();
  // The VIN is read before the co_await, so the ticket pointer is not needed after it.
  auto decoding = decodeVin(t->vin);
  const QString result = co_await decoding;
  // A tab replaced meanwhile drops the answer; the job is left as it is.
  if (!self) co_return;
  // decoding_ is cleared before any refresh, so the button comes back on both the failure and the
  // success path.
  self->decoding_ = false;
  // An empty result means the decode failed; the job keeps its vehicle text.
  if (result.isEmpty()) {
    self->refresh();
    showMessage(self, QStringLiteral(
                          "Couldn't decode that VIN. Check the 17 characters and your internet."));
    co_return;
  }
  // generation_ goes up before edit, so the refresh inside edit finds a new key and re-creates the
  // vehicle field showing the decoded text.
  self->generation_ += 1;
  self->edit([&](Ticket& j) { j.vehicle = result; });
  showMessage(self, QStringLiteral("Vehicle: ") + result);
}

// ---- Walk-around ----

QWidget* WriteUpTab::spotTile(const QString& spot, char32_t icon) {
  auto* tile = new TapCard(this);
  tile->setObjectName(QStringLiteral("spot_") + spot);
  tile->setMinimumHeight(86);
  auto* l = new QVBoxLayout(tile);
  l->setContentsMargins(6, 8, 6, 8);
  l->setSpacing(2);
  auto* glyph = theme::iconLabel(icon, 24, theme::kSecondary, tile);
  l->addWidget(glyph, 0, Qt::AlignHCenter);
  auto* name = makeLabel(spot, 12, 700, false, tile);
  name->setAlignment(Qt::AlignCenter);
  name->setWordWrap(true);
  name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
  l->addWidget(name);
  auto* count = makeLabel(QString(), 11, 600, false, tile);
  count->setObjectName(QStringLiteral("count"));
  count->setAlignment(Qt::AlignCenter);
  l->addWidget(count);
  connect(tile, &TapCard::tapped, this, [this, spot] { openSpot(spot); });
  refreshers_ << [tile, glyph, name, count, spot, icon](const Ticket& t) {
    // A spot counts as done only with a non-empty photo list; no entry or an empty list is not
    // done.
    const QStringList* paths = t.walk.get(spot);
    const bool done = paths && !paths->isEmpty();
    // For example, two photos at "Front" make the accessible name "Front, 2 photos taken", and one
    // makes "Front, photo taken".
    tile->setProperty("done", done);
    // Done is told in words, as green shows it.
    tile->setAccessibleName(spot + (!done                 ? QStringLiteral(", no photo yet")
                                    : paths->size() == 1 ? QStringLiteral(", photo taken")
                                                         : QStringLiteral(", %1 photos taken")
                                                               .arg(paths->size())));
    // Done tiles take the good colour with a matching border and black text; other tiles keep the
    // container colour with an outline border.
    const QColor ground = done ? tabs::kGood : theme::kContainerHigh;
    const QColor ink = done ? QColor(Qt::black) : theme::kOnSurface;
    tabs::restyle(tile, QStringLiteral("TapCard { background: %1; border: 1px solid %2; "
                                       "border-radius: 14px; }")
                            .arg(theme::css(ground), theme::css(done ? ground : theme::kOutline)));
    // A done tile swaps its own icon for the check glyph and shows its photo count.
    glyph->setText(theme::glyph(done ? kCheckIcon : icon));
    theme::setIconColor(glyph, done ? ink : theme::kSecondary);
    tabs::restyle(name, QStringLiteral("color: %1;").arg(theme::css(ink)));
    tabs::restyle(count, QStringLiteral("color: %1;").arg(theme::css(ink)));
    count->setText(done ? QString::number(paths->size()) : QString());
    count->setVisible(done);
  };
  return tile;
}

QWidget* WriteUpTab::walkaround() {
  auto* section = new Section(QStringLiteral("Walkaround photos"), {}, nullptr, this);
  auto* note = wrapped(makeLabel(
      QStringLiteral("Tap each spot and take a picture. Green means done."), 12, 400, true));
  section->addWidget(note);
  auto* gridBox = new QWidget(section);
  auto* grid = new QGridLayout(gridBox);
  grid->setContentsMargins(0, 10, 0, 0);
  grid->setSpacing(8);
  const auto& rows = spotRows();
  // Row r, column c of spotRows becomes grid cell (r, c); the empty name in the middle row puts
  // the car picture in the centre.
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < rows[r].size(); ++c) {
      const QString& spot = rows[r][c];
      if (spot.isEmpty()) {
        auto* car = theme::iconLabel(kCarIcon, 56, theme::kMuted, gridBox);
        car->setObjectName(QStringLiteral("walkCar"));
        grid->addWidget(car, r, c, Qt::AlignCenter);
        continue;
      }
      // Interior and Odometer / dash get their own icons; every other spot gets the camera.
      const char32_t icon = spot == QLatin1String("Interior")          ? kSeatIcon
                            : spot == QLatin1String("Odometer / dash") ? kSpeedIcon
                                                                       : kCameraIcon;
      grid->addWidget(spotTile(spot, icon), r, c);
    }
  // Equal stretch on the three columns keeps the tiles the same width; the last row's two tiles
  // take the first two columns.
  for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
  section->addWidget(gridBox);
  return section;
}

void WriteUpTab::openSpot(const QString& spot) {
  Ticket* t = job();
  if (!t) return;
  // An entry is made for the spot if it has none. An empty list still leaves the tile not done.
  if (!t->walk.contains(spot)) t->walk.set(spot, {});
  auto* sheet = new Sheet(this, QStringLiteral("spotSheet"), spot);
  auto* note = wrapped(makeLabel(
      QStringLiteral("Take a picture of this side. Get close on any scratch, dent or ding."), 13,
      400, true, sheet));
  sheet->content()->addWidget(note);
  const QString id = id_;
  QPointer<WriteUpTab> self = this;
  auto* strip = new MediaStrip(
      [id, spot]() -> QStringList* {
        Ticket* j = TellItCard::byId(id)();
        return j ? &j->walk[spot] : nullptr;
      },
      [self] {
        AppData::i().save();
        if (self) self->refresh();
      },
      QStringLiteral("Photos"), sheet);
  sheet->content()->addWidget(strip);
  auto* done = makeButton(QStringLiteral("Done"), QStringLiteral("filled"), 0, sheet);
  done->setObjectName(QStringLiteral("done"));
  // Done closes the sheet with a positive choice.
  connect(done, &QPushButton::clicked, sheet, [sheet] { sheet->choose(true); });
  sheet->actions()->addStretch(1);
  sheet->actions()->addWidget(done);
  runDialog(sheet);
}

// ---- Drop-off checks ----

QWidget* WriteUpTab::yesNo(const QString& name, const QString& label,
                           std::function<std::optional<bool>(const Ticket&)> get,
                           std::function<void(Ticket&, std::optional<bool>)> set, const QString& no,
                           bool yesIsBad) {
  auto* row = new QWidget(this);
  row->setObjectName(name);
  nameChoiceBox(row, label);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 4, 0, 4);
  l->setSpacing(8);
  l->addWidget(wrapped(makeLabel(label, 14, 600, false, row)), 1);
  auto* yes = tabs::chip(QStringLiteral("Yes"), row);
  yes->setObjectName(QStringLiteral("yes"));
  auto* other = tabs::chip(no, row);
  other->setObjectName(QStringLiteral("no"));
  // Read with their question, as the grade buttons are ("Windshield cracked?: Yes").
  yes->setAccessibleName(label + QStringLiteral(": Yes"));
  other->setAccessibleName(label + QStringLiteral(": ") + no);
  for (QPushButton* b : {yes, other}) b->setProperty("choiceGroup", QStringLiteral("answer"));
  l->addWidget(yes);
  l->addWidget(other);
  // Tapping the answer already chosen clears it. With true stored, Yes sets nullopt and No sets
  // false; with nullopt stored, either tap sets its own answer.
  auto tap = [this, get, set](bool answer) {
    edit([&](Ticket& t) {
      const std::optional<bool> now = get(t);
      set(t, now == answer ? std::nullopt : std::optional<bool>(answer));
    });
  };
  connect(yes, &QPushButton::clicked, this, [tap] { tap(true); });
  connect(other, &QPushButton::clicked, this, [tap] { tap(false); });
  // With yesIsBad, Yes lights in kNow and the other answer in kGood; otherwise Yes lights in kGood
  // and the other answer in kSoon.
  refreshers_ << [yes, other, get, yesIsBad](const Ticket& t) {
    const std::optional<bool> v = get(t);
    tabs::setChip(yes, v == true, yesIsBad ? tabs::kNow : tabs::kGood);
    tabs::setChip(other, v == false, yesIsBad ? tabs::kGood : tabs::kSoon);
  };
  return row;
}

QWidget* WriteUpTab::dropOffChecks() {
  const Ticket& t = *job();
  auto* section = new Section(QStringLiteral("Drop-off checks"), {}, nullptr, this);
  // yesIsBad is set only for the windshield, where Yes means damage.
  section->addWidget(yesNo(
      QStringLiteral("windshield"), QStringLiteral("Windshield cracked?"),
      [](const Ticket& j) { return j.windshieldCracked; },
      [](Ticket& j, std::optional<bool> v) { j.windshieldCracked = v; }, QStringLiteral("No"),
      true));

  auto* keys = new QWidget(section);
  keys->setObjectName(QStringLiteral("keys"));
  nameChoiceBox(keys, QStringLiteral("Keys left"));
  auto* kl = new QHBoxLayout(keys);
  kl->setContentsMargins(0, 4, 0, 4);
  kl->setSpacing(8);
  kl->addWidget(makeLabel(QStringLiteral("Keys left"), 14, 600, false, keys), 1);
  QList<QPushButton*> keyChips;
  // Key chips 1 to 3 record how many keys were left; tapping the chosen count again clears it.
  for (int n = 1; n <= 3; ++n) {
    auto* c = tabs::chip(QString::number(n), keys);
    c->setObjectName(QStringLiteral("keys%1").arg(n));
    c->setAccessibleName(QStringLiteral("Keys left: %1").arg(n));
    c->setProperty("choiceGroup", QStringLiteral("keys"));
    kl->addWidget(c);
    keyChips << c;
    connect(c, &QPushButton::clicked, this, [this, n] {
      edit([n](Ticket& j) {
        if (j.keys == n)
          j.keys.reset();
        else
          j.keys = n;
      });
    });
  }
  refreshers_ << [keyChips](const Ticket& j) {
    // keyChips[n - 1] is the chip for n keys, lit only when keys equals n.
    for (int n = 1; n <= 3; ++n) tabs::setChip(keyChips[n - 1], j.keys == n);
  };
  section->addWidget(keys);

  section->addWidget(yesNo(
      QStringLiteral("spare"), QStringLiteral("Spare tire in the vehicle?"),
      [](const Ticket& j) { return j.spareTire; },
      [](Ticket& j, std::optional<bool> v) { j.spareTire = v; }));
  section->addWidget(yesNo(
      QStringLiteral("wheelLock"), QStringLiteral("Wheel lock key?"),
      [](const Ticket& j) { return j.wheelLock; },
      [](Ticket& j, std::optional<bool> v) { j.wheelLock = v; }, QStringLiteral("None")));

  FieldOptions o;
  o.lines = 3;
  o.hint = QStringLiteral("Small dent on the rear bumper, curb rash on the LF wheel");
  auto* damage = new Field(
      QStringLiteral("Scratches, dents or dings (take a photo of each)"), t.damage,
      [this](const QString& s) { edit([&](Ticket& j) { j.damage = s; }); }, o, section);
  damage->setObjectName(QStringLiteral("damage"));
  section->content()->addSpacing(8);  // the last answer's chips apart from the field's label
  section->addWidget(damage);
  return section;
}

// ---- Concerns ----

void WriteUpTab::buildConcernCards(const Ticket& t) {
  // The cards are rebuilt from the record: the old cards and the service field list go, and one
  // card is made per concern.
  clearBox(concernList_);
  serviceFields_.clear();
  const qsizetype n = t.concerns.size();
  for (qsizetype i = 0; i < n; ++i) {
    const Concern& c = t.concerns[i];
    auto* card = new QFrame(concernList_->parentWidget());
    card->setObjectName(QStringLiteral("concernCard"));
    tabs::restyle(card, QStringLiteral("#concernCard { background: #1E1A28; border: 1px solid "
                                       "#2C2638; border-radius: 14px; }"));
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(12, 8, 12, 8);
    l->setSpacing(4);
    auto* head = new QHBoxLayout;
    auto* title = makeLabel(QStringLiteral("Concern %1").arg(i + 1), 14, 800, false, card);
    title->setObjectName(QStringLiteral("concernTitle"));
    head->addWidget(title, 1);
    auto* remove = new QToolButton(card);
    remove->setObjectName(QStringLiteral("removeConcern"));
    remove->setIcon(theme::icon(icons::kClose, theme::kMuted, 20));
    remove->setToolTip(QStringLiteral("Remove"));
    // The remove button keeps its index; the bound check skips the removal if the list has already
    // become shorter.
    connect(remove, &QToolButton::clicked, this, [this, i] {
      announce(this, QStringLiteral("Concern %1 removed").arg(i + 1));
      edit([i](Ticket& j) {
        if (i < j.concerns.size()) j.concerns.removeAt(i);
      });
    });
    head->addWidget(remove);
    l->addLayout(head);
    // The field keys combine index and count, e.g. the second of three concerns gives "13", so
    // they differ once the count changes.
    const QString suffix = QString::number(i) + QString::number(n);
    FieldOptions to;
    to.lines = 3;
    to.hint = QStringLiteral("Grinding noise from the front when braking");
    to.key = QStringLiteral("ct") + suffix;
    auto* text = new Field(
        QStringLiteral("What the customer says"), c.text,
        [this, i](const QString& s) {
          edit([&](Ticket& j) {
            if (i < j.concerns.size()) j.concerns[i].text = s;
          });
        },
        to, card);
    text->setObjectName(QStringLiteral("concernText"));
    l->addWidget(text);
    FieldOptions so;
    so.hint = QStringLiteral("Diagnose, oil change, brakes, inspection...");
    so.key = QStringLiteral("cs") + suffix;
    auto* service = new Field(
        QStringLiteral("Service wanted today"), c.service,
        [this, i](const QString& s) {
          edit([&](Ticket& j) {
            if (i < j.concerns.size()) j.concerns[i].service = s;
          });
        },
        so, card);
    service->setObjectName(QStringLiteral("concernService"));
    l->addWidget(service);
    // serviceFields_ holds one field per card, in concern order. The refresher compares its size
    // with the concern count to decide when to rebuild.
    serviceFields_ << service;
    // One service at a time: the chip naming the concern's service is chosen.
    auto* chips = new QWidget(card);
    chips->setObjectName(QStringLiteral("serviceChips"));
    nameChoiceBox(chips, QStringLiteral("Concern %1: Service wanted today").arg(i + 1));
    auto* flow = new FlowLayout(chips, 6, 6);
    flow->setContentsMargins(0, 0, 0, 4);
    for (const QString& label : kServiceChips) {
      auto* b = tabs::chip(label, chips);
      b->setObjectName(QStringLiteral("svc_") + label);
      b->setProperty("choiceGroup", QStringLiteral("service"));
      // At build, the chip whose label equals the service starts out chosen.
      if (c.service == label) tabs::setChip(b, true);
      flow->addWidget(b);
      // A chip sets the service to its label; tapping the chosen chip again leaves it chosen.
      connect(b, &QPushButton::clicked, this, [this, i, label] {
        edit([&](Ticket& j) {
          if (i < j.concerns.size()) j.concerns[i].service = label;
        });
      });
    }
    l->addWidget(chips);
    nameWithRow(card, QStringLiteral("Concern %1").arg(i + 1));
    concernList_->addWidget(card);
  }
}

QWidget* WriteUpTab::concerns() {
  auto* section = new Section(QStringLiteral("Customer concerns"), {}, nullptr, this);
  auto* list = new QWidget(section);
  concernList_ = new QVBoxLayout(list);
  concernList_->setContentsMargins(0, 0, 0, 8);
  concernList_->setSpacing(10);
  section->addWidget(list);
  auto* add = makeButton(QStringLiteral("Add a concern"), QStringLiteral("outlined"), kCommentIcon,
                         section);
  add->setObjectName(QStringLiteral("addConcern"));
  connect(add, &QPushButton::clicked, this, [this] {
    // The refresh inside edit sees one more concern than serviceFields_ holds and rebuilds the
    // cards, so the new card is the layout's last item when the lookup below runs.
    edit([](Ticket& j) { j.concerns.append(Concern()); });
    // Typing goes on in the new concern's words, not into the button (a space would add another).
    if (QLayoutItem* last = concernList_->itemAt(concernList_->count() - 1))
      if (QWidget* card = last->widget())
        if (auto* text = card->findChild<Field*>(QStringLiteral("concernText"))) focusFirstIn(text);
  });
  section->addWidget(add);
  refreshers_ << [this](const Ticket& j) {
    // A count change from adding or removing rebuilds every card. Typing in a concern keeps the
    // count, so its cards stay.
    if (serviceFields_.size() != j.concerns.size()) {
      buildConcernCards(j);
      return;
    }
    // The chips change a service from code: their field shows it at once, and typing one of
    // their names chooses that chip.
    for (qsizetype i = 0; i < serviceFields_.size(); ++i) {
      if (!serviceFields_[i]) continue;
      tabs::syncText(serviceFields_[i]->input(), j.concerns[i].service);
      if (QWidget* card = serviceFields_[i]->parentWidget())
        for (auto* b : card->findChildren<QPushButton*>())
          if (b->objectName().startsWith(QLatin1String("svc_")) &&
              b->property("selected").toBool() != (b->text() == j.concerns[i].service))
            tabs::setChip(b, b->text() == j.concerns[i].service);
    }
  };
  return section;
}
