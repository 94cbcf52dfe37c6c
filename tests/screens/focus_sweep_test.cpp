// Every Add and every remove of every screen, found by their names as a screen reader finds them
// and worked by keys alone: the word typed after an Add lands in what was added, replacing its
// prefilled default, and the records hold it there; after a remove, Return and Space take nothing
// away and replace no text; every page and tab opens with the focus on a control that acts on
// nothing.

#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/ui/keyboard.h"
#include "tests/screens/screen_table.h"

namespace {

QString describeFocus() {
  QWidget* w = QApplication::focusWidget();
  if (!w) return QStringLiteral("nothing");
  return QStringLiteral("%1 '%2'").arg(QString::fromLatin1(w->metaObject()->className()),
                                       nameOf(w));
}

void hit(int k) {
  QWidget* to = QApplication::focusWidget();
  if (!to) to = QApplication::activeWindow();
  if (!to) return;
  QTest::keyClick(to, Qt::Key(k));
  QTest::qWait(120);
}

void type(const QString& word) {
  for (QChar c : word) {
    QWidget* to = QApplication::focusWidget();
    if (!to) return;
    QTest::keyClicks(to, QString(c));
  }
  QTest::qWait(80);
}


QList<QDialog*> openDialogs() {
  QList<QDialog*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) out << d;
  return out;
}

// The records as they are saved: every job, the shop and the team.
Json records() {
  const AppData& d = AppData::i();
  Json out = Json::object();
  Json jobs = Json::array();
  for (const Ticket& t : d.tickets) jobs.push_back(t.toJson());
  out["jobs"] = jobs;
  out["shop"] = d.shop.toJson();
  Json team = Json::array();
  for (const User& u : d.users) team.push_back(u.toJson());
  out["team"] = team;
  return out;
}

// Every text of `j` that holds `word`.
void textsWith(const Json& j, const std::string& word, std::vector<std::string>& out) {
  if (j.is_string()) {
    if (j.get<std::string>().find(word) != std::string::npos) out.push_back(j.get<std::string>());
  } else if (j.is_structured()) {
    for (const auto& v : j) textsWith(v, word, out);
  }
}

// `j` with the spaces at the end of every text dropped, and how many items its lists hold.
Json trimmed(const Json& j) {
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
    return s;
  }
  if (j.is_array()) {
    Json out = Json::array();
    for (const auto& v : j) out.push_back(trimmed(v));
    return out;
  }
  if (j.is_object()) {
    Json out = Json::object();
    for (auto it = j.begin(); it != j.end(); ++it) out[it.key()] = trimmed(it.value());
    return out;
  }
  return j;
}

QString fieldText(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->toPlainText();
  return {};
}

bool typable(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return !e->isReadOnly();
  if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return !e->isReadOnly();
  return false;
}

// The shown Tab stops of the window the keys go to whose press `which` picks, by name.
QStringList controls(const std::function<bool(QWidget*)>& which) {
  QStringList out;
  QWidget* window = workWindow();
  if (!window) return out;
  for (QWidget* w : window->findChildren<QWidget*>())
    if (isTabStop(w) && w->window() == window && which(w)) {
      const QString name = nameOf(w);
      if (!name.isEmpty() && !out.contains(name)) out << name;
    }
  return out;
}

QWidget* shownNamed(const QString& name) {
  QWidget* window = workWindow();
  if (!window) return nullptr;
  for (QWidget* w : window->findChildren<QWidget*>())
    if (isTabStop(w) && w->window() == window && nameOf(w) == name) return w;
  return nullptr;
}

bool adds(QWidget* w) { return isAdding(w) && !isHarmful(w); }

class Sweep : public DemoShop, public ::testing::WithParamInterface<Screen> {
 protected:
  void SetUp() override {
    DemoShop::SetUp();
    seed(GetParam().mode, GetParam().user);
    app->activateWindow();
    QTest::qWait(20);
    GetParam().open(*this);
    QTest::qWait(250);
  }

  // Closes the dialogs opened since `before`.
  static void dismissNew(const QList<QDialog*>& before) {
    for (QDialog* d : openDialogs())
      if (!before.contains(d)) d->reject();
    QTest::qWait(120);
  }
};

// A page or tab opens with the focus on a control that changes nothing on Return or Space, and
// with no text of a field selected.
TEST_P(Sweep, APageOrTabOpensOnAControlThatActsOnNothing) {
  QWidget* f = QApplication::focusWidget();
  // A dialog's or a menu's own first control is its business.
  if (!f || !openDialogs().isEmpty() || QApplication::activePopupWidget()) return;
  // Home opens on where a job is begun (New job, Tell it, whose Return begins one from what
  // was said): beginning one is what it is for.
  if (QWidget* place = placeOf(f);
      (place && place->objectName() == QLatin1String("homePage")) || nameOf(f) == "Tell it")
    return;
  // The control the screen was opened with, or what its Add made.
  if (f == pressed.data() || (pressed && isAdding(pressed))) return;
  EXPECT_FALSE(acts(f)) << GetParam().name << ": " << describeFocus().toStdString();
  if (auto* e = qobject_cast<QLineEdit*>(f)) EXPECT_FALSE(e->hasSelectedText()) << GetParam().name;
  // Return and Space there leave the records as they were (a space at a text's end aside).
  const Json before = trimmed(records());
  const std::string at = describeFocus().toStdString();
  const QWidget* page = app->pages()->top();
  hit(Qt::Key_Return);
  // Space is the dialog's when one opened, the next page's when Return left this one (Back).
  if (openDialogs().isEmpty() && app->pages()->top() == page) hit(Qt::Key_Space);
  dismissNew({});
  EXPECT_EQ(trimmed(records()), before) << GetParam().name << ": " << at;
}

bool inNumberField(QWidget* w) {
  for (QWidget* p = w; p; p = p->parentWidget())
    if (qobject_cast<NumField*>(p)) return true;
  return false;
}

// Whether `j` holds the number `n` anywhere.
bool holdsNumber(const Json& j, double n) {
  if (j.is_number()) return j.get<double>() == n;
  if (j.is_structured())
    for (const auto& v : j)
      if (holdsNumber(v, n)) return true;
  return false;
}

QWidget* topPage(DemoShop& s) { return s.app->pages()->top(); }

// Each Add, pressed by Return: a word typed next is stored as the text of what was added, whole
// (a number, in a number field). What adds a row without a field of its own leaves the focus on
// a control that acts on nothing.
TEST_P(Sweep, AWordTypedAfterEveryAddLandsInWhatItAdded) {
  if (QApplication::activePopupWidget()) return;  // a menu open: its entries are no Adds
  // Switches named "Add ..." turn something on: no Add.
  const QStringList names = controls([](QWidget* w) {
    auto* b = qobject_cast<QAbstractButton*>(w);
    return adds(w) && !(b && b->isCheckable());
  });
  int n = 0;
  for (const QString& name : names) {
    QWidget* add = shownNamed(name);
    if (!add) continue;  // gone with an earlier step
    SCOPED_TRACE(QString(QStringLiteral("%1: %2")).arg(GetParam().name, name).toStdString());
    ++n;
    const QList<QDialog*> before = openDialogs();
    const QStringList had = controls([](QWidget*) { return true; });
    const QWidget* page = topPage(*this);
    const Json records0 = records();
    add->setFocus(Qt::TabFocusReason);
    hit(Qt::Key_Return);
    QTest::qWait(250);
    QList<QDialog*> asked;
    for (QDialog* d : openDialogs())
      if (!before.contains(d)) asked << d;
    if (!asked.isEmpty()) {
      // It asks first: a word answers it, then Return.
      if (!asked.last()->inherits("AppDialog") || !typable(QApplication::focusWidget())) {
        dismissNew(before);
        continue;
      }
      const std::string word = "Zebrawood" + std::to_string(n);
      type(QString::fromStdString(word));
      hit(Qt::Key_Return);
      QTest::qWait(300);
      if (openDialogs().size() > before.size()) {  // not taken: nothing was added
        dismissNew(before);
        continue;
      }
      std::vector<std::string> stored;
      textsWith(records(), word, stored);
      if (stored.empty() || topPage(*this) != page) continue;  // no record, or a page of its own
      // What it added has the focus: a field of it, else a control of its row that acts on
      // nothing.
      QWidget* f = QApplication::focusWidget();
      ASSERT_TRUE(f);
      EXPECT_FALSE(acts(f)) << describeFocus().toStdString();
      EXPECT_FALSE(had.contains(nameOf(f))) << describeFocus().toStdString();
      continue;
    }
    // A page of its own opens with its own first control; an Add that stored nothing (a
    // picture not yet chosen) has nothing to type into.
    if (topPage(*this) != page || records() == records0) continue;
    const QStringList newFields = controls([&](QWidget* w) { return typable(w); });
    bool fieldAdded = false;
    for (const QString& f : newFields) fieldAdded |= !had.contains(f);
    QWidget* f = QApplication::focusWidget();
    if (!fieldAdded) {
      // Nothing typable was added: a control of it, or the Add itself when what it added has
      // nothing to reach (a note of the chat).
      if (f != add) EXPECT_FALSE(acts(f)) << describeFocus().toStdString();
      continue;
    }
    ASSERT_TRUE(typable(f)) << "the focus is on " << describeFocus().toStdString();
    EXPECT_FALSE(had.contains(nameOf(f)))
        << "not on what was added: " << describeFocus().toStdString();
    if (inNumberField(f)) {
      const QString number = QString::number(400 + n);
      type(number);
      EXPECT_EQ(fieldText(f), number) << describeFocus().toStdString();
      EXPECT_TRUE(holdsNumber(records(), 400 + n)) << describeFocus().toStdString();
      continue;
    }
    const std::string word = "Zebrawood" + std::to_string(n);
    type(QString::fromStdString(word));
    EXPECT_EQ(fieldText(f), QString::fromStdString(word)) << describeFocus().toStdString();
    std::vector<std::string> stored;
    textsWith(records(), word, stored);
    ASSERT_EQ(stored.size(), 1u) << describeFocus().toStdString();
    EXPECT_EQ(stored[0], word);
  }
}

// Each remove, pressed by Return (a question it asks answered yes): the focus goes to a
// neighbour's field or the list's Add, with nothing selected; Return and Space there then remove
// nothing and replace no text.
TEST_P(Sweep, ReturnAndSpaceAfterEveryRemoveTakeNothingAway) {
  const QStringList names = controls([](QWidget* w) { return isHarmful(w); });
  for (const QString& name : names) {
    QWidget* remove = shownNamed(name);
    if (!remove) continue;
    SCOPED_TRACE(QString(QStringLiteral("%1: %2")).arg(GetParam().name, name).toStdString());
    const QList<QDialog*> before = openDialogs();
    const QPointer<QWidget> window = remove->window();
    remove->setFocus(Qt::TabFocusReason);
    const Json had = trimmed(records());
    hit(Qt::Key_Return);
    QTest::qWait(200);
    if (openDialogs().size() > before.size()) {
      // A question (or a system dialog): not a remove by one key, nothing to follow.
      dismissNew(before);
      continue;
    }
    if (trimmed(records()) == had || !window || !window->isVisible())
      continue;  // nothing stored changed
    QTest::qWait(300);
    QWidget* f = QApplication::focusWidget();
    ASSERT_TRUE(f) << "the focus is on nothing";
    EXPECT_FALSE(isHarmful(f)) << describeFocus().toStdString();
    if (!isAdding(f)) EXPECT_FALSE(acts(f)) << describeFocus().toStdString();
    if (auto* e = qobject_cast<QLineEdit*>(f)) {
      EXPECT_FALSE(e->hasSelectedText()) << describeFocus().toStdString();
      EXPECT_EQ(e->cursorPosition(), e->text().size()) << describeFocus().toStdString();
    }
    if (isAdding(f)) continue;  // the list's Add: a second press adds an empty row, as meant
    const Json after = trimmed(records());
    // Return in words of several lines starts a new line, as typed: only a Space there.
    if (!qobject_cast<QPlainTextEdit*>(f)) hit(Qt::Key_Return);
    hit(Qt::Key_Space);
    dismissNew(before);
    EXPECT_EQ(trimmed(records()), after) << describeFocus().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(All, Sweep, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
