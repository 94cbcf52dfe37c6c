/*
 * Keeps per-record row widgets in a box layout in step with a list of keys, and builds the chips
 * and keyed field options the job tabs use. syncRows deletes the rows whose key is gone and
 * reorders the rest in place, so rows that stay keep their state. The sync helpers write only a
 * value that differs, so a refresh after each change leaves an unchanged field alone.
 */
#include "app/workspace/tab_rows.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QWidget>

#include "app/ui/controls.h"
#include "app/ui/theme.h"
#include "app/workspace/tab_widgets.h"

void syncRows(QBoxLayout* layout, QHash<QString, QWidget*>& rows, const QStringList& keys,
              const std::function<QWidget*(const QString& key)>& make) {
  // Set lookup makes each row's check constant time.
  const QSet<QString> wanted(keys.begin(), keys.end());
  for (auto it = rows.begin(); it != rows.end();) {
    if (wanted.contains(it.key())) {
      ++it;
      continue;
    }
    // The row leaves the layout and is hidden at once, so it stops taking space before the
    // deferred delete runs.
    layout->removeWidget(it.value());
    it.value()->hide();
    it.value()->deleteLater();  // the row's own button may be what asked for this
    // erase returns the next entry, so the loop moves on without skipping one.
    it = rows.erase(it);
  }
  QSet<QString> placed;
  int at = 0;
  for (const QString& key : keys) {
    // A repeated key is placed once, at its first position, and later copies do not advance `at`.
    if (placed.contains(key)) continue;
    placed.insert(key);
    QWidget* w = rows.value(key);
    if (!w) {
      w = make(key);
      // A key that `make` declines gets no row and takes no slot.
      if (!w) continue;
      rows.insert(key, w);
    }
    // A row moves only when it is out of place. For keys [a, b] on a layout [b, a], a is at 1, not
    // 0, and moves to 0, after which b is already at 1.
    if (layout->indexOf(w) != at) {
      layout->removeWidget(w);
      layout->insertWidget(at, w);
    }
    w->show();
    ++at;
  }
}

QPushButton* makeChip(const QString& text, char32_t icon, QWidget* parent) {
  auto* chip = makeButton(text, QStringLiteral("outlined"), icon, parent);
  chip->setCheckable(true);
  chip->setProperty("chip", true);
  return chip;
}

void setChipSelected(QPushButton* chip, bool selected) {
  chip->setChecked(selected);
  const QString kind = selected ? QStringLiteral("tonal") : QStringLiteral("outlined");
  // An unchanged kind skips the costly re-polish.
  if (chip->property("kind").toString() == kind) return;
  chip->setProperty("kind", kind);
  // The style re-reads the property only when the widget is polished again.
  chip->style()->unpolish(chip);
  chip->style()->polish(chip);
}

void syncNumber(NumField* field, double value) {
  if (field->value() != value) field->setValue(value);
}

void syncText(Field* field, const QString& value) { tabs::syncText(field->input(), value); }

FieldOptions keyed(const QString& key, const QString& hint) {
  FieldOptions o;
  o.key = key;
  o.hint = hint;
  return o;
}

NumFieldOptions keyedNumber(const QString& key, const QString& prefix) {
  NumFieldOptions o;
  o.key = key;
  o.prefix = prefix;
  return o;
}
