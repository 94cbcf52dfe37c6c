// One action on a job screen whose job has grown, against the same action on a small job in the
// same run (offscreen, from the press or keystroke to the repainted screen). Counter "x_small"
// is the ratio:
// - sending a chat message into a thread of 5,000 messages, against a thread of 50;
// - opening the chat tab on a thread of 5,000 messages, against one of 50;
// - a keystroke in an invoice line's description on a job of 500 lines, against one of 5;
// - a keystroke in a part line's description with 500 part lines, against 5;
// - removing the first photo of a strip of 300 and adding one at its end, against a strip of 3;
// - a keystroke at the end of a checklist note of 20,000 characters, against one of 200;
// - a keystroke in History's search with 10,000 checked-out jobs, against 100;
// - a keystroke at the end of a customer concern as long as a box takes (100,000 characters),
//   against one of 200;
// - opening a job (its page built, shown and painted) whose stored customer name is 10 MB, against
//   one with a short name.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <chrono>
#include <memory>

#include "app/home/home_page.h"
#include "app/records/data.h"
#include "app/records/limits.h"
#include "app/records/workflow.h"
#include "app/ui/controls.h"
#include "app/workspace/chat_tab.h"
#include "app/workspace/inspect_tab.h"
#include "app/workspace/invoice_tab.h"
#include "app/workspace/media_strip.h"
#include "app/workspace/parts_tab.h"
#include "app/workspace/ticket_page.h"
#include "app/workspace/write_up_tab.h"
#include "bench/screen_bench.h"
#include "bench/warranty_claim.h"
#include "tests/shop_tools/history_gen.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Lets the posted work of an action run (queued refreshes, layouts, deletions) and repaints.
void settle(QWidget* w) {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  w->repaint();
}

template <typename T>
std::unique_ptr<T> shown(std::unique_ptr<T> w) {
  w->resize(1000, 900);
  w->show();
  QTest::qWait(5);
  settle(w.get());
  return w;
}

// Runs `act` on the large screen (timed) and on the small one (the yardstick) each iteration.
template <typename Act>
void measure(benchmark::State& state, QWidget* large, QWidget* small, Act act) {
  double ours = 0, yard = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    act(large);
    settle(large);
    const double took = seconds(start);
    ours += took;
    start = Clock::now();
    act(small);
    settle(small);
    yard += seconds(start);
    state.SetIterationTime(took);
  }
  state.counters["x_small"] = yard > 0 ? ours / yard : 0;
}

AppData& freshData() {
  screenBenchApp();
  AppData& d = AppData::i();
  d.setSaveTimer(std::make_unique<IdleTimer>());
  d.users = {User("Ada Park", "manager")};
  d.me = d.users[0];
  d.tickets.clear();
  return d;
}

void BM_ChatSend5000(benchmark::State& state) {
  AppData& d = freshData();
  for (int count : {50, 5000}) {
    Ticket t(QStringLiteral("chat%1").arg(count));
    for (int i = 0; i < count; ++i) {
      Msg m;
      m.time = DateTime::now();
      m.text = QStringLiteral("Called the customer about the brakes, message %1.").arg(i);
      m.from = i % 3 ? QStringLiteral("Tia Moreno") : QStringLiteral("Ada Park");
      t.chat.append(m);
    }
    d.tickets.append(t);
  }
  auto small = shown(std::make_unique<ChatTab>(QStringLiteral("chat50")));
  auto large = shown(std::make_unique<ChatTab>(QStringLiteral("chat5000")));
  measure(state, large.get(), small.get(), [](QWidget* w) {
    auto* tab = static_cast<ChatTab*>(w);
    static_cast<QPlainTextEdit*>(tab->messageField()->input())->setPlainText("Parts are here.");
    tab->send();
  });
  d.tickets.clear();
}
BENCHMARK(BM_ChatSend5000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Opening the chat tab (built, shown and painted): a thread of 5,000 messages against one of 50.
void BM_ChatOpen5000(benchmark::State& state) {
  AppData& d = freshData();
  for (int count : {50, 5000}) {
    Ticket t(QStringLiteral("chat%1").arg(count));
    for (int i = 0; i < count; ++i) {
      Msg m;
      m.time = DateTime::now();
      m.text = QStringLiteral("Called the customer about the brakes, message %1.").arg(i);
      m.from = i % 3 ? QStringLiteral("Tia Moreno") : QStringLiteral("Ada Park");
      t.chat.append(m);
    }
    d.tickets.append(t);
  }
  double ours = 0, yard = 0;
  for (auto _ : state) {
    for (const char* id : {"chat5000", "chat50"}) {
      const auto start = Clock::now();
      auto tab = std::make_unique<ChatTab>(QString::fromLatin1(id));
      tab->resize(1000, 900);
      tab->show();
      settle(tab.get());
      const double took = seconds(start);
      const bool large = QLatin1String(id) == QLatin1String("chat5000");
      (large ? ours : yard) += took;
      if (large) state.SetIterationTime(took);
    }
  }
  state.counters["x_small"] = yard > 0 ? ours / yard : 0;
  d.tickets.clear();
}
BENCHMARK(BM_ChatOpen5000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Types a letter and removes it again, in turns, at the end of a field's text.
class Typist {
 public:
  void key(QWidget* input) {
    if (auto* multi = qobject_cast<QPlainTextEdit*>(input)) multi->moveCursor(QTextCursor::End);
    if (auto* line = qobject_cast<QLineEdit*>(input)) line->end(false);
    QTest::keyClick(input, add_ ? Qt::Key_X : Qt::Key_Backspace);
    add_ = !add_;
  }

 private:
  bool add_ = true;
};

void BM_InvoiceLineKey500(benchmark::State& state) {
  AppData& d = freshData();
  for (int count : {5, 500}) {
    Ticket t(QStringLiteral("lines%1").arg(count));
    for (int i = 0; i < count; ++i)
      t.lines.append(Line(i % 2 ? QStringLiteral("part") : QStringLiteral("labor"), QString(),
                          QStringLiteral("Line %1").arg(i), QStringLiteral("PN-%1").arg(i), 1,
                          40 + i));
    d.tickets.append(t);
  }
  auto small = shown(std::make_unique<InvoiceTab>(QStringLiteral("lines5")));
  auto large = shown(std::make_unique<InvoiceTab>(QStringLiteral("lines500")));
  Typist typist;
  measure(state, large.get(), small.get(), [&typist](QWidget* w) {
    typist.key(w->findChild<Field*>(QStringLiteral("desc"))->input());
  });
  d.tickets.clear();
}
BENCHMARK(BM_InvoiceLineKey500)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PartsLineKey500(benchmark::State& state) {
  AppData& d = freshData();
  for (int count : {5, 500}) {
    Ticket t(QStringLiteral("parts%1").arg(count));
    Rec r(QStringLiteral("Brakes"), QStringLiteral("Front brakes"), QStringLiteral("now"));
    for (int i = 0; i < count; ++i)
      r.parts.append(Line(QStringLiteral("part"), QString(), QStringLiteral("Pad set %1").arg(i),
                          QStringLiteral("PN-%1").arg(i), 1, 60 + i, 30 + i));
    t.recs.append(r);
    d.tickets.append(t);
  }
  auto small = shown(std::make_unique<PartsTab>(QStringLiteral("parts5")));
  auto large = shown(std::make_unique<PartsTab>(QStringLiteral("parts500")));
  Typist typist;
  measure(state, large.get(), small.get(), [&typist](QWidget* w) {
    typist.key(w->findChild<Field*>(QStringLiteral("desc"))->input());
  });
  d.tickets.clear();
}
BENCHMARK(BM_PartsLineKey500)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_MediaRemoveFirst300(benchmark::State& state) {
  freshData();
  // Paths outside the media folder: each tile shows its broken-picture icon, read from nothing.
  auto paths = [](int count) {
    QStringList out;
    for (int i = 0; i < count; ++i) out << QStringLiteral("photo-%1.jpg").arg(i);
    return out;
  };
  QStringList few = paths(3), many = paths(300);
  auto strip = [](QStringList* list) {
    return shown(
        std::make_unique<MediaStrip>([list] { return list; }, [] {}, QStringLiteral("Photos")));
  };
  auto small = strip(&few);
  auto large = strip(&many);
  measure(state, large.get(), small.get(), [&](QWidget* w) {
    auto* s = static_cast<MediaStrip*>(w);
    QStringList* list = s == large.get() ? &many : &few;
    // What the viewer's delete does: the path leaves the list and the strip shows it. Then it
    // comes back as a photo added at the end.
    const QString first = list->takeFirst();
    s->refresh();
    list->append(first);
    s->refresh();
  });
}
BENCHMARK(BM_MediaRemoveFirst300)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ChecklistNoteKey20k(benchmark::State& state) {
  AppData& d = freshData();
  for (int chars : {200, 20000}) {
    Ticket t(QStringLiteral("note%1").arg(chars));
    Mark& m = t.mpi[QStringLiteral("Front wiper blades")];
    m.grade = QStringLiteral("y");
    m.note = failureOfLength(chars);
    d.tickets.append(t);
  }
  auto small = shown(std::make_unique<InspectTab>(QStringLiteral("note200"), [] {}));
  auto large = shown(std::make_unique<InspectTab>(QStringLiteral("note20000"), [] {}));
  for (QWidget* tab : {static_cast<QWidget*>(small.get()), static_cast<QWidget*>(large.get())}) {
    // The section of the item opens (its rows are made then).
    for (QFrame* f : tab->findChildren<QFrame*>(QStringLiteral("mpiSection")))
      if (f->property("title").toString() == QLatin1String("Wipers and glass"))
        QTest::mouseClick(f->findChild<QWidget*>(QStringLiteral("sectionHead")), Qt::LeftButton);
    settle(tab);
  }
  Typist typist;
  measure(state, large.get(), small.get(), [&typist](QWidget* w) {
    typist.key(w->findChild<Field*>(QStringLiteral("note"))->input());
  });
  d.tickets.clear();
}
BENCHMARK(BM_ChecklistNoteKey20k)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ConcernKeyAtTheCap(benchmark::State& state) {
  AppData& d = freshData();
  d.shop.mode = QStringLiteral("shop");
  for (int chars : {200, kMaxFieldLength}) {
    Ticket t(QStringLiteral("concern%1").arg(chars));
    t.concerns = {Concern{failureOfLength(chars), QStringLiteral("Diagnose")}};
    d.tickets.append(t);
  }
  auto small = shown(std::make_unique<WriteUpTab>(QStringLiteral("concern200"), [] {}));
  auto large =
      shown(std::make_unique<WriteUpTab>(QStringLiteral("concern%1").arg(kMaxFieldLength), [] {}));
  Typist typist;
  measure(state, large.get(), small.get(), [&typist](QWidget* w) {
    typist.key(w->findChild<Field*>(QStringLiteral("concernText"))->input());
  });
  d.tickets.clear();
}
BENCHMARK(BM_ConcernKeyAtTheCap)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_OpenJobWithHugeCustomerName(benchmark::State& state) {
  AppData& d = freshData();
  d.shop.mode = QStringLiteral("shop");
  for (const char* id : {"short", "huge"}) {
    Ticket t{QString::fromLatin1(id)};
    t.vehicle = QStringLiteral("2018 Toyota Camry SE 2.5L");
    t.customer = QLatin1String(id) == QLatin1String("huge")
                     ? QString(5'000'000, QLatin1Char('A'))  // 10 MB of UTF-16
                     : QStringLiteral("Ann Smith");
    d.tickets.append(t);
  }
  double ours = 0, yard = 0;
  for (auto _ : state) {
    for (const char* id : {"huge", "short"}) {
      const auto start = Clock::now();
      auto page = std::make_unique<TicketPage>(*d.find(QString::fromLatin1(id)));
      page->resize(1000, 900);
      page->show();
      settle(page.get());
      const double took = seconds(start);
      const bool large = QLatin1String(id) == QLatin1String("huge");
      (large ? ours : yard) += took;
      if (large) state.SetIterationTime(took);
    }
  }
  state.counters["x_small"] = yard > 0 ? ours / yard : 0;
  d.tickets.clear();
}
BENCHMARK(BM_OpenJobWithHugeCustomerName)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

void BM_HistorySearchKey10000(benchmark::State& state) {
  AppData& d = freshData();
  const DateTime now = *DateTime::parse(QStringLiteral("2026-03-15T12:00:00"));
  QList<Ticket> many = generatedHistory(10000, now), few = many.mid(0, 100);
  for (QList<Ticket>* list : {&many, &few})
    for (Ticket& t : *list) t.stage = QStringLiteral("closed");
  d.tickets = many;
  auto page = std::make_unique<HomePage>(false);
  page->_history = true;
  page->rebuild();
  page = shown(std::move(page));
  auto* search = page->findChild<QLineEdit*>(QStringLiteral("search"));
  Typist typist;
  double ours = 0, yard = 0;
  for (auto _ : state) {
    for (QList<Ticket>* list : {&many, &few}) {
      d.tickets = *list;
      const auto start = Clock::now();
      for (int k = 0; k < 2; ++k) {  // a letter and its removal
        typist.key(search);
        settle(page.get());
      }
      const double took = seconds(start);
      (list == &many ? ours : yard) += took;
      if (list == &many) state.SetIterationTime(took);
    }
  }
  state.counters["x_small"] = yard > 0 ? ours / yard : 0;
  page.reset();
  d.tickets.clear();
}
BENCHMARK(BM_HistorySearchKey10000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
