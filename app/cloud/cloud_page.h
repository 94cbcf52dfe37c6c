#pragma once

// The screen "Cloud account": before sign-in Google sign-in and an e-mail form that signs in or
// creates an account; after sign-in the member's account, an owner's list of every shop, the
// team with roles and pending invites; when the cloud could not start, a note saying so. It
// follows the cloud service's change counter while it exists.

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include "app/ui/ui.h"

class Cloud;
class Field;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class Section;

// The G mark, drawn into whatever box it is given.
class GoogleG : public QWidget {
  Q_OBJECT
 public:
  explicit GoogleG(QWidget* parent = nullptr);
  static void paint(QPainter& p, const QRectF& box);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// The white pill "Sign in with Google"; without a press action it is disabled.
class GoogleButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit GoogleButton(std::function<void()> onPressed = {}, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

class CloudPage : public Page {
  Q_OBJECT
 public:
  // `cloud`: the process-wide service unless given (tests give a device's own).
  explicit CloudPage(Cloud* cloud = nullptr, QWidget* parent = nullptr);

  // Shows the view the service is in now (the counter's notifications call it).
  void _tick();
  QCoro::Task<> _go();
  QCoro::Task<> _google();
  QCoro::Task<> _reset();
  QCoro::Task<> _invite();

  bool creating() const { return creating_; }
  bool busy() const { return busy_; }
  QString status() const { return status_; }

 private:
  QWidget* buildUnavailable();
  QWidget* buildForm();
  QWidget* buildSignedIn();
  void updateForm();
  void setCreating(bool on);

  Cloud& cloud_;
  QVBoxLayout* column_ = nullptr;
  // View 1 and view 2 live as long as the page (the form keeps what was typed); view 3 is
  // made anew at each change.
  QWidget* unavailable_ = nullptr;
  QLabel* unavailableText_ = nullptr;
  QWidget* form_ = nullptr;
  QPointer<QWidget> signedIn_;
  Section* formSection_ = nullptr;
  QLabel* formIntro_ = nullptr;
  GoogleButton* google_ = nullptr;
  Field* name_ = nullptr;
  Field* shopName_ = nullptr;
  Field* email_ = nullptr;
  Field* password_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QPushButton* main_ = nullptr;
  QPushButton* switch_ = nullptr;
  QPushButton* forgot_ = nullptr;

  bool creating_ = false;
  bool busy_ = false;
  QString status_;
  int action_ = 0;  // the sign-in or account creation whose outcome the form shows
};
