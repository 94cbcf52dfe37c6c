#pragma once

// A root view with one job in the store, and helpers that type into the tabs' fields the way a
// person does (so every keystroke reaches the record).

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/records/data.h"
#include "app/ui/controls.h"
#include "tests/home/shell_fixture.h"

class TabTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    open(900, 1400);
    AppData::i().tickets = {Ticket(QStringLiteral("job1"))};
  }

  Ticket& job() { return AppData::i().tickets[0]; }

  // A tab of type T for the job, shown in the root view.
  template <typename T>
  T* tab(const QString& id = QStringLiteral("job1")) {
    auto* t = new T(id, app.get());
    t->setGeometry(0, 0, 900, 1400);
    t->show();
    QTest::qWait(1);
    return t;
  }

  // Replaces the text of a one-line input by typing.
  static void type(QLineEdit* edit, const QString& text) {
    ASSERT_TRUE(edit);
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
      QTest::keyClick(edit, Qt::Key_Backspace);
    else
      QTest::keyClicks(edit, text);
  }
  static void type(QWidget* scope, const QString& name, const QString& text) {
    ASSERT_TRUE(scope);
    if (auto* n = scope->findChild<NumField*>(name)) return type(n->input(), text);
    auto* f = scope->findChild<Field*>(name);
    ASSERT_TRUE(f) << name.toStdString();
    type(qobject_cast<QLineEdit*>(f->input()), text);
  }
  static QString fieldText(QWidget* scope, const QString& name) {
    if (auto* n = scope->findChild<NumField*>(name)) return n->input()->text();
    if (auto* f = scope->findChild<Field*>(name)) return f->text();
    return QStringLiteral("<none>");
  }
  static QString text(QWidget* scope, const QString& name) {
    auto* l = scope ? scope->findChild<QLabel*>(name) : nullptr;
    return l ? l->text() : QStringLiteral("<none>");
  }
  static bool shown(QWidget* w) { return w && w->isVisibleTo(w->window()); }
};
