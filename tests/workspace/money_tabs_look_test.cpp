// The parts, invoice and chat tabs with the full demo job, as pictures, and the invoice and
// repair order the invoice tab makes, as PDF files beside them.

#include <gtest/gtest.h>

#include <QFile>
#include <QScrollArea>

#include "app/records/demo.h"
#include "app/records/money.h"
#include "app/ui/theme.h"
#include "app/workspace/chat_tab.h"
#include "app/workspace/invoice_tab.h"
#include "app/workspace/parts_tab.h"
#include "app/workspace/payments.h"
#include "app/workspace/signature_pad.h"
#include "app/workspace/ticket_page.h"
#include "tests/workspace/money_tabs_fixture.h"

namespace {

// Both overrides store the file or job name with the PDF bytes and return an empty string, so
// nothing is printed or shared outside the test.
class CapturedOutput : public DocumentOutput {
 public:
  QCoro::Task<QString> print(QByteArray pdf, QString jobName) override {
    printed.append({jobName, pdf});
    co_return QString();
  }
  QCoro::Task<QString> share(QByteArray pdf, QString fileName) override {
    printed.append({fileName, pdf});
    co_return QString();
  }
  // Entries are added in the order the documents finish. The test sorts the names before it
  // compares them.
  QList<QPair<QString, QByteArray>> printed;
};

// The whole scrolling content of a tab, on the page colour.
QString fullShot(QWidget* tab, const QString& name) {
  // Without a scroll area the tab itself is rendered at its current size.
  auto* scroll = tab->findChild<QScrollArea*>();
  QWidget* inner = scroll ? scroll->widget() : tab;
  if (scroll) {
    // as tall as the content wants at the shown width (twice: wrapped rows settle)
    for (int i = 0; i < 2; ++i) {
      inner->resize(scroll->viewport()->width(), inner->minimumSizeHint().height());
      QTest::qWait(1);
    }
  }
  // The fill comes first because render is called with DrawChildren only. The widget's own
  // background is not drawn, so the surface colour shows wherever no child paints.
  QPixmap shot(inner->size());
  shot.fill(theme::kSurface);
  inner->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
  // The shot goes into a screenshots folder beside the build's bin directory, and its path is
  // returned.
  const QString dir = QStringLiteral(VELMORA_BIN_DIR "/../screenshots");
  QDir().mkpath(dir);
  const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
  shot.save(path);
  return path;
}

class MoneyTabsLook : public TabTest {};

TEST_F(MoneyTabsLook, DemoJobTabsAndDocuments) {
  Shop& shop = AppData::i().shop;
  shop.name = "Velmora Test Garage";
  shop.laborRate = 145;
  shop.suppliesPct = 8;
  shop.suppliesCap = 35;
  shop.partsTax = 7.25;
  shop.matrix = {{50, 80}, {200, 55}, {0, 35}};
  AppData::i().me = user("Dana", "manager");
  const QList<Ticket> demo = demoTickets(AppData::i().me, {});
  AppData::i().tickets = demo;
  Ticket& t = AppData::i().tickets[1];  // the inspected truck: three recommended jobs and a chat
  const QString id = t.id;
  t.recs[0].status = "approved";
  t.recs[0].parts = {Line("part", "pads", "Front pads, ceramic", "PAD-7733", 1, 0, 68.4),
                     Line("part", "rotor", "Front rotor", "RTR-2210", 2, 0, 92.5)};
  // Prices come from the costs (68.4 and 92.5) through the shop's matrix rather than being typed,
  // so the parts tab shows what priceFromCost gives.
  for (Line& l : t.recs[0].parts) l.price = priceFromCost(shop.matrix, l.cost);
  t.recs[1].status = "approved";

  auto* parts = tab<PartsTab>(id);
  fullShot(parts, "parts_tab");

  // The invoice lines are built from the approved recommendations before the invoice tab is made.
  // The tab also gets an estimate authorisation for the approved amount and a $300 card payment.
  invoiceFromRecs(t, shop);
  Auth ok;
  ok.kind = "estimate";
  ok.name = "Demo Customer";
  ok.how = "Phone";
  ok.by = "Dana";
  ok.amount = approvedEstimate(t, shop);
  ok.time = DateTime::now();
  t.auths = {ok};
  recordPayment(t, shop, "Card", 300, "Dana");
  auto* invoice = tab<InvoiceTab>(id);
  EXPECT_EQ(invoice->findChildren<QWidget*>("invoiceLine").size(), 6);
  fullShot(invoice, "invoice_tab");

  click(invoice->payments()->takeButton());
  QDialog* d = waitDialog("takePaymentDialog");
  ASSERT_TRUE(d);
  screenshot(d, "take_payment_dialog");
  click(d->findChild<QPushButton*>("cancel"));

  // The document output is swapped for the capture, so both print buttons deliver their PDFs here.
  // It is reset to null after the wait, whether or not both arrived.
  auto out = std::make_shared<CapturedOutput>();
  setDocumentOutput(out);
  click(invoice->invoiceButtons()->printButton());
  click(invoice->roButtons()->printButton());
  // the two documents are built side by side: either may be done first
  (void)QTest::qWaitFor([&] { return out->printed.size() == 2; }, 60000);
  setDocumentOutput(nullptr);
  ASSERT_EQ(out->printed.size(), 2);
  QStringList names{out->printed[0].first, out->printed[1].first};
  names.sort();
  EXPECT_EQ(names, QStringList({"Invoice-1001.pdf", "RO-DEMO-2.pdf"}));
  const QString dir = QStringLiteral(VELMORA_BIN_DIR "/../screenshots/");
  for (const auto& [name, bytes] : out->printed) {
    // Each captured document must begin with the PDF signature. It is then written under its own
    // name beside the screenshots.
    EXPECT_TRUE(bytes.startsWith("%PDF")) << name.toStdString();
    QFile f(dir + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  // Two messages of different kinds and authors, plus a chat email, are added just before the chat
  // tab is made, so its shot shows them.
  t.chat << Msg{DateTime::now(), "Pads at 2 mm on the left front, rotors below discard.", "note",
                "Dana"}
         << Msg{DateTime::now(), "Offer the ceramic pads: quieter, less dust.", "idea", "Luis"};
  t.chatEmail = "advisor@velmora-test.example";
  auto* chat = tab<ChatTab>(id);
  screenshot(chat, "chat_tab");
  // The standalone tabs are deleted before any page is pushed.
  delete parts;
  delete invoice;
  delete chat;

  // The same tabs on the job page: each works there on the page's job.
  app->resize(1280, 900);
  // The page is opened once on each of three tab indices. The invoice checks run only on index 3,
  // where findChild must find an InvoiceTab.
  for (int index : {2, 3, 4}) {
    auto* page = new TicketPage(t, false, index);
    app->pages()->push(page, [] {});
    QTest::qWait(5);
    screenshot(app.get(), QStringLiteral("job_page_tab_%1").arg(index));
    if (index == 3) {
      auto* inPage = page->findChild<InvoiceTab*>();
      ASSERT_TRUE(inPage);
      ASSERT_TRUE(shown(inPage));
      // The typed discount goes through the page's invoice tab into the stored job, tickets[1],
      // which t refers to.
      type(inPage, "discount", "33.46");
      EXPECT_EQ(AppData::i().tickets[1].discount, 33.46);
      EXPECT_EQ(inPage->pickupCard()->property("amount").toDouble(), 1000);
    }
    // Popping this exact page leaves the stack as it was, so the next index opens on its own page.
    app->pages()->pop(page);
    QTest::qWait(5);
  }
}

}  // namespace
