/*
 * Tests a job's chat tab. The time stamp format and the mailto link built from a ticket's chat are
 * checked as plain functions. A fixture then answers the platform's URL launch channel itself, so
 * the tab can be driven end to end. Messages are typed into the tab's field and sent with the send
 * button, bubbles are read back in screen order, and the job's chat list is checked after each
 * step. Other cases cover deleting one of two identical messages, paging in older rows as the
 * thread scrolls up, keeping the newest message whole after a send, the email button's success and
 * failure, and the story button in each shop mode.
 */
#include "app/workspace/chat_tab.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "platform/clients/platform_channels.h"
#include "platform/embedding/channel.h"
#include "tests/workspace/money_tabs_fixture.h"

namespace {

// Builds a time in one fixed year, so only month, day, hour and minute vary; the expected chat
// stamps never show the year.
DateTime at(int month, int day, int hour, int minute) {
  DateTime t;
  t.year = 2026;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  return t;
}

// Builds a chat message whose kind is a free string; the cases below treat "note", "idea",
// "customer" and an unknown kind differently.
Msg msg(const DateTime& t, const QString& text, const QString& kind, const QString& from) {
  Msg m;
  m.time = t;
  m.text = text;
  m.kind = kind;
  m.from = from;
  return m;
}

// Midnight maps to 12 AM and noon to 12 PM: hour 0 minute 7 gives "12:07 AM", hour 12 gives "12:00
// PM" and hour 23 gives "11:59 PM". Minutes are padded to two digits, but month, day and hour are
// not.
TEST(ChatTime, TwelveHourClockWithoutTheYear) {
  struct Case {
    int month, day, hour, minute;
    const char* text;
  };
  for (const Case& c : {Case{3, 3, 14, 5, "3/3 2:05 PM"}, Case{11, 11, 0, 7, "11/11 12:07 AM"},
                        Case{1, 9, 12, 0, "1/9 12:00 PM"}, Case{12, 31, 23, 59, "12/31 11:59 PM"},
                        Case{6, 1, 11, 30, "6/1 11:30 AM"}})
    EXPECT_EQ(chatTime(at(c.month, c.day, c.hour, c.minute)), c.text);
}

TEST(ChatMailLink, EncodesEachPartAsAUriComponent) {
  Ticket t;
  t.ro = "1042";
  t.vehicle = "2019 Honda Civic";
  t.customer = "Zoë O'Neil & Co";
  // The spaces around the address are expected to be trimmed before encoding, since the expected
  // link starts directly with the encoded address.
  t.chatEmail = "  warranty+admin@shop.example ";
  t.chat = {msg(at(3, 3, 14, 5), "Pads at 2 mm.\nRotors 1+2 grooved", "note", "Sam"),
            msg(at(3, 3, 15, 0), "Quote ceramic (quiet)!", "idea", ""),
            msg(at(3, 4, 9, 1), "OK to proceed ~ call at 5", "customer", "Ava"),
            msg(at(3, 4, 9, 2), "Odd kind", "whatever", "")};
  // The expected link has a subject of a fixed prefix, the RO and the vehicle. The body repeats
  // that heading, adds a customer line and a blank line, then one line per message with a
  // bracketed time stamp. A note is prefixed with its sender, an idea with no sender reads
  // "IDEA:", a customer message puts "CUSTOMER:" after its sender, and an unknown kind with no
  // sender is bare text. The characters ( ) ! ' ~ stay unencoded, as in encodeURIComponent, while
  // a newline inside a message becomes %0A.
  EXPECT_EQ(
      chatMailLink(t),
      "mailto:warranty%2Badmin%40shop.example"
      "?subject=Velmora%20notes%20-%20RO%201042%20%C2%B7%202019%20Honda%20Civic"
      "&body=RO%201042%20%C2%B7%202019%20Honda%20Civic%0A"
      "Customer%3A%20Zo%C3%AB%20O'Neil%20%26%20Co%0A"
      "%0A"
      "%5B3%2F3%202%3A05%20PM%5D%20Sam%3A%20Pads%20at%202%20mm.%0ARotors%201%2B2%20grooved%0A"
      "%5B3%2F3%203%3A00%20PM%5D%20IDEA%3A%20Quote%20ceramic%20(quiet)!%0A"
      "%5B3%2F4%209%3A01%20AM%5D%20Ava%3A%20CUSTOMER%3A%20OK%20to%20proceed%20~%20call%20at%205%0A"
      "%5B3%2F4%209%3A02%20AM%5D%20Odd%20kind%0A");
  // no customer line without a customer, and no recipient without an address
  t.customer.clear();
  // A lone space trims to nothing, so the link has no recipient before the '?'.
  t.chatEmail = " ";
  t.chat = {msg(at(1, 2, 8, 0), "Hi", "note", "")};
  EXPECT_EQ(
      chatMailLink(t),
      "mailto:?subject=Velmora%20notes%20-%20RO%201042%20%C2%B7%202019%20Honda%20Civic"
      "&body=RO%201042%20%C2%B7%202019%20Honda%20Civic%0A%0A%5B1%2F2%208%3A00%20AM%5D%20Hi%0A");
}

// Fixture that answers the URL launcher channel itself: each launch records its url argument in
// launched and replies with opens, so a test can make the launch succeed or fail. The messenger is
// a member of the fixture, so it is uninstalled in TearDown before the fixture and its messenger
// are destroyed.
class ChatTabTest : public TabTest {
 protected:
  void SetUp() override {
    TabTest::SetUp();
    messenger.setHandler(UrlLauncher::kChannel, [this](const QString&, const Json& args,
                                                       const velmora::embedding::Responder& reply) {
      // A launch without a url argument records an empty string.
      launched << QString::fromStdString(args.value("url", std::string()));
      reply.success(opens);
    });
    setPlatformMessenger(&messenger);
  }
  void TearDown() override {
    setPlatformMessenger(nullptr);
    TabTest::TearDown();
  }

  // Sets the field's text and then presses send, the same path a user takes; the cast requires the
  // message field's input to be a QPlainTextEdit.
  void write(ChatTab* t, const QString& text) {
    static_cast<QPlainTextEdit*>(t->messageField()->input())->setPlainText(text);
    click(t->findChild<QToolButton*>("send"));
  }
  // The shown bubbles, top to bottom, as "left|right: header / text".
  QStringList bubbles(ChatTab* t) {
    QList<QWidget*> rows;
    for (QWidget* r : t->findChildren<QWidget*>("messageRow"))
      if (shown(r)) rows << r;
    // findChildren gives no layout order, so the shown rows are put in screen order by their y
    // within their parent.
    std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    QStringList out;
    for (QWidget* r : rows)
      out << (r->property("mine").toBool() ? "right: " : "left: ") + text(r, "bubbleHeader") +
                 " / " + text(r, "bubbleText");
    return out;
  }

  velmora::embedding::Messenger messenger;
  // Every url passed to the launcher, in call order.
  QStringList launched;
  // Reply sent back for every launch; false makes the tab report that no email app was found.
  bool opens = true;
};

TEST_F(ChatTabTest, SendsTrimmedMessagesOfTheChosenKind) {
  auto* t = tab<ChatTab>();
  EXPECT_TRUE(shown(t->findChild<QLabel*>("chatEmpty")));
  EXPECT_FALSE(t->findChild<QToolButton*>("emailThread")->isEnabled());

  // blanks only: nothing is sent and the field keeps them
  write(t, "  \n ");
  EXPECT_TRUE(job().chat.isEmpty());
  EXPECT_EQ(t->messageField()->text(), "  \n ");

  // Pins the clock so the bubble header's stamp is predictable; it is reset with an empty function
  // before the test ends.
  setNowForTests([] { return at(5, 6, 0, 0); });
  // The leading spaces and trailing newline are trimmed, but the inner markup is kept verbatim.
  // With nobody signed in the sender is empty, and the kind defaults to note.
  write(t, "  Rotors are <b>grooved</b>\n");  // nobody signed in
  ASSERT_EQ(job().chat.size(), 1);
  EXPECT_EQ(job().chat[0].text, "Rotors are <b>grooved</b>");
  EXPECT_EQ(job().chat[0].kind, "note");
  EXPECT_EQ(job().chat[0].from, "");
  EXPECT_EQ(t->messageField()->text(), "");
  // Sending marks the data for a later save rather than writing it at once.
  EXPECT_TRUE(AppData::i().savePending());

  // The kind is chosen and a user signs in before the next sends; the chosen kind carries over
  // from send to send, and the sender comes from the signed-in user.
  click(t->findChild<QPushButton*>("kind_idea"));
  AppData::i().me = user("Sam", "tech");
  setNowForTests([] { return at(5, 6, 12, 0); });
  write(t, "Offer the ceramic pads");
  write(t, "And the hardware kit");
  EXPECT_EQ(t->kind(), "idea");  // the kind stays chosen
  EXPECT_EQ(job().chat[2].kind, "idea");
  EXPECT_EQ(job().chat[2].from, "Sam");
  setNowForTests({});

  // text shows as typed, never as markup; my messages sit at the right
  EXPECT_EQ(bubbles(t), QStringList({"left: Message · 5/6 12:00 AM / Rotors are <b>grooved</b>",
                                     "right: Sam · Idea · 5/6 12:00 PM / Offer the ceramic pads",
                                     "right: Sam · Idea · 5/6 12:00 PM / And the hardware kit"}));
  for (QLabel* l : t->findChildren<QLabel*>("bubbleText"))
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
  // Once any message exists, the empty-state label hides and the email button becomes usable, the
  // reverse of both checks at the start.
  EXPECT_FALSE(shown(t->findChild<QLabel*>("chatEmpty")));
  EXPECT_TRUE(t->findChild<QToolButton*>("emailThread")->isEnabled());
}

TEST_F(ChatTabTest, LongPressAsksAndDeletesExactlyThatMessage) {
  // The two messages have equal text, kind and sender and differ only by time, so the delete must
  // remove the pressed one and not the first match.
  const Msg a = msg(at(1, 1, 9, 0), "Same words", "note", "Ann");
  const Msg b = msg(at(1, 1, 9, 5), "Same words", "note", "Ann");
  job().chat = {a, b};
  auto* t = tab<ChatTab>();
  // Opens the context menu on the index-th shown bubble. Each bubble sits inside its own row, so
  // bubbles are ordered by their position mapped to the window.
  const auto press = [&](int index) {
    QList<QWidget*> bubbleWidgets;
    for (QWidget* w : t->findChildren<QWidget*>("bubble"))
      if (shown(w)) bubbleWidgets << w;
    std::sort(bubbleWidgets.begin(), bubbleWidgets.end(), [](QWidget* x, QWidget* y) {
      return x->mapTo(x->window(), QPoint()).y() < y->mapTo(y->window(), QPoint()).y();
    });
    QWidget* textLabel = bubbleWidgets[index]->findChild<QLabel*>("bubbleText");
    // A mouse context-menu event on the bubble's text label raises the delete question; its local
    // and global positions point at the same spot in the label.
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(2, 2),
                        textLabel->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(textLabel, &e);
    return waitDialog("deleteNote");
  };

  QDialog* d = press(1);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->windowTitle(), "Delete this note?");
  click(d->findChild<QPushButton*>("keep"));
  // A short wait lets any queued deletion run before checking that nothing was removed.
  QTest::qWait(5);
  EXPECT_EQ(job().chat.size(), 2);

  d = press(1);
  ASSERT_TRUE(d);
  click(d->findChild<QPushButton*>("delete"));
  (void)QTest::qWaitFor([&] { return job().chat.size() == 1; }, 2000);
  ASSERT_EQ(job().chat.size(), 1);
  // The message left equals the first one, so the later message was the one deleted.
  EXPECT_EQ(job().chat[0], a);
  EXPECT_EQ(bubbles(t).size(), 1);
}

// A long thread makes the rows of its newest messages; scrolling up to the oldest row made
// brings the page before it, and the messages in view stay in view.
TEST_F(ChatTabTest, LongThreadMakesOlderRowsAsItIsScrolledUp) {
  // With 230 messages the tab first builds rows for the newest 100 (Note 130 to Note 229). A
  // scroll to the top adds 100 more, for 200 rows, and a second scroll adds the last 30.
  for (int i = 0; i < 230; ++i)
    job().chat.append(msg(at(3, 3, 9, 0), QStringLiteral("Note %1").arg(i), "note", "Sam"));
  auto* t = tab<ChatTab>();
  QTest::qWait(20);
  auto rows = [&] { return bubbles(t); };
  ASSERT_EQ(rows().size(), 100);
  EXPECT_TRUE(rows().first().endsWith(" / Note 130"));
  EXPECT_TRUE(rows().last().endsWith(" / Note 229"));
  QScrollBar* bar = t->findChild<QScrollArea*>("thread")->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());  // the newest at the bottom, in view

  // Moving to the top of the scroll range brings in the next page of older rows.
  bar->setValue(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 200; }, 3000));
  QTest::qWait(20);
  // "Note 130" is still at the top of the view.
  QWidget* top = nullptr;
  for (QWidget* r : t->findChildren<QWidget*>("messageRow"))
    if (text(r, "bubbleText") == "Note 130") top = r;
  ASSERT_TRUE(top);
  // After older rows are inserted above, the scroll value is shifted by their height, so the row
  // that was at the top stays there within 20 pixels.
  EXPECT_NEAR(top->y(), bar->value(), 20);
  bar->setValue(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 230; }, 3000));
  EXPECT_TRUE(rows().first().endsWith(" / Note 0"));

  // Sending adds one row at the end; a message deleted elsewhere goes from the rows.
  write(t, "Parts are here");
  EXPECT_EQ(rows().size(), 231);
  EXPECT_TRUE(rows().last().endsWith(" / Parts are here"));
  // Removing index 5 drops Note 5, so after refresh there are 230 rows and the sixth row shows
  // Note 6.
  job().chat.removeAt(5);
  t->refresh();
  EXPECT_EQ(rows().size(), 230);
  EXPECT_TRUE(rows()[5].endsWith(" / Note 6"));
}

// After Send the newest message is shown whole at the bottom, however many lines it wraps to.
TEST_F(ChatTabTest, TheNewestMessageIsWholeAfterSend) {
  for (int i = 0; i < 30; ++i)
    job().chat.append(msg(at(3, 3, 9, 0), QStringLiteral("Note %1").arg(i), "note", "Sam"));
  auto* t = tab<ChatTab>();
  QTest::qWait(20);
  // Twelve copies of a long sentence make a message that wraps over many lines, so the check
  // covers a row much taller than one line.
  QString text;
  for (int i = 0; i < 12; ++i)
    text += QStringLiteral("Rotors grooved past the limit, pads at 2 mm. ");
  write(t, text.trimmed());
  QTest::qWait(50);
  auto* scroll = t->findChild<QScrollArea*>("thread");
  QWidget* newest = nullptr;
  // The newest message is the shown row lowest in the thread.
  for (QWidget* r : t->findChildren<QWidget*>("messageRow"))
    if (shown(r) && (!newest || r->y() > newest->y())) newest = r;
  ASSERT_TRUE(newest);
  EXPECT_EQ(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum());
  // Both the bottom edge and the top edge of the newest row, mapped into the viewport, must lie
  // inside it, so the whole message is visible.
  EXPECT_LE(newest->mapTo(scroll->viewport(), QPoint(0, newest->height())).y(),
            scroll->viewport()->height());
  EXPECT_GE(newest->mapTo(scroll->viewport(), QPoint()).y(), 0);
}

TEST_F(ChatTabTest, MailButtonOpensTheLinkAndSaysWhenNothingCould) {
  job().ro = "7";
  job().vehicle = "Van";
  job().chat = {msg(at(2, 3, 10, 4), "Ready", "note", "")};
  auto* t = tab<ChatTab>();
  // Typing the address writes it to the job at once, before any button is pressed.
  type(t, "chatEmail", "a@b.co");
  EXPECT_EQ(job().chatEmail, "a@b.co");

  click(t->findChild<QToolButton*>("emailThread"));
  (void)QTest::qWaitFor([&] { return !launched.isEmpty(); }, 2000);
  ASSERT_EQ(launched.size(), 1);
  // The url launched is exactly the link function's result for the current job.
  EXPECT_EQ(launched[0], chatMailLink(job()));
  EXPECT_TRUE(launched[0].startsWith("mailto:a%40b.co?subject=Velmora%20notes%20-%20RO%207"));
  // A successful launch leaves no message on the tab.
  QTest::qWait(10);
  EXPECT_EQ(currentMessage(t), "");

  // With the handler replying false, the tab takes its failure path and shows a message.
  opens = false;
  click(t->findChild<QToolButton*>("emailThread"));
  (void)QTest::qWaitFor([&] { return !currentMessage(t).isEmpty(); }, 2000);
  EXPECT_EQ(currentMessage(t), "No email app found on this device.");
}

TEST_F(ChatTabTest, WarrantyStoryButtonFollowsTheModeAndAddsTheStory) {
  struct Case {
    const char* mode;
    bool button;
  };
  // Of the four modes tested, only "shop" hides the story button; an empty mode shows it.
  for (const Case& c :
       {Case{"shop", false}, Case{"warranty", true}, Case{"both", true}, Case{"", true}}) {
    SCOPED_TRACE(c.mode);
    AppData::i().shop.mode = c.mode;
    auto* t = tab<ChatTab>();
    EXPECT_EQ(shown(t->findChild<QToolButton*>("addStory")), c.button);
    // A fresh tab is built for each mode and deleted afterwards, so each check sees only one tab.
    delete t;
  }
  job().w.concern = "Check engine light on";
  auto* t = tab<ChatTab>();
  click(t->findChild<QToolButton*>("addStory"));
  click(t->findChild<QToolButton*>("addStory"));
  ASSERT_EQ(job().chat.size(), 2);  // each press adds another copy
  EXPECT_EQ(job().chat[0].kind, "note");
  EXPECT_EQ(job().chat[0].from, "");
  // The story is added as an unsigned note, and its text has a "CONCERN: " section for the concern
  // set just above.
  EXPECT_TRUE(job().chat[0].text.contains("CONCERN: "));
}

}  // namespace
