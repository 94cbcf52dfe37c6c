#pragma once

// The root view over an in-memory store, a canned HTTP answerer on the loopback address, and a
// recorder of the messages the screens send to the platform plugins.

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include "app/records/media.h"
#include "platform/clients/platform_channels.h"
#include "platform/embedding/channel.h"
#include "tests/home/canned_http.h"
#include "tests/home/shell_fixture.h"

// Readable failures for texts and lists of texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Stands in for the host's plugins: records launched links and shared files, answers picks.
class FakePlatform {
 public:
  FakePlatform() {
    using velmora::embedding::Json;
    using velmora::embedding::Responder;
    messenger.setHandler(UrlLauncher::kChannel,
                         [this](const QString&, const Json& args, const Responder& reply) {
                           launched << QString::fromStdString(args.value("url", std::string()));
                           reply.success(opens);
                         });
    messenger.setHandler(Sharing::kChannel,
                         [this](const QString&, const Json& args, const Responder& reply) {
                           QStringList files;
                           for (const Json& f : args["files"])
                             files << QString::fromStdString(f.value("path", std::string()));
                           shared << files;
                           reply.success(true);
                         });
    messenger.setHandler(
        FilePicker::kChannel, [this](const QString& method, const Json&, const Responder& reply) {
          if (!pickError.isEmpty()) return reply.error(QStringLiteral("failed"), pickError);
          Json out = Json::array();
          for (const QString& p : picks) out.push_back(p.toStdString());
          if (method == QLatin1String("pickVideo"))
            reply.success(picks.isEmpty() ? Json("") : Json(picks.first().toStdString()));
          else
            reply.success(out);
        });
    setPlatformMessenger(&messenger);
  }
  ~FakePlatform() { setPlatformMessenger(nullptr); }

  velmora::embedding::Messenger messenger;
  QStringList picks;  // what the picker answers
  QString pickError;
  QStringList launched;
  bool opens = true;  // what the launcher answers: whether a program opened the link
  QList<QStringList> shared;
};

// A root view with a job in the store and the media folder in a temporary place.
class WorkspaceTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    setMediaFolderForTests(media.path());
    open(1000, 900);
    Ticket t(QStringLiteral("job1"));
    AppData::i().tickets = {t};
  }
  void TearDown() override {
    setMediaFolderForTests(QString());
    ShellTest::TearDown();
  }

  Ticket& job() { return AppData::i().tickets[0]; }

  // A photo file in the media folder (a small PNG), returned by its path.
  QString mediaPhoto(const QString& name) {
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QString path = media.filePath(name);
    img.save(path, "PNG");
    return path;
  }

  // Shows a tab full size in the root view.
  template <typename T>
  T* show(T* tab, int width = 1000) {
    tab->setGeometry(0, 0, width, 900);
    tab->show();
    tab->raise();
    QTest::qWait(1);
    return tab;
  }

  QTemporaryDir media;
  FakePlatform platform;
};
