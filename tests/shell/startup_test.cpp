#include "app/shell/startup.h"

#include <QLabel>
#include <QTemporaryDir>

#include "platform/clients/sqlite_kv_store.h"
#include "tests/shell/shell_fixture.h"

using StartUp = ShellTest;

TEST_F(StartUp, LoadsTheStoreSetsTheHookAndShowsHome) {
  QTemporaryDir dir;
  const QString path = dir.filePath("store.sqlite");
  {
    auto opened = SqliteKvStore::open(path);
    ASSERT_TRUE(opened.store);
    Ticket t;
    t.vehicle = "2019 Honda Civic";
    opened.store->setString("tickets_v1", QString::fromStdString(Json::array({t.toJson()}).dump()));
  }
  std::unique_ptr<QWidget> root(startApplication(path));
  ASSERT_TRUE(root->findChild<HomePage*>());
  ASSERT_EQ(AppData::i().tickets.size(), 1);
  EXPECT_EQ(AppData::i().tickets[0].vehicle, "2019 Honda Civic");
  EXPECT_TRUE(bool(AppData::i().afterSave));
  // The cloud and the first-run steps start after the first frame: nothing queued by showing
  // the window may open the first step's dialog before the home page has been painted.
  AppData::i().shop.mode.clear();
  root->show();
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(waitDialog("modeDialog", 0));
  EXPECT_TRUE(waitDialog("modeDialog"));
  EXPECT_TRUE(QTest::qWaitFor([] { return Cloud::i().hasStarted(); }));
  EXPECT_FALSE(Cloud::i().available);

  // A second copy of the application gets the reason instead of the jobs.
  AppData::i().tickets.clear();
  std::unique_ptr<QWidget> second(startApplication(path));
  auto* why = second->findChild<QLabel*>("storeProblem");
  ASSERT_TRUE(why);
  EXPECT_FALSE(why->text().isEmpty());
  EXPECT_EQ(why->textFormat(), Qt::PlainText);
  EXPECT_FALSE(second->findChild<HomePage*>());
  EXPECT_TRUE(AppData::i().tickets.isEmpty());
  root.reset();
  AppData::i().load(*store);
}
