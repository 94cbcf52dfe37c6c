#pragma once

// The update check: asks the maker's site for its manifest and offers a newer version's
// installer in the browser. Silent at start-up; on demand from the shop settings page.

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

class QWidget;

// Checks the manifest. Silent unless `manual`: then it also says the version is current and
// reports failures, and it offers a skipped version again.
QCoro::Task<> checkForUpdate(QWidget* context, bool manual = false);

// The application's own version text.
QString appVersion();

// 1 when `version` is newer than the built-in version, -1 when older, 0 when the same.
int compareVersions(const QString& version);

// The installer address of the manifest's entry; none when "windows" is missing or null.
// Throws std::invalid_argument for any other kind of value.
std::optional<QString> downloadFor(const nlohmann::ordered_json& entry);

// The maker's site (the build's VELMORA_SITE_URL unless replaced) and the total time one check
// may take.
QString updateBase();
void setUpdateBaseForTests(const QString& base);
void setUpdateDeadlineForTests(std::chrono::milliseconds deadline);
