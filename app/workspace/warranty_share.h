#pragma once

// The warranty tab's test chips and its fix-sharing step: after a copy or print of the built
// story, the job's fix goes to Learning once per distinct fix and code list.

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

struct TestChip {
  QString key;    // as WarrantyInput::checks stores it
  QString label;  // as the chip shows it and the shared case names it
};
// The 13 tests in the story engine's order.
const QList<TestChip>& testChips();

// The notice after the first successful share on this installation.
extern const QString kShareNotice;

// Shares the job's fix unless it has no fix text, no codes, or was shared already (or is being
// shared right now). On success remembers the key on the job and saves; `context` shows the
// first-share notice while it still exists.
QCoro::Task<> shareFix(QPointer<QWidget> context, QString ticketId);
