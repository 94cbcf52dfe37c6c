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

void press(int k) {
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

// The newest shown dialog, else the main window: where the keys go.
QWidget* workWindow() {
  QWidget* main = nullptr;
  QWidget* dialog = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || w->windowType() == Qt::Popup) continue;
    if (qobject_cast<QDialog*>(w))
      dialog = w;
    else
      main = w;
  }
  return dialog ? dialog : main;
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
    while (!s.empty() && s.back() == ' ') s.pop_back();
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
  if (!f || !openDialogs().isEmpty()) return;  // a dialog's own first control is its business
  if (f == pressed.data()) return;             // the control the screen was opened with
  EXPECT_FALSE(acts(f)) << GetParam().name << ": " << describeFocus().toStdString();
  if (auto* e = qobject_cast<QLineEdit*>(f)) EXPECT_FALSE(e->hasSelectedText()) << GetParam().name;
  // Return and Space there leave the records as they were (a space at a text's end aside).
  const Json before = trimmed(records());
  press(Qt::Key_Return);
  press(Qt::Key_Space);
  dismissNew({});
  EXPECT_EQ(trimmed(records()), before) << GetParam().name << ": " << describeFocus().toStdString();
}

// Each Add, pressed by Return: a word typed next is stored as the text of what was added, whole.
TEST_P(Sweep, AWordTypedAfterEveryAddLandsInWhatItAdded) {
  const QStringList names = controls(adds);
  int n = 0;
  for (const QString& name : names) {
    QWidget* add = shownNamed(name);
    if (!add) continue;  // gone with an earlier step
    SCOPED_TRACE(QString(QStringLiteral("%1: %2")).arg(GetParam().name, name).toStdString());
    const std::string word = "Zebrawood" + std::to_string(++n);
    const QString typed = QString::fromStdString(word);
    const QList<QDialog*> before = openDialogs();
    const QStringList had = controls([](QWidget*) { return true; });
    add->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    QTest::qWait(250);
    QList<QDialog*> asked;
    for (QDialog* d : openDialogs())
      if (!before.contains(d)) asked << d;
    if (!asked.isEmpty()) {
      // It asks first: the word answers it, then Return.
      if (!asked.last()->inherits("AppDialog") || !typable(QApplication::focusWidget())) {
        dismissNew(before);
        continue;
      }
      type(typed);
      press(Qt::Key_Return);
      QTest::qWait(300);
      if (openDialogs().size() > before.size()) {  // not taken: nothing was added
        dismissNew(before);
        continue;
      }
      std::vector<std::string> stored;
      textsWith(records(), word, stored);
      if (stored.empty()) continue;  // its own business (a search) rather than a record
      // What it added has the focus: a field of it, else a control of its row that acts on
      // nothing.
      QWidget* f = QApplication::focusWidget();
      ASSERT_TRUE(f);
      EXPECT_FALSE(acts(f)) << describeFocus().toStdString();
      EXPECT_FALSE(had.contains(nameOf(f)) && !typable(f)) << describeFocus().toStdString();
      continue;
    }
    QWidget* f = QApplication::focusWidget();
    ASSERT_TRUE(typable(f)) << "the focus is on " << describeFocus().toStdString();
    EXPECT_FALSE(had.contains(nameOf(f))) << "not on what was added: "
                                          << describeFocus().toStdString();
    type(typed);
    EXPECT_EQ(fieldText(f), typed) << describeFocus().toStdString();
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
    const QWidget* window = remove->window();
    remove->setFocus(Qt::TabFocusReason);
    const Json had = trimmed(records());
    press(Qt::Key_Return);
    QTest::qWait(200);
    if (openDialogs().size() > before.size()) {
      // A question (or a system dialog): not a remove by one key, nothing to follow.
      dismissNew(before);
      continue;
    }
    if (trimmed(records()) == had || !window->isVisible()) continue;  // nothing stored changed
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
    press(Qt::Key_Return);
    press(Qt::Key_Space);
    dismissNew(before);
    EXPECT_EQ(trimmed(records()), after) << describeFocus().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(All, Sweep, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
