#include "app/home/updater.h"

#include <QCoro/QCoroNetworkReply>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <array>
#include <stdexcept>

#include "app/records/data.h"
#include "app/ui/controls.h"
#include "app/ui/ui.h"
#include "platform/clients/kv_store.h"
#include "platform/clients/platform_channels.h"

#ifndef VELMORA_SITE_URL
#define VELMORA_SITE_URL "https://velmora.app"
#endif

using Json = nlohmann::ordered_json;

namespace {

const QString kVersion = QStringLiteral(VELMORA_VERSION);
const QString kSkipKey = QStringLiteral("update_skip_velmora");

QString& baseOverride() {
  static QString base;
  return base;
}

std::chrono::milliseconds& deadline() {
  static std::chrono::milliseconds ms{8000};
  return ms;
}

std::array<qint64, 3> versionParts(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[.+\\-]"));
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  const QStringList pieces = text.split(separators);
  std::array<qint64, 3> parts{0, 0, 0};
  for (int i = 0; i < 3 && i < pieces.size(); ++i) {
    if (!digits.match(pieces[i]).hasMatch()) continue;
    bool ok = false;
    const qint64 n = pieces[i].toLongLong(&ok);
    if (ok) parts[i] = n;
  }
  return parts;
}

// A manifest value as text: strings as they are, missing or null as "", others as JSON.
QString textOf(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || it->is_null()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  return QString::fromStdString(it->dump());
}

struct Offer {
  QString version;
  QString notes;
  QString download;  // empty when none
};

// The manifest's entry for this application; none when the body is not the expected JSON.
std::optional<Offer> readManifest(const QByteArray& body) try {
  const Json doc = Json::parse(body.begin(), body.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto entry = doc.find("velmora");
  if (entry == doc.end() || !entry->is_object()) return std::nullopt;
  Offer offer;
  offer.version = textOf(*entry, "version");
  offer.notes = textOf(*entry, "notes");
  offer.download = downloadFor(*entry).value_or(QString());
  return offer;
} catch (const std::exception&) {
  return std::nullopt;
}

// GETs the manifest within the deadline; none on any failure or a status other than 200.
QCoro::Task<std::optional<QByteArray>> fetchManifest() {
  QString base = updateBase();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  QNetworkAccessManager network;
  QNetworkReply* reply = network.get(QNetworkRequest(QUrl(base + QStringLiteral("/updates.json"))));
  // setTransferTimeout only measures silence; the deadline covers the whole call.
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, reply, &QNetworkReply::abort);
  timer.start(deadline());
  auto finished = qCoro(reply).waitForFinished();
  co_await finished;
  timer.stop();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError || status != 200) co_return std::nullopt;
  co_return reply->readAll();
}

QCoro::Task<QString> askAboutOffer(QWidget* context, Offer offer) {
  auto* d = new AppDialog(context, QStringLiteral("updateDialog"),
                          QStringLiteral("Update available: v") + offer.version, true);
  auto addText = [d](const QString& text) {
    QLabel* l = makeLabel(text, 0, 400, false, d);
    l->setWordWrap(true);
    d->content()->addWidget(l);
  };
  addText(QStringLiteral("You have v") + kVersion + QStringLiteral("."));
  if (!offer.notes.isEmpty()) addText(offer.notes);
  addText(QStringLiteral(
      "Tap Download, then run the installer. It updates over this version and keeps your data."));
  QHBoxLayout* buttons = d->actions();
  buttons->addStretch(1);
  auto addButton = [d, buttons](const QString& text, const QString& kind, const QString& answer) {
    QPushButton* b = makeButton(text, kind, 0, d);
    b->setObjectName(answer);
    QObject::connect(b, &QPushButton::clicked, d, [d, answer] { d->choose(answer); });
    buttons->addWidget(b);
    return b;
  };
  addButton(QStringLiteral("Skip this version"), QStringLiteral("text"), QStringLiteral("skip"));
  addButton(QStringLiteral("Later"), QStringLiteral("text"), QStringLiteral("later"));
  addButton(QStringLiteral("Download"), QStringLiteral("filled"), QStringLiteral("download"))
      ->setDefault(true);
  const QVariant answer = co_await d->ask();
  co_return answer.toString();
}

// The steps after the manifest arrived; false on a failure.
QCoro::Task<bool> offerUpdate(QPointer<QWidget> context, std::optional<QByteArray> body,
                              bool manual) {
  if (!body) co_return false;
  const std::optional<Offer> offer = readManifest(*body);
  if (!offer) co_return false;
  if (offer->version.isEmpty() || offer->download.isEmpty() ||
      compareVersions(offer->version) != 1) {
    if (manual && context)
      showMessage(context, QStringLiteral("You have the newest version (") + kVersion +
                               QStringLiteral(")."));
    co_return true;
  }
  KvStore* store = AppData::i().store();
  if (!manual && store && store->getString(kSkipKey) == offer->version) co_return true;
  if (!context) co_return true;
  auto asked = askAboutOffer(context, *offer);
  const QString answer = co_await asked;
  if (answer == QLatin1String("skip")) {
    co_return store && store->setString(kSkipKey, offer->version);
  }
  if (answer == QLatin1String("download")) {
    const QUrl url(offer->download, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) co_return false;
    auto launched = UrlLauncher::launch(offer->download);
    co_await launched;
  }
  co_return true;
}

}  // namespace

QString updateBase() {
  return baseOverride().isEmpty() ? QStringLiteral(VELMORA_SITE_URL) : baseOverride();
}

void setUpdateBaseForTests(const QString& base) { baseOverride() = base; }

void setUpdateDeadlineForTests(std::chrono::milliseconds ms) { deadline() = ms; }

QString appVersion() { return kVersion; }

int compareVersions(const QString& version) {
  const auto given = versionParts(version);
  const auto own = versionParts(kVersion);
  for (int i = 0; i < 3; ++i)
    if (given[i] != own[i]) return given[i] > own[i] ? 1 : -1;
  return 0;
}

std::optional<QString> downloadFor(const Json& entry) {
  auto it = entry.find("windows");
  if (it == entry.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::invalid_argument("windows is not text");
  return QString::fromStdString(it->get<std::string>());
}

QCoro::Task<> checkForUpdate(QWidget* widget, bool manual) {
  QPointer<QWidget> context = widget;
  auto fetched = fetchManifest();
  std::optional<QByteArray> body = co_await fetched;
  auto offered = offerUpdate(context, std::move(body), manual);
  const bool ok = co_await offered;
  if (!ok && manual && context)
    showMessage(context,
                QStringLiteral("Couldn't check for updates. Check the internet connection."));
}
