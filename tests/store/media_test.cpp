/*
 * Tests the media helpers. They cover how picked file names are cleaned and shortened, how videos
 * are told by extension, how picked files are copied into the media folder, and which paths may be
 * read back from it. The fixture points the media folder at a fresh temporary directory before
 * each test and clears it afterwards, so kept files never carry over from one test to the next.
 */
#include "app/records/media.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

class MediaFiles : public ::testing::Test {
 protected:
  // The folder sits two levels down and is not made here, so each keep must create it before
  // copying.
  void SetUp() override { setMediaFolderForTests(root.filePath("docs/velmora_media")); }
  // The empty path drops the override before root's directory is deleted.
  void TearDown() override { setMediaFolderForTests({}); }

  // Writes the given bytes under root/picked, which is outside the media folder, and returns the
  // path. A failed open is only reported, so the test goes on.
  QString picked(const QString& name, const QByteArray& content) {
    const QString path = root.filePath("picked/" + name);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
  }

  QTemporaryDir root;
};

}  // namespace

TEST(MediaNames, UnsafeCharactersBecomeUnderscores) {
  EXPECT_EQ(safeMediaName("IMG 0042 (1).jpg"), "IMG_0042__1_.jpg");
  EXPECT_EQ(safeMediaName("ok-name_1.MOV"), "ok-name_1.MOV");
  // Each of the seven characters becomes one underscore: the accented letters, the space, both
  // slashes, the colon and the star. In the cases here, ASCII letters, digits, '-', '_' and '.'
  // pass through unchanged.
  EXPECT_EQ(safeMediaName(QString::fromUtf8("é ü/\\:*")), "_______");
  EXPECT_EQ(safeMediaName(QString::fromUtf8("\xF0\x9F\x9A\x97")), "__");  // one UTF-16 pair
}

TEST(MediaNames, OverlongNamesAreShortenedKeepingTheExtension) {
  const QString name = QString(400, 'a') + ".jpeg";
  // The second argument is room held back for a prefix. 400 + 5 characters are cut so that the
  // name plus 17 makes 255, which is 238 characters. The cut is taken from the body, so ".jpeg"
  // survives.
  const QString safe = safeMediaName(name, 17);
  EXPECT_EQ(safe.size() + 17, 255);
  EXPECT_TRUE(safe.endsWith("a.jpeg"));
  // With no extension, 300 characters are simply cut to 255 - 17 = 238.
  const QString noExtension = safeMediaName(QString(300, 'b'), 17);
  EXPECT_EQ(noExtension.size(), 255 - 17);
}

TEST(MediaKinds, VideoByExtensionInAnyCase) {
  struct Case {
    const char* path;
    bool video;
  } cases[] = {{"a.mp4", true},  {"a.MOV", true},  {"x/y.m4v", true}, {"a.3gp", true},
               {"a.avi", true},  {"a.mkv", true},  {"a.WebM", true},  {"a.jpeg", false},
               {"a.png", false}, {"noext", false}, {"mp4", false},    {"a.mp4.jpg", false}};
  for (const Case& c : cases) EXPECT_EQ(isVideo(c.path), c.video) << c.path;
}

TEST_F(MediaFiles, KeepCopiesIntoTheFolderUnderTimeAndSafeName) {
  const QString source = picked("IMG 0042 (1).jpg", "photo");
  const auto first = keepMediaImpl(PickedFile::fromPath(source));
  const auto second = keepMediaImpl(PickedFile::fromPath(source));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  // The same source kept twice must give two distinct files.
  EXPECT_NE(*first, *second);
  for (const QString& path : {*first, *second}) {
    const QFileInfo info(path);
    EXPECT_EQ(info.absolutePath(), QDir(mediaFolder()).absolutePath());
    // The 16 digits and the underscore make the 17-character prefix that the shortening leaves
    // room for.
    EXPECT_TRUE(info.fileName().contains(QRegularExpression("^\\d{16}_IMG_0042__1_\\.jpg$")))
        << info.fileName().toStdString();
    EXPECT_EQ(mediaBytesImpl(path), QByteArray("photo"));
  }
}

TEST_F(MediaFiles, OverlongPickedNameIsStoredShortened) {
  // A picked file here is a display name plus a writer that fills the destination and reports
  // success.
  PickedFile longName{QString(300, 'v') + ".mov", [](const QString& dest) {
                        QFile f(dest);
                        return f.open(QIODevice::WriteOnly) && f.write("clip") == 4;
                      }};
  const auto kept = keepMediaImpl(longName);
  ASSERT_TRUE(kept);
  const QString name = QFileInfo(*kept).fileName();
  // The 304-character name is stored as exactly 255 characters, prefix included.
  EXPECT_EQ(name.size(), 255);
  EXPECT_TRUE(name.endsWith("vvv.mov"));
  EXPECT_TRUE(isVideo(*kept));
  EXPECT_EQ(mediaBytesImpl(*kept), QByteArray("clip"));
}

TEST_F(MediaFiles, FailedCopyGivesNoneAndLeavesNoFile) {
  PickedFile broken{"a.jpg", [](const QString& dest) {
                      QFile f(dest);
                      // The writer leaves a partial file behind and reports failure; the folder
                      // must still end up empty.
                      f.open(QIODevice::WriteOnly);
                      f.write("part");
                      return false;
                    }};
  EXPECT_EQ(keepMediaImpl(broken), std::nullopt);
  EXPECT_TRUE(QDir(mediaFolder()).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(keepMediaImpl(PickedFile::fromPath(root.filePath("missing.jpg"))), std::nullopt);
}

TEST_F(MediaFiles, FolderThatCannotBeMadeGivesNone) {
  QFile blocker(root.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // A path through a regular file cannot become a folder, so the keep fails.
  setMediaFolderForTests(root.filePath("blocker/velmora_media"));
  EXPECT_EQ(keepMediaImpl(PickedFile::fromPath(picked("a.jpg", "x"))), std::nullopt);
}

TEST_F(MediaFiles, OnlyRegularFilesInsideTheFolderAreRead) {
  const auto kept = keepMediaImpl(PickedFile::fromPath(picked("a.jpg", "inside")));
  ASSERT_TRUE(kept);
  const QString folder = mediaFolder();
  const QString outside = picked("secret.txt", "outside");

  ASSERT_TRUE(QFile::link(outside, QDir(folder).filePath("link.jpg")));
  ASSERT_EQ(::mkfifo(QFile::encodeName(QDir(folder).filePath("pipe.jpg")).constData(), 0600), 0);
  QDir(folder).mkdir("sub");

  // The last path shares the folder's text as a prefix but is a sibling folder, so matching on the
  // string prefix alone would let it through.
  const QString cases[] = {
      outside,                              // outside the folder
      folder + "/../../picked/secret.txt",  // climbs out
      QDir(folder).filePath("link.jpg"),    // a link that leads out
      QDir(folder).filePath("pipe.jpg"),    // not a regular file
      QDir(folder).filePath("sub"),         // a folder
      QDir(folder).filePath("gone.jpg"),    // missing
      folder + "_evil/a.jpg",               // a sibling sharing the prefix
      "",
  };
  for (const QString& path : cases) {
    EXPECT_EQ(mediaBytesImpl(path), std::nullopt) << path.toStdString();
    EXPECT_EQ(mediaPathInside(path), std::nullopt) << path.toStdString();
  }
  EXPECT_EQ(mediaBytesImpl(*kept), QByteArray("inside"));
  // Reading checks the file as it is now, so a kept file that has since been removed reads as
  // none.
  ASSERT_TRUE(QFile::remove(*kept));
  EXPECT_EQ(mediaBytesImpl(*kept), std::nullopt);
}
