#pragma once

// The job page's "Inspect" tab. It names its job by id and looks the job up in AppData at each
// use, so a cloud change that replaces the record never leaves it writing to a stale one.

#include <QString>
#include <QWidget>
#include <functional>

class InspectTab : public QWidget {
  Q_OBJECT
 public:
  InspectTab(const QString& ticketId, std::function<void()> onChanged, QWidget* parent = nullptr);

 private:
  QString id_;
  std::function<void()> onChanged_;
};
