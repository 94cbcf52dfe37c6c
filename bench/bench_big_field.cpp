// A field holding a 10 MB stored text (a customer name or a story saved so by an older program or a
// damaged import), of one line (argument 1) and of several (4): taking the focus, then one key at
// the end of it, until the window is repainted, against the same on a field of as many lines
// holding 200 characters in the same run. Counters "x_200_focus" and
// "x_200_key" are the ratios; "key_ms" and "focus_ms" are the big field's own times.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <memory>

#include "app/ui/controls.h"
#include "bench/screen_bench.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// A window with a button to hold the focus elsewhere, and the field under test.
struct Form {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QLineEdit* other = nullptr;
  Field* field = nullptr;
  QString latest;
  bool add = false;

  int lines;

  Form(const QString& text, int lines) : lines(lines) {
    auto* l = new QVBoxLayout(window.get());
    other = new QLineEdit(window.get());
    l->addWidget(other);
    field = new Field(
        lines == 1 ? QStringLiteral("Customer name") : QStringLiteral("Story"), text,
        [this](const QString& t) { latest = t; }, lines, window.get());
    l->addWidget(field);
    window->resize(600, 200);
    window->show();
    window->activateWindow();
    QTest::qWait(5);
  }
  double focus() {
    other->setFocus();
    QCoreApplication::processEvents();
    const auto start = Clock::now();
    field->input()->setFocus();
    QCoreApplication::sendPostedEvents();
    window->repaint();
    return seconds(start);
  }
  // The caret to the end, then one key there: a removal, then an x in its place.
  double key() {
    const auto start = Clock::now();
    QTest::keyClick(field->input(), Qt::Key_End, lines == 1 ? Qt::NoModifier : Qt::ControlModifier);
    QTest::keyClick(field->input(), add ? Qt::Key_X : Qt::Key_Backspace);
    QCoreApplication::sendPostedEvents();
    window->repaint();
    add = !add;
    return seconds(start);
  }
};

void BM_BigFieldFocusAndKey(benchmark::State& state) {
  screenBenchApp();
  const QString small = QStringLiteral("Ann Smith, fleet account ").repeated(8);
  const QString big = QStringLiteral("Ann Smith, fleet account ").repeated(400000);
  const int lines = int(state.range(0));
  Form yard(small, lines);
  Form form(big, lines);
  for (Form* f : {&yard, &form}) {  // what the first key of a run loads is not timed
    f->focus();
    f->key();
    f->key();
  }
  double focus = 0, key = 0, yardFocus = 0, yardKey = 0;
  for (auto _ : state) {
    const double f = form.focus();
    const double k = form.key();
    focus += f;
    key += k;
    yardFocus += yard.focus();
    yardKey += yard.key();
    state.SetIterationTime(f + k);
  }
  if (form.field->text().size() < big.size() - 1) {
    state.SkipWithError(QStringLiteral("the stored text was cut to %1 of %2").arg(form.field->text().size()).arg(big.size()).toStdString().c_str());
    return;
  }
  const double n = double(state.iterations());
  state.counters["chars"] = double(big.size());
  state.counters["focus_ms"] = 1000 * focus / n;
  state.counters["key_ms"] = 1000 * key / n;
  state.counters["x_200_focus"] = yardFocus > 0 ? focus / yardFocus : 0;
  state.counters["x_200_key"] = yardKey > 0 ? key / yardKey : 0;
}
BENCHMARK(BM_BigFieldFocusAndKey)
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace
