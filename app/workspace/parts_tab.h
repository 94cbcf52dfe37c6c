#pragma once

// The job page's "Parts" tab. It names its job by id and looks the job up in AppData at each
// use, so a cloud change that replaces the record never leaves it writing to a stale one.

#include <QString>
#include <QWidget>
#include <functional>

class PartsTab : public QWidget {
  Q_OBJECT
 public:
  explicit PartsTab(const QString& ticketId, QWidget* parent = nullptr);

 private:
  QString id_;
};
