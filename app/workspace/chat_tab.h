#pragma once

// The job page's "Chat" tab: the job's thread of messages, ideas and what the customer said, a
// linked e-mail address and the whole thread sent to it by mail. It names its job by id and looks
// the job up in AppData at each use, so a cloud change that replaces the record never leaves it
// writing to a stale one.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include "app/records/model.h"
#include "app/workspace/job_view.h"

class Field;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// "3/3 2:05 PM": month/day and the time on the 12-hour clock, from the time's own fields.
QString chatTime(const DateTime& time);
// The mailto: link that sends the whole thread to the job's linked address. Address, subject and
// body are percent-encoded as URI components (a blank is %20, a line break %0A).
QString chatMailLink(const Ticket& ticket);

class ChatTab : public JobView {
  Q_OBJECT
 public:
  explicit ChatTab(const QString& ticketId, QWidget* parent = nullptr);

  // Brings the thread, the mail button and the kind chips in step with the job.
  void refresh() override;

  // The actions of the tab's buttons.
  void send();
  void addStory();
  QCoro::Task<> email();
  // Asks "Delete this note?" and removes exactly that message on "Delete".
  QCoro::Task<> askDelete(Msg message);

  QString kind() const { return kind_; }
  void chooseKind(const QString& kind);
  Field* messageField() const { return message_; }

 private:
  Ticket* job() const;
  void rebuildThread(const Ticket& t);
  QWidget* messageRow(const Msg& m);
  // Makes the rows of the page of messages before the oldest one made.
  void showOlder();

  QString id_;
  QString kind_ = QStringLiteral("note");
  Field* email_;
  QToolButton* mail_;
  QLabel* empty_;
  QScrollArea* scroll_;
  QVBoxLayout* thread_;
  QList<Msg> shown_;
  qsizetype first_ = 0;     // the oldest message with a row
  int fromEnd_ = -1;        // while older rows settle: the view's distance from the thread's end
  bool followEnd_ = false;  // a message was added: the view stays at the thread's end
  QString shownFor_;
  QList<QPushButton*> chips_;
  QToolButton* story_;
  Field* message_;
  QToolButton* send_;
};
