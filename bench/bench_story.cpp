// Story engine timings. The warranty tab recomputes its story, highlights and warnings on every
// keystroke, so these must stay well within a frame.

#include <benchmark/benchmark.h>

#include <QString>

#include "app/story/intel.h"
#include "app/story/quick.h"
#include "app/story/story.h"
#include "app/story/tellit.h"
#include "bench/warranty_claim.h"
#include "tests/story/long_paste.h"

namespace {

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

// Thousands of different "customer says" clauses: each is checked against the concerns before it,
// so the time per clause (time / N) must stay flat from 1,000 to 10,000 clauses.
void BM_TellItManyConcerns(benchmark::State& state) {
  QString text;
  for (int i = 0; i < state.range(0); ++i)
    text += QStringLiteral("customer says noise number %1, ").arg(i);
  qsizetype concerns = 0;
  for (auto _ : state) {
    Ticket ticket;
    benchmark::DoNotOptimize(tellIt(ticket, text));
    concerns = ticket.concerns.size();
  }
  state.counters["concerns"] = double(concerns);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TellItManyConcerns)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMillisecond);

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
