#pragma once

// Photos and videos of jobs live as files in one media folder under the user's documents
// folder; jobs keep only their paths.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// The largest media file read back into memory.
constexpr qint64 kMaxMediaBytes = qint64(512) * 1024 * 1024;

// A file the user picked: its name and a way to copy its content to a new path.
struct PickedFile {
  QString name;
  std::function<bool(const QString& destination)> copyTo;

  // A picked file that is a local file.
  static PickedFile fromPath(const QString& path);
};

// The media folder: the documents folder joined with "velmora_media" (or the test override).
QString mediaFolder();
// Tests point the media folder elsewhere; an empty text restores the documents folder.
void setMediaFolderForTests(const QString& folder);

// The picked file's name with every character other than A-Z, a-z, 0-9, ".", "_" and "-"
// replaced by "_", shortened (keeping its extension) to fit beside `prefixLength` characters.
QString safeMediaName(const QString& name, int prefixLength = 0);

// Copies the picked file into the media folder; the new path, or none on any error.
std::optional<QString> keepMediaImpl(const PickedFile& file);
// The content of a media file, or none when it is missing, unreadable or not a safe media path.
std::optional<QByteArray> mediaBytesImpl(const QString& path);
// Whether the path names a video (by its extension, in any case).
bool isVideo(const QString& path);

// The resolved path of a regular file inside the media folder, or none. Everything that opens
// or shares a path taken from a record goes through this.
std::optional<QString> mediaPathInside(const QString& path);
