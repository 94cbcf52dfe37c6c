// What the keyboard's focus looks like, and how the arrow keys move a choice of one.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "app/ui/accessibility.h"
#include "app/ui/controls.h"
#include "app/ui/focus_ring.h"
#include "app/ui/reading_order.h"
#include "app/ui/theme.h"

namespace {

// Pixels of the ring's violet in a picture.
int violet(const QPixmap& picture) {
  int n = 0;
  const QImage img = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (qAbs(c.red() - 0x8B) <= 6 && qAbs(c.green() - 0x5C) <= 6 && qAbs(c.blue() - 0xF6) <= 6)
        ++n;
    }
  return n;
}

// A dark window that Tab walks through, as a page of the program.
class FocusMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    installAccessibility();
    window = std::make_unique<QWidget>();
    window->setStyleSheet(QStringLiteral("background: #0B0A0F;"));
    column = new QVBoxLayout(window.get());
    first = makeButton(QStringLiteral("First"), QStringLiteral("outlined"), 0, window.get());
    column->addWidget(first);
  }
  void TearDown() override { window.reset(); }
  void show() {
    window->resize(420, 520);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    first->setFocus(Qt::OtherFocusReason);
  }
  // Tabs from the first control until `target` has the focus, as a person reaches it.
  void tabTo(QWidget* target) {
    for (int i = 0; i < 20 && !target->hasFocus(); ++i)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(target->hasFocus()) << target->objectName().toStdString();
  }

  std::unique_ptr<QWidget> window;
  QVBoxLayout* column = nullptr;
  QPushButton* first = nullptr;
};

TEST_F(FocusMarks, EveryKindOfButtonShowsTheVioletRingOnlyWhenReachedByKeyboard) {
  auto* icon = new QToolButton(window.get());
  icon->setIcon(theme::icon(icons::kSettings));
  icon->setToolTip(QStringLiteral("Shop settings"));
  QPushButton* filled =
      makeButton(QStringLiteral("Take it"), QStringLiteral("filled"), icons::kHand, window.get());
  QPushButton* text = makeButton(QStringLiteral("Edit"), QStringLiteral("text"), 0, window.get());
  // A grade: round, filled with its colour while chosen.
  auto* grade = new QPushButton(QStringLiteral("OK"), window.get());
  grade->setFixedSize(44, 44);
  grade->setProperty("focusRadius", 22);
  grade->setStyleSheet(QStringLiteral(
      "QPushButton { border-radius: 22px; border: 2px solid #22C55E; background: #22C55E; }"));
  // A row of the job picker: flat, reached with the arrow keys.
  auto* row = new QPushButton(QStringLiteral("Brake flush"), window.get());
  row->setStyleSheet(
      QStringLiteral("QPushButton { text-align: left; border: none; background: transparent; }"
                     "QPushButton:focus { background: #2A2338; }"));
  auto* remove = new QToolButton(window.get());
  remove->setIcon(theme::icon(icons::kClose, theme::kMuted, 20));
  remove->setToolTip(QStringLiteral("Remove payment"));
  // A chip shown chosen already has a violet edge: the ring must still add to it.
  QPushButton* chip = makeChoiceChip(QStringLiteral("Card"), window.get());
  chip->setChecked(true);
  const std::vector<std::pair<const char*, QAbstractButton*>> controls = {
      {"icon", icon},      {"filled", filled}, {"text", text},       {"grade", grade},
      {"picker row", row}, {"remove", remove}, {"chosen chip", chip}};
  for (const auto& [name, b] : controls) {
    b->setObjectName(QString::fromLatin1(name));
    column->addWidget(b, 0, Qt::AlignLeft);
  }
  show();

  for (const auto& [name, b] : controls) {
    SCOPED_TRACE(name);
    first->setFocus(Qt::OtherFocusReason);
    const int plain = violet(b->grab());
    tabTo(b);
    const QPixmap focused = b->grab();
    // 2 px round the edge, less what the rounded corners cut.
    EXPECT_GE(violet(focused) - plain, b->width() + b->height())
        << violet(focused) << " against " << plain;
    // The mouse takes over: the same control, still focused, shows no ring.
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(2, 2));
    if (!b->hasFocus()) b->setFocus(Qt::MouseFocusReason);
    EXPECT_LE(violet(b->grab()), plain + 4);
  }
}

TEST_F(FocusMarks, AWindowOpenedFromTheKeyboardShowsWhereItsFocusStarts) {
  show();
  for (const bool byKeyboard : {true, false}) {
    SCOPED_TRACE(byKeyboard ? "by keyboard" : "by mouse");
    if (byKeyboard)
      QTest::keyClick(first, Qt::Key_Tab);
    else
      QTest::mouseClick(first, Qt::LeftButton);
    QDialog dialog(window.get());
    auto* l = new QVBoxLayout(&dialog);
    QPushButton* keep = makeButton(QStringLiteral("Keep"), QStringLiteral("filled"), 0, &dialog);
    l->addWidget(keep);
    dialog.show();
    keep->setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(focusRingShown(keep), byKeyboard);
    dialog.hide();
  }
}

// A dropdown shows the ring too, also where its screen styles it without a focused look (an
// invoice line's "Line type").
TEST_F(FocusMarks, DropdownsShowTheRingWhateverTheirStyleSheet) {
  auto* plain = new QComboBox(window.get());
  auto* themed = new ComboBox(window.get());
  themed->setStyleSheet(QStringLiteral(
      "QComboBox { background: #262032; border: 1px solid #3A3248; border-radius: 8px; }"));
  themed->setProperty("focusRadius", 8);
  for (QComboBox* c : {plain, static_cast<QComboBox*>(themed)}) {
    c->addItems({QStringLiteral("Labor"), QStringLiteral("Part")});
    column->addWidget(c);
  }
  show();
  for (QComboBox* c : {plain, static_cast<QComboBox*>(themed)}) {
    first->setFocus(Qt::OtherFocusReason);
    const int unfocused = violet(c->grab());
    tabTo(c);
    EXPECT_GE(violet(c->grab()) - unfocused, c->width() + c->height());
    QTest::mouseClick(first, Qt::LeftButton);
    c->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(focusRingShown(c));
  }
}

// A dialog the keyboard closes hands the focus back with the ring on it, also in a window the
// keyboard never reached before (the first run's dialogs come before any key in the main window).
TEST_F(FocusMarks, TheFocusADialogGivesBackOnAKeyShowsTheRing) {
  show();
  QTest::mouseClick(first, Qt::LeftButton);  // the main window has shown no ring since
  first->setFocus(Qt::MouseFocusReason);
  ASSERT_FALSE(focusRingShown(first));
  const int unfocused = violet(first->grab());
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    QDialog dialog(window.get());
    auto* l = new QVBoxLayout(&dialog);
    QPushButton* done = makeButton(QStringLiteral("Done"), QStringLiteral("filled"), 0, &dialog);
    QObject::connect(done, &QPushButton::clicked, &dialog, &QDialog::accept);
    l->addWidget(done);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    done->setFocus(Qt::ActiveWindowFocusReason);
    QApplication::setActiveWindow(&dialog);  // as the window manager makes it
    ASSERT_EQ(QApplication::activeWindow(), &dialog);
    QTest::keyClick(done, key);
    ASSERT_FALSE(dialog.isVisible());
    QApplication::setActiveWindow(window.get());  // the window manager's turn again
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasFocus(); }, 2000));
    EXPECT_TRUE(focusRingShown(first));
    EXPECT_GE(violet(first->grab()) - unfocused, first->width() + first->height());
    QTest::mouseClick(first, Qt::LeftButton);
  }
}

// The controls that took the focus, in turn (each focus change is a screen reader's focus event).
QStringList& focused() {
  static QStringList names;
  return names;
}

// Three choices made anew whenever one is chosen, as a page rebuilds from its records, between
// two other buttons.
class Segments : public QWidget {
 public:
  enum Kind { Group, ChoiceOfOne, Chips };
  Segments(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    new QHBoxLayout(this);
    build();
  }
  int chosen = 0;
  int built = 0;

  QAbstractButton* at(int i) const {
    for (auto* b : findChildren<QPushButton*>(QStringLiteral("seg%1").arg(i)))
      if (b->isVisible()) return b;
    return nullptr;
  }

 private:
  void build() {
    ++built;
    for (auto* b : findChildren<QPushButton*>()) {
      b->hide();
      b->deleteLater();
    }
    QList<QPushButton*> made;
    for (int i = 0; i < 3; ++i) {
      auto* b = makeButton(QStringList{"Mine", "Available", "All"}[i], QStringLiteral("outlined"),
                           0, this);
      b->setObjectName(QStringLiteral("seg%1").arg(i));
      if (kind_ == Chips) {
        b->setProperty("choiceGroup", QStringLiteral("grade"));
        b->setProperty("selected", i == chosen);
      } else {
        b->setCheckable(true);
        b->setChecked(i == chosen);
      }
      QObject::connect(b, &QPushButton::clicked, this, [this, i] {
        chosen = i;
        build();
      });
      layout()->addWidget(b);
      made << b;
    }
    if (kind_ == ChoiceOfOne) {
      choiceOfOne(made);
    } else if (kind_ == Group) {
      auto* g = new QButtonGroup(made.first());
      for (QPushButton* b : made) g->addButton(b);
    }
  }
  Kind kind_;
};

TEST_F(FocusMarks, ArrowKeysMoveTheChoiceAndTheFocusTogetherWithoutPassingThroughAnother) {
  for (const auto kind : {Segments::Group, Segments::ChoiceOfOne, Segments::Chips}) {
    SCOPED_TRACE(kind);
    window.reset();
    SetUp();
    QObject::connect(qApp, &QApplication::focusChanged, window.get(), [](QWidget*, QWidget* now) {
      if (now) focused() << now->objectName();
    });
    auto* segments = new Segments(kind, window.get());
    column->addWidget(segments);
    QPushButton* back = makeButton(QStringLiteral("Back"), QStringLiteral("text"), 0, window.get());
    back->setObjectName(QStringLiteral("Back"));
    column->addWidget(back);
    show();
    tabTo(segments->at(0));

    // The key, then which is chosen and has the focus.
    const std::vector<std::pair<Qt::Key, int>> steps = {
        {Qt::Key_Right, 1}, {Qt::Key_Down, 2}, {Qt::Key_Right, 0}, {Qt::Key_Left, 2},
        {Qt::Key_Home, 0},  {Qt::Key_End, 2},  {Qt::Key_Up, 1},    {Qt::Key_Space, 1}};
    for (const auto& [key, expected] : steps) {
      SCOPED_TRACE(QKeySequence(key).toString().toStdString());
      focused().clear();
      QTest::keyClick(QApplication::focusWidget(), key);
      QTest::qWait(5);
      ASSERT_EQ(segments->chosen, expected);
      QAbstractButton* now = segments->at(expected);
      ASSERT_TRUE(now);
      EXPECT_TRUE(now->hasFocus())
          << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                          : "nothing");
      // What a screen reader reads of the control it is told has the focus.
      QAccessibleInterface* read = QAccessible::queryAccessibleInterface(now);
      EXPECT_TRUE(read->state().focused);
      EXPECT_TRUE(read->state().checked);
      EXPECT_EQ(read->text(QAccessible::Name), now->text());
      EXPECT_FALSE(focused().contains("Back")) << focused().join(", ").toStdString();
    }
  }
}

TEST_F(FocusMarks, WithNothingChosenArrowsOnlyMoveTheFocus) {
  auto* row = new QWidget(window.get());
  auto* l = new QHBoxLayout(row);
  QList<QPushButton*> grades;
  for (const char* g : {"OK", "Soon", "Now"}) {
    auto* b = new QPushButton(QString::fromLatin1(g), row);
    b->setProperty("choiceGroup", QStringLiteral("grade"));
    b->setProperty("selected", false);
    l->addWidget(b);
    grades << b;
  }
  int pressed = 0;
  for (QPushButton* b : grades) QObject::connect(b, &QPushButton::clicked, [&] { ++pressed; });
  column->addWidget(row);
  show();
  tabTo(grades[0]);
  QTest::keyClick(grades[0], Qt::Key_Right);
  EXPECT_TRUE(grades[1]->hasFocus());
  QTest::keyClick(grades[1], Qt::Key_End);
  EXPECT_TRUE(grades[2]->hasFocus());
  EXPECT_EQ(pressed, 0);
}

}  // namespace
