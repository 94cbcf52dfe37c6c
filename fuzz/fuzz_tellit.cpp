// Any text pasted into Tell it, twice into the same job (a second paste meets what the first
// filled in). It must come back, and every concern it adds must be new to the job.

#include "app/story/tellit.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = fuzzText(data, size);
  Ticket ticket;
  tellIt(ticket, text);
  tellIt(ticket, text);
  for (qsizetype i = 0; i < ticket.concerns.size(); ++i)
    for (qsizetype k = 0; k < i; ++k)
      fuzzCheck(ticket.concerns[i].text.compare(ticket.concerns[k].text, Qt::CaseInsensitive) != 0,
                "a concern was added twice", ticket.concerns[i].text.toStdString());
  return 0;
}
