#pragma once

// Stored jobs that could not be read at start: the user is told once, by RO number and customer
// where those can still be read, and may save their stored text to a file.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include "app/records/model.h"

class QWidget;

// "2 jobs could not be read: RO 1042 Ann Smith (a price out of range), ... They are kept
// unchanged in a backup."
QString unreadableJobsText(const QList<UnreadableJob>& jobs);
// The jobs' stored texts as one JSON list, each text byte for byte as stored.
QByteArray unreadableJobsFile(const QList<UnreadableJob>& jobs);
// Waits for the whole history, then tells of the jobs the store could not read, if any.
QCoro::Task<> tellUnreadableJobs(QPointer<QWidget> context);
