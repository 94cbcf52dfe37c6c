#pragma once

// The frame every shop tool shares: a page whose body scrolls a column that the tool fills
// again whenever what it shows changes.

#include <QList>

#include "app/records/datetime.h"
#include "app/shell/ui.h"

class QScrollArea;
class QVBoxLayout;

class ToolPage : public Page {
  Q_OBJECT
 public:
  ToolPage(const QString& title, const QString& objectName, QWidget* parent = nullptr);

 protected:
  // Drops the column's widgets and returns the empty column to fill.
  QVBoxLayout* clearColumn();
  QVBoxLayout* column() const { return column_; }
  QWidget* content() const { return content_; }
  QScrollArea* scroll() const { return scroll_; }

 private:
  QScrollArea* scroll_;
  QWidget* content_;
  QVBoxLayout* column_;
};

// "1 visit", "2 visits".
QString countText(qint64 n, const QString& one, const QString& many);
// Non-empty parts joined with "  ·  ".
QString joinParts(const QStringList& parts);
// month/day/year without leading zeros.
QString dateText(const DateTime& d);
