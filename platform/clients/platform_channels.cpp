/*
 * Sends each proxy call as a message on its channel through the messenger set by
 * setPlatformMessenger, then turns the ChannelReply into a ChannelResult. JSON helpers build the
 * arguments. pathReply and boolReply decode most replies, and pickImages decodes its list inline.
 * The messenger is held by a QPointer, so once it is destroyed every call answers notImplemented
 * instead of reaching it.
 */
#include "platform/clients/platform_channels.h"

#include <QPointer>

#include "platform/embedding/channel.h"

using velmora::embedding::ChannelReply;
using velmora::embedding::Json;
using velmora::embedding::Messenger;

namespace {

QPointer<Messenger>& messengerSlot() {
  // Null until setPlatformMessenger runs, and cleared by QPointer when the messenger is destroyed.
  static QPointer<Messenger> messenger;
  return messenger;
}

std::string utf8(const QString& s) { return s.toStdString(); }

Json textList(const QStringList& list) {
  Json out = Json::array();
  for (const QString& s : list) out.push_back(utf8(s));
  return out;
}

QString textOf(const Json& j) {
  // A null or non-text value becomes an empty QString, so pathReply then yields an empty path with
  // no error.
  return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString();
}

// Not a coroutine: the argument objects are built here (GCC 12 mishandles braced
// initialisers with string literals inside coroutines).
QCoro::Task<ChannelReply> call(const char* channel, const char* method, Json args) {
  // The slot is read on every call, so a messenger set after startup, or one already destroyed, is
  // taken into account.
  Messenger* messenger = messengerSlot().data();
  if (!messenger) {
    // An already-finished task holding notImplemented; the result's error text comes from its
    // describe().
    return []() -> QCoro::Task<ChannelReply> { co_return ChannelReply::notImplemented(); }();
  }
  return messenger->invoke(QString::fromUtf8(channel), QString::fromUtf8(method), std::move(args));
}

template <typename T>
ChannelResult<T> failure(const ChannelReply& reply) {
  // value keeps its default (empty or false), and error carries the reply's description.
  ChannelResult<T> r;
  r.error = reply.describe();
  return r;
}

ChannelResult<QString> pathReply(const ChannelReply& reply) {
  if (!reply.ok()) return failure<QString>(reply);
  return {textOf(reply.value()), {}};
}

ChannelResult<bool> boolReply(const ChannelReply& reply) {
  if (!reply.ok()) return failure<bool>(reply);
  // A success whose value is not a boolean is still an error, with value false.
  if (!reply.value().is_boolean()) return {false, QStringLiteral("Unexpected answer.")};
  return {reply.value().get<bool>(), {}};
}

Json typeGroupsArgs(const QList<FileTypeGroup>& groups) {
  Json list = Json::array();
  for (const FileTypeGroup& g : groups)
    list.push_back({{"label", utf8(g.label)},
                    {"mimeTypes", textList(g.mimeTypes)},
                    {"extensions", textList(g.extensions)}});
  // Shape sent: {"typeGroups":[{"label":...,"mimeTypes":[...],"extensions":[...]}]}.
  return Json{{"typeGroups", list}};
}

Json filesArgs(const QList<SharedFile>& files) {
  Json list = Json::array();
  for (const SharedFile& f : files) {
    Json item = {{"name", utf8(f.name)}};
    // A file with a path is sent by path, and its bytes are base64-inlined only when the path is
    // empty; when both are set, the path wins.
    if (f.path.isEmpty())
      item["data"] = f.bytes.toBase64().toStdString();
    else
      item["path"] = utf8(f.path);
    list.push_back(std::move(item));
  }
  return Json{{"files", list}};
}

}  // namespace

void setPlatformMessenger(Messenger* messenger) { messengerSlot() = messenger; }

Messenger* platformMessenger() { return messengerSlot().data(); }

QCoro::Task<ChannelResult<QString>> FilePicker::openFile(QList<FileTypeGroup> groups) {
  ChannelReply reply = co_await call(kChannel, "openFile", typeGroupsArgs(groups));
  co_return pathReply(reply);
}

QCoro::Task<ChannelResult<QStringList>> FilePicker::pickImages(int maxWidth, int quality) {
  Json args = Json::object();
  args["maxWidth"] = maxWidth;
  args["quality"] = quality;
  ChannelReply reply = co_await call(kChannel, "pickImages", args);
  if (!reply.ok()) co_return failure<QStringList>(reply);
  ChannelResult<QStringList> result;
  // A non-array answer or non-text entries are skipped, which leaves an ok result with fewer paths
  // or none.
  if (reply.value().is_array())
    for (const Json& p : reply.value())
      if (p.is_string()) result.value.append(textOf(p));
  co_return result;
}

QCoro::Task<ChannelResult<QString>> FilePicker::pickVideo() {
  ChannelReply reply = co_await call(kChannel, "pickVideo", Json::object());
  co_return pathReply(reply);
}

QCoro::Task<ChannelResult<bool>> Printing::printPdf(QByteArray pdf, QString jobName) {
  Json args = Json::object();
  args["name"] = utf8(jobName);
  // The PDF travels base64-encoded inside the message, which is about a third larger than the raw
  // bytes.
  args["pdf"] = pdf.toBase64().toStdString();
  ChannelReply reply = co_await call(kChannel, "printPdf", std::move(args));
  co_return boolReply(reply);
}

QCoro::Task<ChannelResult<bool>> UrlLauncher::launch(QString url) {
  Json args = Json::object();
  args["url"] = utf8(url);
  ChannelReply reply = co_await call(kChannel, "launch", std::move(args));
  co_return boolReply(reply);
}

QCoro::Task<ChannelResult<bool>> Sharing::shareFiles(QList<SharedFile> files) {
  ChannelReply reply = co_await call(kChannel, "shareFiles", filesArgs(files));
  co_return boolReply(reply);
}

QCoro::Task<ChannelResult<bool>> Sharing::sharePdf(QByteArray pdf, QString fileName) {
  QList<SharedFile> files;
  // With an empty path the bytes are sent inline as data.
  files.append(SharedFile{fileName, pdf, {}});
  return shareFiles(std::move(files));
}
