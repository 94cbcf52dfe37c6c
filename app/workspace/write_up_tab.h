#pragma once

// The job page's "Write-up" tab. It names its job by id and looks the job up in AppData at each
// use, so a cloud change that replaces the record never leaves it writing to a stale one.

#include <QString>
#include <QWidget>
#include <functional>

class WriteUpTab : public QWidget {
  Q_OBJECT
 public:
  WriteUpTab(const QString& ticketId, std::function<void()> onChanged, QWidget* parent = nullptr);

 private:
  QString id_;
  std::function<void()> onChanged_;
};
