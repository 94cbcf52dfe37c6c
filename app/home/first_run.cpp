// The home page's dialogs that settle how the shop uses the application and who is using it:
// the mode, the sign-in step of the first run, the user picker with its PIN, and the advisor
// actions of the job cards.

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/home/home_page.h"
#include "app/home/pin_reset.h"
#include "app/home/unreadable_jobs.h"
#include "app/home/updater.h"
#include "app/records/data.h"
#include "app/records/workflow.h"
#include "app/services/cloud.h"
#include "app/ui/controls.h"
#include "app/ui/keyboard.h"
#include "app/ui/theme.h"
#include "app/workspace/job_common.h"

namespace {

// Checks the entered PIN on a worker (the hash takes a good part of a second), so the window keeps
// drawing meanwhile, and answers the dialog with the result when it is still open.
QCoro::Task<> checkPin(QPointer<AppDialog> dialog, QPointer<QPushButton> button, User candidate,
                       QString entered) {
  if (button) button->setEnabled(false);
  QFuture<bool> check =
      QtConcurrent::run([candidate, entered] { return candidate.pinMatches(entered); });
  const bool matches = co_await check;
  if (button) button->setEnabled(true);
  if (dialog) dialog->choose(matches);
}

// One tappable row of a dialog: a leading widget, a bold title and a line below it.
TapCard* optionRow(AppDialog* dialog, QWidget* lead, const QString& title, const QString& line,
                   const QString& objectName, const QVariant& answer) {
  auto* row = new TapCard(dialog);
  row->setObjectName(objectName);
  row->setStyleSheet(QStringLiteral(
      "TapCard { background: #1E1A28; border: 1px solid #2C2638; border-radius: 14px; }"
      "TapCard:hover { border-color: #8B5CF6; }"));
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(14, 12, 14, 12);
  l->setSpacing(14);
  lead->setParent(row);
  l->addWidget(lead, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  col->addWidget(makeLabel(title, 0, 700, false, row));
  if (!line.isEmpty()) {
    auto* d = makeLabel(line, 13, 400, true, row);
    d->setObjectName(QStringLiteral("line"));
    d->setWordWrap(true);
    col->addWidget(d);
  }
  l->addLayout(col, 1);
  QObject::connect(row, &TapCard::tapped, dialog, [dialog, answer] { dialog->choose(answer); });
  dialog->content()->addWidget(row);
  return row;
}

// The row of the mode in use stands out, says "Current" and reads as the chosen one.
void markCurrentMode(AppDialog* dialog, const QString& mode) {
  for (TapCard* row : dialog->findChildren<TapCard*>()) {
    if (!row->objectName().startsWith(QLatin1String("mode_"))) continue;
    const bool current = row->objectName() == QStringLiteral("mode_") + mode;
    row->setProperty("chosen", current);
    if (!current) continue;
    row->setStyleSheet(
        QStringLiteral("TapCard { background: #2A2040; border: 2px solid #8B5CF6; "
                       "border-radius: 14px; }"));
    auto* mark = new QWidget(row);
    mark->setObjectName(QStringLiteral("currentMode"));
    auto* m = new QVBoxLayout(mark);
    m->setContentsMargins(0, 0, 0, 0);
    m->setSpacing(2);
    m->addWidget(theme::iconLabel(icons::kCheckCircle, 22, theme::kSecondary, mark), 0,
                 Qt::AlignHCenter);
    auto* word = makeLabel(QStringLiteral("Current"), 12, 700, false, mark);
    word->setStyleSheet(QStringLiteral("color: #B79CFF;"));
    m->addWidget(word, 0, Qt::AlignHCenter);
    static_cast<QHBoxLayout*>(row->layout())->addWidget(mark, 0, Qt::AlignVCenter);
  }
}

// "Cancel" under a choice that may be left without choosing.
void addCancel(AppDialog* dialog) {
  addAnswers(dialog, {QStringLiteral("Cancel"), QStringLiteral("cancel"), {}}, {});
}

QString roleText(const QString& role) {
  const QString label = roleLabel(role);
  return label.isEmpty() ? role : label;
}

}  // namespace

QWidget* HomePage::_modeOption(AppDialog* dialog, const QString& mode, char32_t icon,
                               const QString& title, const QString& description) {
  return optionRow(dialog, theme::iconLabel(icon, 30, theme::kSecondary), title, description,
                   QStringLiteral("mode_") + mode, mode);
}

QCoro::Task<> HomePage::_pickMode(bool first) {
  QPointer<HomePage> self = this;
  // Once the team has a PIN, how the shop works is changed only by a signed-in manager: whoever
  // is at the machine says who they are first.
  if (!first && !AppData::i().mayChangeMode()) {
    const int signIns = signIns_;
    co_await _switchUser(false);
    if (!self) co_return;
    if (!AppData::i().mayChangeMode()) {
      // Someone other than a manager signed in, the same person again included (a refused PIN
      // has said so already).
      if (self->signIns_ != signIns)
        showMessage(this, QStringLiteral("Only a manager can change that."));
      co_return;
    }
  }
  auto* d = new AppDialog(
      this, QStringLiteral("modeDialog"),
      first ? QStringLiteral("Welcome to Velmora") : QStringLiteral("How do you use Velmora?"),
      !first);
  _modeOption(d, QStringLiteral("warranty"), icons::kVerified,
              QStringLiteral("Dealership warranty"),
              QStringLiteral("Write clear, complete Concern, Cause, Correction stories."));
  _modeOption(d, QStringLiteral("shop"), icons::kStorefront, QStringLiteral("Shop"),
              QStringLiteral("Inspections, recommended jobs and invoices for your customers."));
  _modeOption(d, QStringLiteral("both"), icons::kAllInclusive, QStringLiteral("Both"),
              QStringLiteral("Everything."));
  // A mode other than these two works as "both" everywhere.
  const QString current = AppData::i().shop.mode;
  if (!first)
    markCurrentMode(d, current == QLatin1String("warranty") || current == QLatin1String("shop")
                           ? current
                           : QStringLiteral("both"));
  if (!first) addCancel(d);
  const QVariant mode = co_await d->ask();
  if (!mode.isValid()) co_return;
  // Who is signed in may have changed while the dialog was open.
  if (!first && !AppData::i().mayChangeMode()) {
    if (self) showMessage(self, QStringLiteral("Only a manager can change that."));
    co_return;
  }
  AppData::i().shop.mode = mode.toString();
  if (self) rebuild();
  AppData::i().save();
}

QCoro::Task<> HomePage::_signIn() {
  QPointer<HomePage> self = this;
  AppData& data = AppData::i();
  if (!showShop(data.shop)) co_return;
  // Nobody may use the page with nobody signed in while the cloud start runs.
  if (!Cloud::i().hasStarted()) setBusy(true);
  co_await Cloud::i().started();
  if (!self) co_return;
  setBusy(false);
  if (Cloud::i().profile) co_return;

  if (data.users.isEmpty() && Cloud::i().available) {
    auto* d = new AppDialog(this, QStringLiteral("accountDialog"),
                            QStringLiteral("How will your shop use Velmora?"), false);
    optionRow(d, theme::iconLabel(icons::kCloud, 30, theme::kSecondary),
              QStringLiteral("Shop account (recommended)"),
              QStringLiteral("Sign in or create an account. Your team sees the same jobs and chat "
                             "on every phone and computer."),
              QStringLiteral("account_cloud"), QStringLiteral("cloud"));
    optionRow(d, theme::iconLabel(icons::kPhone, 30, theme::kSecondary),
              QStringLiteral("Just this device"),
              QStringLiteral("No account. Everything stays on this device."),
              QStringLiteral("account_device"), QStringLiteral("device"));
    const QVariant choice = co_await d->ask();
    if (!self) co_return;
    if (choice.toString() == QLatin1String("cloud")) {
      co_await _openCloud();
      if (!self || Cloud::i().profile) co_return;
    }
  }

  if (data.users.isEmpty()) {
    auto* d = new AppDialog(this, QStringLiteral("managerDialog"),
                            QStringLiteral("Create the manager account"), false);
    auto* text =
        makeLabel(QStringLiteral("You can add advisors, techs and parts later in Shop settings."),
                  0, 400, true, d);
    text->setWordWrap(true);
    d->content()->addWidget(text);
    d->content()->addWidget(makeLabel(QStringLiteral("Your name"), 12, 600, true, d));
    auto* name = new QLineEdit(d);
    name->setObjectName(QStringLiteral("managerName"));
    name->setAccessibleName(QStringLiteral("Your name"));
    d->content()->addWidget(name);
    auto* create = makeButton(QStringLiteral("Create"), QStringLiteral("filled"), 0, d);
    create->setObjectName(QStringLiteral("create"));
    create->setDefault(true);
    d->actions()->addStretch(1);
    d->actions()->addWidget(create);
    connect(create, &QPushButton::clicked, d, [d, name] { d->choose(name->text().trimmed()); });
    name->setFocus();
    const QVariant answer = co_await d->ask();
    if (!answer.isValid()) co_return;  // the window closed before anyone answered
    const QString entered = answer.toString();
    const QString managerName = entered.isEmpty() ? QStringLiteral("Manager") : entered;
    const User manager(managerName, QStringLiteral("manager"), QString(), managerName);
    data.users.append(manager);
    data.me = manager;
    co_await saveNowReporting(self);
    if (self) rebuild();
  } else if (!data.me) {
    if (self) co_await _switchUser(true);
  }
}

QCoro::Task<> HomePage::_switchUser(bool force) {
  QPointer<HomePage> self = this;
  AppData& data = AppData::i();
  // While the picker is up, a lost right does not call another one.
  struct Up {
    QPointer<HomePage> page;
    bool was;
    ~Up() {
      if (page) page->switching_ = was;
    }
  } up{self, switching_};
  switching_ = true;
  while (true) {
    auto* d =
        new AppDialog(self ? static_cast<QWidget*>(self) : nullptr, QStringLiteral("userPicker"),
                      QStringLiteral("Who is using the app?"), !force);
    // Rows answer with their place in the list: two people may share a name, and so an id.
    const QList<User> shown = data.users;
    for (int i = 0; i < shown.size(); ++i) {
      const User& u = shown[i];
      TapCard* row = optionRow(d, nameBadge(u.name), u.name, roleText(u.role),
                               QStringLiteral("user_%1").arg(i), i);
      // The person using the app now is the one chosen.
      row->setProperty("chosen", data.me.has_value() && data.me->id == u.id);
    }
    if (!force) addCancel(d);
    const QVariant picked = co_await d->ask();
    if (!picked.isValid()) co_return;  // dismissed (only possible without force)
    // The very person of the tapped row, found again: the staff list may have changed while the
    // dialog was open.
    const int row = picked.toInt();
    if (row < 0 || row >= shown.size()) continue;
    std::optional<User> user;
    if (row < data.users.size() && data.users[row] == shown[row])
      user = data.users[row];
    else if (data.users.contains(shown[row]))
      user = shown[row];
    if (!user) continue;

    if (user->hasPin()) {
      if (!self) co_return;
      auto* p = new AppDialog(this, QStringLiteral("pinDialog"),
                              QStringLiteral("PIN for ") + user->name, true);
      auto* pin = new QLineEdit(p);
      pin->setObjectName(QStringLiteral("pin"));
      pin->setAccessibleName(QStringLiteral("PIN"));
      pin->setEchoMode(QLineEdit::Password);
      pin->setMaxLength(4);
      pin->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhHiddenText);
      p->content()->addWidget(pin);
      const bool manager = user->role == QLatin1String("manager");
      if (manager) {
        // No one at the screen alone gets past a manager's PIN; the computer's owner has a way.
        auto* help = makeLabel(
            QStringLiteral(
                "Forgot the PIN? On this computer's own account, put a text file named ") +
                kPinResetFile + QStringLiteral(" holding the name ") + user->name +
                QStringLiteral(" in Velmora's data folder, ") +
                QDir::toNativeSeparators(pinResetFolder()) +
                QStringLiteral(", then press Forgot PIN. The PIN is cleared and the file removed."),
            12, 400, true, p);
        help->setObjectName(QStringLiteral("forgotHelp"));
        help->setWordWrap(true);
        help->setTextInteractionFlags(Qt::TextSelectableByMouse);
        p->content()->addWidget(help);
      }
      QHBoxLayout* buttons = p->actions();
      if (manager) {
        auto* forgot = makeButton(QStringLiteral("Forgot PIN"), QStringLiteral("text"), 0, p);
        forgot->setObjectName(QStringLiteral("forgotPin"));
        buttons->addWidget(forgot);
        const User candidate = *user;
        connect(forgot, &QPushButton::clicked, p, [p, candidate] {
          if (!takePinReset(pinResetFolder(), candidate.name)) {
            showMessage(p, QStringLiteral("No reset file for ") + candidate.name +
                               QStringLiteral(" in ") + QDir::toNativeSeparators(pinResetFolder()) +
                               QStringLiteral("."));
            return;
          }
          AppData& data = AppData::i();
          for (User& u : data.users)
            if (u == candidate) u.setPin(QString());
          p->choose(QStringLiteral("reset"));
        });
      }
      buttons->addStretch(1);
      auto* cancel = makeButton(QStringLiteral("Cancel"), QStringLiteral("text"), 0, p);
      cancel->setObjectName(QStringLiteral("cancel"));
      auto* signIn = makeButton(QStringLiteral("Sign in"), QStringLiteral("filled"), 0, p);
      signIn->setObjectName(QStringLiteral("signIn"));
      signIn->setDefault(true);
      buttons->addWidget(cancel);
      buttons->addWidget(signIn);
      connect(cancel, &QPushButton::clicked, p, [p] { p->choose(false); });
      const User candidate = *user;
      connect(signIn, &QPushButton::clicked, p,
              [p, signIn, pin, candidate] { checkPin(p, signIn, candidate, pin->text()); });
      pin->setFocus();
      const QVariant answer = co_await p->ask();
      if (answer.toString() == QLatin1String("reset")) {
        // Her PIN is gone: she is signed in and sets a new one in Shop settings.
        user = std::nullopt;
        for (const User& u : data.users)
          if (u.id == shown[row].id && u.name == shown[row].name && !u.hasPin()) user = u;
        if (!user) continue;
        if (self)
          showMessage(self,
                      QStringLiteral("The PIN of ") + user->name +
                          QStringLiteral(" is cleared. Set a new one in Shop settings."),
                      6000);
      } else if (!answer.toBool()) {
        if (!self) co_return;  // the window closed: nobody to ask again
        showMessage(self, QStringLiteral("Wrong PIN."));
        if (force) continue;
        co_return;
      }
    }
    data.me = *user;
    ++signIns_;
    co_await saveNowReporting(self);
    if (!self) co_return;
    rebuild();
    // Asked for by the program, not by a button: the focus goes to the page's start, never to
    // the user button that would ask again.
    if (force && !focusFirstIn(scroll_->widget())) focusFirstIn(this);
    co_return;
  }
}

namespace {

// Who may give a job its advisor: a signed-in manager, or anybody while nobody is signed in and
// nobody of the team has a PIN (the cloud owner flag does not count here).
bool mayAssignAdvisor() {
  const AppData& data = AppData::i();
  return data.me ? data.me->role == QLatin1String("manager") : !data.teamHasPin();
}

}  // namespace

QCoro::Task<> HomePage::_assignAdvisor(QString id) {
  QPointer<HomePage> self = this;
  AppData& data = AppData::i();
  if (!mayAssignAdvisor()) {
    showMessage(this, QStringLiteral("Only a manager can change that."));
    rebuild();
    co_return;
  }
  QList<User> candidates;
  for (const User& u : data.users)
    if (u.role == QLatin1String("advisor") || u.role == QLatin1String("manager")) candidates << u;
  if (candidates.isEmpty()) {
    showMessage(this, QStringLiteral("Add a service advisor in Shop settings (or invite one to "
                                     "your shop account) first."));
    co_return;
  }
  const Ticket* job = find(id);
  if (!job) co_return;
  const QString vehicle = job->vehicle.isEmpty() ? job->title() : job->vehicle;
  auto* d = new AppDialog(this, QStringLiteral("assignDialog"),
                          QStringLiteral("Assign ") + vehicle + QStringLiteral(" to"), true);
  for (int i = 0; i < candidates.size(); ++i) {
    const User& u = candidates[i];
    int open = 0;
    for (const Ticket& t : data.tickets)
      if (isActive(t) && t.advisorId == u.id) ++open;
    optionRow(d, nameBadge(u.name), u.name,
              roleText(u.role) + QStringLiteral("  ·  %1 open ROs").arg(open),
              QStringLiteral("candidate_%1").arg(i), i);
  }
  addCancel(d);
  const QVariant picked = co_await d->ask();
  if (!picked.isValid()) co_return;
  const User chosen = candidates[picked.toInt()];
  if (!mayAssignAdvisor()) {
    if (self) showMessage(self, QStringLiteral("Only a manager can change that."));
    co_return;
  }
  // The job may have changed or gone while the dialog was open.
  Ticket* t = find(id);
  if (!t) co_return;
  takeAsAdvisor(*t, chosen, data.me ? data.me->name : QString());
  if (self) rebuild();
  co_await saveNowReporting(self);
}

QCoro::Task<> HomePage::_accept(QString id) {
  QPointer<HomePage> self = this;
  AppData& data = AppData::i();
  Ticket* t = find(id);
  if (!t) co_return;
  if (!data.me) {
    if (data.teamHasPin()) co_return;  // nobody signed in does nothing once the team has a PIN
    co_await _open(*t);
    co_return;
  }
  if (data.me->role != QLatin1String("advisor") && data.me->role != QLatin1String("manager")) {
    showMessage(this, QStringLiteral("Only an advisor or a manager can take a job."));
    rebuild();
    co_return;
  }
  takeAsAdvisor(*t, *data.me);
  const QString title = t->title();
  rebuild();
  co_await saveNowReporting(self);
  if (self) showMessage(self, title + QStringLiteral(" is yours. Open it to send it to a tech."));
}

QCoro::Task<> HomePage::startupChain() {
  QPointer<HomePage> self = this;
  if (AppData::i().shop.mode.isEmpty()) co_await _pickMode(true);
  if (!self) co_return;
  auto signedIn = _signIn();
  co_await signedIn;
  if (!self) co_return;
  // Once whoever uses the app is known: the jobs the store could not read, if any.
  auto told = tellUnreadableJobs(QPointer<QWidget>(self.data()));
  co_await told;
  if (!self) co_return;
  auto checked = checkForUpdate(self);
  co_await checked;
}
