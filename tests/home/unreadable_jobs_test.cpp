#include "app/home/unreadable_jobs.h"

#include <QLabel>
#include <QPushButton>

#include "platform/clients/platform_channels.h"
#include "platform/embedding/channel.h"
#include "tests/home/shell_fixture.h"

using Json = nlohmann::ordered_json;

namespace {

class UnreadableJobs : public ShellTest {
 protected:
  void TearDown() override {
    setPlatformMessenger(nullptr);
    ShellTest::TearDown();
  }
  velmora::embedding::Messenger messenger;
};

UnreadableJob unreadable(const QString& number, const QString& customer, const QString& reason) {
  return UnreadableJob{"{}", number, customer, reason};
}

}  // namespace

TEST(UnreadableJobsText, NamesEachJobAndCountsPastTheFirstTen) {
  EXPECT_EQ(unreadableJobsText({unreadable("RO 1042", "Ann Smith", "a price out of range")}),
            "1 job could not be read: RO 1042 Ann Smith (a price out of range). It is kept "
            "unchanged in a backup.");
  QList<UnreadableJob> many;
  many << unreadable("", "", "damaged text") << unreadable("WO 5001", "", "hours out of range")
       << unreadable("", QString(5'000'000, 'x'), "a discount out of range");
  for (int i = 0; i < 9; ++i) many << unreadable("RO 1", "Cy", "damaged text");
  const QString text = unreadableJobsText(many);
  EXPECT_TRUE(
      text.startsWith("12 jobs could not be read: a job without a readable number "
                      "(damaged text), WO 5001 (hours out of range), xxx"));
  EXPECT_TRUE(text.endsWith(", and 2 more. They are kept unchanged in a backup."));
  EXPECT_LT(text.size(), 1000);  // a stored name of megabytes shows its start only
  EXPECT_EQ(unreadableJobsText({}), "");
}

// After start the user is told of the jobs the store could not read; their stored text is saved
// to the file the user picks as it was stored, and the backup keeps it too.
TEST_F(UnreadableJobs, AreToldWithTheirStoredTextToSave) {
  Ticket ok;
  ok.customer = "Kept";
  const QByteArray price =
      R"({"id":"p","customer":"Ann Smith","ro":"1042","lines":[{"kind":"part","price":1e12}]})";
  const QByteArray cut = "{\"id\":\"c\",\"ro\":\"7\",\"customer\":\"Bo \xc3\xa9 Li\",\"lines\":[";
  KvRows rows;
  rows.order = {ok.id, "p", "c"};
  rows.texts.insert(ok.id, QByteArray::fromStdString(encodeTicket(ok)));
  rows.texts.insert("p", price);
  rows.texts.insert("c", cut);
  ASSERT_TRUE(store->setMany({{AppData::kTicketsKey, KvValue(rows)}}));
  AppData::i().load(*store);
  ASSERT_EQ(AppData::i().tickets.size(), 1);

  QList<QByteArray> saved;
  int answers = 0;
  messenger.setHandler(Sharing::kChannel, [&](const QString&, const Json& args,
                                              const velmora::embedding::Responder& reply) {
    for (const Json& f : args["files"])
      saved << QByteArray::fromBase64(QByteArray::fromStdString(f.value("data", "")));
    reply.success(++answers > 1);  // the first file dialog is cancelled
  });
  setPlatformMessenger(&messenger);

  open();
  auto told = tellUnreadableJobs(home);
  QDialog* d = waitDialog("unreadableJobs");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->findChild<QLabel*>("unreadableText")->text(),
            QString::fromUtf8("2 jobs could not be read: RO 1042 Ann Smith (a price out of "
                              "range), RO 7 Bo \xc3\xa9 Li (damaged text). They are kept "
                              "unchanged in a backup."));
  click(d->findChild<QPushButton*>("saveUnreadable"));
  // Cancelled: the message comes back, so the text can still be saved.
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 1 && dialogOpen("unreadableJobs"); }));
  click(waitDialog("unreadableJobs")->findChild<QPushButton*>("saveUnreadable"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return told.isReady(); }));
  EXPECT_EQ(currentMessage(app.get()), "Saved.");
  EXPECT_FALSE(dialogOpen("unreadableJobs"));
  ASSERT_EQ(saved.size(), 2);
  EXPECT_EQ(saved[1], "[" + price + "," + cut + "]");

  ASSERT_EQ(AppData::i().saveLocalOnly(), "");
  ASSERT_EQ(AppData::i().backupKeys().size(), 1);
  EXPECT_EQ(store->getUtf8(AppData::i().backupKeys()[0]), "[" + price + "," + cut + "]");
}

TEST_F(UnreadableJobs, NothingIsToldWhenEveryJobReads) {
  open();
  auto told = tellUnreadableJobs(home);
  ASSERT_TRUE(QTest::qWaitFor([&] { return told.isReady(); }));
  EXPECT_FALSE(dialogOpen("unreadableJobs"));
}
