#pragma once

// Photos and videos of a job: the strip that shows and edits one list of media paths, the
// picture element that shows one media file, and sharing media files.

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QScrollArea;

// The record's own list of paths (a job's photos, a walk-around spot, a recommended job's
// pictures), looked up at each use; null when the record is gone.
using PathsRef = std::function<QStringList*()>;

enum class MediaFit { cover, contain };

struct MediaImageOptions {
  std::optional<int> cacheWidth;  // decode at this width (height in proportion)
  MediaFit fit = MediaFit::cover;
  std::function<QWidget*()> onError;  // shown when the file is missing or unreadable
  qreal cornerRadius = 0;             // rounds the picture's corners, for a rounded frame
};

// Shows an image file. Decoding runs off the UI thread, and only files inside the media folder
// are read; until the picture arrives the element is empty.
class MediaImage : public QWidget {
  Q_OBJECT
 public:
  MediaImage(const QString& path, MediaImageOptions options, QWidget* parent = nullptr);
  bool loaded() const { return loaded_; }
  bool failed() const { return loaded_ && image_.isNull(); }
  // The decoded picture (null until loaded or when it failed).
  const QImage& image() const { return image_; }
  QSize sizeHint() const override;

 Q_SIGNALS:
  // The picture was decoded, or failed to be.
  void ready();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void take(const QImage& image);
  QString path_;
  MediaImageOptions options_;
  QString key_;
  QImage image_;
  bool loaded_ = false;
  QPointer<QWidget> fallback_;
};

// The picture element of a media path; forwards to mediaImageImpl. No error escapes.
QWidget* mediaImage(const QString& path, MediaImageOptions options = {}, QWidget* parent = nullptr);
QWidget* mediaImageImpl(const QString& path, MediaImageOptions options, QWidget* parent);

// Hands the files to the system's share service in one request; paths outside the media folder
// are left out. An empty list does nothing.
QCoro::Task<> shareMedia(QStringList paths);

// Picture files decoded so far are kept for the strips that show them again.
void clearMediaImageCache();

class MediaStrip : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTile = 84;
  static constexpr int kThumbWidth = 200;

  // `onChanged` runs after every change the strip makes to the list; the strip never saves.
  MediaStrip(PathsRef paths, std::function<void()> onChanged, const QString& caption,
             QWidget* parent = nullptr);

  // Shows the list's present content.
  void refresh();
  // The add menu's two entries; each completes when its copies are done.
  QCoro::Task<> addPhotos();
  QCoro::Task<> addVideo();
  // Opens the add menu, and the viewer of one path.
  void openAddMenu();
  void openViewer(const QString& path);

  QWidget* addTile() const { return addTile_; }
  // The path tiles, in list order.
  QList<QWidget*> tiles() const;

 private:
  QCoro::Task<> add(bool video);
  QWidget* tileFor(const QString& path);
  void remove(const QString& path);

  PathsRef paths_;
  std::function<void()> onChanged_;
  QHBoxLayout* row_;
  QWidget* addTile_;
};
