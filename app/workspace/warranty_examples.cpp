/*
 * Holds a fixed list of sample warranty stories and the dialogs for choosing, naming and managing
 * the shop's saved stories. applyExample copies a sample into a WarrantyInput, and applyTemplate
 * merges a saved story's JSON over one. pickExample, pickSavedStory and askStoryName each build an
 * AppDialog, await its ask() and turn the chosen value into a typed result, with std::nullopt when
 * the answer is invalid (Close, Cancel or other rejection). The saved-stories list is read from
 * and written to AppData::i().shop.stories, and deleting a row there saves the store at once and
 * rebuilds the list in the open dialog.
 */
#include "app/workspace/warranty_examples.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/records/data.h"
#include "app/ui/controls.h"
#include "app/ui/theme.h"
#include "app/ui/ui.h"

namespace {

// Icon code points passed to row(): this one for each sample story in pickExample.
constexpr char32_t kMemory = 0xe322;  // memory chip
// Icon of the "Save this story" row at the top of the saved-stories list.
constexpr char32_t kBookmarkAdd = 0xe598;
// Icon of each saved story's row.
constexpr char32_t kDescription = 0xe873;

}  // namespace

// A function-local static, so the list is built once on first use and every caller shares the same
// object. pickExample's answer is an index into it, so the order here is the order the dialog
// shows and the index callers look up.
const QList<StoryExample>& storyExamples() {
  static const QList<StoryExample> examples = {
      {"ADAS unit shorted unit 2",
       "ADAS warning on dash, adaptive cruise and lane assist inoperative",
       "ADAS 1: U2752-87 Ethernet communication ICC/ADAS 2 (current)\n"
       "ADAS 2: C1F71-87 Ethernet communication (current)\nECM: no codes",
       "concern, scan, tsb, connector, power, network",
       "ADAS 2 powers 12.4 V and grounds 0.03 V drop at the connector. Ethernet link to ADAS 2 "
       "restored with ADAS 1 unplugged",
       "adas unit 1 failed and shorted unit 2", "ADAS control unit 1 and ADAS control unit 2", "",
       "programmed, configured, calibrated"},
      {"ECM internal short blows fuse",
       "ECM fuel pressure sensor 1 fuse in IPDM blows every time the vehicle is cranked",
       "ECM: P0192-00 Fuel rail pressure sensor circuit low (current)\nIPDM E/R: no codes",
       "concern, scan, tsb, connector, power, wiring",
       "With the ECM unplugged the new fuse holds. Sensor 5 V supply circuit to ground: no "
       "continuity (OL). Fuse blows again only with the ECM connected",
       "ecm shorted internally and blew the fuel pressure sensor fuse", "ECM", "", "programmed"},
      {"VCR module shorted injector fuse",
       "Injector fuse blows in accessory mode, ECM will not load at times",
       "ECM: P11AB-00 VCR control module circuit (current)\n"
       "ECM: P21CF-00 Cylinder 1 injector B (current)",
       "concern, scan, tsb, connector, power, wiring",
       "Injector fuse holds with the VCR module unplugged. Injector B cylinder 1 resistance 12.1 "
       "ohms, within spec",
       "vcr module shorted causing the injector fuse to blow", "VCR control module", "",
       "programmed"},
      {"TCM internal failure (TCM inside the valve body)",
       "Towed in. Intermittently dies at red lights or will not move",
       "ECM: P0700-00 Transmission control system (MIL request) (history)\n"
       "ECM: U0101-00 Lost communication with TCM (history)\n"
       "TCM: will not communicate with the scan tool",
       "concern, scan, tsb, connector, power, network, nocomm",
       "The TCM is integrated into the valve body and is serviced only as an assembly. TCM powers "
       "12.5 V, grounds 0.02 V drop, CAN high 2.6 V, CAN low 2.4 V, 60 ohms terminating "
       "resistance",
       "tcm failed internally and stopped communicating", "valve body assembly with integrated TCM",
       "Programmed the new assembly and performed the transmission adaptive relearn per service "
       "information",
       "programmed"},
      {"Cylinder 2 ignition coil (misfire)",
       "Check engine light flashing and engine shakes at idle",
       "ECM: P0300-00 Random/multiple cylinder misfire detected (current)\n"
       "ECM: P0302-00 Cylinder 2 misfire detected (current)",
       "concern, scan, tsb, inputs, functional",
       "Cylinder 2 misfire counter 48 at idle. Swapped coils 2 and 3 and the misfire moved to "
       "cylinder 3. Coil 2 primary 0.6 ohms, secondary open (OL)",
       "cylinder 2 ignition coil failed internally with an open secondary winding",
       "cylinder 2 ignition coil",
       "Cleared codes and road tested. Misfire counters 0 on all cylinders", ""},
      {"Cylinder 4 lifter collapsed (AFM V8)",
       "Ticking noise from the engine, check engine light on, runs rough",
       "ECM: P0300-00 Random/multiple cylinder misfire detected (current)\n"
       "ECM: P0304-00 Cylinder 4 misfire detected (current)",
       "concern, scan, tsb, mechanical, functional",
       "Cylinder 4 compression 165 psi (others 170 to 175 psi). Cylinder 4 intake rocker arm does "
       "not move with the cam lobe",
       "cylinder 4 intake valve lifter collapsed and stuck",
       "cylinder 4 valve lifters and lifter guide",
       "Inspected the camshaft lobe: no damage. Road tested, no misfire and no noise", ""},
      {"EVAP purge solenoid stuck open", "Hard to start after refueling, check engine light on",
       "ECM: P0496-00 EVAP system high purge flow (current)",
       "concern, scan, tsb, connector, functional",
       "Purge solenoid will not hold vacuum with engine off: applied 20 in-Hg and it dropped to 0 "
       "immediately. Solenoid coil 22 ohms",
       "evap purge solenoid valve stuck open internally", "evap canister purge solenoid valve", "",
       ""},
      {"Fuel pump module low pressure", "Long crank and stalls under load",
       "ECM: P0087-00 Fuel rail/system pressure too low (current)\n"
       "Fuel pump control module: no codes",
       "concern, scan, tsb, connector, power, functional",
       "Fuel pressure 28 psi key on (spec 55 to 62 psi), drops to 18 psi under load. Pump powers "
       "12.3 V and ground 0.05 V drop at the pump connector",
       "fuel pump failed internally with low output pressure", "fuel pump module assembly", "", ""},
      {"Wheel speed sensor in the hub", "ABS and traction control lights on",
       "EBCM: C0035-00 Left front wheel speed sensor circuit (current)\nECM: no codes",
       "concern, scan, tsb, connector, wiring",
       "Left front sensor open (OL) at the hub connector. Harness from the hub to the EBCM 0.3 "
       "ohms per circuit, no short to ground",
       "left front wheel speed sensor open internally",
       "left front wheel bearing and hub assembly with integrated wheel speed sensor", "", ""},
      {"Radio stopped communicating", "Radio screen black, no sound, backup camera not displaying",
       "BCM: U0184-00 Lost communication with radio (current)\nECM: no codes\n"
       "Radio: will not communicate with the scan tool",
       "concern, scan, tsb, connector, power, network, nocomm",
       "Radio powers 12.4 V and grounds 0.03 V drop at the radio connector. CAN high 2.6 V and "
       "CAN low 2.4 V at the radio",
       "radio failed internally and stopped communicating", "radio", "", "programmed, configured"},
      {"Thermostat stuck open", "Low heat and the temperature gauge reads low",
       "ECM: P0128-00 Coolant temperature below thermostat regulating temperature (current)",
       "concern, scan, tsb, inputs",
       "Coolant temperature stays at 150 \u00b0F after 20 minutes of driving (spec 195 \u00b0F). "
       "Upper hose warm 2 minutes after a cold start. ECT sensor matches the IR reading",
       "thermostat stuck open", "thermostat housing assembly", "", ""},
      {"Turbo underboost (wastegate actuator)",
       "Lack of power on acceleration, check engine light on",
       "ECM: P0299-00 Turbocharger underboost (current)",
       "concern, scan, tsb, mechanical, functional",
       "Desired boost 18 psi, actual 6 psi on the road test. Charge pipes and intercooler held a "
       "20 psi pressure test with no leaks. Wastegate actuator rod binds",
       "turbocharger wastegate actuator binding internally",
       "turbocharger assembly with wastegate actuator", "", ""},
      {"Cylinder 1 injector open", "Engine shakes and check engine light on",
       "ECM: P0201-00 Injector circuit/open cylinder 1 (current)\n"
       "ECM: P0301-00 Cylinder 1 misfire detected (current)",
       "concern, scan, tsb, connector, wiring",
       "Injector 1 resistance open (OL), spec 11 to 13 ohms. Harness from the ECM to injector 1 "
       "0.2 ohms, injector feed 12.4 V",
       "cylinder 1 fuel injector open internally", "cylinder 1 fuel injector", "", ""},
      {"A/C compressor no pumping (no codes)", "A/C blows warm", "HVAC: no codes\nECM: no codes",
       "concern, scan, tsb, functional, mechanical",
       "High side 95 psi and low side 85 psi at 1500 rpm, 85 \u00b0F ambient. Clutch engaged with "
       "12.6 V at the clutch. Compressor has internal noise",
       "a/c compressor failed internally with no pumping", "a/c compressor", "", ""},
      {"Window regulator broke (no codes)", "Driver window stuck down",
       "Driver door module: no codes\nBCM: no codes", "concern, scan, visual, functional",
       "Motor gets 12.3 V up and down on switch command and runs. Regulator cable broken off the "
       "drum",
       "driver window regulator cable broke", "driver window regulator and motor assembly", "", ""},
      {"Water pump seized", "Coolant leak and overheat warning",
       "ECM: P0217-00 Engine coolant over temperature (history)",
       "concern, scan, tsb, visual, mechanical",
       "Coolant temperature reached 248 \u00b0F in scan data. Pump shaft will not turn and the "
       "belt "
       "slips on the pulley. Coolant at the weep hole",
       "water pump seized", "water pump", "", ""},
      {"Rear drive motor swap and air suspension calibration (2015 Tesla Model S)",
       "Drive motor fault, rear. Vehicle will not drive",
       "Rear drive inverter: drive unit fault alert (current)\n"
       "No DTCs on this vehicle (Tesla uses alerts)",
       "concern, scan, functional",
       "Rear drive unit alert returns immediately after clearing. HV battery 398 V. Isolation test "
       "passed",
       "rear drive motor failed internally",
       "rear drive motor with a known good unit from a compatible 2015 Model S",
       "Performed air suspension calibration with Toolbox 3 and set up the IP and proxy settings",
       ""},
      {"GPS tracker spliced into hybrid module 2 (Chevy Volt)",
       "Hybrid system goes into fail safe mode",
       "ECM: U0293-00 Lost communication with hybrid powertrain control module (current)",
       "concern, scan, visual, wiring",
       "Found an aftermarket GPS tracker spliced into the harness at hybrid module 2. Module power "
       "read 9.8 V with the tracker connected and 12.5 V after removing it. Not a warranty failure",
       "aftermarket gps tracker wired into the harness at hybrid module 2 in the dash",
       "removed the GPS tracker and repaired the harness at hybrid module 2", "", ""},
  };
  // Returned by reference; the list is never changed after it is built.
  return examples;
}

// The six text fields are always overwritten, so a sample with an empty correctionNote or replaced
// clears whatever the form held there. The checks and flags follow their own rules below.
void applyExample(WarrantyInput& w, const StoryExample& e) {
  w.concern = QString::fromUtf8(e.concern);
  w.codes = QString::fromUtf8(e.codes);
  w.failure = QString::fromUtf8(e.failure);
  w.replaced = QString::fromUtf8(e.replaced);
  w.correctionNote = QString::fromUtf8(e.correctionNote);
  w.causeNote = QString::fromUtf8(e.causeNote);
  const QString tests = QString::fromUtf8(e.tests);
  // An empty test list leaves the form's existing checks untouched instead of clearing them.
  if (!tests.isEmpty()) {
    w.checks.clear();
    // Splits on commas, trims each piece and drops repeats. For example "concern, scan, tsb"
    // becomes the three checks "concern", "scan" and "tsb".
    for (const QString& part : tests.split(QLatin1Char(',')))
      if (!w.checks.contains(part.trimmed())) w.checks << part.trimmed();
  }
  // Each flag is a case-sensitive substring test, and all three are always assigned. "programmed,
  // configured" sets programmed and configured and clears calibrated, and an empty flags string
  // clears all three.
  const QString flags = QString::fromUtf8(e.flags);
  w.programmed = flags.contains(QLatin1String("programmed"));
  w.configured = flags.contains(QLatin1String("configured"));
  w.calibrated = flags.contains(QLatin1String("calibrated"));
}

namespace {

// One tappable row: an icon, a title and a subtitle (one line, cut with an ellipsis).
TapCard* row(QWidget* parent, char32_t icon, const QString& title, const QString& subtitle,
             const QString& objectName) {
  // The card's layout is a QHBoxLayout, and fillSavedStories relies on that when it static_casts
  // it to append a delete button at the end of the row.
  auto* card = new TapCard(parent);
  card->setObjectName(objectName);
  card->setStyleSheet(
      QStringLiteral("TapCard { border-radius: 12px; } TapCard:hover { background: #1E1A28; }"));
  auto* l = new QHBoxLayout(card);
  l->setContentsMargins(10, 8, 10, 8);
  l->setSpacing(14);
  l->addWidget(theme::iconLabel(icon, 22, theme::kSecondary, card));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* t = new ElidedLabel(title, card, 2);
  t->setFont(theme::font(14, 700));
  t->setObjectName(QStringLiteral("rowTitle"));
  texts->addWidget(t);
  // The subtitle label takes no line-count argument, unlike the title above, which passes 2.
  auto* s = new ElidedLabel(subtitle, card);
  s->setFont(theme::font(12, 400));
  s->setProperty("muted", true);
  s->setObjectName(QStringLiteral("rowSubtitle"));
  texts->addWidget(s);
  l->addLayout(texts, 1);
  return card;
}

// "Close" at the end of a list dialog: it closes the dialog with no choice.
void addCloseButton(AppDialog* d) {
  // The stretch pushes the button to the trailing edge of the dialog's action row.
  QHBoxLayout* buttons = d->actions();
  buttons->addStretch(1);
  QPushButton* close = makeButton(QStringLiteral("Close"), QStringLiteral("text"), 0, d);
  close->setObjectName(QStringLiteral("close"));
  // reject() gives ask() no valid answer, which every picker in this file maps to std::nullopt.
  QObject::connect(close, &QPushButton::clicked, d, &AppDialog::reject);
  buttons->addWidget(close);
}

}  // namespace

// Returns the index of the tapped sample in storyExamples(), or std::nullopt when the dialog was
// closed without a choice.
QCoro::Task<std::optional<int>> pickExample(QWidget* context) {
  auto* d = new AppDialog(context, QStringLiteral("examplesSheet"),
                          QStringLiteral("Start from an example"), true);
  d->setMinimumWidth(560);
  // The dialog scrolls its own content: the list is a plain column of it.
  auto* list = new QWidget(d);
  auto* l = new QVBoxLayout(list);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(2);
  const auto& examples = storyExamples();
  for (int i = 0; i < examples.size(); ++i) {
    TapCard* r = row(list, kMemory, QString::fromUtf8(examples[i].name),
                     QString::fromUtf8(examples[i].failure), QStringLiteral("example"));
    // Each row's index is captured by value, so tapping the third row chooses 2. The lambda's
    // context is the dialog, so the connection ends with it.
    QObject::connect(r, &TapCard::tapped, d, [d, i] { d->choose(i); });
    l->addWidget(r);
  }
  d->content()->addWidget(list);
  addCloseButton(d);
  const QVariant answer = co_await d->ask();
  if (!answer.isValid()) co_return std::nullopt;
  // The answer is the int passed to choose() above.
  co_return answer.toInt();
}

namespace {

// Can run more than once on the same list: first to fill it, then again after each delete. Its
// answers are "save" for the top row and "id:" plus the story id for a stored one.
void fillSavedStories(AppDialog* d, QWidget* list) {
  auto* l = static_cast<QVBoxLayout*>(list->layout());
  // Empties the layout, including the stretch from the previous pass, so rows are not duplicated.
  // Widgets are deleted later because this can run from inside a delete button's click handler,
  // and that button is a child of one of the rows being removed.
  while (QLayoutItem* item = l->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // The save row is always present, even when the shop has no stories yet.
  TapCard* save = row(list, kBookmarkAdd, QStringLiteral("Save this story"),
                      QStringLiteral("Concern, codes, cause, parts, correction and op codes"),
                      QStringLiteral("saveStory"));
  QObject::connect(save, &TapCard::tapped, d, [d] { d->choose(QStringLiteral("save")); });
  l->addWidget(save);
  // The stories are read live from the store on each pass, so a delete just made is already gone
  // from the list.
  const QList<StoryTemplate>& stories = AppData::i().shop.stories;
  if (stories.isEmpty()) {
    QLabel* none = makeLabel(QStringLiteral("No saved stories yet."), 13, 400, true, list);
    none->setObjectName(QStringLiteral("noStories"));
    none->setContentsMargins(10, 8, 10, 8);
    l->addWidget(none);
  }
  // A story's subtitle is its "replaced" value when that is a non-empty string after trimming. For
  // example "water pump" gives "Replaced water pump". A missing, non-string or blank value gives
  // "Tap to use".
  for (const StoryTemplate& t : stories) {
    const auto replaced = t.data.find("replaced");
    QString part;
    if (replaced != t.data.end() && replaced->is_string())
      part = QString::fromStdString(replaced->get<std::string>()).trimmed();
    const QString sub =
        part.isEmpty() ? QStringLiteral("Tap to use") : QStringLiteral("Replaced ") + part;
    TapCard* r = row(list, kDescription, t.name, sub, QStringLiteral("savedStory"));
    r->setProperty("storyId", t.id);
    const QString id = t.id;
    // The id is copied into the lambda instead of referring to t, because the stories list can
    // change while the dialog is open.
    QObject::connect(r, &TapCard::tapped, d, [d, id] { d->choose(QStringLiteral("id:") + id); });
    auto* del = new QToolButton(r);
    del->setObjectName(QStringLiteral("deleteStory"));
    del->setIcon(theme::icon(icons::kDelete, theme::kMuted, 20));
    del->setToolTip(QStringLiteral("Delete"));
    // A story with an empty name is announced as "Delete saved story".
    del->setAccessibleName(QStringLiteral("Delete ") +
                           (t.name.isEmpty() ? QStringLiteral("saved story") : t.name));
    del->setCursor(Qt::PointingHandCursor);
    static_cast<QHBoxLayout*>(r->layout())->addWidget(del);
    // Deleting does not answer the dialog. Only the first story with a matching id is removed,
    // then the store is saved and the list is rebuilt so the user can keep choosing. An id that is
    // no longer present removes nothing but still saves and redraws.
    QObject::connect(del, &QToolButton::clicked, d, [d, list, id] {
      QList<StoryTemplate>& all = AppData::i().shop.stories;
      for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i].id == id) {
          all.removeAt(i);
          break;
        }
      AppData::i().save();
      fillSavedStories(d, list);
    });
    l->addWidget(r);
  }
  // The trailing stretch keeps the rows packed at the top when the list is short.
  l->addStretch(1);
}

}  // namespace

// Returns std::nullopt when the dialog is closed. Otherwise it returns either a choice with save
// set or one carrying a story id.
QCoro::Task<std::optional<SavedStoryChoice>> pickSavedStory(QWidget* context) {
  auto* d =
      new AppDialog(context, QStringLiteral("savedStories"), QStringLiteral("Saved stories"), true);
  d->setMinimumWidth(480);
  auto* list = new QWidget(d);
  auto* l = new QVBoxLayout(list);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(2);
  fillSavedStories(d, list);
  d->content()->addWidget(list);
  addCloseButton(d);
  const QVariant answer = co_await d->ask();
  if (!answer.isValid()) co_return std::nullopt;
  // Every valid answer comes from fillSavedStories, so it is either "save" or "id:" plus an id.
  const QString a = answer.toString();
  SavedStoryChoice choice;
  // mid(3) drops the three-character "id:" prefix, so "id:abc" gives the id "abc".
  if (a == QLatin1String("save"))
    choice.save = true;
  else
    choice.id = a.mid(3);
  co_return choice;
}

// Returns the trimmed text on Save, which can be an empty string because it is not checked here.
// It returns std::nullopt on Cancel or other dismissal. `suggestion` is the field's starting text.
QCoro::Task<std::optional<QString>> askStoryName(QWidget* context, QString suggestion) {
  auto* d =
      new AppDialog(context, QStringLiteral("storyName"), QStringLiteral("Name this story"), true);
  auto* edit = new QLineEdit(suggestion, d);
  edit->setObjectName(QStringLiteral("name"));
  edit->setAccessibleName(QStringLiteral("Story name"));
  edit->setPlaceholderText(QStringLiteral("Nissan ADAS unit replacement"));
  d->content()->addWidget(edit);
  QHBoxLayout* buttons = d->actions();
  buttons->addStretch(1);
  QPushButton* cancel = makeButton(QStringLiteral("Cancel"), QStringLiteral("text"), 0, d);
  cancel->setObjectName(QStringLiteral("cancel"));
  QPushButton* save = makeButton(QStringLiteral("Save"), QStringLiteral("filled"), 0, d);
  save->setObjectName(QStringLiteral("save"));
  save->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  // Cancel rejects, so ask() yields no valid answer and the coroutine returns std::nullopt.
  QObject::connect(cancel, &QPushButton::clicked, d, [d] { d->reject(); });
  QObject::connect(save, &QPushButton::clicked, d,
                   [d, edit] { d->choose(edit->text().trimmed()); });
  // Enter in the field acts as a click on Save, so it goes through the same trim-and-choose path.
  QObject::connect(edit, &QLineEdit::returnPressed, save, &QPushButton::click);
  d->keepTypedWork(QStringLiteral("Discard this story name?"));
  // Focus goes to the field so typing can start at once. The initial text, if any, is left for the
  // user to edit.
  edit->setFocus();
  const QVariant answer = co_await d->ask();
  if (!answer.isValid()) co_return std::nullopt;
  co_return answer.toString();
}

// Unlike applyExample, only keys present in the story's data replace the form's values, and every
// other field of `w` is kept. The merged object is read back through WarrantyInput::fromJson.
std::optional<WarrantyInput> applyTemplate(const StoryTemplate& t, const WarrantyInput& w) {
  // Only the keys a saved story holds; anything else in its data is not ours to write.
  static const char* const kKeys[] = {"concern",    "codes",     "failure",        "causeNote",
                                      "checks",     "replaced",  "programmed",     "configured",
                                      "calibrated", "testDrive", "correctionNote", "ops"};
  // Data that is not a JSON object gives std::nullopt instead of a partly applied story.
  if (!t.data.is_object()) return std::nullopt;
  // Any std::exception thrown while reading the keys or while parsing the merged object is caught
  // and gives std::nullopt, so the caller's input is never half-changed.
  try {
    Json merged = w.toJson();
    for (const char* key : kKeys) {
      const auto it = t.data.find(key);
      // The story's value is copied as it is. If it has the wrong type, fromJson decides whether
      // that throws.
      if (it != t.data.end()) merged[key] = *it;
    }
    return WarrantyInput::fromJson(merged);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}
