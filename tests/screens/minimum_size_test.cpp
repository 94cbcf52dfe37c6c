// Every screen of the picture script in a window at its least size: the window does not shrink
// below it, no two controls or texts lie over each other, and no text is cut without "…".

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "tests/screens/screen_table.h"

namespace {

// Cut by a box it lies in that does not scroll: a scrolled-away part is not cut.
bool clipped(QWidget* w) {
  const QRect whole(w->mapTo(w->window(), QPoint(0, 0)), w->size());
  for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
    if (qobject_cast<QAbstractScrollArea*>(p->parentWidget())) return false;  // a viewport
    if (!QRect(p->mapTo(p->window(), QPoint(0, 0)), p->size()).contains(whole)) return true;
  }
  return false;
}

QString what(QWidget* w) {
  QString text;
  if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
  if (text.isEmpty()) text = w->accessibleName();
  const QRect r = shownPart(w);
  return QStringLiteral("%1 %2 '%3' at %4,%5 %6x%7")
      .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text.left(40))
      .arg(r.x())
      .arg(r.y())
      .arg(r.width())
      .arg(r.height());
}

// A text that does not fit its control and is not cut with "…" (nor shrunk, nor elided by the
// control itself).
bool cutText(QWidget* w) {
  if (qobject_cast<ElidedLabel*>(w) || qobject_cast<FigureLabel*>(w)) return false;
  if (auto* l = qobject_cast<QLabel*>(w)) {
    if (l->text().isEmpty() || l->text().contains(QChar(0x2026))) return false;
    const QRect inside = l->contentsRect();
    if (l->wordWrap()) return l->heightForWidth(l->width()) > l->height() + 1;
    const QFontMetrics fm(l->font());
    int widest = 0;
    for (const QString& line : l->text().split(QLatin1Char('\n')))
      widest = qMax(widest, fm.horizontalAdvance(line));
    return widest > inside.width() + 1;
  }
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    if (b->text().isEmpty() || b->text().contains(QChar(0x2026))) return false;
    return b->sizeHint().width() > b->width() + 1;
  }
  return false;
}

QStringList faults() {
  QStringList out;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    QList<QWidget*> shown;
    for (QWidget* w : top->findChildren<QWidget*>()) {
      // A dialog is a window of its own, though its parent is the main one.
      if (w->window() != top || !w->isVisible() || !readable(w) ||
          w->objectName().startsWith(QLatin1String("qt_")))
        continue;
      if (qobject_cast<QLineEdit*>(w->parentWidget())) continue;  // a field's icon, named only
      if (shownPart(w).isEmpty()) continue;
      shown << w;
      if (cutText(w)) out << QStringLiteral("cut: ") + what(w);
      if (clipped(w) && qobject_cast<QLabel*>(w)) out << QStringLiteral("clipped: ") + what(w);
    }
    for (qsizetype i = 0; i < shown.size(); ++i)
      for (qsizetype j = i + 1; j < shown.size(); ++j) {
        QWidget* a = shown[i];
        QWidget* b = shown[j];
        if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
        // Touching edges are no overlap.
        const QRect both = shownPart(a) & shownPart(b);
        if (both.width() <= 1 || both.height() <= 1) continue;
        if ((floating(a) || floating(b)) && !qobject_cast<QLineEdit*>(floating(a) ? b : a) &&
            !qobject_cast<QPlainTextEdit*>(floating(a) ? b : a))
          continue;
        out << QStringLiteral("overlap: ") + what(a) + QStringLiteral(" / ") + what(b);
      }
  }
  return out;
}

using AtTheLeastSize = ShownScreen;

TEST_P(AtTheLeastSize, NothingOverlapsAndNoTextIsCut) {
  app->resize(300, 200);
  QTest::qWait(1);
  ASSERT_FALSE(app->minimumSize().isEmpty());
  ASSERT_EQ(app->size(), app->minimumSize()) << "the window shrank below its least size";
  GetParam().open(*this);
  QTest::qWait(120);
  const QStringList found = faults();
  if (qEnvironmentVariableIsSet("SHOTS"))
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible())
        screenshot(top, QStringLiteral("least_%1_%2")
                            .arg(QString::fromLatin1(GetParam().name), top->objectName()));
  EXPECT_TRUE(found.isEmpty()) << GetParam().name << ":\n  "
                               << found.join(QStringLiteral("\n  ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(All, AtTheLeastSize, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
