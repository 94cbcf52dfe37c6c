#pragma once

// The lasting banner at the top of the window while saves fail: what is not saved, why, and what
// to do, with a button that tries again now. It goes once a save succeeds.

#include <QFrame>

class QLabel;
class QPushButton;

class SaveBanner : public QFrame {
  Q_OBJECT
 public:
  explicit SaveBanner(QWidget* parent);
  QString text() const;
  QPushButton* retryButton() const { return retry_; }

 private:
  void follow();
  QLabel* label_;
  QPushButton* retry_;
};
