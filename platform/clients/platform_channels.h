#pragma once

// The application's side of the platform plugins: each proxy sends messages on its named
// channel and decodes the reply. Results carry a short error text instead of throwing.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace velmora::embedding {
class Messenger;
}

// The engine's messenger, set once by main. Without one (or after the engine ended) every
// call answers "Not available on this device.".
void setPlatformMessenger(velmora::embedding::Messenger* messenger);
velmora::embedding::Messenger* platformMessenger();

template <typename T>
struct ChannelResult {
  T value{};
  QString error;  // empty on success, else a short text for the user
  bool ok() const { return error.isEmpty(); }
};

struct FileTypeGroup {
  QString label;
  QStringList mimeTypes;
  QStringList extensions;  // without the dot: "png"
};

class FilePicker {
 public:
  static constexpr const char* kChannel = "velmora/file_picker";
  // The open-file dialog; an empty path when cancelled.
  static QCoro::Task<ChannelResult<QString>> openFile(QList<FileTypeGroup> groups);
  // Several photos at once, in the order picked; empty when cancelled. The desktop picker
  // returns the files as they are (no resizing).
  static QCoro::Task<ChannelResult<QStringList>> pickImages(int maxWidth = 1600, int quality = 75);
  // One video; an empty path when cancelled.
  static QCoro::Task<ChannelResult<QString>> pickVideo();
};

class Printing {
 public:
  static constexpr const char* kChannel = "velmora/printing";
  // The system print dialog for finished PDF bytes; true when printed, false when cancelled.
  static QCoro::Task<ChannelResult<bool>> printPdf(QByteArray pdf, QString jobName);
};

class UrlLauncher {
 public:
  static constexpr const char* kChannel = "velmora/url_launcher";
  // http, https, mailto, sms and tel links in the system's handler; true when one opened it.
  static QCoro::Task<ChannelResult<bool>> launch(QString url);
};

// A file to share: its name, and either its bytes or the path of a local file.
struct SharedFile {
  QString name;
  QByteArray bytes;
  QString path;
};

class Sharing {
 public:
  static constexpr const char* kChannel = "velmora/share";
  // Offers the files to the user, who saves them where they choose; true when saved, false
  // when cancelled.
  static QCoro::Task<ChannelResult<bool>> shareFiles(QList<SharedFile> files);
  static QCoro::Task<ChannelResult<bool>> sharePdf(QByteArray pdf, QString fileName);
};
