#pragma once

// Why a file could not be written, in words for the user. The system's own reason for a full disk
// or a folder that cannot be written reads differently on every system, and often not at all.

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <QString>

namespace velmora::plugins {

// `systemReason` is what the failed call said, used when nothing more telling is found.
inline QString whyNotWritten(const QString& path, const QString& systemReason) {
  const QFileInfo folder(QFileInfo(path).absolutePath());
  if (!folder.isDir()) return QStringLiteral("the folder does not exist");
  const QStorageInfo disk(folder.absoluteFilePath());
  if (disk.isValid() && disk.bytesAvailable() < (1 << 20))
    return QStringLiteral("the disk is full");
  if (!folder.isWritable()) return QStringLiteral("the folder cannot be written");
  return systemReason.isEmpty() ? QStringLiteral("the system refused it") : systemReason;
}

// Writes `bytes` to `path` whole or not at all: empty when done, else why not. The write is
// flushed before the commit, which does not itself report a flush that failed (a full disk would
// leave an empty file and call it done).
inline QString writeWhole(const QString& path, const QByteArray& bytes) {
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush()) {
    const QString reason = out.errorString();
    out.cancelWriting();
    return whyNotWritten(path, reason);
  }
  if (!out.commit()) return whyNotWritten(path, out.errorString());
  if (QFileInfo(path).size() != bytes.size()) {
    QFile::remove(path);
    return whyNotWritten(path, {});
  }
  return {};
}

// Whether the file at `path` is a whole PDF (it ends with its end marker).
inline bool wholePdf(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || f.size() < 8) return false;
  f.seek(qMax<qint64>(0, f.size() - 1024));
  return f.read(1024).contains("%%EOF");
}

}  // namespace velmora::plugins
