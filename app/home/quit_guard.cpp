/*
 * Holds back the main window's close while stored changes could not be written. An
 * application-wide event filter watches Close events for the root's window; open dialogs answer
 * first, and a session end or a successful flush lets the close go through. Otherwise the close is
 * ignored and one dialog asks the user to try the save again or to quit without it. The shared
 * g_question pointer keeps a second close from opening a second dialog, and leaving_ lets the
 * guard's own final close pass the filter.
 */
#include "app/home/quit_guard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/records/data.h"
#include "app/ui/controls.h"
#include "app/ui/ui.h"
#include "app/workspace/job_common.h"

namespace {

QPointer<AppDialog> g_question;

class QuitGuard : public QObject {
 public:
  explicit QuitGuard(QWidget* root) : QObject(root), root_(root) { qApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Close || leaving_ || !root_ || o != root_->window()) return false;
    // Dialogs open over the window answer first; the window's own close then comes here.
    if (closeHeldByDialogs(root_->window())) return false;
    // A session that is ending is never held, even when the save still fails.
    if (sessionEnding() || AppData::i().flush()) return false;  // stored: the window closes
    e->ignore();
    if (g_question) {
      g_question->raise();
      g_question->activateWindow();
    } else {
      // The coroutine runs up to its first wait before the filter returns; it is not awaited here.
      auto task = ask();
      Q_UNUSED(task);
    }
    return true;
  }

 private:
  QCoro::Task<> ask() {
    // The guard is a child of root and may be destroyed while the dialog waits; self tells the
    // loop afterwards.
    QPointer<QuitGuard> self = this;
    for (;;) {
      auto* d = new AppDialog(root_, QStringLiteral("unsavedQuitDialog"),
                              QStringLiteral("Changes are not saved"), true);
      g_question = d;
      d->setHoldsWindowClose(true);
      auto* text = makeLabel(AppData::i().saveTroubleText(true), 0, 400, false, d);
      text->setObjectName(QStringLiteral("unsavedQuitText"));
      text->setWordWrap(true);
      d->content()->addWidget(text);
      // Trying again is the answer Return gives: quitting without the changes is chosen on
      // purpose.
      addAnswers(
          d,
          {QStringLiteral("Quit without saving"), QStringLiteral("quitWithoutSaving"),
           [] { return QVariant(false); }},
          {QStringLiteral("Try again"), QStringLiteral("tryAgain"), [] { return QVariant(true); }});
      d->setMaximumWidth(560);
      const QVariant answer = co_await d->ask();
      // A dismissed dialog gives an invalid answer: the window simply stays open.
      if (!self || !root_ || !answer.isValid()) co_return;
      // A failed retry goes round the loop and builds a new dialog.
      if (answer.toBool() && !AppData::i().flush()) continue;  // still failing: asked again
      // Set before close() so the filter's leaving_ test lets this very Close through.
      leaving_ = true;
      root_->window()->close();
      co_return;
    }
  }

  QPointer<QWidget> root_;
  bool leaving_ = false;
};

}  // namespace

// Parented to root, the guard is deleted with it.
void guardQuit(QWidget* root) { new QuitGuard(root); }

// The QPointer reads null once the dialog is destroyed.
QWidget* quitQuestion() { return g_question; }
