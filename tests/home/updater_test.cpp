#include "app/home/updater.h"

#include <QLabel>
#include <QPushButton>

#include "platform/clients/platform_channels.h"
#include "platform/embedding/channel.h"
#include "tests/home/canned_http.h"
#include "tests/home/shell_fixture.h"

using Json = nlohmann::ordered_json;

TEST(CompareVersions, AgainstTheBuiltInVersion) {
  const struct {
    const char* version;
    int expected;
  } cases[] = {
      {"0.9.1", 1},  {"0.10.0", 1},   {"1.0", 1},        {"1.2+5", 1},
      {"0.9", 0},    {"0.9.0+20", 0}, {"0.9.0-beta", 0}, {"0.9.0.7", 0},
      {"0.8.5", -1}, {"v1.0.0", -1},  {"", -1},          {"0.9.x", 0},
      {"0-9-1", 1},  {"0x1.0.0", -1}, {"00.09.00", 0},   {"0.9. 1", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compareVersions(QString::fromUtf8(c.version)), c.expected) << c.version;
}

TEST(DownloadFor, TextMissingNullOrError) {
  EXPECT_EQ(downloadFor(Json{{"windows", "https://velmora.app/setup.exe"}}),
            QStringLiteral("https://velmora.app/setup.exe"));
  EXPECT_EQ(downloadFor(Json::object()), std::nullopt);
  EXPECT_EQ(downloadFor(Json{{"windows", nullptr}}), std::nullopt);
  EXPECT_THROW(downloadFor(Json{{"windows", 5}}), std::invalid_argument);
  EXPECT_THROW(downloadFor(Json{{"windows", Json::array()}}), std::invalid_argument);
}

namespace {

QByteArray manifest(const Json& entry) {
  return QByteArray::fromStdString(Json{{"velmora", entry}}.dump());
}

const QString kFailed =
    QStringLiteral("Couldn't check for updates. Check the internet connection.");
const QString kNewest = QStringLiteral("You have the newest version (0.9.0).");

}  // namespace

class UpdateCheckTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    open();
    setUpdateBaseForTests(server.base());
    messenger.setHandler(UrlLauncher::kChannel, [this](const QString& method, const Json& args,
                                                       const velmora::embedding::Responder& reply) {
      launched << QString::fromStdString(args.value("url", std::string()));
      reply.success(true);
    });
    setPlatformMessenger(&messenger);
  }
  void TearDown() override {
    setPlatformMessenger(nullptr);
    setUpdateDeadlineForTests(std::chrono::seconds(8));
    ShellTest::TearDown();
  }

  // Runs a check to its end, answering the update dialog with `answer` when it opens.
  // Returns whether the dialog opened.
  bool check(bool manual, const QString& answer = QStringLiteral("later")) {
    auto task = checkForUpdate(home, manual);
    bool opened = false;
    (void)QTest::qWaitFor(
        [&] { return task.isReady() || dialogOpen(QStringLiteral("updateDialog")); }, 5000);
    if (QDialog* d = waitDialog(QStringLiteral("updateDialog"), 0)) {
      opened = true;
      dialogTexts.clear();
      dialogTexts << d->windowTitle();
      for (QLabel* l : d->findChildren<QLabel*>())
        if (!l->text().isEmpty() && l->objectName() != QStringLiteral("dialogTitle"))
          dialogTexts << l->text();
      for (QPushButton* b : d->findChildren<QPushButton*>()) buttons << b->text();
      if (answer == QStringLiteral("dismiss"))
        d->reject();
      else
        click(d->findChild<QPushButton*>(answer));
    }
    QCoro::waitFor(std::move(task));
    QTest::qWait(1);
    return opened;
  }

  CannedHttp server;
  velmora::embedding::Messenger messenger;
  QStringList launched;
  QStringList dialogTexts;
  QStringList buttons;
};

TEST_F(UpdateCheckTest, NewerVersionOffersTheDownload) {
  server.body = manifest({{"version", "0.9.2"},
                          {"windows", "https://velmora.app/setup-0.9.2.exe"},
                          {"notes", "Faster start."}});
  ASSERT_TRUE(check(false, QStringLiteral("download")));
  EXPECT_TRUE(server.lastRequest.startsWith("GET /updates.json HTTP/1.1\r\n"));
  EXPECT_EQ(
      dialogTexts,
      QStringList({QStringLiteral("Update available: v0.9.2"), QStringLiteral("You have v0.9.0."),
                   QStringLiteral("Faster start."),
                   QStringLiteral("Tap Download, then run the installer. It updates over this "
                                  "version and keeps your data.")}));
  EXPECT_EQ(buttons, QStringList({QStringLiteral("Skip this version"), QStringLiteral("Later"),
                                  QStringLiteral("Download")}));
  EXPECT_EQ(launched, QStringList{QStringLiteral("https://velmora.app/setup-0.9.2.exe")});
  EXPECT_EQ(store->getString(QStringLiteral("update_skip_velmora")), std::nullopt);
  EXPECT_EQ(currentMessage(home), QString());
}

TEST_F(UpdateCheckTest, SkipIsRememberedBySilentChecksOnly) {
  // A number is used as its text; empty notes leave no line.
  server.body =
      manifest({{"version", 1.0}, {"windows", "https://velmora.app/s.exe"}, {"notes", ""}});
  ASSERT_TRUE(check(false, QStringLiteral("skip")));
  EXPECT_EQ(dialogTexts.first(), QStringLiteral("Update available: v1.0"));
  EXPECT_EQ(dialogTexts.size(), 3);
  EXPECT_EQ(store->getString(QStringLiteral("update_skip_velmora")), QStringLiteral("1.0"));
  EXPECT_TRUE(launched.isEmpty());

  EXPECT_FALSE(check(false));
  EXPECT_EQ(currentMessage(home), QString());
  EXPECT_TRUE(check(true, QStringLiteral("dismiss")));

  // A later version is offered again.
  server.body = manifest({{"version", "1.0.1"}, {"windows", "https://velmora.app/s.exe"}});
  EXPECT_TRUE(check(false));
  EXPECT_TRUE(launched.isEmpty());
}

TEST_F(UpdateCheckTest, NothingToOfferIsReportedOnlyOnDemand) {
  const QByteArray bodies[] = {
      manifest({{"version", "0.9.0"}, {"windows", "https://velmora.app/s.exe"}}),
      manifest({{"version", "0.9.2"}}),
      manifest({{"version", nullptr}, {"windows", "https://velmora.app/s.exe"}}),
      manifest({{"version", "0.8.5"}, {"windows", "https://velmora.app/s.exe"}}),
  };
  for (const QByteArray& body : bodies) {
    server.body = body;
    showMessage(home, QString());
    EXPECT_FALSE(check(false)) << body.constData();
    EXPECT_EQ(currentMessage(home), QString()) << body.constData();
    EXPECT_FALSE(check(true)) << body.constData();
    EXPECT_EQ(currentMessage(home), kNewest) << body.constData();
  }
}

TEST_F(UpdateCheckTest, FailuresAreReportedOnlyOnDemand) {
  const struct {
    const char* name;
    QByteArray status;
    QByteArray body;
  } cases[] = {
      {"not json", "200 OK", "<html>hello</html>"},
      {"no entry", "200 OK", R"({"other":{"version":"9.9.9"}})"},
      {"entry not an object", "200 OK", R"({"velmora":"9.9.9"})"},
      {"array", "200 OK", R"([1,2])"},
      {"windows not text", "200 OK", manifest({{"version", "0.9.0"}, {"windows", 7}})},
      {"status 500", "500 Internal Server Error",
       manifest({{"version", "9.9.9"}, {"windows", "https://velmora.app/s.exe"}})},
      {"status 204", "204 No Content", ""},
  };
  for (const auto& c : cases) {
    server.status = c.status;
    server.body = c.body;
    showMessage(home, QString());
    EXPECT_FALSE(check(false)) << c.name;
    EXPECT_EQ(currentMessage(home), QString()) << c.name;
    EXPECT_FALSE(check(true)) << c.name;
    EXPECT_EQ(currentMessage(home), kFailed) << c.name;
  }
}

TEST_F(UpdateCheckTest, AServerThatNeverAnswersEndsAtTheDeadline) {
  server.delayMs = -1;  // never answers
  setUpdateDeadlineForTests(std::chrono::milliseconds(200));
  EXPECT_FALSE(check(true));
  EXPECT_EQ(currentMessage(home), kFailed);
}

TEST_F(UpdateCheckTest, NoConnectionAndAClosedPageStayQuiet) {
  setUpdateBaseForTests(QStringLiteral("http://127.0.0.1:1"));
  EXPECT_FALSE(check(true));
  EXPECT_EQ(currentMessage(home), kFailed);

  // The page goes away while the manifest is on its way: no dialog, no message, no crash.
  setUpdateBaseForTests(server.base());
  server.body = manifest({{"version", "0.9.2"}, {"windows", "https://velmora.app/s.exe"}});
  auto task = checkForUpdate(home, true);
  app.reset();
  home = nullptr;
  QCoro::waitFor(std::move(task));
  EXPECT_FALSE(dialogOpen(QStringLiteral("updateDialog")));
}

TEST_F(UpdateCheckTest, AnUnparsableDownloadAddressFailsOnDownload) {
  server.body = manifest({{"version", "0.9.2"}, {"windows", "http://exa mple.com/%zz"}});
  ASSERT_TRUE(check(true, QStringLiteral("download")));
  EXPECT_TRUE(launched.isEmpty());
  EXPECT_EQ(currentMessage(home), kFailed);
}

TEST_F(UpdateCheckTest, StartUpEndsWithTheSilentCheck) {
  AppData::i().shop.mode = QStringLiteral("warranty");
  server.body = manifest({{"version", "0.9.2"}, {"windows", "https://velmora.app/s.exe"}});
  auto chain = home->startupChain();
  QDialog* d = waitDialog(QStringLiteral("updateDialog"));
  ASSERT_TRUE(d);
  d->reject();
  QCoro::waitFor(std::move(chain));

  // Without a newer version the start-up says nothing.
  server.body = manifest({{"version", "0.9.0"}, {"windows", "https://velmora.app/s.exe"}});
  showMessage(home, QString());
  QCoro::waitFor(home->startupChain());
  EXPECT_EQ(currentMessage(home), QString());
  EXPECT_EQ(server.requests.size(), 2);
}
