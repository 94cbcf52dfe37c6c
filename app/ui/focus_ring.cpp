#include "app/ui/focus_ring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QToolButton>

#include "app/ui/theme.h"

namespace {

// Controls whose painting the ring is laid over: buttons and dropdowns, whatever a screen's own
// style sheet draws them with; the program's own painted controls (switches, day cells, cards)
// draw it themselves.
bool ringed(const QObject* o) {
  return qobject_cast<const QPushButton*>(o) || qobject_cast<const QToolButton*>(o) ||
         qobject_cast<const QCheckBox*>(o) || qobject_cast<const QRadioButton*>(o) ||
         qobject_cast<const QComboBox*>(o);
}

bool modifierOnly(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
      return true;
    default:
      return false;
  }
}

// The corner radius of a button as the style sheet rounds it: a "focusRadius" property where a
// screen rounds it otherwise (round grades).
double radiusOf(const QWidget* w) {
  const QVariant given = w->property("focusRadius");
  double r = given.isValid() ? given.toDouble() : qobject_cast<const QToolButton*>(w) ? 10 : 12;
  return qMin(r, qMin(w->width(), w->height()) / 2.0);
}

class FocusRing : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
        if (!modifierOnly(static_cast<QKeyEvent*>(e)->key()) && o->isWidgetType())
          byKeyboard(static_cast<QWidget*>(o)->window());
        break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::TouchBegin:
        if (keyboard_) byMouse();
        break;
      case QEvent::FocusIn:
        // The focus set by the program after a key (a dialog the keyboard closed gives it back to
        // its opener) shows as one moved by Tab does.
        if (keyboard_ && o->isWidgetType()) byKeyboard(static_cast<QWidget*>(o)->window());
        break;
      case QEvent::Show:
        // A window the keyboard opened (a dialog from Return) shows where its focus starts.
        if (auto* w = qobject_cast<QWidget*>(o);
            w && w->isWindow() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
          w->setAttribute(Qt::WA_KeyboardFocusChange, keyboard_);
        break;
      case QEvent::Paint:
        return paint(o, e);
      default:
        break;
    }
    return false;
  }

 private:
  void byKeyboard(QWidget* window) {
    keyboard_ = true;
    for (QWidget* w : {window, QApplication::activeWindow()})
      if (w && !w->testAttribute(Qt::WA_KeyboardFocusChange)) {
        w->setAttribute(Qt::WA_KeyboardFocusChange);
        if (QWidget* f = w->focusWidget()) f->update();
      }
  }

  void byMouse() {
    keyboard_ = false;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->testAttribute(Qt::WA_KeyboardFocusChange)) {
        w->setAttribute(Qt::WA_KeyboardFocusChange, false);
        if (QWidget* f = w->focusWidget()) f->update();
      }
  }

  // The control paints itself first; the ring goes over it.
  bool paint(QObject* o, QEvent* e) {
    if (!o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    const bool button = ringed(o);
    auto* bar = qobject_cast<QTabBar*>(o);
    if ((!button && !bar) || !focusRingShown(w)) return false;
    if (bar && bar->currentIndex() < 0) return false;
    static_cast<QObject*>(w)->event(e);
    QPainter p(w);
    if (bar)
      paintFocusRing(p, QRectF(bar->tabRect(bar->currentIndex())), 8);
    else
      paintFocusRing(p, QRectF(w->rect()), radiusOf(w));
    return true;
  }

  // Until the mouse is first used, the keyboard is what the user has: the first window shows
  // where its focus is at once.
  bool keyboard_ = true;
};

}  // namespace

bool focusRingShown(const QWidget* w) {
  return w && w->hasFocus() && w->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QPainter& p, const QRectF& r, double radius) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(theme::kFocus, 2));
  p.drawRoundedRect(r.adjusted(1, 1, -1, -1), qMax(0.0, radius - 1), qMax(0.0, radius - 1));
  // Lighter, so that the ring also shows on a violet fill or edge.
  p.setPen(QPen(QColor(0xD6, 0xC8, 0xFF), 1));
  p.drawRoundedRect(r.adjusted(2.5, 2.5, -2.5, -2.5), qMax(0.0, radius - 2.5),
                    qMax(0.0, radius - 2.5));
  p.restore();
}

void installFocusRing() {
  static QPointer<FocusRing> installed;
  if (installed || !qApp) return;
  installed = new FocusRing(qApp);
  qApp->installEventFilter(installed);
}
