#include "app/workspace/media_strip.h"

#include <QApplication>
#include <QCache>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStorageInfo>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "app/documents/picture.h"
#include "app/records/media.h"
#include "app/ui/controls.h"
#include "app/ui/keyboard.h"
#include "app/ui/theme.h"
#include "app/ui/ui.h"
#include "app/workspace/job_common.h"
#include "app/workspace/sheet.h"
#include "platform/clients/platform_channels.h"

namespace {

constexpr char32_t kAddPhotoIcon = 0xe439;
constexpr char32_t kPhotoLibraryIcon = 0xe413;
constexpr char32_t kVideoCollectionIcon = 0xe04a;
constexpr char32_t kBrokenImageIcon = 0xe3ad;
constexpr char32_t kPlayCircleIcon = 0xe038;

// Decoding and copying run here, never on the UI thread; two at a time keep a strip of many
// photos from crowding out everything else.
QThreadPool* workers() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(2);
    return p;
  }();
  return pool;
}

template <typename T>
QFuture<T> onWorker(std::function<T()> fn) {
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  workers()->start([promise, fn = std::move(fn)] {
    promise->addResult(fn());
    promise->finish();
  });
  return future;
}

// What became of one picked file: its path in the media folder, or why it was left out.
struct Kept {
  std::optional<QString> path;
  QImage thumbnail;      // a photo's tile, read while checking it
  bool refused = false;  // not a picture that can be read
  bool diskFull = false;
};

// The picture of a file at the tile's width, or null when it cannot be read.
QImage thumbnailOf(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QSize full = pictureSize(&f);
  if (!full.isValid()) return {};
  const int width = std::min(full.width(), MediaStrip::kThumbWidth);
  const int height = std::max(1, int(qint64(full.height()) * width / full.width()));
  return readPicture(&f, QSize(width, height));
}

// Copies a picked file into the media folder on a worker; a photo is first read, so that a file
// that shows nothing is never stored.
QFuture<Kept> copyIntoMedia(const QString& file, bool video) {
  return onWorker<Kept>([file, video] {
    Kept kept;
    if (!video) {
      kept.thumbnail = thumbnailOf(file);
      if (kept.thumbnail.isNull()) {
        kept.refused = true;
        return kept;
      }
    }
    kept.path = keepMediaImpl(PickedFile::fromPath(file));
    if (!kept.path) {
      const QStorageInfo disk(mediaFolder());
      kept.diskFull = disk.isValid() && disk.bytesAvailable() < QFileInfo(file).size() + 4096;
    }
    return kept;
  });
}

// The pictures shown in the viewer: about twice the screen, so a zoomed picture stays sharp.
QSize viewerBound() {
  QSize screen(1920, 1080);
  if (const QScreen* s = QGuiApplication::primaryScreen())
    screen = s->geometry().size() * s->devicePixelRatio();
  const int side = std::clamp(2 * std::max(screen.width(), screen.height()), 1024, 4096);
  return QSize(side, side);
}

// `width` 0: within the viewer's bound.
QImage decode(const QString& path, int width, QSize bound) {
  const auto inside = mediaPathInside(path);
  if (!inside) return {};
  QFile f(*inside);
  if (!f.open(QIODevice::ReadOnly)) return {};
  if (width <= 0) return readPictureWithin(&f, bound);
  const QSize full = pictureSize(&f);
  if (!full.isValid()) return {};
  if (full.width() <= width) return readPicture(&f, QSize());
  return readPicture(&f,
                     QSize(width, std::max(1, int(qint64(full.height()) * width / full.width()))));
}

// Decoded pictures by path and width, and who waits for one that is being decoded. Lives on
// the UI thread; workers hand their results back through its event loop.
class ImageLoader {
 public:
  static ImageLoader& i() {
    static ImageLoader* loader = new ImageLoader;
    return *loader;
  }

  // The cached picture, or none; then `done` runs once it is decoded (unless `owner` is gone).
  std::optional<QImage> get(const QString& path, int width, QObject* owner,
                            std::function<void(const QImage&)> done) {
    const QString key = keyOf(path, width);
    if (const QImage* hit = cache_.object(key)) return *hit;
    auto& list = waiting_[key];
    list.append({QPointer<QObject>(owner), std::move(done)});
    if (list.size() == 1) {
      workers()->start([key, path, width, bound = viewerBound()] {
        QImage image = decode(path, width, bound);
        QMetaObject::invokeMethod(
            qApp, [key, image] { i().deliver(key, image); }, Qt::QueuedConnection);
      });
    }
    return std::nullopt;
  }

  void clear() { cache_.clear(); }
  // A thumbnail read before its file was stored.
  void keep(const QString& path, int width, const QImage& image) {
    if (!image.isNull())
      cache_.insert(keyOf(path, width), new QImage(image),
                    qMax<qsizetype>(1, image.sizeInBytes() / 1024));
  }

 private:
  static QString keyOf(const QString& path, int width) {
    return QString::number(width) + QLatin1Char('|') + path;
  }

  void deliver(const QString& key, const QImage& image) {
    // Thumbnails are kept; a full-size picture is for one viewer only.
    if (!key.startsWith(QLatin1String("0|")))
      cache_.insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
    const auto list = waiting_.take(key);
    for (const auto& [owner, done] : list)
      if (owner && done) done(image);
  }

  QCache<QString, QImage> cache_{64 * 1024};  // kilobytes
  QHash<QString, QList<std::pair<QPointer<QObject>, std::function<void(const QImage&)>>>> waiting_;
};

// A square tile that reacts to a tap.
TapCard* tileFrame(QWidget* parent, const QString& name) {
  auto* t = new TapCard(parent);
  t->setObjectName(name);
  t->setFixedSize(MediaStrip::kTile, MediaStrip::kTile);
  t->setStyleSheet(
      QStringLiteral("TapCard { background: #1E1A28; border: 1px solid #2C2638; "
                     "border-radius: 12px; }"));
  auto* l = new QVBoxLayout(t);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  return t;
}

// A picture the user can zoom with the wheel and move by dragging.
class ZoomView : public QScrollArea {
 public:
  ZoomView(QWidget* picture, QWidget* parent) : QScrollArea(parent), picture_(picture) {
    setObjectName(QStringLiteral("zoomView"));
    setWidget(picture);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::NoFrame);
    // As large as the room it is given, whatever the picture's own size.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    picture->installEventFilter(this);
    if (auto* image = qobject_cast<MediaImage*>(picture))
      connect(image, &MediaImage::ready, this, [this] { fit(); });
  }
  QSize sizeHint() const override { return QSize(320, 240); }
  QSize minimumSizeHint() const override { return QSize(160, 240); }
  double zoom() const { return zoom_; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QScrollArea::resizeEvent(e);
    fit();
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o != picture_) return QScrollArea::eventFilter(o, e);
    if (e->type() == QEvent::Wheel) {
      const auto* w = static_cast<QWheelEvent*>(e);
      zoomAt(picture_->mapTo(viewport(), w->position().toPoint()),
             zoom_ * (w->angleDelta().y() > 0 ? 1.25 : 0.8));
      return true;
    }
    if (e->type() == QEvent::MouseButtonPress) {
      last_ = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
      return true;
    }
    if (e->type() == QEvent::MouseMove) {
      const QPoint at = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
      horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (at - last_).x());
      verticalScrollBar()->setValue(verticalScrollBar()->value() - (at - last_).y());
      last_ = at;
      return true;
    }
    // The scroll area's own handling: a resized picture sets the scroll bars' range.
    return QScrollArea::eventFilter(o, e);
  }

 private:
  // The picture's size at a zoom: the photo fitted whole into the view, times the zoom, so a
  // zoomed photo has no empty band beside it.
  QSize pictureSize(double zoom) const {
    QSizeF fitted = viewport()->size();
    if (auto* image = qobject_cast<MediaImage*>(picture_); image && !image->image().isNull())
      fitted = QSizeF(image->image().size()).scaled(fitted, Qt::KeepAspectRatio);
    return (fitted * zoom).toSize().expandedTo(QSize(1, 1));
  }
  void fit() { picture_->resize(pictureSize(zoom_)); }
  // Zooms so that the point of the photo under `at` (in the view) stays under it.
  void zoomAt(const QPoint& at, double zoom) {
    zoom = std::clamp(zoom, 1.0, 8.0);
    const QPointF before = picture_->mapFrom(viewport(), at);
    const QSizeF was = picture_->size();
    zoom_ = zoom;
    fit();
    const QSizeF now = picture_->size();
    const QPointF after(before.x() * now.width() / was.width(),
                        before.y() * now.height() / was.height());
    // Where the picture now lies in the view, before scrolling: the bars move it under `at`.
    const QPointF placed = picture_->mapTo(viewport(), QPoint(0, 0));
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() +
                                    qRound(placed.x() + after.x() - at.x()));
    verticalScrollBar()->setValue(verticalScrollBar()->value() +
                                  qRound(placed.y() + after.y() - at.y()));
  }

  QWidget* picture_;
  double zoom_ = 1;
  QPoint last_;
};

// The photo viewer's card takes the whole window it has, and follows it when it is resized.
class ViewerDialog : public AppDialog {
 public:
  using AppDialog::AppDialog;

 protected:
  QRect cardRect(const QRect& room) const override { return room.adjusted(16, 16, -16, -16); }
};

}  // namespace

// ---- MediaImage ----

MediaImage::MediaImage(const QString& path, MediaImageOptions options, QWidget* parent)
    : QWidget(parent), path_(path), options_(std::move(options)) {
  setObjectName(QStringLiteral("mediaImage"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  const int width = options_.cacheWidth.value_or(0);
  QPointer<MediaImage> self = this;
  auto cached = ImageLoader::i().get(path_, width, this, [self](const QImage& image) {
    if (self) self->take(image);
  });
  if (cached) take(*cached);
}

QSize MediaImage::sizeHint() const {
  if (!image_.isNull()) return image_.size();
  return failed() && fallback_ ? fallback_->sizeHint() : QSize(0, 0);
}

void MediaImage::take(const QImage& image) {
  image_ = image;
  loaded_ = true;
  if (image_.isNull() && options_.onError) {
    fallback_ = options_.onError();
    if (fallback_) {
      fallback_->setParent(this);
      fallback_->setGeometry(rect());
      fallback_->show();
    }
  }
  updateGeometry();
  update();
  Q_EMIT ready();
}

void MediaImage::resizeEvent(QResizeEvent*) {
  if (fallback_) fallback_->setGeometry(rect());
}

void MediaImage::paintEvent(QPaintEvent*) {
  if (image_.isNull() || width() <= 0 || height() <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF box = size();
  QSizeF shown = image_.size();
  shown.scale(
      box, options_.fit == MediaFit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
  const QRectF target(
      QPointF((box.width() - shown.width()) / 2, (box.height() - shown.height()) / 2), shown);
  if (options_.cornerRadius > 0) {
    // Filled with the picture as a brush: a clip path would leave the corners jagged.
    QBrush brush(image_);
    QTransform placed;
    placed.translate(target.x(), target.y());
    placed.scale(target.width() / image_.width(), target.height() / image_.height());
    brush.setTransform(placed);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawRoundedRect(QRectF(rect()), options_.cornerRadius, options_.cornerRadius);
    return;
  }
  p.setClipRect(rect());
  p.drawImage(target, image_);
}

QWidget* mediaImageImpl(const QString& path, MediaImageOptions options, QWidget* parent) {
  return new MediaImage(path, std::move(options), parent);
}

QWidget* mediaImage(const QString& path, MediaImageOptions options, QWidget* parent) {
  return mediaImageImpl(path, std::move(options), parent);
}

void clearMediaImageCache() { ImageLoader::i().clear(); }

QCoro::Task<> shareMedia(QStringList paths) {
  QList<SharedFile> files;
  for (const QString& p : paths)
    if (const auto inside = mediaPathInside(p))
      files.append(SharedFile{QFileInfo(*inside).fileName(), {}, *inside});
  if (files.isEmpty()) co_return;
  auto sharing = Sharing::shareFiles(std::move(files));
  co_await sharing;
}

// ---- MediaStrip ----

MediaStrip::MediaStrip(PathsRef paths, std::function<void()> onChanged, const QString& caption,
                       QWidget* parent)
    : QWidget(parent), paths_(std::move(paths)), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("mediaStrip"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 8);
  l->setSpacing(6);
  auto* cap = makeLabel(caption, 12, 600, true, this);
  cap->setObjectName(QStringLiteral("caption"));
  l->addWidget(cap);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("mediaRow"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setWidgetResizable(true);
  scroll->setFixedHeight(kTile + 12);
  scroll->setStyleSheet(
      QStringLiteral("QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }"
                     "QScrollBar::handle:horizontal { background: #2C2638; border-radius: 3px; "
                     "min-width: 30px; }"));
  auto* inner = new QWidget(scroll);
  row_ = new QHBoxLayout(inner);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(8);
  row_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* add = tileFrame(inner, QStringLiteral("addMedia"));
  add->setStyleSheet(
      QStringLiteral("TapCard { background: transparent; border: 1px solid #5A5070; "
                     "border-radius: 12px; }"));
  auto* al = static_cast<QVBoxLayout*>(add->layout());
  al->addStretch(1);
  al->addWidget(theme::iconLabel(kAddPhotoIcon, 26, theme::kSecondary, add), 0, Qt::AlignHCenter);
  auto* word = makeLabel(QStringLiteral("Add"), 12, 600, false, add);
  al->addWidget(word, 0, Qt::AlignHCenter);
  al->addStretch(1);
  connect(add, &TapCard::tapped, this, &MediaStrip::openAddMenu);
  // Said with what it adds ("Add picture of the part (and video)"): the word alone does not.
  add->setAccessibleName(caption.isEmpty()
                             ? QStringLiteral("Add photos or a video")
                             : QStringLiteral("Add ") + caption.left(1).toLower() + caption.mid(1));
  addTile_ = add;
  row_->addWidget(add);
  row_->addStretch(1);
  scroll->setWidget(inner);
  l->addWidget(scroll);
  refresh();
}

QList<QWidget*> MediaStrip::tiles() const {
  QList<QWidget*> out;
  for (int i = 0; i < row_->count(); ++i)
    if (QWidget* w = row_->itemAt(i)->widget(); w && w != addTile_) out << w;
  return out;
}

QWidget* MediaStrip::tileFor(const QString& path) {
  const bool video = isVideo(path);
  TapCard* tile = tileFrame(row_->parentWidget(),
                            video ? QStringLiteral("videoTile") : QStringLiteral("photoTile"));
  tile->setProperty("path", path);
  auto* l = tile->layout();
  if (video) {
    l->addWidget(theme::iconLabel(kPlayCircleIcon, 44, theme::kOnSurface, tile));
    l->setAlignment(Qt::AlignCenter);
  } else {
    MediaImageOptions o;
    o.cacheWidth = kThumbWidth;
    o.fit = MediaFit::cover;
    o.cornerRadius = 11;  // inside the tile's 1 px border of radius 12
    o.onError = [] {
      auto* icon = theme::iconLabel(kBrokenImageIcon, 30, theme::kMuted);
      icon->setObjectName(QStringLiteral("brokenImage"));
      icon->setMinimumSize(0, 0);
      icon->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      return icon;
    };
    auto* picture = mediaImage(path, std::move(o), tile);
    l->setContentsMargins(1, 1, 1, 1);
    l->addWidget(picture);
  }
  connect(tile, &TapCard::tapped, this, [this, path] { openViewer(path); });
  return tile;
}

void MediaStrip::refresh() {
  const QStringList* list = paths_ ? paths_() : nullptr;
  const QStringList paths = list ? *list : QStringList();
  // Tiles stay while their paths still open and close the list in the same order; only those
  // between are made anew (a photo added or removed).
  QList<QWidget*> old = tiles();
  const auto pathOf = [](const QWidget* w) { return w->property("path").toString(); };
  qsizetype keep = 0;
  while (keep < old.size() && keep < paths.size() && pathOf(old[keep]) == paths[keep]) ++keep;
  qsizetype tail = 0;
  while (tail < old.size() - keep && tail < paths.size() - keep &&
         pathOf(old[old.size() - 1 - tail]) == paths[paths.size() - 1 - tail])
    ++tail;
  for (qsizetype i = keep; i < old.size() - tail; ++i) {
    row_->removeWidget(old[i]);
    old[i]->hide();
    old[i]->deleteLater();
  }
  for (qsizetype i = keep; i < paths.size() - tail; ++i)
    row_->insertWidget(int(i), tileFor(paths[i]));
  // Read as "Photo 2 of 5": which kind, and where in the row.
  const QList<QWidget*> shown = tiles();
  for (qsizetype i = 0; i < shown.size(); ++i)
    shown[i]->setAccessibleName(
        QStringLiteral("%1 %2 of %3")
            .arg(isVideo(paths[i]) ? QStringLiteral("Video") : QStringLiteral("Photo"))
            .arg(i + 1)
            .arg(shown.size()));
}

void MediaStrip::openAddMenu() {
  auto run = [](QPointer<MediaStrip> self) -> QCoro::Task<> {
    auto* sheet =
        new Sheet(self, QStringLiteral("addMediaSheet"), QStringLiteral("Add photos or a video"));
    auto entry = [sheet](const QString& name, const QString& text, char32_t icon) {
      auto* b = makeButton(text, QStringLiteral("text"), icon, sheet);
      b->setObjectName(name);
      b->setFocusPolicy(Qt::StrongFocus);
      b->setStyleSheet(QStringLiteral("text-align: left;"));
      QObject::connect(b, &QPushButton::clicked, sheet, [sheet, name] { sheet->choose(name); });
      sheet->content()->addWidget(b);
      return b;
    };
    entry(QStringLiteral("addPhotos"), QStringLiteral("Add photos from gallery"), kPhotoLibraryIcon)
        ->setFocus();
    entry(QStringLiteral("addVideo"), QStringLiteral("Add a video from gallery"),
          kVideoCollectionIcon);
    addAnswers(sheet, {QStringLiteral("Cancel"), QStringLiteral("cancel"), {}}, {});
    auto asking = sheet->ask();
    const QVariant answer = co_await asking;
    if (!self) co_return;
    if (answer.toString() == QLatin1String("addPhotos")) self->addPhotos();
    if (answer.toString() == QLatin1String("addVideo")) self->addVideo();
  };
  run(this);
}

QCoro::Task<> MediaStrip::addPhotos() { return add(false); }
QCoro::Task<> MediaStrip::addVideo() { return add(true); }

QCoro::Task<> MediaStrip::add(bool video) {
  // The add may outlast the strip: after the first wait only `self` is touched, and the paths
  // go to the record's list whether or not the strip is still there.
  QPointer<MediaStrip> self = this;
  const PathsRef paths = paths_;
  QString error;
  QStringList picked;
  // Every awaited task is a named variable: GCC 12 mishandles temporaries that live across a
  // suspension.
  if (video) {
    auto picking = FilePicker::pickVideo();
    const ChannelResult<QString> r = co_await picking;
    error = r.error;
    if (r.ok() && !r.value.isEmpty()) picked << r.value;
  } else {
    auto picking = FilePicker::pickImages(1600, 75);
    const ChannelResult<QStringList> r = co_await picking;
    error = r.error;
    picked = r.value;
  }
  if (!error.isEmpty()) {
    if (self) showMessage(self, QStringLiteral("Couldn't add that: ") + error);
    co_return;
  }
  QStringList refused, unstored, added;
  bool diskFull = false;
  for (const QString& file : picked) {
    QFuture<Kept> copying = copyIntoMedia(file, video);
    const Kept kept = co_await copying;
    // A file that shows nothing, or that could not be copied, is left out and named below.
    if (kept.refused) refused << QFileInfo(file).fileName();
    if (kept.refused) continue;
    if (!kept.path) {
      unstored << QFileInfo(file).fileName();
      diskFull = diskFull || kept.diskFull;
      continue;
    }
    ImageLoader::i().keep(*kept.path, kThumbWidth, kept.thumbnail);
    if (QStringList* list = paths ? paths() : nullptr) list->append(*kept.path);
    added << *kept.path;
  }
  if (picked.isEmpty() || !self) co_return;
  self->refresh();
  if (auto changed = self->onChanged_) changed();
  if (!self) co_return;
  // The focus goes to the first picture added, unless the person is in another dialog by now.
  if (QWidget* modal = QApplication::activeModalWidget();
      !added.isEmpty() && (!modal || modal == self->window()))
    for (QWidget* tile : self->tiles())
      if (tile->property("path").toString() == added.first()) {
        focusFirstIn(tile, false);
        break;
      }
  QStringList said;
  if (!refused.isEmpty())
    said << QStringLiteral("Couldn't add %1: %2")
                .arg(refused.join(QStringLiteral(", ")),
                     refused.size() == 1
                         ? QStringLiteral("it is not a picture Velmora can read.")
                         : QStringLiteral("they are not pictures Velmora can read."));
  if (!unstored.isEmpty())
    said << QStringLiteral("Couldn't store %1: %2")
                .arg(unstored.join(QStringLiteral(", ")),
                     diskFull ? QStringLiteral("the disk is full. Free some space and add again.")
                              : QStringLiteral("copying into the media folder failed."));
  if (!said.isEmpty()) showMessage(self, said.join(QLatin1Char('\n')), 8000);
}

void MediaStrip::remove(const QString& path) {
  if (QStringList* list = paths_ ? paths_() : nullptr) {
    const qsizetype at = list->indexOf(path);
    if (at >= 0) list->removeAt(at);
  }
  refresh();
  if (auto changed = onChanged_) changed();
}

void MediaStrip::openViewer(const QString& path) {
  auto* d =
      new ViewerDialog(this, QStringLiteral("mediaViewer"),
                       isVideo(path) ? QStringLiteral("Video") : QStringLiteral("Photo"), true);
  if (auto* t = d->findChild<QLabel*>(QStringLiteral("dialogTitle"))) t->hide();
  if (isVideo(path)) {
    auto* play = theme::iconLabel(kPlayCircleIcon, 96, theme::kOnSurface, d);
    play->setObjectName(QStringLiteral("videoIcon"));
    d->content()->addWidget(play, 1, Qt::AlignCenter);
  } else {
    MediaImageOptions o;
    o.fit = MediaFit::contain;
    auto* picture = mediaImage(path, std::move(o));
    picture->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    d->content()->addWidget(new ZoomView(picture, d), 1);
  }
  QHBoxLayout* buttons = d->actions();
  buttons->addStretch(1);
  auto* remove = makeButton(QStringLiteral("Remove"), QStringLiteral("text"), icons::kDelete, d);
  remove->setObjectName(QStringLiteral("remove"));
  auto* send = makeButton(QStringLiteral("Send"), QStringLiteral("text"), icons::kShare, d);
  send->setObjectName(QStringLiteral("send"));
  auto* close = makeButton(QStringLiteral("Close"), QStringLiteral("filled"), 0, d);
  close->setObjectName(QStringLiteral("close"));
  buttons->addWidget(remove);
  buttons->addWidget(send);
  buttons->addWidget(close);
  QPointer<MediaStrip> self = this;
  connect(remove, &QPushButton::clicked, d, [d, self, path] {
    d->accept();
    if (self) self->remove(path);
  });
  connect(send, &QPushButton::clicked, d, [path] { shareMedia({path}); });
  connect(close, &QPushButton::clicked, d, &QDialog::accept);
  runDialog(d);
}
