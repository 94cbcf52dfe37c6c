#pragma once

// The cloud service as the rest of the application sees it. This build has no cloud backend
// yet: the service reports itself not available, its start completes at once and its push does
// nothing, so every caller already follows the real order of events.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

// The signed-in shop member.
struct CloudUser {
  QString uid;
  QString name;
  QString email;
  QString role;
};

class Cloud : public QObject {
  Q_OBJECT
 public:
  // The process-wide service, created on first use.
  static Cloud& i();

  // Initialises the cloud app and loads a still signed-in member; always completes normally.
  QCoro::Task<> start();
  // Completes when the start has ended (at once when it already has). Never fails.
  QCoro::Task<> started();
  bool hasStarted() const { return started_; }

  // After-save hook: pushes changed jobs. Does nothing without a signed-in member.
  QCoro::Task<> pushAll();
  QCoro::Task<> deleteTicket(QString id);
  QCoro::Task<> openShop(std::optional<QString> shopId, QString name = {});

  // Incremented after every cloud-side change; screens rebuild on `changed`.
  int changes() const { return changes_; }
  void bumpChanges();

  bool available = false;
  std::optional<CloudUser> profile;
  std::optional<QString> viewShopId;
  QString viewShopName;
  QString lastError;

  // Tests: hold the start open until finishStartForTests, or reset everything.
  void holdStartForTests();
  void finishStartForTests(bool available);
  void resetForTests();

 Q_SIGNALS:
  void changed(int changes);
  void startEnded();

 private:
  void endStart();
  bool started_ = false;
  bool holdStart_ = false;
  int changes_ = 0;
};
