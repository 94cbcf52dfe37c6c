// Any text through the story functions: the bytes are cut at tabs into the warranty inputs and
// the vehicle; the story is built, checked, advised on, highlighted and turned into a quick story.
// The highlighted runs must put the story back together.

#include <QStringList>

#include "app/story/intel.h"
#include "app/story/quick.h"
#include "app/story/story.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QStringList parts = fuzzText(data, size).split(u'\t');
  auto part = [&](int i) { return i < parts.size() ? parts[i] : QString(); };
  WarrantyInput w;
  w.concern = part(0);
  w.failure = part(1);
  w.causeNote = part(2);
  w.correctionNote = part(3);
  w.codes = part(4);
  w.ops = part(5);
  w.replaced = part(6);
  w.oldPn = part(7);
  w.newPn = part(8);
  w.swBefore = part(9);
  w.swAfter = part(10);
  const QString vehicle = part(11);
  w.caps = size % 2 == 1;
  w.programmed = size % 3 == 0;

  const QString story = buildWarrantyStory(w, vehicle);
  QString joined;
  for (const Span& s : highlight(story)) {
    fuzzCheck(!s.text.isEmpty(), "an empty highlight run");
    joined += s.text;
  }
  fuzzCheck(joined == story, "the highlight runs do not make the story", story.toStdString());

  storyCheck(w);
  const QList<PartAdvice> advice = partAdvice(w);
  oemClaimTips(vehicle, w);
  watchFor(w.failure + u' ' + w.causeNote + u' ' + w.concern + u' ' + w.correctionNote);
  quickStory(parts.join(u' '), w.caps, vehicle);
  opCodes(w.ops);
  opHours(w.ops);
  codeList(w.codes);
  warrantySentences(w.failure);
  applyAllAdvice(w, advice);
  buildWarrantyStory(w, vehicle);
  return 0;
}
