#pragma once

// The shop settings page: mode, shop details and logo, cloud account, team with PINs, rates and
// counters, pricing and reminders, the bottom of the reports, fix sharing, the manual update
// check and the version. Leaving the page prices the open jobs' unpriced labour lines.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "app/records/model.h"
#include "app/ui/controls.h"
#include "app/ui/ui.h"

class QLabel;
class QPushButton;
class QAbstractButton;
class QVBoxLayout;

// Counters and intervals never go above this, so advancing a counter never overflows.
inline constexpr qint64 kMaxCounter = 999'999'999;
// What a whole-number setting stores for an entry: the whole part toward zero, `below1` when
// that is under 1, at most kMaxCounter. None for an entry that is not a finite number.
std::optional<qint64> wholeSetting(double entry, qint64 below1);

// The largest logo file, in bytes (600 KB).
inline constexpr qint64 kMaxLogoBytes = 614'400;
struct LogoFile {
  QByteArray bytes;  // empty when refused
  QString error;     // the message for the user, empty when accepted
};
// Reads a logo file: refused at once when it is larger than kMaxLogoBytes (nothing is read),
// and refused when it is not a PNG or JPEG picture.
LogoFile readLogo(const QString& path);

class ShopPage : public Page {
  Q_OBJECT
 public:
  explicit ShopPage(std::function<QCoro::Task<>()> changeMode, QWidget* parent = nullptr);
  ~ShopPage() override;

  // Shows what the records hold now: sections by mode and rights, logo, team, counts, switch.
  void rebuild();
  void refreshFromRecords() override { rebuild(); }

  QCoro::Task<> _addUser();
  // Changes the role or the PIN of the person shown in row `index`.
  QCoro::Task<> _editUser(int index, User user);
  QCoro::Task<> _pickLogo();
  QCoro::Task<> changeMode();
  QCoro::Task<> checkUpdates();

 protected:
  void hideEvent(QHideEvent* e) override;

 private:
  QWidget* modeSection();
  QWidget* infoSection();
  QWidget* cloudSection();
  QWidget* teamSection();
  QWidget* ratesSection();
  QWidget* pricingSection();
  QWidget* reportsSection();
  QWidget* learnSection();
  void rebuildTeam();
  void resetNotices();
  void removeUser(int index, const User& user);
  // The rights of the manager-only sections, checked again whenever one of their edits is stored.
  bool managerMayEdit() const;
  bool teamShown() const;
  void leave();
  // Stores an edit: runs `store`, rebuilds, saves and answers true; refused (said, nothing
  // stored) when `managerOnly` and the current user may no longer edit it, or when nobody signed
  // in may act for the team.
  bool edit(bool managerOnly, const std::function<void()>& store);
  template <typename F>
  TapCard* navRow(char32_t icon, const QString& objectName, F onTap, QLabel** title, QLabel** text);
  // A row that opens page `Open` and rebuilds this page when it closes.
  template <typename Open>
  TapCard* pageRow(char32_t icon, const QString& objectName, QLabel** title, const QString& text);
  NumField* numberField(const QString& label, const QString& name, double value,
                        std::function<void(double)> store, NumFieldOptions options = {});

  std::function<QCoro::Task<>()> changeMode_;
  bool left_ = false;
  QVBoxLayout* column_ = nullptr;
  QLabel* mode_ = nullptr;
  QLabel* logoBox_ = nullptr;
  QPushButton* logoButton_ = nullptr;
  QPushButton* logoRemove_ = nullptr;
  QLabel* cloudIcon_ = nullptr;
  QLabel* cloudTitle_ = nullptr;
  QLabel* cloudText_ = nullptr;
  QWidget* team_ = nullptr;
  QVBoxLayout* teamRows_ = nullptr;
  QString teamShape_;
  QWidget* rates_ = nullptr;
  QWidget* rateEditors_ = nullptr;
  QLabel* rateNote_ = nullptr;
  QWidget* pricing_ = nullptr;
  QLabel* cannedTitle_ = nullptr;
  QLabel* matrixTitle_ = nullptr;
  QWidget* shopReports_ = nullptr;
  Field* notices_ = nullptr;
  QVBoxLayout* noticesBox_ = nullptr;
  QAbstractButton* share_ = nullptr;
};
