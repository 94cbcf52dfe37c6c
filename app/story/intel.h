#pragma once

// The story check and claim advice: grades a job's warranty inputs for what claim reviewers
// ask for, names the assembly and the programming or relearn a repair needs, and gives the
// claim tips of the vehicle's maker group. Offline, fixed rules; nothing here saves.

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/records/model.h"

// One completeness item of the story.
struct CheckItem {
  bool ok = false;
  QString title;
  QString hint;  // what to add to pass
  bool operator==(const CheckItem&) const = default;
};

// One advice of the rule table (constant).
struct PartAdvice {
  QString id;
  QString title;
  QString text;
  QString part;  // assembly name for the replaced part, or empty
  bool needsProgramming = false;
  bool needsConfiguration = false;
  bool needsCalibration = false;
  QString fix;  // sentence for the correction note, or empty
  bool operator==(const PartAdvice&) const = default;
};

// One row of the advice table: fires when `pattern` matches the story and `unless` does not.
struct AdviceRule {
  QRegularExpression pattern;
  std::optional<QRegularExpression> unless;
  PartAdvice advice;
};

struct OemTips {
  QString make;  // label of the maker group
  QStringList tips;
  bool operator==(const OemTips&) const = default;
};

// The story's completeness items in their fixed order (11 to 14 of them).
QList<CheckItem> storyCheck(const WarrantyInput& w);
// The advice whose rule fires on the story and that is not yet followed, in table order.
QList<PartAdvice> partAdvice(const WarrantyInput& w);
// The claim tips of the maker group the vehicle text (or qMake) names, or none.
std::optional<OemTips> oemClaimTips(const QString& vehicle, const WarrantyInput& w);
// Writes the advice into the inputs: the part name (when `part`), its flags and its fix sentence.
void applyAdvice(WarrantyInput& w, const PartAdvice& advice, bool part = true);
// Applies each advice in order; only the first one with a part name sets the replaced part.
void applyAllAdvice(WarrantyInput& w, const QList<PartAdvice>& advice);

// The 30 advice rules in table order, built once.
const QList<AdviceRule>& adviceRules();
// Every other pattern the check and the tips compile, for consistency checks.
QList<QRegularExpression> intelPatterns();
