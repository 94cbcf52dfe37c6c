/*
 * Reviews a warranty repair story against what claim reviewers ask for, and suggests part-specific
 * advice. The regular expressions are built once in function-local statics: rx for the checklist,
 * oemGroups for maker tips, adviceRules for part advice. storyCheck turns the fields of a
 * WarrantyInput into an ordered list of pass/fail items. partAdvice matches every rule against the
 * combined story text and drops advice the input already satisfies. applyAdvice and applyAllAdvice
 * write chosen advice back into the input, setting flags, the replaced part and the correction
 * note. oemClaimTips picks the first maker group that matches the vehicle text.
 */
#include "app/story/intel.h"

#include <QSet>
#include <algorithm>

#include "app/story/quick.h"
#include "app/story/story.h"

namespace {

using Rx = QRegularExpression;

using story::_ci;

// "x.*y" within one line. The first x of the line is taken once (atomic), so a long text with
// many x and no y is scanned once per line instead of once per x; the answer is the same.
QString onLine(const QString& x, const QString& y) {
  // The lookbehind (?<![^\n]) allows a match only at the start of the text or right after a
  // newline. For example, with x "leak" and y "seal", "leaking at the seal" matches, but
  // "leak\nseal" does not.
  return "(?<![^\\n])(?>[^\\n]*?(?:" + x + "))[^\\n]*(?:" + y + ")";
}

// These are the fixed expressions storyCheck reads. intelPatterns hands out copies of them in this
// field order.
struct Patterns {
  // A code is one of P, C, B or U, then four hex digits and an optional two-digit suffix, all word
  // bounded. "P0304-00" and "U0100" match. "P030" does not.
  Rx dtc = _ci(R"(\b[PCBU][0-9A-F]{4}(-[0-9A-F]{2})?\b)");
  // Matches "no codes", "no dtc" or "no faults" anywhere. storyCheck counts such a line as
  // recorded codes.
  Rx noCodes = _ci(R"(no (dtc|code|fault)s?)");
  // A number starts at the first digit of its run (".5" at its stop): the same matches without
  // rescanning runs, and never the fraction of a decimal alone.
  // The units technicians write: volts, ohms, pressures and vacuum, amps (a capital "A" alone),
  // degrees, torque, lengths, times, speeds and volumes.
  Rx reading = _ci(QString::fromUtf8(
      R"((?<![\d.])(?:\d++(?:\.\d++)?|\.\d++)\s?(v|volts?|mv|kv|kohms?|mohms?|ohms?|k?Ω|mΩ|psig?|kpa|mpa|bar|amps?|ma|µa|(?-i:A)|khz|hz|%|°\s?[fc]|°|degrees?(\s?[fc](?![a-z]))?|deg\.?(\s?[fc](?![a-z]))?|(?-i:[FC])|in\.?\s?-?hg|mm\s?hg|ft\.?[\s-]?lbs?\.?|lbs?\.?[\s-]?ft\.?|in\.?[\s-]?lbs?\.?|n\.?[\s-]?m|n·m|mm|thou|in\.|rpm|ms|µs|secs?|seconds|mph|km/h|kph|ml|qts?|oz|cfm|kw|watts?|w|mah|ah)(?![a-z]))"));
  // When the replaced part or failure mentions a module, storyCheck adds the "Programming
  // recorded" item.
  Rx moduleWords = _ci(
      R"(\b(module|control unit|ecm|pcm|tcm|tcu|bcm|ecu|abs|srs|airbag|radio|cluster|camera|radar|gateway|computer|valve body)\b)");
  // There are no word bounds here, so a status word anywhere in a code entry counts. For example,
  // "P0171 history" passes.
  Rx codeStatus = _ci("current|history|past|active|stored|pending|permanent|intermittent");
  Rx programmingProof =
      _ci(R"(claim code|\bwcc\b|\bVP[YBP]\w*|software level|calibration (id|level)|cal id)");
  // "verif" is a stem, so "verified" and "verification" both count.
  Rx repairVerified = _ci("verif|retest|road test|test drove|confirmed");
};

// The static is built on the first call only, with thread-safe initialization, so the expressions
// are not recompiled on every check.
const Patterns& rx() {
  static const Patterns patterns;
  return patterns;
}

// These patterns are built with plain Rx, not _ci. oemClaimTips lowercases its text first, which
// is why they are written in lower case.
struct OemGroup {
  Rx pattern;
  OemTips tips;
};

// The list order matters: oemClaimTips returns the first group that matches.
const QList<OemGroup>& oemGroups() {
  static const QList<OemGroup> groups{
      {Rx(R"(chev|gmc|buick|cadillac|\bgm\b)"),
       {"GM",
        {"Document every DTC on the job card and in the Cause field of the claim, with test "
         "readings, circuit numbers, connector names and the SI document ID you followed.",
         "After SPS programming, write down the Warranty Claim Code from the Programming "
         "Complete screen. It goes in the SPS Warranty Claim Code field, and the claim is "
         "checked against SPS.",
         "Engine labor codes may need the stored P code in the labor code dependency field. "
         "Save freeze frame data with the scan tool."}}},
      {Rx(R"(chrysler|dodge|jeep|\bram\b|fiat|alfa|stellantis|fca)"),
       {"Stellantis (Chrysler, Dodge, Jeep, Ram)",
        {"Attach the Vehicle Scan Report (VSR) that shows the codes.",
         "Claims with incomplete narratives, missing attachments or missing authorization get "
         "returned. Detailed Velmora matter most when the concern could not be duplicated.",
         "Warranty claims require remanufactured parts where they are available. Claim the part "
         "number you actually used."}}},
      {Rx("nissan|infiniti"),
       {"Nissan",
        {"Save CONSULT \"Self Diagnostic Results (All Systems)\". Nissan requires it before you "
         "contact TECH LINE or ask for claim pre-authorization.",
         "Attach the freeze frame data from when the code set, not just the code.",
         "Wiring harness repairs and replacements have their own technician documentation "
         "requirements. Follow the current harness repair bulletin."}}},
      {Rx("hyundai|kia|genesis"),
       {"Hyundai / Kia",
        {"If you used Techline, put the Techline case number in the claim notes and attach "
         "photos or screenshots.",
         "Have measurement values and screenshots ready to upload with the claim.",
         "Battery claims need the GDS battery test. The wrong tester code can get the claim "
         "charged back."}}},
      {Rx("ford|lincoln"),
       {"Ford / Lincoln",
        {"Enter the DTCs in the claim's DTC field as well as in the story.",
         "Put related damage on its own repair line and state its cause of failure.",
         "Follow the Warranty and Policy Manual for part retention and returns. Keep replaced "
         "parts until the claim is paid."}}},
      {Rx("toyota|lexus"),
       {"Toyota / Lexus",
        {"Use TIS to confirm the vehicle is eligible for a campaign before the repair. Warranty "
         "does not pay ineligible vehicles.",
         "Some repairs require technician training levels. Make sure the tech on the repair has "
         "them."}}},
  };
  return groups;
}

// Text that is only whitespace counts as blank.
bool blank(const QString& s) { return s.trimmed().isEmpty(); }

// The fields joined by single blanks, built in one allocation: these texts may be long pastes
// and are joined on every keystroke.
QString spaced(std::initializer_list<QStringView> parts) {
  // Starting at the part count reserves room for the n−1 blanks. For example, {"ab", "", "c"}
  // reserves 6 and yields "ab  c": empty parts still get their blank.
  qsizetype size = qsizetype(parts.size());
  for (QStringView p : parts) size += p.size();
  QString out;
  out.reserve(size);
  for (auto it = parts.begin(); it != parts.end(); ++it) {
    if (it != parts.begin()) out += u' ';
    out += *it;
  }
  return out;
}

// The first four words of a fix sentence, lower-cased: enough to tell it was already written.
QString fixLead(const QString& fix) { return fix.toLower().split(u' ').mid(0, 4).join(u' '); }

// The caller must pass `replaced` and `correction` already lowercased, because the comparisons
// lowercase only the advice side. The advice counts as done only when its fix lead, its part and
// its flags are all satisfied.
bool adviceFollowed(const PartAdvice& a, const WarrantyInput& w, const QString& replaced,
                    const QString& correction) {
  // Advice with nothing to apply only informs: it stays listed while its rule fires.
  if (a.fix.isEmpty() && a.part.isEmpty() && !a.needsProgramming && !a.needsConfiguration &&
      !a.needsCalibration)
    return false;
  const bool fixDone = a.fix.isEmpty() || correction.contains(fixLead(a.fix));
  const bool partDone = a.part.isEmpty() || replaced.contains(a.part.toLower());
  // A missing programming or configuration flag fails at once. Only otherwise does calibration
  // decide. For example, needing both with only w.programmed set gives false.
  bool flagsDone = true;
  if ((a.needsProgramming && !w.programmed) || (a.needsConfiguration && !w.configured))
    flagsDone = false;
  else if (a.needsCalibration)
    flagsDone = w.calibrated;
  return fixDone && partDone && flagsDone;
}

// An empty `unless` leaves no exclusion. Otherwise partAdvice skips the rule whenever `unless`
// also matches the story.
AdviceRule rule(const QString& pattern, const QString& unless, PartAdvice advice) {
  AdviceRule r{_ci(pattern), std::nullopt, std::move(advice)};
  if (!unless.isEmpty()) r.unless = _ci(unless);
  return r;
}

// Advice flags, in the order of PartAdvice's fields.
constexpr int kProgram = 1, kConfigure = 2, kCalibrate = 4;

// The arguments map in order to id, title, text, part, the three need flags, then fix.
PartAdvice advice(const char* id, const char* title, const char* text, const char* part, int needs,
                  const char* fix) {
  return PartAdvice{id,
                    title,
                    text,
                    part,
                    (needs & kProgram) != 0,
                    (needs & kConfigure) != 0,
                    (needs & kCalibrate) != 0,
                    fix};
}

// The rule order here is the order partAdvice returns advice in. It also decides which advice's
// part applyAllAdvice writes into the input.
QList<AdviceRule> buildRules() {
  QList<AdviceRule> r;
  // The rule is skipped once the story already names the valve body or mechatronic assembly,
  // because the advice only steers toward naming that assembly.
  r << rule(
      R"(\b(tcm|tcu|tehcm|transmission control (module|unit)|trans(mission)? module|mechatronic))",
      "valve body|mechatronic unit|conductor plate|lead frame",
      advice("tcm_vb", "The TCM may be part of the valve body",
             "On many automatics the TCM is built into the valve body and is only serviced "
             "as one assembly: GM 6-speeds (6T and 6L, the TEHCM), Ford 6R60 / 6R80 (TCM on "
             "the valve body lead frame), Mercedes 722.9 7G-Tronic (conductor plate), and "
             "VW / Audi DSG and ZF 8HP (mechatronic unit). GM 8- and 10-speeds and many "
             "others use a separate TCM. If yours is integrated, the replaced part is the "
             "valve body assembly with the integrated TCM. Confirm in the OEM parts catalog.",
             "valve body assembly with integrated TCM", kProgram,
             "Programmed the new assembly and performed the transmission adaptive relearn "
             "per service information"));
  // The part is empty, so this advice counts as followed once the fix lead is in the correction
  // and both programming and configuration are ticked.
  r << rule(R"(\b(abs|ebcm|brake control) (module|unit|control unit)|\bebcm\b|\babs module)", "",
            advice("abs", "ABS module: module only or with the hydraulic unit?",
                   "Some ABS modules are only sold with the hydraulic control unit. State which "
                   "one you replaced. After the repair: program and configure, bleed the brakes "
                   "(many need a scan tool bleed), and calibrate the steering angle and yaw "
                   "sensors if required.",
                   "", kProgram | kConfigure,
                   "Bled the brake system and calibrated the steering angle sensor per service "
                   "information"));
  // This advice has no fix and no flags, so it drops out once the replaced text contains "fuel
  // pump module assembly". It never fires when the story already says module, assembly or high
  // pressure.
  r << rule(R"(\bfuel pump\b)", "module|assembly|high pressure|hpfp",
            advice("fuelpump", "Fuel pump: usually the module assembly",
                   "In-tank pumps are usually serviced as the fuel pump module assembly (pump, "
                   "sender and strainer). High pressure direct injection pumps are engine "
                   "mounted: name the one you replaced.",
                   "fuel pump module assembly", 0, ""));
  r << rule("window (motor|regulator)", "",
            advice("window", "Window motor and regulator",
                   "Window motors are often serviced with the regulator as one assembly. Run the "
                   "window initialization (auto up / down and pinch protection relearn) after "
                   "replacing.",
                   "", 0, "Performed the window initialization"));
  // The first alternative needs the lamp word and led/module/driver/ballast on one line, as in
  // "headlamp driver failed". The second catches "LED headlamp", where "led" comes first.
  r << rule(onLine(R"((head ?lamp|head ?light)s?\b)", R"(\b(led|module|driver|ballast))") +
                R"(|\bled (module|head ?lamp))",
            "",
            advice("headlamp", "LED headlamps",
                   "LED headlamps with built-in modules are often serviced as the complete "
                   "headlamp assembly. Aim the headlamp after replacing, and program or code it "
                   "if the vehicle requires.",
                   "", 0, "Aimed the headlamp per service information"));
  // Only the calibration flag is checked here, so w.calibrated alone makes this advice count as
  // followed.
  r << rule(R"(windshield|(front|forward|lane|adas) camera|multipurpose camera|\bfcm\b)", "",
            advice("camera", "Front camera calibration",
                   "Replacing the windshield or the front camera (or removing the camera) "
                   "requires the camera calibration, static or dynamic per the OEM.",
                   "", kCalibrate, ""));
  r << rule(R"(\bradar\b|distance sensor|\bacc (sensor|module)|blind ?spot|side radar)", "",
            advice("radar", "Radar calibration",
                   "Radar sensors need aiming or calibration after replacement, and after bumper "
                   "or bracket repairs, per the OEM.",
                   "", kCalibrate, ""));
  r << rule(R"(steering (rack|gear)|\beps\b|power steering (module|motor|control))", "",
            advice("eps", "Electric power steering",
                   "Electric racks usually come with the motor and control module as one "
                   "assembly. Program if required, calibrate the steering angle sensor and set "
                   "the end stops per the OEM.",
                   "", kProgram,
                   "Calibrated the steering angle sensor and steering end stops per service "
                   "information"));
  r << rule("steering angle sensor|clock ?spring|alignment", "",
            advice("sas", "Steering angle calibration",
                   "After steering angle sensor, clock spring or alignment work, calibrate the "
                   "steering angle sensor so stability control and lane systems work.",
                   "", 0, "Performed the steering angle sensor calibration"));
  r << rule("throttle body|electronic throttle", "",
            advice("throttle", "Throttle relearn",
                   "After a throttle body replacement or cleaning, perform the throttle position "
                   "/ idle relearn.",
                   "", 0, "Performed the throttle body idle relearn"));
  // High voltage and traction batteries are excluded here and left to the high voltage rule
  // further down.
  r << rule(R"(\b(12 ?v(olt)?|auxiliary|aux) batter|\bbattery\b)",
            "high voltage|hv batter|battery pack|traction",
            advice("battery", "Battery registration",
                   "Many newer vehicles need the new battery registered so charging is managed "
                   "correctly (BMW, Mercedes, Audi / VW, Ford and others with a battery monitor). "
                   "Note the battery test result that justified the claim.",
                   "", 0, "Registered the new battery with the battery management system"));
  r << rule(R"(\binjector)", "",
            advice("injector", "Injector coding",
                   "Many diesel and direct injection engines need each new injector's trim code "
                   "(IMA / QR code) entered in the engine computer.",
                   "", 0, "Entered the new injector trim code"));
  r << rule("wheel speed sensor|abs sensor", "",
            advice("wss", "Wheel speed sensor in the hub?",
                   "On many vehicles the wheel speed sensor is built into the hub bearing and is "
                   "serviced as the hub assembly. Name the part you actually replaced.",
                   "", 0, ""));
  r << rule(R"(\btpms\b|tire pressure (sensor|monitor))", "",
            advice("tpms", "TPMS relearn",
                   "New TPMS sensors need to be programmed or relearned to the vehicle.", "", 0,
                   "Performed the TPMS sensor relearn"));
  r << rule(R"(\b(bcm|bcu|body (control )?module|gateway|gwm|sgw)\b)", "",
            advice("bcm", "Body or gateway module setup",
                   "Body and gateway modules need programming and configuration, and often key, "
                   "remote and immobilizer setup.",
                   "", kProgram | kConfigure,
                   "Performed key, remote and immobilizer setup per service information"));
  r << rule(R"((instrument|gauge) cluster|\bipc\b)", "",
            advice("cluster", "Instrument cluster",
                   "A new cluster needs programming and configuration, with the mileage set by "
                   "the OEM procedure. Record the mileage before and after.",
                   "", kProgram | kConfigure, "Mileage set per the OEM procedure"));
  r << rule(R"(airbag|\bsrs\b|restraint|occupant classification|\bocs\b)", "",
            advice("srs", "Airbag (SRS) parts",
                   "Follow the OEM SRS procedure: some SRS modules can't be reused after a "
                   "deployment, and occupant classification sensors need the zero point "
                   "calibration.",
                   "", kConfigure, "Performed the SRS setup per service information"));
  // The raw string ends in "|" to join the onLine alternative. "tcu" counts only with telematics
  // or onstar on the same line, which leaves a transmission TCU to the first rule.
  r << rule(R"(radio|infotainment|head unit|telematics|\bapim\b|)" +
                onLine(R"(\btcu\b)", "(telematics|onstar)") + "|navigation",
            "",
            advice("radio", "Infotainment and telematics",
                   "Radios, displays and telematics units need programming and configuration, "
                   "and often the anti-theft or account activation.",
                   "", kProgram | kConfigure, ""));
  r << rule("turbo", "",
            advice("turbo", "Turbocharger",
                   "Turbos with an electronic wastegate or vane actuator are often sold as one "
                   "assembly. Run the actuator learn after replacing, and note what failed (shaft "
                   "play, oil leak, actuator).",
                   "", 0, "Performed the turbo actuator learn"));
  r << rule(
      R"((replaced|new|reman(ufactured)?) (the )?transmission\b|transmission (assembly|replacement))",
      "",
      advice("trans", "Transmission replacement",
             "After a transmission replacement, the TCM may need programming and the "
             "adaptive values reset. Fill and check the fluid level per the OEM procedure.",
             "", kProgram,
             "Reset the transmission adaptive values, checked the fluid level per service "
             "information and performed the relearn"));
  r << rule(R"((a/?c|air condition(ing|er)|\bac\b) compressor)", "",
            advice("ac", "A/C compressor",
                   "Many OEMs require more than the compressor: a new receiver drier or "
                   "accumulator (or desiccant bag), the expansion valve or orifice tube, and a "
                   "system flush when the old compressor failed internally. Add the correct oil "
                   "amount, then evacuate and recharge to spec and record the refrigerant amount "
                   "and vent temperature.",
                   "", 0,
                   "Recovered, evacuated and recharged the A/C system to specification and "
                   "verified vent temperature"));
  r << rule(
      "water pump|thermostat|radiator|coolant (hose|leak|pump)|heater core|expansion "
      "(tank|bottle)|degas bottle",
      "",
      advice("cooling", "Cooling system",
             "After a cooling system repair, refill with the specified coolant and bleed "
             "the air out per the OEM procedure (some need a vacuum fill or a scan tool "
             "pump routine). Pressure test and verify no leaks.",
             "", 0,
             "Refilled and bled the cooling system per service information, pressure "
             "tested and verified no leaks"));
  // A leak word and a seal or gasket word count in either order, as long as they share a line, as
  // do the explicit "oil leak" kinds.
  r << rule(R"(\b(oil|fluid|coolant) leak|)" + onLine(R"(\bleak(ing|s)?\b)", R"(\b(seal|gasket))") +
                "|" + onLine(R"(\b(seal|gasket)\b)", R"(\bleak)"),
            "",
            advice("leak", "Leak repair",
                   "Reviewers want the leak source confirmed, not guessed: state how you found it "
                   "(cleaned and rechecked, dye and UV light) and that you verified no leaks after "
                   "the repair.",
                   "", 0, "Cleaned the area, rechecked and verified no leaks after the repair"));
  r << rule(
      R"(high voltage|\bhv batter|traction batter|battery pack|hybrid batter|inverter|\bdc ?/? ?dc\b|onboard charger|\bobc\b)",
      "",
      advice("hv", "High voltage parts",
             "Follow the OEM high voltage disable procedure and note the isolation and "
             "voltage checks. New HV batteries, inverters and chargers usually need "
             "programming and setup.",
             "", kProgram,
             "Performed the high voltage disable and enable procedure and system setup per "
             "service information"));
  // For example, "programmed 2 new keys" matches: "2 " fills the count slot and "new " fills the
  // optional word before "keys".
  r << rule(
      R"(\b(program(med)?|replac(e|ed)|new|added|lost)\s+(the\s+|all\s+|\d+\s+)?(\w+\s+)?(keys?|key ?fobs?|fobs?|remotes?|transponders?)\b|immobilizer)",
      "",
      advice("keys", "Keys and immobilizer",
             "State how many keys or remotes were programmed and that all of them start "
             "the vehicle and work the locks.",
             "", kProgram,
             "Programmed all keys and remotes and verified each one starts the vehicle and "
             "operates the locks"));
  // Both onLine pieces cover either order on a line: a repair word before a wiring word, or a
  // wiring word before a fault word such as "corroded" or "loose".
  r << rule(
      onLine(R"(\b(repaired|spliced|chafed|rubbed through|pinched)\b)",
             R"(\b(wir(e|es|ing)|harness|connector|terminal))") +
          "|" +
          onLine(R"(\b(wir(e|es|ing)|harness|connector|terminals?)\b)",
                 R"(\b(repaired|spliced|chafed|rubbed through|pinched|corroded|spread|loose)\b)"),
      "",
      advice("wiring", "Wiring and connector repair",
             "Name the circuit and connector, what was wrong (chafed, open, high "
             "resistance, loose terminal) and that the repair followed the OEM wiring "
             "repair procedure or used the OEM repair kit.",
             "", 0, "Repaired per the OEM wiring repair procedure and verified the circuit"));
  r << rule("sun ?roof|moon ?roof|panoramic roof", "",
            advice("sunroof", "Sunroof",
                   "After sunroof motor, glass or track work, run the sunroof initialization so "
                   "auto open, close and pinch protection work.",
                   "", 0, "Performed the sunroof initialization"));
  r << rule("lift ?gate|power (tail ?gate|hatch|trunk)|hands[- ]free (gate|trunk)", "",
            advice("liftgate", "Power liftgate",
                   "After a power liftgate motor, strut or module repair, run the liftgate "
                   "initialization and check the obstacle detection.",
                   "", 0, "Performed the power liftgate initialization"));
  r << rule(
      R"(transfer case|\b4wd (module|control)|awd (module|coupling|control)|\bpto\b|rear drive (module|unit))",
      "",
      advice("transfer", "Transfer case or AWD unit",
             "Transfer case and AWD control units usually need programming or "
             "configuration, and the fluid filled to spec. Verify 2WD, 4WD and AWD "
             "operation on the road test.",
             "", kProgram,
             "Filled to specification and verified 4WD / AWD operation on a road test"));
  r << rule(R"(\b(ecm|pcm|ecu|engine (control )?(module|computer))\b)", "",
            advice("ecm", "Engine computer",
                   "A new ECM / PCM needs programming and the immobilizer or key setup, and often "
                   "the crank position (CASE) relearn.",
                   "", kProgram,
                   "Performed the immobilizer setup and crankshaft position relearn per service "
                   "information"));
  return r;
}

}  // namespace

// The list is built once on first use and shared by reference with every caller.
const QList<AdviceRule>& adviceRules() {
  static const QList<AdviceRule> rules = buildRules();
  return rules;
}

// The list always holds the seven checklist expressions first, in field order, then one per maker
// group, giving thirteen.
QList<QRegularExpression> intelPatterns() {
  const Patterns& p = rx();
  QList<QRegularExpression> list{p.dtc,        p.noCodes,          p.reading,       p.moduleWords,
                                 p.codeStatus, p.programmingProof, p.repairVerified};
  for (const OemGroup& g : oemGroups()) list << g.pattern;
  return list;
}

namespace {

// Whether `text` holds `reading` whole: not the tail of a longer number, not followed by a letter.
bool holdsWhole(const QString& text, const QString& reading) {
  const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
  // Each search restarts one character past the last hit, so every occurrence, overlapping ones
  // included, gets checked.
  for (qsizetype i = text.indexOf(reading); i >= 0; i = text.indexOf(reading, i + 1)) {
    const qsizetype end = i + reading.size();
    // A digit or dot before the hit means it is the tail of a longer number. For example, "2.6 v"
    // inside "12.6 v" is rejected and the next occurrence is tried.
    if (i > 0 && (isDigit(text[i - 1]) || text[i - 1] == u'.')) continue;
    // Only a-z is tested because `told` is already lowercased. For example, "5 v" followed by
    // "acuum" is not a whole reading.
    if (end < text.size() && text[end] >= u'a' && text[end] <= u'z') continue;
    return true;
  }
  return false;
}

// A reading the technician typed (a number with its unit) that the story states whole. The notes
// and the codes go into the story as typed; the failure and the tech story are reworded, so their
// readings are looked for in the wording (built only when they hold one).
bool storyStatesReading(const WarrantyInput& w, const Rx& reading) {
  const auto said = [&](const QString& text) { return story::plainSpaces(text); };
  // The notes and codes reach the story unchanged, so any reading in them is enough on its own.
  if (reading.match(said(spaced({w.causeNote, w.correctionNote, w.codes}))).hasMatch()) return true;
  const auto statedIn = [&](const QString& text, const auto& words) {
    QString told;
    for (auto it = reading.globalMatch(said(text)); it.hasNext();) {
      const QString one = it.next().captured().simplified().toLower();
      // A null `told` means the wording has not been built yet. It is built once, and only after
      // the first reading is found, so the rewording runs only when needed.
      if (told.isNull()) told = story::plainSpaces(words()).simplified().toLower();
      if (holdsWhole(told, one)) return true;
    }
    return false;
  };
  // The failure is compared with its own reworded sentences, and qText with quickStory's text. The
  // result is true if either shows one of its readings whole.
  return statedIn(w.failure, [&] { return warrantySentences(w.failure).join(u' '); }) ||
         statedIn(w.qText, [&] { return quickStory(w.qText, false, {}); });
}

}  // namespace

// The items come out in a fixed order. "Code status noted" appears only when codes are recorded,
// "Programming recorded" only when a module is mentioned, and "Programming proof" only when
// programming is ticked.
QList<CheckItem> storyCheck(const WarrantyInput& w) {
  const Patterns& p = rx();
  const QStringList codes = codeList(w.codes);
  const QStringList failures = warrantySentences(w.failure);
  QSet<QString> tests(w.checks.begin(), w.checks.end());
  // The concern check has its own item, so it is left out of the test count. The set also
  // collapses duplicate ticks.
  tests.remove(QStringLiteral("concern"));
  const bool module = p.moduleWords.match(spaced({w.replaced, w.failure})).hasMatch();
  const auto warnings = watchFor(spaced({w.failure, w.causeNote, w.concern, w.correctionNote}));

  // A code written anywhere in qText also counts as recorded.
  bool codesRecorded = p.dtc.match(w.qText).hasMatch();
  // This starts true, so with no codes, or only "no codes", nothing can fail it. Each code entry
  // then needs a status word: "P0304 current" passes, a bare "P0171" fails.
  bool statusNoted = true;
  for (const QString& code : codes) {
    const bool isCode = p.dtc.match(code).hasMatch();
    if (isCode || p.noCodes.match(code).hasMatch()) codesRecorded = true;
    if (isCode && !p.codeStatus.match(code).hasMatch()) statusNoted = false;
  }
  const bool readings = storyStatesReading(w, p.reading);
  // A failure passes when any of its reworded sentences has at least one span that highlight
  // marks.
  const bool failureWorded = std::any_of(failures.begin(), failures.end(), [](const QString& s) {
    const auto spans = highlight(s);
    return std::any_of(spans.begin(), spans.end(), [](const Span& x) { return x.highlighted; });
  });
  // A filled software level after programming is enough. Otherwise, claim code or software level
  // wording in the correction note or qText must match.
  const bool proof =
      !blank(w.swAfter) || p.programmingProof.match(spaced({w.correctionNote, w.qText})).hasMatch();
  const bool verified = w.testDrive || p.repairVerified.match(w.correctionNote).hasMatch();

  QList<CheckItem> items;
  // The trimmed concern needs at least 8 characters. For example, "no start" passes and "noise"
  // fails.
  items << CheckItem{w.concern.trimmed().size() > 7, "Customer concern in their words",
                     "Write what the customer said, when it happens and how often."};
  items << CheckItem{w.checks.contains(QStringLiteral("concern")), "Concern verified",
                     "Tap \"Verified concern\" once you have duplicated it."};
  items << CheckItem{
      codesRecorded, "Engine and control unit codes recorded",
      "Warranty rejects stories without codes. List every code from the engine computer (ECM / "
      "PCM) and from the module you repaired, like \"ECM P0304-00 Cylinder 4 misfire "
      "(current)\". If a module had none, write \"ECM: no codes\"."};
  if (codesRecorded)
    items << CheckItem{statusNoted, "Code status noted",
                       "Say if each code is current or history, and save the freeze frame. OEMs "
                       "ask for it on review."};
  items << CheckItem{readings, "Readings and measurements",
                     "Add the actual numbers: volts, ohms, pressures, temperatures, fuel trims. "
                     "Reviewers want test measurements, not \"checked OK\"."};
  // At least three distinct ticked tests are needed, not counting the concern check.
  items << CheckItem{tests.size() >= 3, "Diagnosis shown (3+ tests)",
                     "Tick the tests you did: powers and grounds, connectors, pinpoint tests, "
                     "inputs... Warranty pays for proof, not guesses."};
  items << CheckItem{failureWorded, "Failure stated in warranty terms",
                     "Say what the part did: shorted internally, open circuit, seized, leaking, "
                     "separated, stopped communicating."};
  items << CheckItem{!blank(w.replaced), "Part replaced named",
                     "Name the exact part (and assembly) you installed."};
  items << CheckItem{!blank(w.oldPn) && !blank(w.newPn), "Old and new part numbers",
                     "Add both part numbers from the part tags."};
  if (module)
    items << CheckItem{w.programmed || w.configured, "Programming recorded",
                       "A new module almost always needs programming or configuration. Tick it, "
                       "and add the software levels if you have them."};
  if (w.programmed)
    items << CheckItem{proof, "Programming proof",
                       "Add the software level after programming, or the programming claim code "
                       "(GM: the SPS Warranty Claim Code from the Programming Complete screen)."};
  items << CheckItem{verified, "Repair verified",
                     "Tick Test drove, or say how you confirmed the fix."};
  items << CheckItem{!blank(w.ops), "Op codes and flag time", "Add the labor op codes with hours."};
  items << CheckItem{warnings.isEmpty(), "Nothing that needs explaining",
                     "Some words make a reviewer look closer (water, aftermarket, wear...). Keep "
                     "them only if true and explain them."};
  return items;
}

// Each rule's pattern must match the combined story and its `unless` must not. Advice already
// followed, judged against the lowercased replaced part and correction, is left out.
QList<PartAdvice> partAdvice(const WarrantyInput& w) {
  const QString story =
      story::plainSpaces(spaced({w.failure, w.replaced, w.concern, w.codes, w.qText}));
  const QString replaced = w.replaced.toLower();
  const QString correction = w.correctionNote.toLower();
  QList<PartAdvice> out;
  for (const AdviceRule& r : adviceRules()) {
    if (!r.pattern.match(story).hasMatch()) continue;
    if (r.unless && r.unless->match(story).hasMatch()) continue;
    if (!adviceFollowed(r.advice, w, replaced, correction)) out << r.advice;
  }
  return out;
}

std::optional<OemTips> oemClaimTips(const QString& vehicle, const WarrantyInput& w) {
  // The vehicle text and the quick make are joined and lowercased to suit the lower-case group
  // patterns. The first group that matches wins; nothing matching gives nullopt.
  const QString v = (vehicle + u' ' + w.qMake).toLower();
  for (const OemGroup& g : oemGroups())
    if (g.pattern.match(v).hasMatch()) return g.tips;
  return std::nullopt;
}

// Flags are only ever set, never cleared. The fix is skipped when the correction already contains
// all of it, ignoring case. That is stricter than the four-word lead adviceFollowed checks.
void applyAdvice(WarrantyInput& w, const PartAdvice& a, bool part) {
  if (part && !a.part.isEmpty()) w.replaced = a.part;
  if (a.needsProgramming) w.programmed = true;
  if (a.needsConfiguration) w.configured = true;
  if (a.needsCalibration) w.calibrated = true;
  if (a.fix.isEmpty() || w.correctionNote.toLower().contains(a.fix.toLower())) return;
  QString before = w.correctionNote.trimmed();
  if (before.endsWith(u'.')) before.chop(1);
  // A trailing period is dropped before the join, to avoid a double stop. For example, "Replaced
  // motor." plus the window fix gives "Replaced motor. Performed the window initialization".
  w.correctionNote = before.isEmpty() ? a.fix : before + ". " + a.fix;
}

void applyAllAdvice(WarrantyInput& w, const QList<PartAdvice>& advice) {
  // Only the first advice that names a part writes it into w.replaced. Later advice still sets its
  // flags and fixes but leaves the part alone.
  bool part = true;
  for (const PartAdvice& a : advice) {
    applyAdvice(w, a, part);
    if (!a.part.isEmpty()) part = false;
  }
}
