// Story engine timings. The warranty tab recomputes its story, highlights and warnings on every
// keystroke, so these must stay well within a frame.

#include <benchmark/benchmark.h>

#include <QString>

#include "app/story/intel.h"
#include "app/story/quick.h"
#include "app/story/story.h"
#include "app/story/tellit.h"
#include "tests/story/long_paste.h"

namespace {

// A realistic warranty claim whose story comes to about 2,000 characters.
WarrantyInput claimInput() {
  WarrantyInput w;
  w.caps = true;
  w.concern =
      "Customer states the check engine light comes on after a cold start and the engine "
      "stumbles at idle, mostly after the car sat overnight in the rain, about twice a week";
  w.codes =
      "ECM P0304-00 Cylinder 4 misfire (current)\nECM P0354 ignition coil D circuit "
      "(history), BCM U0100 lost communication with ECM (history)";
  w.failure =
      "Found the ignition coil 4 shorted internally causing the ecm driver to fail. Connector "
      "at coil 4 was fine; the harness checked OK. ECM shorted to ground and blew fuse 15";
  w.causeNote =
      "Measured 0.4 ohms primary resistance on coil 4 against 0.8 ohms spec, other coils within "
      "range; freeze frame saved, fuel trims +3% at idle";
  w.checks = {"concern", "scan", "tsb", "visual", "connector", "power", "wiring", "functional"};
  w.replaced = "Ignition coil 4 and engine control module.";
  w.oldPn = "12345-ABC";
  w.newPn = "12345-ABD";
  w.swBefore = "A0B1C2";
  w.swAfter = "A0B1C5";
  w.programmed = true;
  w.configured = true;
  w.correctionNote =
      "Programmed the new ECM with the latest calibration, performed the idle relearn and "
      "retested, no misfire counts on cylinder 4 over a 15 minute road test";
  w.ops = "123456, Replace ignition coil, 0.6\nA1234 Program ECM 0.8 hrs\nB7788 | 0.3 hrs";
  return w;
}

const QString kVehicle = QStringLiteral("2019 Ford F-150 3.5L EcoBoost");

// A technician's free story of about 2,000 characters.
QString techStory() {
  const QString s = QStringLiteral(
      "Customer states the hybrid system goes into fail safe mode on the highway. I verified the "
      "concern on a road test. I found a GPS tracker wired into the harness at hybrid module 2. "
      "Water found in the connector from the cowl; terminals were corroded. ");
  QString out;
  while (out.size() < 1600) out += s;
  return out + QStringLiteral(
                   "I removed the tracker and repaired the harness with solder and heat shrink. "
                   "Cleared codes and test drove 20 miles, no fail safe mode. Then i reflashed "
                   "the hybrid control module to the latest software level per TSB. Verified "
                   "repair all on my own.");
}

void BM_WarrantyTabRecompute(benchmark::State& state) {
  const WarrantyInput w = claimInput();
  for (auto _ : state) {
    const QString story = buildWarrantyStory(w, kVehicle);
    benchmark::DoNotOptimize(highlight(story));
    benchmark::DoNotOptimize(
        watchFor(w.failure + ' ' + w.causeNote + ' ' + w.concern + ' ' + w.correctionNote));
    benchmark::DoNotOptimize(storyCheck(w));
    benchmark::DoNotOptimize(partAdvice(w));
    benchmark::DoNotOptimize(story);
  }
  state.counters["story_chars"] = double(buildWarrantyStory(w, kVehicle).size());
}
BENCHMARK(BM_WarrantyTabRecompute)->Unit(benchmark::kMicrosecond);

void BM_BuildWarrantyStory(benchmark::State& state) {
  const WarrantyInput w = claimInput();
  for (auto _ : state) benchmark::DoNotOptimize(buildWarrantyStory(w, kVehicle));
}
BENCHMARK(BM_BuildWarrantyStory)->Unit(benchmark::kMicrosecond);

void BM_QuickStoryWithHighlights(benchmark::State& state) {
  const QString text = techStory();
  for (auto _ : state) {
    const QString story = quickStory(text, true, kVehicle);
    benchmark::DoNotOptimize(highlight(story));
    benchmark::DoNotOptimize(watchFor(text));
  }
  state.counters["text_chars"] = double(text.size());
}
BENCHMARK(BM_QuickStoryWithHighlights)->Unit(benchmark::kMicrosecond);

// 20,000-character pastes built to provoke backtracking: long connective, comma, blank, digit
// and punctuation runs around the words the patterns look for.
QString hostilePaste(int kind) {
  static const char* units[] = {"and then ",       ", , ",     "       ",
                                "1234567890",      "!!!...;;", "shorted and causing ",
                                "I am my our we ", "ecm, | ",  "customer states found "};
  const QString unit = QString::fromUtf8(units[kind]);
  return unit.repeated(20000 / unit.size() + 1).left(19999) + QStringLiteral("x");
}

void BM_PasteEveryFunction(benchmark::State& state) {
  const QString text = hostilePaste(int(state.range(0)));
  WarrantyInput w;
  w.concern = w.codes = w.failure = w.causeNote = w.replaced = w.correctionNote = w.ops = text;
  for (auto _ : state) {
    benchmark::DoNotOptimize(buildWarrantyStory(w, text));
    benchmark::DoNotOptimize(warrantySentence(text));
    benchmark::DoNotOptimize(termIn(text));
    benchmark::DoNotOptimize(codeList(text));
    benchmark::DoNotOptimize(opHours(text));
    benchmark::DoNotOptimize(quickStory(text, true, text));
    benchmark::DoNotOptimize(story::_techVoice(text));
    benchmark::DoNotOptimize(watchFor(text));
    benchmark::DoNotOptimize(highlight(text));
  }
}
BENCHMARK(BM_PasteEveryFunction)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

const QString kTellItExample =
    "Left front 3/32 34 psi, front pads 2 mm, rotors grooved, wipers streaking, customer says "
    "it grinds when braking, everything else good";

void BM_TellItCardExample(benchmark::State& state) {
  for (auto _ : state) {
    Ticket ticket;
    benchmark::DoNotOptimize(tellIt(ticket, kTellItExample));
  }
}
BENCHMARK(BM_TellItCardExample)->Unit(benchmark::kMicrosecond);

void BM_TellItLongPaste(benchmark::State& state) {
  const QString paste = longPaste();
  for (auto _ : state) {
    Ticket ticket;
    benchmark::DoNotOptimize(tellIt(ticket, paste));
  }
}
BENCHMARK(BM_TellItLongPaste)->Unit(benchmark::kMillisecond);

// The story check, the part advice and the maker tips with the paste in the failure text.
void BM_StoryIntelLongPaste(benchmark::State& state) {
  const QString paste = longPaste();
  WarrantyInput w;
  w.failure = paste;
  for (auto _ : state) {
    benchmark::DoNotOptimize(storyCheck(w));
    benchmark::DoNotOptimize(partAdvice(w));
    benchmark::DoNotOptimize(oemClaimTips(paste, w));
  }
}
BENCHMARK(BM_StoryIntelLongPaste)->Unit(benchmark::kMillisecond);

}  // namespace
