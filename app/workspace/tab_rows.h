#pragma once

// Pieces the job page's tabs share: rows kept per record id, and choice chips.

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

#include "app/ui/controls.h"

class QBoxLayout;
class QPushButton;
class QWidget;

// Keeps one widget per key in `layout`, in the order of `keys`, from the layout's start: rows
// whose key is gone are removed, missing ones are made by `make`, the others keep their state
// (text being typed, focus). A repeated key gets one row.
void syncRows(QBoxLayout* layout, QHash<QString, QWidget*>& rows, const QStringList& keys,
              const std::function<QWidget*(const QString& key)>& make);

// A choice chip: a checkable button shown filled while it is selected.
QPushButton* makeChip(const QString& text, char32_t icon = 0, QWidget* parent = nullptr);
void setChipSelected(QPushButton* chip, bool selected);

// Shows a value the screen changed from code (a rate filled in, a matrix price). A field whose
// text already reads as the value is left alone, so typing is never disturbed.
void syncNumber(NumField* field, double value);
void syncText(Field* field, const QString& value);

// Field options with an identity key (and a hint), and number field options with a key and a
// prefix: the tabs' usual sets.
FieldOptions keyed(const QString& key, const QString& hint = {});
NumFieldOptions keyedNumber(const QString& key, const QString& prefix = {});
