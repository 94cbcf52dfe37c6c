/*
 * Finds and uses up the manager-PIN reset file: the folder comes from the open store's location,
 * else from the default store path, and the file is accepted only when small, readable and naming
 * exactly that manager.
 */
#include "app/home/pin_reset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/records/data.h"
#include "platform/clients/kv_store.h"
#include "platform/clients/sqlite_kv_store.h"

QString pinResetFolder() {
  // A store with no location, or no store at all, falls back to the folder of the default database
  // path.
  if (KvStore* store = AppData::i().store())
    if (const QString at = store->location(); !at.isEmpty()) return QDir::cleanPath(at);
  return QFileInfo(SqliteKvStore::defaultPath()).absolutePath();
}

bool takePinReset(const QString& folder, const QString& managerName) {
  if (folder.isEmpty() || managerName.trimmed().isEmpty()) return false;
  const QString path = QDir(folder).filePath(kPinResetFile);
  const QFileInfo info(path);
  // The 4096-byte cap keeps a stray large file from being read whole; isFile turns away a folder
  // that has the file's name.
  if (!info.isFile() || info.size() > 4096) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QString named = QString::fromUtf8(file.readAll()).trimmed();
  file.close();
  if (named != managerName.trimmed()) return false;
  // Kept, the file would open the PIN to anyone at the screen from then on.
  return QFile::remove(path);
}
