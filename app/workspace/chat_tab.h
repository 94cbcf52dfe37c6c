#pragma once

// The job page's "Chat" tab. It names its job by id and looks the job up in AppData at each
// use, so a cloud change that replaces the record never leaves it writing to a stale one.

#include <QString>
#include <QWidget>
#include <functional>

class ChatTab : public QWidget {
  Q_OBJECT
 public:
  explicit ChatTab(const QString& ticketId, QWidget* parent = nullptr);

 private:
  QString id_;
};
