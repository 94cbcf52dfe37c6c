#include "app/workspace/tab_rows.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include "app/shell/controls.h"
#include "app/shell/theme.h"

void syncRows(QBoxLayout* layout, QHash<QString, QWidget*>& rows, const QStringList& keys,
              const std::function<QWidget*(const QString& key)>& make) {
  const QSet<QString> wanted(keys.begin(), keys.end());
  for (auto it = rows.begin(); it != rows.end();) {
    if (wanted.contains(it.key())) {
      ++it;
      continue;
    }
    layout->removeWidget(it.value());
    it.value()->hide();
    it.value()->deleteLater();  // the row's own button may be what asked for this
    it = rows.erase(it);
  }
  QSet<QString> placed;
  int at = 0;
  for (const QString& key : keys) {
    if (placed.contains(key)) continue;
    placed.insert(key);
    QWidget* w = rows.value(key);
    if (!w) {
      w = make(key);
      if (!w) continue;
      rows.insert(key, w);
    }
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
  if (chip->property("kind").toString() == kind) return;
  chip->setProperty("kind", kind);
  chip->style()->unpolish(chip);
  chip->style()->polish(chip);
}

void syncNumber(NumField* field, double value) {
  if (field->value() != value) field->input()->setText(numberText(value));
}

void syncText(Field* field, const QString& value) {
  if (field->text() == value) return;
  if (auto* line = qobject_cast<QLineEdit*>(field->input()))
    line->setText(value);
  else if (auto* multi = qobject_cast<QPlainTextEdit*>(field->input()))
    multi->setPlainText(value);
}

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

QVBoxLayout* scrollingColumn(QWidget* tab) {
  auto* outer = new QVBoxLayout(tab);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(tab);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* body = new QWidget(scroll);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 16, 16, 24);
  col->setSpacing(14);
  scroll->setWidget(body);
  return col;
}
