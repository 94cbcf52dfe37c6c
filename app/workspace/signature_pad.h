#pragma once

// The screens of customer consent: the signature pad the customer signs on, the capture dialog
// of one consent and the card that lists and records the consents of a kind on a job.

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/documents/signature.h"
#include "app/records/model.h"
#include "app/ui/controls.h"
#include "app/ui/ui.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QVBoxLayout;

// Draws strokes in black, 2.6 wide with round caps: the pad and the stored image both use it.
void paintStrokes(QPainter& p, const QList<QList<QPointF>>& strokes);

// A white pad the customer signs on with the mouse, a pen or a finger.
class SignaturePad : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 160;
  explicit SignaturePad(QWidget* parent = nullptr);

  // True when no stroke has two points.
  bool isEmpty() const;
  void clear();
  // The strokes on white at the pad's size, one pixel per logical pixel, as PNG in base64.
  QString toPngBase64() const;
  const QList<QList<QPointF>>& strokes() const { return strokes_; }
  QSizeF padSize() const { return size_; }
  QSize sizeHint() const override { return {520, kHeight}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QList<QList<QPointF>> strokes_;
  QSizeF size_;
  bool pressed_ = false;
  bool dragging_ = false;
  QPointF start_;
};

// The capture dialog of one consent; accepted with the new record in result(). Over the window
// of `parent` in the one dialog look; a stray press beside it or Escape asks before a typed name
// or amount or a drawn signature is thrown away.
class AuthDialog : public AppDialog {
  Q_OBJECT
 public:
  AuthDialog(const QString& kind, double amount, const QString& customer,
             QWidget* parent = nullptr);

  const std::optional<Auth>& result() const { return result_; }
  QLineEdit* nameEdit() const { return name_; }
  QLineEdit* amountEdit() const { return amountEdit_; }  // null for "pickup"
  SignaturePad* pad() const { return pad_; }
  QString way() const { return way_; }
  QString wording() const;
  QString message() const;
  // The content column is this wide (less in a narrower window).
  static constexpr int kContentWidth = 520;
  // Makes a way of consent the chosen one (as its chip does).
  void chooseWay(const QString& way);
  // The save steps: accepts with a record, or stays open (with a message when the amount is
  // not a number).
  void save();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void showWay();
  void refreshWording();
  // The amount for the record and the sentence; none when the text is not a number.
  std::optional<double> amount() const;

  QString kind_;
  double amount_;
  QString nameAtOpening_;
  QString amountAtOpening_;
  QString way_ = QStringLiteral("In person");
  QLabel* wording_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* amountEdit_ = nullptr;
  QList<QPushButton*> chips_;
  QVBoxLayout* wayArea_ = nullptr;
  QWidget* wayWidget_ = nullptr;
  QPointer<SignaturePad> pad_;
  QLabel* message_ = nullptr;
  std::optional<Auth> result_;
};

// The consents of one kind on a job, and (unless read-only) a button that records another.
// The job is looked up through `job` at every use, so a replaced or removed job is never
// written to.
class AuthCard : public Section {
  Q_OBJECT
 public:
  using JobRef = std::function<Ticket*()>;
  AuthCard(JobRef job, const QString& kind, double amount, bool readOnly,
           QWidget* parent = nullptr);
  // The job with this id in the store.
  AuthCard(const QString& ticketId, const QString& kind, double amount, bool readOnly,
           QWidget* parent = nullptr);

  // Rebuilds the rows from the job's records.
  void refresh();
  // Opens the capture dialog; a saved consent is added to the job and the store saved.
  void take();
  QPushButton* button() const { return button_; }
  AuthDialog* dialog() const { return dialog_; }
  int rows() const;

 Q_SIGNALS:
  void recorded();

 private:
  void record(const Auth& auth);
  QWidget* rowFor(const Auth& auth);

  JobRef job_;
  QString kind_;
  double amount_;
  bool readOnly_;
  QVBoxLayout* list_ = nullptr;
  QPushButton* button_ = nullptr;
  QPointer<AuthDialog> dialog_;
};
