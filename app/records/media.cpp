/*
 * Copies picked photos and videos into the media folder under unique, timestamped file names, and
 * later reads them back only after confirming that a path resolves to a regular file inside that
 * folder. keepMediaImpl asks mediaFolder for the target, cleans the name with safeMediaName,
 * probes for a free name and then runs the picked file's copy function. mediaBytesImpl and every
 * other opener pass through mediaPathInside first. Both depend on the test override held in
 * folderOverride.
 */
#include "app/records/media.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <chrono>

namespace {

// A function-local static, so the override exists on first use; empty means the documents folder
// is used.
QString& folderOverride() {
  static QString folder;
  return folder;
}

// Longest file name most file systems take (in bytes on Linux, UTF-16 units on Windows; the
// safe name is ASCII so both agree).
constexpr int kMaxNameLength = 255;
// An extension longer than this is not kept whole when a name must be shortened.
constexpr int kMaxKeptExtension = 16;

qint64 epochMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

PickedFile PickedFile::fromPath(const QString& path) {
  return {QFileInfo(path).fileName(),
          [path](const QString& destination) { return QFile::copy(path, destination); }};
}

void setMediaFolderForTests(const QString& folder) { folderOverride() = folder; }

QString mediaFolder() {
  if (!folderOverride().isEmpty()) return QDir::toNativeSeparators(folderOverride());
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (docs.isEmpty()) return {};
  return QDir::toNativeSeparators(QDir(docs).filePath(QStringLiteral("velmora_media")));
}

QString safeMediaName(const QString& name, int prefixLength) {
  QString safe = name;
  for (QChar& c : safe) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                    u == '.' || u == '_' || u == '-';
    if (!ok) c = QLatin1Char('_');
  }
  // Example: a 16-digit microsecond prefix plus "_" gives prefixLength 17, so room is 238. "photo
  // (1).jpg" becomes "photo__1_.jpg" and fits whole.
  const int room = kMaxNameLength - prefixLength;
  if (safe.size() <= room) return safe;
  const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
  const qsizetype extLength = dot < 0 ? 0 : safe.size() - dot;
  // A name starting with its only dot (".hidden") counts as having no extension. Otherwise, for a
  // 300-character name ending ".jpeg", extLength is 5 and the result is its first 233 characters
  // plus ".jpeg".
  if (dot > 0 && extLength <= kMaxKeptExtension) return safe.left(room - extLength) + safe.mid(dot);
  return safe.left(room);
}

std::optional<QString> keepMediaImpl(const PickedFile& file) {
  if (!file.copyTo) return std::nullopt;
  const QString folder = mediaFolder();
  if (folder.isEmpty()) return std::nullopt;
  QDir dir(folder);
  if (!dir.exists() && !dir.mkpath(QStringLiteral("."))) return std::nullopt;

  // The prefix length is measured once from the starting time, so the same safe name is reused
  // while the loop bumps the number.
  qint64 micros = epochMicros();
  const QString prefix = QString::number(micros) + QLatin1Char('_');
  const QString safe = safeMediaName(file.name, int(prefix.size()));
  QString path;
  // Two copies within one microsecond must not share a name.
  for (;; ++micros) {
    path =
        QDir::toNativeSeparators(dir.filePath(QString::number(micros) + QLatin1Char('_') + safe));
    if (!QFileInfo::exists(path)) break;
  }
  // Whether the copy returns false or throws, any partial file is removed, so a path is returned
  // only after a reported success.
  try {
    if (!file.copyTo(path)) {
      QFile::remove(path);
      return std::nullopt;
    }
  } catch (...) {
    QFile::remove(path);
    return std::nullopt;
  }
  return path;
}

std::optional<QString> mediaPathInside(const QString& path) {
  const QString folder = mediaFolder();
  if (path.isEmpty() || folder.isEmpty()) return std::nullopt;
  // Canonical on both sides, so links and ".." in either path cannot make the prefix test
  // disagree. It is empty when the folder does not exist.
  const QString root = QFileInfo(folder).canonicalFilePath();
  if (root.isEmpty()) return std::nullopt;
  const QFileInfo info(path);
  const QString resolved = info.canonicalFilePath();  // follows links; empty when missing
  // The added "/" keeps a sibling such as "velmora_media2/x" from passing the prefix test, and
  // keeps the folder itself out.
  if (resolved.isEmpty() || !resolved.startsWith(root + QLatin1Char('/'))) return std::nullopt;
  const QFileInfo target(resolved);
  if (!target.isFile() || target.isSymLink()) return std::nullopt;
  return resolved;
}

std::optional<QByteArray> mediaBytesImpl(const QString& path) {
  const auto inside = mediaPathInside(path);
  if (!inside) return std::nullopt;
  QFile f(*inside);
  // The size check refuses a large file before opening it. Reading one byte past the limit catches
  // a file that grew after that check.
  if (f.size() > kMaxMediaBytes || !f.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = f.read(kMaxMediaBytes + 1);
  if (bytes.size() > kMaxMediaBytes || f.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

bool isVideo(const QString& path) {
  // Matched against the lowercased path, so ".MP4" and ".Mov" count too.
  static const char* const kVideo[] = {".mp4", ".mov", ".m4v", ".3gp", ".avi", ".mkv", ".webm"};
  const QString lower = path.toLower();
  for (const char* ext : kVideo)
    if (lower.endsWith(QLatin1String(ext))) return true;
  return false;
}
