#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>

#include "store_support.h"

TEST(SqliteKvStore, KeepsTextsAndFlagsApartAcrossReopening) {
  TempStore t;
  ASSERT_TRUE(t.store);
  const QString big(300000, QChar(0x00e9));  // large, and not ASCII
  ASSERT_TRUE(t.store->setString("name", "Ana"));
  ASSERT_TRUE(t.store->setString("big", big));
  ASSERT_TRUE(t.store->setString("empty", ""));
  ASSERT_TRUE(t.store->setBool("flag", false));
  ASSERT_TRUE(t.store->setMany({{"a", KvValue(QString("1"))}, {"b", KvValue(true)}}));
  ASSERT_TRUE(t.store->remove("a"));
  t.reopen();
  ASSERT_TRUE(t.store);

  EXPECT_EQ(t.store->getString("name"), QString("Ana"));
  EXPECT_EQ(t.store->getString("big"), big);
  EXPECT_EQ(t.store->getString("empty"), QString(""));
  EXPECT_EQ(t.store->getBool("flag"), false);
  EXPECT_EQ(t.store->getBool("b"), true);
  // A value of the other kind, and a missing key, read as none.
  EXPECT_EQ(t.store->getString("flag"), std::nullopt);
  EXPECT_EQ(t.store->getBool("name"), std::nullopt);
  EXPECT_EQ(t.store->getString("a"), std::nullopt);
  EXPECT_EQ(t.store->keys(), QStringList({"b", "big", "empty", "flag", "name"}));
}

TEST(SqliteKvStore, FilesAreForTheUserOnly) {
  TempStore t;
  ASSERT_TRUE(t.store->setString("k", "v"));
  for (const QString& suffix : {QString(), QString("-wal")}) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(t.path + suffix).constData(), &st), 0)
        << suffix.toStdString();
    EXPECT_EQ(st.st_mode & 0077, 0u) << suffix.toStdString();
  }
  struct stat folder {};
  ASSERT_EQ(::stat(QFile::encodeName(t.dir.filePath("data")).constData(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0077, 0u);
}

TEST(SqliteKvStore, SecondOpenerIsToldTheStoreIsInUse) {
  TempStore t;
  ASSERT_TRUE(t.store);
  const auto second = SqliteKvStore::open(t.path);
  EXPECT_FALSE(second.store);
  EXPECT_TRUE(second.alreadyRunning);
  EXPECT_TRUE(second.error.contains("already running")) << second.error.toStdString();

  t.store.reset();  // closing releases it
  EXPECT_TRUE(SqliteKvStore::open(t.path).store);
}

TEST(SqliteKvStore, UnusableLocationGivesAMessage) {
  QTemporaryDir dir;
  QFile blocker(dir.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const auto opened = SqliteKvStore::open(dir.filePath("file/inner/store.sqlite"));
  EXPECT_FALSE(opened.store);
  EXPECT_FALSE(opened.alreadyRunning);
  EXPECT_FALSE(opened.error.isEmpty());
}

// A file that is not a store at all is kept aside as it is, and a fresh store opens in its place.
TEST(SqliteKvStore, DamagedFileIsKeptAsItIsAndAFreshStoreOpens) {
  QTemporaryDir dir;
  const QString path = dir.filePath("store.sqlite");
  const QByteArray junk(8192, 'j');
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(junk);
  }
  const auto opened = SqliteKvStore::open(path);
  ASSERT_TRUE(opened.store) << opened.error.toStdString();
  ASSERT_TRUE(opened.salvaged);
  EXPECT_TRUE(opened.salvaged->ok);
  EXPECT_EQ(opened.salvaged->rows, 0);
  QFile f(opened.salvaged->kept);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), junk);
  EXPECT_TRUE(opened.store->setString("k", "v"));
}

// A save that fills the write-ahead log returns at its commit; the log is then copied back into
// the file on a worker, and the log reused, so it does not grow with every save.
TEST(SqliteKvStore, TheLogIsCopiedBackAfterTheSaveThatFilledItAndStaysBounded) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("store.sqlite"));
  ASSERT_TRUE(createSmallPagedStore(path));
  auto store = SqliteKvStore::open(path).store;
  ASSERT_TRUE(store);
  const qint64 size = 4096LL * SqliteKvStore::kCheckpointPages * 5 / 4;
  for (int n = 0; n < 8; ++n) {
    ASSERT_TRUE(store->setMany({{"big", KvValue(QByteArray(size, char('a' + n)))}}));
    store->waitForUpkeep();
    EXPECT_GE(QFileInfo(path).size(), size) << n;
    EXPECT_LT(QFileInfo(path + "-wal").size(), 3 * size) << n;
  }
  EXPECT_EQ(store->getUtf8("big"), QByteArray(size, 'h'));
}
