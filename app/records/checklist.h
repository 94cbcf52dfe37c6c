#pragma once

// The inspection checklist and job catalogues, and the rule that keeps a job's recommended
// jobs in step with its checklist grades.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/records/model.h"

struct MpiSection {
  QString title;
  QStringList items;
  // The 9 sections with 72 items, in display order.
  static const QList<MpiSection>& all();
};

struct JobCat {
  QString title;
  QStringList jobs;
  // The 18 categories with 224 job names, in display order.
  static const QList<JobCat>& all();
  // Every job name in catalogue order, duplicates dropped.
  static const QStringList& allJobs();
};

// Display grade of a mark, pressure, tread depth or lining; in this order.
enum class Grade { good, soon, now, none };

int itemWeight(const QString& item);
int recOrder(const Rec& a, const Rec& b);
// Stable sort of recommended jobs by recOrder.
void sortRecs(QList<Rec>& recs);
Grade psiGrade(std::optional<qint64> psi, qint64 spec);
// Tread depth (32nds) or lining (mm): none, under 3 now, under 6 soon, else good.
Grade depthGrade(std::optional<qint64> reading);
// "g"/"y"/"r" to good/soon/now; anything else none.
Grade markGrade(const QString& grade);
QString jobFor(const QString& item);
void syncRec(Ticket& ticket, const QString& item, const QString& grade);
