#pragma once

// The frame every shop tool shares: a page whose body scrolls a column that the tool fills
// again whenever what it shows changes.

#include <QList>

#include "app/records/datetime.h"
#include "app/ui/ui.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

class ToolPage : public Page {
  Q_OBJECT
 public:
  ToolPage(const QString& title, const QString& objectName, QWidget* parent = nullptr);

 protected:
  // Puts `w` under the title, in the app bar: it stays put while the column scrolls.
  void setAppBarBottom(QWidget* w);
  // A button floating over the bottom right corner of the page (the page's main action).
  QPushButton* addFloatingButton(const QString& text, char32_t icon, const QString& objectName);
  void resizeEvent(QResizeEvent* e) override;

  // Drops the column's widgets and returns the empty column to fill.
  QVBoxLayout* clearColumn();
  QVBoxLayout* column() const { return column_; }
  QWidget* content() const { return content_; }
  QScrollArea* scroll() const { return scroll_; }

 private:
  QScrollArea* scroll_;
  QWidget* content_;
  QVBoxLayout* column_;
  QPushButton* floating_ = nullptr;
};

// "1 visit", "2 visits".
QString countText(qint64 n, const QString& one, const QString& many);
// Non-empty parts joined with "  ·  ".
QString joinParts(const QStringList& parts);
// month/day/year without leading zeros.
QString dateText(const DateTime& d);
