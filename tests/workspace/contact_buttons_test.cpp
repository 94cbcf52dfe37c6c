/*
 * Checks the three link builders against a table of exact strings, then checks the button row
 * built from them. The table test passes each phone, email and message through telLink, smsLink
 * and mailtoLink. The fixture test builds contactButtons widgets and reads their QToolButton
 * children by object name and tooltip. It then clicks each button and compares the links the
 * fixture's platform records, in click order.
 */
#include "app/workspace/contact_buttons.h"

#include <QToolButton>

#include "tests/workspace/workspace_fixture.h"

// In each row an empty expected string means the builder must return an empty link for that input.
// The rows show the phone reduced to its digits and plus signs, the email trimmed, and every
// reserved character of the message percent-encoded.
TEST(ContactLinks, EncodeEveryPart) {
  const struct {
    const char* phone;
    const char* email;
    const char* message;
    const char* tel;
    const char* sms;
    const char* mailto;
  } cases[] = {
      {"(555) 123-4567", "", "", "tel:5551234567", "sms:5551234567", ""},
      {"+1 555 123 4567", " ann@example.com ", "", "tel:+15551234567", "sms:+15551234567",
       "mailto:ann@example.com"},
      {"555.1234", "ann@example.com", "Your car is ready", "tel:5551234",
       "sms:5551234?body=Your%20car%20is%20ready",
       "mailto:ann@example.com?body=Your%20car%20is%20ready"},
      // A message cannot add fields; a plus sign in it stays a plus sign.
      {"5551234", "a@b.co", "1+1 & more=yes #1?\nBye", "tel:5551234",
       "sms:5551234?body=1%2B1%20%26%20more%3Dyes%20%231%3F%0ABye",
       "mailto:a@b.co?body=1%2B1%20%26%20more%3Dyes%20%231%3F%0ABye"},
      // An address holding "?", "&" or "#" stays one address.
      {"", "x@y.com?cc=boss@y.com&bcc=z@y.com#frag", "Hi", "", "",
       "mailto:x@y.com%3Fcc%3Dboss@y.com%26bcc%3Dz@y.com%23frag?body=Hi"},
      // No digit, no number: plus signs alone give no link.
      {"call me", "   ", "Hi", "", "", ""},
      {"+", "", "Hi", "", "", ""},
      {"++ (+) -", "a@b.co", "", "", "", "mailto:a@b.co"},
      {"+ 0", "", "", "tel:+0", "sms:+0", ""},
  };
  // Each failure message carries the input, because the table rows have no names of their own.
  for (const auto& c : cases) {
    const QString phone = QString::fromUtf8(c.phone), email = QString::fromUtf8(c.email),
                  message = QString::fromUtf8(c.message);
    // The message is passed only to smsLink and mailtoLink, so telLink is checked on the phone
    // alone.
    EXPECT_EQ(telLink(phone), QString::fromUtf8(c.tel)) << c.phone;
    EXPECT_EQ(smsLink(phone, message), QString::fromUtf8(c.sms)) << c.phone;
    EXPECT_EQ(mailtoLink(email, message), QString::fromUtf8(c.mailto)) << c.email;
  }
}

class ContactButtonsTest : public WorkspaceTest {};

TEST_F(ContactButtonsTest, ButtonsFollowTheValuesAndOpenTheirLinks) {
  // A blank email and phones with no digit must give a widget with no buttons at all, not disabled
  // ones.
  for (const char* phone : {"n/a", "++", "+ (+)"}) {
    std::unique_ptr<QWidget> none(contactButtons(QStringLiteral("  "), QString::fromUtf8(phone)));
    EXPECT_TRUE(none->findChildren<QToolButton*>().isEmpty()) << phone;
  }

  std::unique_ptr<QWidget> mailOnly(contactButtons(QStringLiteral("a@b.co"), QString()));
  QStringList names;
  for (auto* b : mailOnly->findChildren<QToolButton*>()) names << b->objectName();
  // With no phone, only the email button is made.
  EXPECT_EQ(names, QStringList{"email"});

  std::unique_ptr<QWidget> row(contactButtons(QStringLiteral("a@b.co"), QStringLiteral("555 1234"),
                                              QStringLiteral("Ready at 5")));
  QStringList tips;
  for (auto* b : row->findChildren<QToolButton*>()) {
    tips << b->toolTip();
    b->click();
  }
  EXPECT_EQ(tips, QStringList({"Call", "Text", "Email"}));
  // The links may be recorded after click() returns, so the test waits up to two seconds for all
  // three before comparing their order.
  ASSERT_TRUE(QTest::qWaitFor([&] { return platform.launched.size() == 3; }, 2000));
  EXPECT_EQ(platform.launched, QStringList({"tel:5551234", "sms:5551234?body=Ready%20at%205",
                                            "mailto:a@b.co?body=Ready%20at%205"}));
}
