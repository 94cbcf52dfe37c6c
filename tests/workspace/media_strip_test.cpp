#include "app/workspace/media_strip.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QWheelEvent>
#include <QWindow>

#include "tests/documents/phone_photos.h"
#include "tests/workspace/workspace_fixture.h"

class MediaStripTest : public WorkspaceTest {
 protected:
  MediaStrip* makeStrip() {
    strip = new MediaStrip([this] { return &paths; }, [this] { ++changed; },
                           QStringLiteral("Photos"), app.get());
    strip->setGeometry(0, 0, 600, 140);
    strip->show();
    strip->raise();
    return strip;
  }
  // A picture outside the media folder, as the picker hands it over.
  QString picked(const QString& name, QSize size = {40, 30}) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::blue);
    const QString path = source.filePath(name);
    img.save(path);
    return path;
  }
  static MediaImage* pictureOf(QWidget* tile) { return tile->findChild<MediaImage*>(); }

  QStringList paths;
  int changed = 0;
  QPointer<MediaStrip> strip;
  QTemporaryDir source;
};

TEST_F(MediaStripTest, EmptyListShowsTheCaptionAndTheAddTile) {
  makeStrip();
  EXPECT_TRUE(strip->tiles().isEmpty());
  EXPECT_TRUE(strip->addTile()->isVisible());
  EXPECT_EQ(strip->findChild<QLabel*>("caption")->text(), "Photos");
  EXPECT_EQ(strip->addTile()->accessibleName(), "Add photos");  // what it adds, not "Add"
}

TEST_F(MediaStripTest, PickedFilesAreCopiedInPickOrderSkippingOnesThatFail) {
  makeStrip();
  platform.picks = {picked("a b.png"), source.filePath("gone.png"), picked("c.png"),
                    picked("d.png")};
  QCoro::waitFor(strip->addPhotos());
  ASSERT_EQ(paths.size(), 3);
  EXPECT_TRUE(paths[0].endsWith("_a_b.png"));
  EXPECT_TRUE(paths[1].endsWith("_c.png"));
  EXPECT_TRUE(paths[2].endsWith("_d.png"));
  for (const QString& p : paths) EXPECT_TRUE(mediaPathInside(p).has_value()) << p.toStdString();
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(strip->tiles().size(), 3);
}

TEST_F(MediaStripTest, CancelledOrFailedPickChangesNothing) {
  makeStrip();
  QCoro::waitFor(strip->addPhotos());
  QCoro::waitFor(strip->addVideo());
  EXPECT_TRUE(paths.isEmpty());
  EXPECT_EQ(changed, 0);

  platform.pickError = QStringLiteral("No gallery here.");
  QCoro::waitFor(strip->addPhotos());
  EXPECT_EQ(currentMessage(strip), "Couldn't add that: No gallery here.");
  EXPECT_EQ(changed, 0);
}

TEST_F(MediaStripTest, AddThatOutlivesTheStripStillFillsTheList) {
  makeStrip();
  platform.picks = {picked("late.png")};
  auto task = strip->addPhotos();
  delete strip;
  QCoro::waitFor(std::move(task));
  EXPECT_EQ(paths.size(), 1);
  EXPECT_EQ(changed, 0);
}

TEST_F(MediaStripTest, ThumbnailsAreSmallAndOnlyInsideTheMediaFolder) {
  QImage big(1600, 800, QImage::Format_RGB32);
  big.fill(Qt::green);
  const QString photo = media.filePath("big.jpg");
  big.save(photo);
  paths = {photo, media.filePath("clip.wmv"), picked("outside.png"), media.filePath("clip.MOV")};
  QFile(media.filePath("clip.wmv")).open(QIODevice::WriteOnly);
  makeStrip();
  const QList<QWidget*> tiles = strip->tiles();
  ASSERT_EQ(tiles.size(), 4);
  for (int i : {0, 1, 2})
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictureOf(tiles[i])->loaded(); }, 3000)) << i;
  EXPECT_EQ(pictureOf(tiles[0])->image().width(), MediaStrip::kThumbWidth);
  // A .wmv is not a video by its extension: a photo tile with the broken-image icon.
  EXPECT_EQ(tiles[1]->objectName(), "photoTile");
  EXPECT_TRUE(tiles[1]->findChild<QLabel*>("brokenImage"));
  EXPECT_TRUE(pictureOf(tiles[2])->failed());  // a readable picture, but not a media file
  EXPECT_EQ(tiles[3]->objectName(), "videoTile");
  EXPECT_FALSE(pictureOf(tiles[3]));
}

// Photos as phones take them show as tiles and in the viewer, decoded at the size shown; a file
// that shows nothing (damaged, empty) is refused when added, by name, and never copied.
TEST_F(MediaStripTest, PhonePhotosShowAndUnreadableFilesAreRefusedByName) {
  const PhonePhotos& photos = phonePhotos();
  makeStrip();
  platform.picks = {photos.bigJpeg, photos.corrupt, photos.deepPng, photos.empty};
  QCoro::waitFor(strip->addPhotos());
  ASSERT_EQ(paths.size(), 2);
  EXPECT_TRUE(paths[0].endsWith("_big.jpg"));
  EXPECT_TRUE(paths[1].endsWith("_deep.png"));
  EXPECT_EQ(QDir(media.path()).entryList(QDir::Files).size(), 2);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(currentMessage(strip),
            "Couldn't add broken.jpg, empty.jpg: they are not pictures Velmora can read.");

  clearMediaImageCache();  // the tiles decode the stored files afresh
  strip->deleteLater();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  makeStrip();
  const QList<QWidget*> tiles = strip->tiles();
  ASSERT_EQ(tiles.size(), 2);
  for (QWidget* tile : tiles) {
    MediaImage* picture = pictureOf(tile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture->loaded(); }, 20000));
    EXPECT_FALSE(picture->failed());
    EXPECT_EQ(picture->image().size(), QSize(MediaStrip::kThumbWidth, MediaStrip::kThumbWidth));
  }
  for (QWidget* tile : tiles) {
    click(tile);
    QDialog* viewer = waitDialog("mediaViewer");
    ASSERT_TRUE(viewer);
    auto* picture = viewer->findChild<MediaImage*>();
    ASSERT_TRUE(picture);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture->loaded(); }, 20000));
    EXPECT_FALSE(picture->failed());
    EXPECT_GE(picture->image().width(), 1024);  // sharp on the screen, not the file's size
    EXPECT_LE(picture->image().width(), 4096);
    click(viewer->findChild<QPushButton*>("close"));
  }
}

// A photo that cannot be stored (the copy fails, as on a full disk) is named and gets no tile.
TEST_F(MediaStripTest, APhotoThatCannotBeStoredSaysSoByName) {
  makeStrip();
  QFile blocker(source.filePath("not a folder"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  setMediaFolderForTests(source.filePath("not a folder/velmora_media"));
  platform.picks = {picked("front.png")};
  QCoro::waitFor(strip->addPhotos());
  setMediaFolderForTests(media.path());
  EXPECT_TRUE(paths.isEmpty());
  EXPECT_TRUE(strip->tiles().isEmpty());
  EXPECT_EQ(currentMessage(strip),
            "Couldn't store front.png: copying into the media folder failed.");
}

TEST_F(MediaStripTest, RemoveDropsTheFirstOccurrenceAndKeepsTheFile) {
  const QString p = mediaPhoto("p.png"), q = mediaPhoto("q.png");
  paths = {p, q, p};
  makeStrip();
  click(strip->tiles()[2]);
  QDialog* viewer = waitDialog("mediaViewer");
  ASSERT_TRUE(viewer);
  click(viewer->findChild<QPushButton*>("remove"));
  EXPECT_EQ(paths, QStringList({q, p}));
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(QFile::exists(p));
  EXPECT_EQ(strip->tiles().size(), 2);
}

TEST_F(MediaStripTest, SendSharesOnlyMediaFiles) {
  const QString p = mediaPhoto("p.png");
  QCoro::waitFor(shareMedia({picked("elsewhere.png"), p, QStringLiteral("/etc/passwd")}));
  ASSERT_EQ(platform.shared.size(), 1);
  EXPECT_EQ(platform.shared[0], QStringList{*mediaPathInside(p)});
  QCoro::waitFor(shareMedia({QStringLiteral("/etc/passwd")}));
  QCoro::waitFor(shareMedia({}));
  EXPECT_EQ(platform.shared.size(), 1);
}

// The viewer takes the window it has, whatever size that had when it opened; a photo is shown
// whole in its own proportions, and zooming keeps the point under the pointer where it is, with
// the photo (not an empty band) filling what it scrolls over.
TEST_F(MediaStripTest, ViewerFillsItsWindowAndZoomsAroundThePointer) {
  QImage wide(400, 100, QImage::Format_RGB32);
  wide.fill(Qt::green);
  const QString photo = media.filePath("wide.png");
  ASSERT_TRUE(wide.save(photo));
  paths = {photo};
  app->setGeometry(0, 0, 500, 400);
  makeStrip();
  click(strip->tiles()[0]);
  QDialog* viewer = waitDialog("mediaViewer");
  ASSERT_TRUE(viewer);
  auto* view = viewer->findChild<QAbstractScrollArea*>("zoomView");
  auto* picture = viewer->findChild<MediaImage*>();
  ASSERT_TRUE(view && picture);
  ASSERT_TRUE(QTest::qWaitFor([&] { return picture->loaded(); }, 5000));
  for (QSize size : {QSize(500, 400), QSize(800, 600), QSize(640, 480)}) {
    app->resize(size);
    QTest::qWait(30);
    const std::string at = std::to_string(size.width());
    EXPECT_GE(view->width(), size.width() - 90) << at;
    EXPECT_GE(view->height(), size.height() - 160) << at;
    EXPECT_NEAR(picture->width(), view->viewport()->width(), 1) << at;
    EXPECT_NEAR(picture->height() * 4, picture->width(), 4) << at;
  }

  QWidget* viewport = view->viewport();
  const QPoint on(picture->width() * 3 / 4, picture->height() / 2);
  const QPoint under = picture->mapTo(viewport, on);
  const QSizeF was = picture->size();
  for (int step = 0; step < 2; ++step) {
    QWheelEvent wheel(picture->mapFrom(viewport, under), picture->mapToGlobal(on), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(picture, &wheel);
  }
  QTest::qWait(10);
  ASSERT_GT(picture->width(), viewport->width());
  EXPECT_NEAR(picture->height() * 4, picture->width(), 4);
  const QPoint now = picture->mapFrom(viewport, under);
  EXPECT_NEAR(now.x() / double(picture->width()), on.x() / was.width(), 0.01);
  // Across, where it scrolls, the point stays put; down, the photo is still centred in the view.
  EXPECT_NEAR(now.y() / double(picture->height()), on.y() / was.height(), 0.05);
  viewer->reject();
}

// The add choice and the viewer are named windows of their own; the choice's two entries are
// reached with Tab, and Return takes the one that has the focus.
TEST_F(MediaStripTest, AddChoiceAndViewerAreNamedAndWorkedByKeyboard) {
  paths = {mediaPhoto("p.png")};
  makeStrip();
  strip->openAddMenu();
  QDialog* choice = waitDialog("addMediaSheet");
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->windowTitle(), "Add photos or a video");
  choice->windowHandle()->requestActivate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == choice; }));
  auto* photos = choice->findChild<QPushButton*>("addPhotos");
  auto* video = choice->findChild<QPushButton*>("addVideo");
  photos->setFocus();
  ASSERT_TRUE(photos->hasFocus());
  QTest::keyClick(photos, Qt::Key_Tab);
  EXPECT_TRUE(video->hasFocus());
  QTest::keyClick(video, Qt::Key_Tab);
  EXPECT_TRUE(choice->findChild<QPushButton*>("cancel")->hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(photos->hasFocus());
  platform.picks = {picked("a.png")};
  QTest::keyClick(photos, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return paths.size() == 2; }));
  click(strip->tiles()[0]);
  QDialog* viewer = waitDialog("mediaViewer");
  ASSERT_TRUE(viewer);
  EXPECT_EQ(viewer->windowTitle(), "Photo");
  viewer->reject();
}
