// The shop's canned jobs and the parts-pricing matrix, edited in place in the shop settings.
// Adding or removing a row lays the page out again; typing changes only the record and the
// figures derived from it, so a field never loses its text or focus while typed in.

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/records/data.h"
#include "app/records/money.h"
#include "app/shop_tools/shop_tools.h"
#include "app/ui/accessibility.h"
#include "app/ui/controls.h"
#include "app/ui/keyboard.h"
#include "app/ui/theme.h"

namespace {

Shop& shop() { return AppData::i().shop; }
void save() { AppData::i().save(); }

// These pages are a manager's: every change asks the rule again where it is made, as the page
// may be reached (or still open) after the person signed in changed.
bool mayEdit(const QWidget* page) {
  if (AppData::i().can(QStringLiteral("manager"))) return true;
  showMessage(page, QStringLiteral("Only a manager can change that."));
  return false;
}

FieldOptions fieldKey(const QString& key) {
  FieldOptions o;
  o.key = key;
  return o;
}

NumFieldOptions numKey(const QString& key, const QString& prefix = {}, const QString& suffix = {}) {
  NumFieldOptions o;
  o.prefix = prefix;
  o.suffix = suffix;
  o.key = key;
  return o;
}

QToolButton* closeButton(const QString& name, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setIcon(theme::icon(icons::kClose));
  b->setToolTip(QStringLiteral("Remove"));
  return b;
}

// A row acts on the record it was built for: the one at its place in the list while that place
// still holds its id (stored lists may hold one id twice), else the first with its id (the list
// changed elsewhere since).
template <typename T>
qsizetype placeOf(const QList<T>& list, qsizetype at, const QString& id) {
  if (at >= 0 && at < list.size() && list[at].id == id) return at;
  for (qsizetype i = 0; i < list.size(); ++i)
    if (list[i].id == id) return i;
  return -1;
}

// The canned job a row was built for, with the job's place and id.
struct CannedRef {
  qsizetype at;
  QString id;
  CannedJob* get() const {
    QList<CannedJob>& all = shop().canned;
    const qsizetype i = placeOf(all, at, id);
    return i < 0 ? nullptr : &all[i];
  }
};

// One part line of a canned job.
struct PartRef {
  CannedRef job;
  qsizetype at;
  QString id;
  Line* get() const {
    CannedJob* c = job.get();
    if (!c) return nullptr;
    const qsizetype i = placeOf(c->parts, at, id);
    return i < 0 ? nullptr : &c->parts[i];
  }
};

QString cannedPrice(const CannedJob& c) {
  double parts = 0;
  for (const Line& l : c.parts) parts += l.qty * l.price;
  return money(c.hours * shop().laborRate + parts) + QStringLiteral(" at your rate");
}

// Says which job each control of a canned job's section acts on ("Brake flush: Labor hours",
// "Brake flush, part 2: Price"); jobs of one name are told apart by their place.
void nameJobControls(QWidget* section, const CannedJob& job, qsizetype at) {
  const QString name = job.name.trimmed();
  QString row = name.isEmpty() ? QStringLiteral("Job %1").arg(at + 1) : name;
  qsizetype same = 0;
  for (const CannedJob& c : shop().canned) same += c.name.trimmed() == name ? 1 : 0;
  if (same > 1 && !name.isEmpty()) row += QStringLiteral(" (job %1)").arg(at + 1);
  nameWithRow(section, row);
  int n = 0;
  for (QWidget* line : section->findChildren<QWidget*>(QStringLiteral("partLine")))
    nameWithRow(line, row + QStringLiteral(", part %1").arg(++n));
}

}  // namespace

// ---- Canned jobs ----

CannedJobsPage::CannedJobsPage(QWidget* parent)
    : ToolPage(QStringLiteral("Canned jobs"), QStringLiteral("cannedJobsPage"), parent) {
  QPushButton* add =
      addFloatingButton(QStringLiteral("Add"), icons::kAdd, QStringLiteral("addCanned"));
  connect(add, &QPushButton::clicked, this, [this] {
    if (!mayEdit(this)) return;
    const CannedJob job(QStringLiteral("New job"));
    shop().canned.append(job);
    rebuild();
    save();
  });
  rebuild();
}

void CannedJobsPage::rebuild() {
  QVBoxLayout* col = clearColumn();
  auto* intro = makeLabel(
      QStringLiteral("Jobs you do all the time with their labor hours and parts. Add one to any RO "
                     "in one tap from the Jobs tab, priced and ready."),
      0, 400, true, content());
  intro->setWordWrap(true);
  col->addWidget(intro);
  for (qsizetype i = 0; i < shop().canned.size(); ++i) {
    const CannedJob& job = shop().canned[i];
    const QString id = job.id;
    const CannedRef ref{i, id};
    auto* section =
        new Section(job.name.isEmpty() ? QStringLiteral("Job") : job.name, {}, nullptr, content());
    section->setObjectName(QStringLiteral("canned_") + id);
    auto* price = makeLabel(cannedPrice(job), 0, 700, false);
    price->setObjectName(QStringLiteral("cannedPrice"));
    auto refresh = [ref, price, section] {
      if (const CannedJob* c = ref.get()) {
        price->setText(cannedPrice(*c));
        if (auto* t = section->findChild<QLabel*>(QStringLiteral("sectionTitle")))
          t->setText(c->name.isEmpty() ? QStringLiteral("Job") : c->name);
      }
      save();
    };
    auto* jobName = new Field(
        QStringLiteral("Job name"), job.name,
        [this, ref, refresh](const QString& v) {
          if (!mayEdit(this)) return;
          if (CannedJob* c = ref.get()) c->name = v;
          refresh();
        },
        fieldKey("cn" + id));
    section->addWidget(jobName);
    // Renamed once the name is typed, not at every letter a screen reader would hear.
    if (auto* input = qobject_cast<QLineEdit*>(jobName->input()))
      connect(input, &QLineEdit::editingFinished, section, [ref, section] {
        if (const CannedJob* c = ref.get()) nameJobControls(section, *c, ref.at);
      });
    section->addWidget(new NumField(
        QStringLiteral("Labor hours"), job.hours,
        [this, ref, refresh](double v) {
          if (!mayEdit(this)) return;
          if (CannedJob* c = ref.get()) c->hours = v;
          refresh();
        },
        numKey("ch" + id)));
    section->addWidget(new Field(
        QStringLiteral("Note for the customer (optional)"), job.note,
        [this, ref, refresh](const QString& v) {
          if (!mayEdit(this)) return;
          if (CannedJob* c = ref.get()) c->note = v;
          refresh();
        },
        fieldKey("cnote" + id)));
    for (qsizetype j = 0; j < job.parts.size(); ++j) {
      const Line& line = job.parts[j];
      const QString lid = line.id;
      const PartRef part{ref, j, lid};
      auto* row = new QWidget;
      row->setObjectName(QStringLiteral("partLine"));
      auto* h = new QHBoxLayout(row);
      h->setContentsMargins(0, 0, 0, 0);
      auto edit = [this, part, refresh](auto set) {
        return [this, part, refresh, set](auto v) {
          if (!mayEdit(this)) return;
          if (Line* l = part.get()) set(*l, v);
          refresh();
        };
      };
      h->addWidget(new Field(QStringLiteral("Part"), line.desc,
                             edit([](Line& l, const QString& v) { l.desc = v; }),
                             fieldKey("cpd" + lid), row),
                   3);
      h->addWidget(new Field(QStringLiteral("Part #"), line.partNo,
                             edit([](Line& l, const QString& v) { l.partNo = v; }),
                             fieldKey("cpn" + lid), row),
                   2);
      h->addWidget(
          new NumField(QStringLiteral("Qty"), line.qty, edit([](Line& l, double v) { l.qty = v; }),
                       numKey("cpq" + lid), row),
          1);
      h->addWidget(
          new NumField(QStringLiteral("Price"), line.price,
                       edit([](Line& l, double v) { l.price = v; }), numKey("cpp" + lid, "$"), row),
          2);
      auto* x = closeButton(QStringLiteral("removePart"), row);
      connect(x, &QToolButton::clicked, this, [this, part] {
        if (!mayEdit(this)) return;
        if (CannedJob* c = part.job.get()) {
          const qsizetype at = placeOf(c->parts, part.at, part.id);
          if (at >= 0) c->parts.removeAt(at);
        }
        rebuild();
        save();
      });
      h->addWidget(x, 0, Qt::AlignVCenter);
      section->addWidget(row);
    }
    auto* last = new QWidget;
    auto* h = new QHBoxLayout(last);
    h->setContentsMargins(0, 0, 0, 0);
    auto* part = makeButton(QStringLiteral("Part"), QStringLiteral("text"), icons::kAdd, last);
    part->setObjectName(QStringLiteral("addPart"));
    connect(part, &QPushButton::clicked, this, [this, ref] {
      if (!mayEdit(this)) return;
      if (CannedJob* c = ref.get()) c->parts.append(Line(QStringLiteral("part")));
      rebuild();
      save();
    });
    h->addWidget(part);
    h->addStretch(1);
    price->setParent(last);
    h->addWidget(price);
    auto* del = new QToolButton(last);
    del->setObjectName(QStringLiteral("deleteCanned"));
    del->setIcon(theme::icon(icons::kDeleteOutline));
    del->setToolTip(QStringLiteral("Delete"));
    connect(del, &QToolButton::clicked, this, [this, ref] {
      if (!mayEdit(this)) return;
      QList<CannedJob>& all = shop().canned;
      const qsizetype at = placeOf(all, ref.at, ref.id);
      if (at >= 0) all.removeAt(at);
      rebuild();
      save();
    });
    h->addWidget(del);
    section->addWidget(last);
    nameJobControls(section, job, i);
    col->addWidget(section);
  }
  col->addStretch(1);
}

// ---- Parts matrix ----

MatrixPage::MatrixPage(QWidget* parent)
    : ToolPage(QStringLiteral("Parts pricing matrix"), QStringLiteral("matrixPage"), parent) {
  rebuild();
}

QString MatrixPage::examples() {
  const QList<MatrixTier>& m = shop().matrix;
  return QStringLiteral("Examples: $8 part sells for ") + money(priceFromCost(m, 8)) +
         QStringLiteral(", $40 for ") + money(priceFromCost(m, 40)) +
         QStringLiteral(", $180 for ") + money(priceFromCost(m, 180)) + QStringLiteral(".");
}

void MatrixPage::rebuild() {
  QVBoxLayout* col = clearColumn();
  auto* section = new Section(QStringLiteral("Markup by part cost"), {}, nullptr, content());
  // A section's rows sit tight by default; here the help text, the steps, the buttons and the
  // examples each keep clear of the next.
  section->content()->setSpacing(12);
  auto* help = makeLabel(
      QStringLiteral("Type a part's cost on the Parts tab and its price fills in from these "
                     "steps. Cheaper parts usually carry a bigger markup. Leave \"up to\" empty on "
                     "the last row for everything above."),
      12, 400, true);
  help->setWordWrap(true);
  help->setObjectName(QStringLiteral("matrixHelp"));
  section->addWidget(help);

  auto* ex = makeLabel(examples(), 0, 700);
  ex->setObjectName(QStringLiteral("matrixExamples"));
  ex->setWordWrap(true);
  auto changed = [ex] {
    ex->setText(examples());
    save();
  };
  // A step has no id: rows are laid out again after every removal, so each shows its own step.
  for (qsizetype i = 0; i < shop().matrix.size(); ++i) {
    const MatrixTier& tier = shop().matrix[i];
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("matrixStep"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    // Each step's controls say which step they change.
    const QString step = QStringLiteral(", step %1").arg(i + 1);
    auto* upTo = new NumField(
        QStringLiteral("Cost up to"), tier.upTo,
        [this, i, changed](double v) {
          if (!mayEdit(this)) return;
          if (i < shop().matrix.size()) shop().matrix[i].upTo = v;
          changed();
        },
        numKey("mu" + QString::number(i), "$"), row);
    upTo->input()->setAccessibleName(QStringLiteral("Cost up to") + step);
    h->addWidget(upTo, 1);
    auto* markup = new NumField(
        QStringLiteral("Markup"), tier.markup,
        [this, i, changed](double v) {
          if (!mayEdit(this)) return;
          if (i < shop().matrix.size()) shop().matrix[i].markup = v;
          changed();
        },
        numKey("mp" + QString::number(i), {}, "%"), row);
    markup->input()->setAccessibleName(QStringLiteral("Markup") + step);
    h->addWidget(markup, 1);
    auto* x = closeButton(QStringLiteral("removeStep"), row);
    x->setAccessibleName(QStringLiteral("Remove step %1").arg(i + 1));
    connect(x, &QToolButton::clicked, this, [this, i] {
      if (!mayEdit(this)) return;
      if (i < shop().matrix.size()) shop().matrix.removeAt(i);
      rebuild();
      save();
    });
    h->addWidget(x, 0, Qt::AlignVCenter);
    section->addWidget(row);
  }
  auto* buttons = new QWidget;
  auto* b = new QHBoxLayout(buttons);
  b->setContentsMargins(0, 0, 0, 0);
  auto* add =
      makeButton(QStringLiteral("Add a step"), QStringLiteral("outlined"), icons::kAdd, buttons);
  add->setObjectName(QStringLiteral("addStep"));
  connect(add, &QPushButton::clicked, this, [this] {
    if (!mayEdit(this)) return;
    shop().matrix.append(MatrixTier{0, 0});
    rebuild();
    save();
  });
  b->addWidget(add);
  if (shop().matrix.isEmpty()) {
    auto* common = makeButton(QStringLiteral("Start with a common matrix"), QStringLiteral("tonal"),
                              0, buttons);
    common->setObjectName(QStringLiteral("commonMatrix"));
    connect(common, &QPushButton::clicked, this, [this] {
      if (!mayEdit(this)) return;
      shop().matrix.append({MatrixTier{10, 150}, MatrixTier{50, 100}, MatrixTier{100, 75},
                            MatrixTier{250, 55}, MatrixTier{0, 40}});
      rebuild();
      save();
      // On the first of the steps it filled in.
      for (QWidget* w : content()->findChildren<QWidget*>(QStringLiteral("matrixStep")))
        if (!w->isHidden()) {
          focusFirstIn(w);
          break;
        }
    });
    b->addWidget(common);
  }
  b->addStretch(1);
  section->addWidget(buttons);
  if (!shop().matrix.isEmpty()) {
    section->addWidget(ex);
  } else {
    delete ex;
  }
  col->addWidget(section);
  col->addStretch(1);
}
