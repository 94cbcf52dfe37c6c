#pragma once

// The job page's "Parts" tab: the part lines of each recommended job that is not declined, priced
// by hand or from the shop's parts matrix by their cost. It names its job by id and looks the job
// up in AppData at each use, so a cloud change that replaces the record never leaves it writing
// to a stale one.

#include <QHash>
#include <QString>
#include <QWidget>

#include "app/records/model.h"
#include "app/workspace/job_view.h"

class QLabel;
class QVBoxLayout;

class PartsTab : public JobView {
  Q_OBJECT
 public:
  explicit PartsTab(const QString& ticketId, QWidget* parent = nullptr);

  // Brings the tab in step with the job: sections and part lines that came or went, totals,
  // profit lines. Fields being typed in keep their text.
  void refresh() override;

  // Appends a part line to a recommended job (the first one takes the job's part number and
  // name).
  void addPart(const QString& recId);

 private:
  friend class PartsRecSection;
  friend class PartsLineEditor;
  Ticket* job() const;
  Rec* rec(const QString& recId) const;
  Line* line(const QString& recId, const QString& lineId) const;
  // After every edit: save, and refresh what derives from it.
  void edited();
  void costChanged(const QString& recId, const QString& lineId, double cost);

  QString id_;
  QLabel* total_;
  QLabel* empty_;
  QVBoxLayout* recs_;
  QHash<QString, QWidget*> recRows_;
};
