// The job page shows the job as it is now on every tab: a tab shown again, or on screen while
// the job changes elsewhere, shows what a freshly made tab shows. And the paid state agrees with
// the totals wherever it is shown.

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>

#include "app/documents/pdfs.h"
#include "app/records/money.h"
#include "app/records/report.h"
#include "app/services/fix_sharing.h"
#include "app/ui/controls.h"
#include "app/ui/save_banner.h"
#include "app/ui/ui.h"
#include "app/workspace/chat_tab.h"
#include "app/workspace/inspect_tab.h"
#include "app/workspace/invoice_tab.h"
#include "app/workspace/parts_tab.h"
#include "app/workspace/payments.h"
#include "app/workspace/warranty_tab.h"
#include "app/workspace/write_up_tab.h"
#include "job_page_fixture.h"
#include "platform/clients/memory_kv_store.h"

namespace {

// Everything a view shows, as sorted lines: label, button, input and story texts, chip states
// and document file names of the widgets visible in it.
QStringList shown(QWidget* view) {
  // findChildren walks all descendants, not only direct children, so content nested inside rows
  // and cards is counted.
  QStringList out;
  for (QWidget* w : view->findChildren<QWidget*>()) {
    // isVisibleTo(view) skips widgets hidden anywhere between them and the view, even while the
    // view itself is not on screen. This is why a tab held in a stack can still be read.
    if (!w->isVisibleTo(view)) continue;
    if (auto* l = qobject_cast<QLabel*>(w)) {
      out << QStringLiteral("label ") + l->text();
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      // A checkable button adds " (on)" only when checked, so two views that differ only in chip
      // state do not compare equal.
      out << QStringLiteral("button ") + b->text() +
                 (b->isCheckable() && b->isChecked() ? QStringLiteral(" (on)") : QString());
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      out << QStringLiteral("input ") + e->text();
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
      // QPlainTextEdit and QTextEdit are separate classes. The plain one is listed as an input and
      // the rich one as a story.
      out << QStringLiteral("input ") + p->toPlainText();
    } else if (auto* s = qobject_cast<QTextEdit*>(w)) {
      out << QStringLiteral("story ") + s->toPlainText();
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      out << QStringLiteral("choice ") + c->currentText();
    }
    // A widget with a fileName property adds a second line beside its own text line, so a document
    // button can contribute two lines.
    const QVariant file = w->property("fileName");
    if (file.isValid()) out << QStringLiteral("file ") + file.toString();
  }
  // Sorting removes child order from the comparison: two views built in a different order compare
  // equal when they show the same texts.
  out.sort();
  return out;
}

// Builds an unparented tab of the named kind for the job. Any name not matched, "chat" included,
// gives a chat tab. The write-up and inspect tabs take a callback, here one that does nothing.
QWidget* freshTab(const QString& id, const QString& tab, QWidget* parent) {
  if (tab == QLatin1String("writeup"))
    return new WriteUpTab(
        id, [] {}, parent);
  if (tab == QLatin1String("inspect"))
    return new InspectTab(
        id, [] {}, parent);
  if (tab == QLatin1String("parts")) return new PartsTab(id, parent);
  if (tab == QLatin1String("invoice")) return new InvoiceTab(id, parent);
  if (tab == QLatin1String("warranty")) return new WarrantyTab(id, parent);
  return new ChatTab(id, parent);
}

// The invoice tab's grand total as shown.
QString totalShown(QWidget* invoice) {
  // Reads the amount label inside the rowTotal row, the grand total as text such as "$75.00".
  return invoice->findChild<QWidget*>("rowTotal")->findChild<QLabel*>("amount")->text();
}

void typeInto(QLineEdit* edit, const QString& text) {
  ASSERT_TRUE(edit);
  edit->setFocus();
  // Selecting all first makes the keystrokes replace the old text. keyClicks then sends one key
  // event per character, as a person types.
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

// name is used in test names. tab is the tab that must be selected before make runs on it.
struct Edit {
  const char* name;
  const char* tab;  // where it is made
  std::function<void(QWidget* tab)> make;
};

const QList<Edit>& edits() {
  // A function-local static builds the list once, so pairs() at instantiation and each test body
  // index the same entries.
  static const QList<Edit> all = {
      {"NumbersAndVehicle", "writeup",
       [](QWidget* tab) {
         click(tab->findChild<QPushButton*>("createRo"));
         typeInto(qobject_cast<QLineEdit*>(tab->findChild<Field*>("vehicle")->input()),
                  "2021 Ford F-150");
       }},
      {"RedFinding", "inspect",
       [](QWidget* tab) {
         auto* inspect = static_cast<InspectTab*>(tab);
         // The change goes through the tab's own set: the wiper blades are graded "r", and syncRec
         // is given that grade for the matching recommendation.
         inspect->set([](Ticket& t) {
           Mark& m = t.mpi[QStringLiteral("Wiper blades")];
           m.grade = QStringLiteral("r");
           syncRec(t, QStringLiteral("Wiper blades"), m.grade);
         });
       }},
      {"PartOnTheJob", "parts",
       [](QWidget* tab) {
         // Relies on addRecJob having prepended job1 to index 0; the part is added to that job's
         // first recommendation.
         const Ticket* t = AppData::i().tickets.isEmpty() ? nullptr : &AppData::i().tickets[0];
         ASSERT_TRUE(t && !t->recs.isEmpty());
         static_cast<PartsTab*>(tab)->addPart(t->recs[0].id);
         QTest::qWait(1);
         auto* line = tab->findChild<QWidget*>("partLine");
         ASSERT_TRUE(line);
         typeInto(line->findChild<NumField*>("price")->input(), "80");
       }},
      {"LineAndDiscount", "invoice",
       [](QWidget* tab) {
         // addLine appends a fee line, so the last invoiceLine is taken as the new one to price.
         static_cast<InvoiceTab*>(tab)->addLine(QStringLiteral("fee"));
         QTest::qWait(1);
         const auto fees = tab->findChildren<QWidget*>("invoiceLine");
         ASSERT_FALSE(fees.isEmpty());
         typeInto(fees.last()->findChild<NumField*>("price")->input(), "25");
         typeInto(tab->findChild<NumField*>("discount")->input(), "10");
       }},
      {"QuickStory", "warranty",
       [](QWidget* tab) {
         // The first plain text edit found on the warranty tab is the one typed into.
         const auto quick = tab->findChildren<QPlainTextEdit*>();
         ASSERT_FALSE(quick.isEmpty());
         quick.first()->setFocus();
         QTest::keyClicks(quick.first(), "no start, replaced the starter");
       }},
  };
  return all;
}

// One combination: an index into edits() and the id of the tab viewed after the edit.
struct Pair {
  int edit;
  QString view;
};

// gtest prints a parameter through this overload, for example "RedFinding then parts".
void PrintTo(const Pair& p, std::ostream* os) {
  *os << edits()[p.edit].name << " then " << p.view.toStdString();
}

// Each edit is paired with every listed tab except the one it is made on. All five edit tabs are
// in the six views, so this gives 5 × 5 = 25 pairs.
QList<Pair> pairs() {
  QList<Pair> out;
  const QStringList views{"writeup", "inspect", "parts", "invoice", "warranty", "chat"};
  for (int e = 0; e < edits().size(); ++e)
    for (const QString& v : views)
      if (v != QLatin1String(edits()[e].tab)) out << Pair{e, v};
  return out;
}

}  // namespace

class PageFollowsTest : public JobPageTest {
 protected:
  void SetUp() override {
    JobPageTest::SetUp();
    // Every case runs in "both" mode at $100 an hour with Learning off. TearDown turns Learning
    // back on before the base TearDown.
    AppData::i().shop.mode = QStringLiteral("both");
    AppData::i().shop.laborRate = 100;
    Learning::setEnabled(false);
  }
  void TearDown() override {
    Learning::setEnabled(true);
    JobPageTest::TearDown();
  }

  // "job1": one hour of labour on a recommended job, at $100 an hour.
  QString addRecJob() {
    // The id is fixed to "job1", which the other tests pass to findJob and openJob.
    Ticket t(QStringLiteral("job1"));
    t.vehicle = QStringLiteral("2019 Honda Civic");
    t.customer = QStringLiteral("Ada Lane");
    Rec r(QStringLiteral("Brakes"), QStringLiteral("Front brake pads"), QStringLiteral("now"));
    r.hours = 1;
    r.status = QStringLiteral("approved");
    t.recs << r;
    // prepend puts the job at index 0, where the PartOnTheJob edit looks for it.
    AppData::i().tickets.prepend(t);
    return t.id;
  }

  // Finds the tab's position in the list jobTabs gives for the shop. An unknown id records a
  // failure and returns 0, so the test goes on with the first tab.
  static int indexOf(const QString& tabId) {
    const QList<JobTab> tabs = jobTabs(AppData::i().shop);
    for (int i = 0; i < tabs.size(); ++i)
      if (tabs[i].id == tabId) return i;
    ADD_FAILURE() << tabId.toStdString();
    return 0;
  }

  // What a tab made now for the job shows, at the page's tab size.
  QStringList freshlyShown(TicketPage* page, const QString& tab) {
    // The fresh tab has no parent and is sized to the page's tab stack, so text wrapping and
    // width-dependent parts match the tab on the page.
    QWidget* holder = page->findChild<QStackedWidget*>("tabViews");
    QWidget* fresh = freshTab(page->ticketId(), tab, nullptr);
    fresh->resize(holder->size());
    fresh->show();
    QTest::qWait(1);
    QStringList texts = shown(fresh);
    // Deleted before returning, so its widgets do not stay behind.
    delete fresh;
    return texts;
  }
};

class LeaveAndComeBack : public PageFollowsTest, public ::testing::WithParamInterface<Pair> {};

TEST_P(LeaveAndComeBack, TheTabShownAgainShowsWhatAFreshTabShows) {
  const Pair& p = GetParam();
  const Edit& edit = edits()[p.edit];
  // The view tab is selected first so that it exists before the edit. The edit's tab is then
  // selected, make runs on it, and the view tab is selected again.
  TicketPage* page = openJob(addRecJob(), 1280, false, 0);
  page->selectTab(indexOf(p.view));
  QTest::qWait(1);
  // Kept so the check below can prove the page shows the same widget again.
  QWidget* view = page->tabView(indexOf(p.view));

  page->selectTab(indexOf(QString::fromLatin1(edit.tab)));
  QTest::qWait(1);
  edit.make(page->tabView(indexOf(QString::fromLatin1(edit.tab))));
  QTest::qWait(1);
  page->selectTab(indexOf(p.view));
  QTest::qWait(1);
  ASSERT_EQ(page->tabView(indexOf(p.view)), view);  // the same tab, not made anew

  // The kept tab must show exactly the sorted lines of a tab freshly made for the same job.
  EXPECT_EQ(shown(view), freshlyShown(page, p.view));
}

INSTANTIATE_TEST_SUITE_P(Tabs, LeaveAndComeBack, ::testing::ValuesIn(pairs()),
                         [](const auto& info) {
                           return std::string(edits()[info.param.edit].name) + "_" +
                                  info.param.view.toStdString();
                         });

TEST_F(PageFollowsTest, ATabOnScreenFollowsAChangeMadeElsewhereAndKeepsWhatIsBeingTyped) {
  addRecJob();
  // Adds one "Pads" part line: quantity 1, price 100, cost 0.
  findJob("job1")->lines << Line(QStringLiteral("part"), QStringLiteral("l1"),
                                 QStringLiteral("Pads"), {}, 1, 100, 0);
  TicketPage* page = openJob("job1", 1280, false, indexOf("invoice"));
  auto* invoice = qobject_cast<InvoiceTab*>(page->tabView(indexOf("invoice")));
  ASSERT_TRUE(invoice);
  QLineEdit* discount = invoice->findChild<NumField*>("discount")->input();
  typeInto(discount, "5.");  // half typed: "5." is 5 in the job
  // A change made elsewhere while the tab is on screen: the shop's tax, as the settings page or
  // a cloud delivery makes it.
  AppData::i().shop.partsTax = 8;
  // The shop's tax is changed and saved while the invoice tab is on screen. The following wait
  // gives the page one turn of the event loop before the total is read.
  AppData::i().save();
  QTest::qWait(1);
  auto* total = invoice->findChild<QWidget*>("rowTotal")->findChild<QLabel*>("amount");
  EXPECT_EQ(total->text(), "$103.00");  // 100 + 8 tax - 5
  // The tab shows the new total without resetting the half-typed text or taking focus from the
  // field.
  EXPECT_EQ(discount->text(), "5.");
  EXPECT_TRUE(discount->hasFocus());
}

TEST_F(PageFollowsTest, NoPartsOnAJobThatNowHasPartsEndsWithThePartOnTheInvoice) {
  TicketPage* page = openJob(addRecJob(), 1280, false, indexOf("inspect"));
  page->selectTab(indexOf("parts"));
  QTest::qWait(1);
  auto* parts = qobject_cast<PartsTab*>(page->tabView(indexOf("parts")));
  // Adds a part to the approved recommendation and types $80 as its price on the parts tab.
  parts->addPart(findJob("job1")->recs[0].id);
  QTest::qWait(1);
  typeInto(parts->findChild<QWidget*>("partLine")->findChild<NumField*>("price")->input(), "80");

  page->selectTab(indexOf("inspect"));
  QTest::qWait(1);
  auto* inspect = qobject_cast<InspectTab*>(page->tabView(indexOf("inspect")));
  auto* card = inspect->findChild<QWidget*>("recCard");
  ASSERT_TRUE(card);
  // With a part line the job needs parts: "No parts" is no longer offered.
  auto* noParts = card->findChild<QPushButton*>("noParts");
  EXPECT_FALSE(noParts && noParts->isVisibleTo(inspect));
  // $180.00 is the recommendation's one hour at $100 plus the $80 part.
  EXPECT_EQ(card->findChild<QLabel*>("recPrice")->text(), "$180.00");

  inspect->convertToInvoice();
  QTest::qWait(1);
  double parts80 = 0;
  // Adds up price × quantity over the part lines only, so the labour line from the same
  // recommendation is left out.
  for (const Line& l : findJob("job1")->lines)
    if (l.kind == QLatin1String("part")) parts80 += l.price * l.qty;
  EXPECT_EQ(parts80, 80);
  // The total is 100 of labour plus 80 of parts.
  EXPECT_EQ(totals(*findJob("job1"), AppData::i().shop).total, 180);
}

TEST_F(PageFollowsTest, TheInvoiceButtonFollowsTheLinesBuiltFromTheRecommendations) {
  TicketPage* page = openJob(addRecJob(), 1280, false, indexOf("inspect"));
  auto* inspect = qobject_cast<InspectTab*>(page->tabView(indexOf("inspect")));
  inspect->convertToInvoice();
  QTest::qWait(1);
  inspect = qobject_cast<InspectTab*>(page->tabView(indexOf("inspect")));
  EXPECT_EQ(inspect->findChild<QPushButton*>("convertToInvoice")->text(), "Update the invoice");

  page->selectTab(indexOf("invoice"));
  QTest::qWait(1);
  auto* invoice = page->tabView(indexOf("invoice"));
  // Removes invoice lines one at a time until no delete button is left. The wait after each click
  // lets the tab rebuild before the next lookup.
  while (auto* remove = invoice->findChild<QAbstractButton*>("deleteLine")) {
    click(remove);
    QTest::qWait(1);
  }
  ASSERT_TRUE(findJob("job1")->lines.isEmpty());
  page->selectTab(indexOf("inspect"));
  QTest::qWait(1);
  // With the lines gone, the button goes back to its first wording, even though the recommendation
  // is still approved.
  EXPECT_EQ(inspect->findChild<QPushButton*>("convertToInvoice")->text(),
            "Inspection done: convert to invoice");
}

TEST_F(PageFollowsTest, TheWarrantyTabCopiesWhatItShowsAfterTheVehicleChanged) {
  TicketPage* page = openJob(addRecJob(), 1280, false, indexOf("warranty"));
  auto* warranty = qobject_cast<WarrantyTab*>(page->tabView(indexOf("warranty")));
  ASSERT_TRUE(warranty);
  // The failure is written straight into the record, so refresh() is called by hand before the
  // story is read.
  findJob("job1")->w.failure = QStringLiteral("starter motor open circuit");
  warranty->refresh();
  const QString before = warranty->storyText();
  ASSERT_TRUE(before.contains("2019 Honda Civic", Qt::CaseInsensitive)) << before.toStdString();

  page->selectTab(indexOf("writeup"));
  QTest::qWait(1);
  // The vehicle is retyped on the write-up tab. On returning, the story, the PDF file name and the
  // copied text must all use the new vehicle.
  typeInto(qobject_cast<QLineEdit*>(
               page->tabView(indexOf("writeup"))->findChild<Field*>("vehicle")->input()),
           "2021 Ford F-150");
  page->selectTab(indexOf("warranty"));
  QTest::qWait(1);
  EXPECT_TRUE(warranty->storyText().contains("2021 Ford F-150", Qt::CaseInsensitive));
  EXPECT_TRUE(warranty->pdfFileName().contains("Ford")) << warranty->pdfFileName().toStdString();
  // copyStory must put the current story on the clipboard, not the one shown before the vehicle
  // changed.
  warranty->copyStory();
  EXPECT_EQ(QApplication::clipboard()->text(), warranty->storyText());
}

TEST_F(PageFollowsTest, TheCheckedOutViewFollowsTheShopsRates) {
  addRecJob();
  Ticket* t = findJob("job1");
  // A closed job with one $100 part, paid $100 by card. Raising the parts tax to 8% afterwards
  // makes it $108 with $8 due.
  t->stage = QStringLiteral("closed");
  t->lines << Line(QStringLiteral("part"), QStringLiteral("l1"), QStringLiteral("Pads"), {}, 1, 100,
                   0);
  recordPayment(*t, AppData::i().shop, QStringLiteral("Card"), 100, {});
  TicketPage* page = openJob("job1");
  // The label is looked up again on each read rather than held.
  auto total = [&] { return page->findChild<QLabel*>("roTotal")->text(); };
  EXPECT_EQ(total(), QString::fromUtf8("Total $100.00  ·  Paid"));
  AppData::i().shop.partsTax = 8;
  AppData::i().save();
  QTest::qWait(1);
  EXPECT_EQ(total(), QString::fromUtf8("Total $108.00  ·  Balance due $8.00"));
}

TEST_F(PageFollowsTest, TheTitleFollowsTheVehicleAsItIsTyped) {
  TicketPage* page = openJob(addRecJob());
  typeInto(qobject_cast<QLineEdit*>(page->tabView(0)->findChild<Field*>("vehicle")->input()),
           "2021 Ford F-150");
  QTest::qWait(1);
  // The title follows the vehicle while it is being typed, before the field is left.
  EXPECT_TRUE(page->findChild<QLabel*>("ticketTitle")->text().contains("2021 Ford F-150"));
}

// ---- The paid state ----

namespace {

// The invoice PDF's text.
QString invoiceText(const Ticket& t, const Shop& shop) {
  // The build time is fixed to the same value the fixture's clock returns.
  const pdf::BuildResult doc = buildInvoicePdf(t, shop, DateTime{2026, 3, 7, 16, 5, 0, 0});
  QTemporaryDir dir;
  QFile f(dir.filePath("i.pdf"));
  f.open(QIODevice::WriteOnly);
  f.write(doc.bytes);
  f.close();
  QProcess p;
  // pdftotext with -layout writes the text to standard output ("-"). That output is read once the
  // process finishes or 20 seconds pass.
  p.start("pdftotext", {"-layout", f.fileName(), "-"});
  p.waitForFinished(20000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// change runs on the stored job and the shop after full payment. paid is what every surface must
// then report.
struct PaidCase {
  const char* name;
  std::function<void(Ticket&, Shop&)> change;
  bool paid;
};

void PrintTo(const PaidCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

class PaidState : public PageFollowsTest, public ::testing::WithParamInterface<PaidCase> {};

// A job of one $100 part paid in full by card, then changed: the invoice tab, the home card, the
// invoice PDF and the report say the same thing about it.
TEST_P(PaidState, EveryPlaceAgreesWithTheTotals) {
  const PaidCase& c = GetParam();
  Ticket t(QStringLiteral("job1"));
  t.vehicle = QStringLiteral("2019 Honda Civic");
  t.customer = QStringLiteral("Ada Lane");
  t.stage = QStringLiteral("invoiced");
  t.invoiceNo = 1001;
  t.lines << Line(QStringLiteral("part"), QStringLiteral("l1"), QStringLiteral("Pads"), {}, 1, 100,
                  0);
  Shop& shop = AppData::i().shop;
  // Paying $100 on a $100 line must set paid before any change is applied.
  ASSERT_TRUE(recordPayment(t, shop, QStringLiteral("Card"), 100, {}));
  ASSERT_TRUE(t.paid);
  // The job is stored so the home page and the report can see it. The change is then applied to
  // the stored copy.
  AppData::i().tickets = {t};
  c.change(AppData::i().tickets[0], shop);
  const Ticket& now = AppData::i().tickets[0];
  const double due = balanceDue(now, shop);
  // Checks the case against the totals before any surface. Paid means at most 0.004 owed (under
  // half a cent) and a positive total. For example, DiscountGiven gives a total of 90 with 100
  // paid, so due is -10: paid.
  ASSERT_EQ(due <= 0.004 && totals(now, shop).total > 0, c.paid) << "the case itself";

  EXPECT_EQ(isPaid(now, shop), c.paid);
  // The invoice tab's status.
  const PayStatus status = payStatus(now, shop);
  EXPECT_EQ(status.settled, c.paid) << status.text.toStdString();
  // The home page: the job's dot is green only when paid; a checked-out job's History row says
  // "Paid".
  EXPECT_EQ(HomePage::statusColor(now) == QColor(0x22, 0xC5, 0x5E), c.paid);
  if (now.stage == QLatin1String("closed")) {
    open();
    // The History view is switched on and rebuilt so the checked-out job shows as a row.
    home->_history = true;
    home->rebuild();
    QTest::qWait(1);
    const QList<QLabel*> rows = home->findChildren<QLabel*>("subtitle");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->text().contains(QString::fromUtf8("·  Paid")), c.paid)
        << rows[0]->text().toStdString();
  }
  // The invoice PDF: a stamp only when paid, a balance line otherwise.
  const QString pdfText = invoiceText(now, shop);
  EXPECT_EQ(pdfText.contains("PAID"), c.paid) << pdfText.toStdString();
  // The "Balance due" line is checked only when at least one payment exists.
  if (!c.paid && !now.payments.isEmpty()) EXPECT_TRUE(pdfText.contains("Balance due"));
  // The report's money owed.
  const Report r = buildReport(AppData::i().tickets, shop, DateTime{2026, 1, 1, 0, 0, 0, 0},
                               DateTime{2100, 1, 1, 0, 0, 0, 0});
  // The report counts money owed beyond half a cent exactly when the job's balance is beyond half
  // a cent.
  EXPECT_EQ(r.owed > 0.004, due > 0.004);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PaidState,
    ::testing::Values(PaidCase{"Nothing", [](Ticket&, Shop&) {}, true},
                      PaidCase{"LineAdded",
                               [](Ticket& t, Shop& s) {
                                 // A $5 fee makes the total 105 against 100 paid. syncPaid
                                 // recomputes the stored flag from that.
                                 t.lines << Line(QStringLiteral("fee"), QStringLiteral("l2"),
                                                 "Disposal", {}, 1, 5, 0);
                                 syncPaid(t, s);
                               },
                               false},
                      PaidCase{"DiscountGiven",
                               [](Ticket& t, Shop& s) {
                                 t.discount = 10;  // overpaid: still paid
                                 syncPaid(t, s);
                               },
                               true},
                      PaidCase{"PaymentRemoved",
                               [](Ticket& t, Shop& s) {
                                 // A $5 cash payment is taken and the first payment, the $100 card
                                 // one, is removed, leaving 5 paid of 100.
                                 recordPayment(t, s, QStringLiteral("Cash"), 5, {});
                                 removePayment(t, s, t.payments[0].id);
                               },
                               false},
                      PaidCase{"PartsTaxRaised", [](Ticket&, Shop& s) { s.partsTax = 8; }, false},
                      PaidCase{"SuppliesAdded",
                               [](Ticket& t, Shop& s) {
                                 // Making the line labour and setting a 5% supplies charge adds
                                 // supplies on top of the $100, so the payment no longer covers
                                 // it.
                                 t.lines[0].kind = QStringLiteral("labor");
                                 s.suppliesPct = 5;
                               },
                               false},
                      PaidCase{"TaxRaisedAfterCheckOut",
                               [](Ticket& t, Shop& s) {
                                 t.stage = QStringLiteral("closed");
                                 // The tax rises after the stage becomes closed. A checked-out job
                                 // must still show the new amount as owed.
                                 s.partsTax = 8;
                               },
                               false},
                      PaidCase{"CheckedOut",
                               [](Ticket& t, Shop&) { t.stage = QStringLiteral("closed"); }, true},
                      PaidCase{"TaxLoweredAfterAShortPayment",
                               [](Ticket& t, Shop& s) {
                                 // Syncing at 8% clears the flag. Lowering the tax back without a
                                 // sync makes $100 cover $100 again, so the totals say paid
                                 // although the flag was cleared.
                                 s.partsTax = 8;
                                 syncPaid(t, s);  // $100 of $108: owed
                                 s.partsTax = 0;
                               },
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageFollowsTest, CheckOutSeesMoneyOwedAfterATaxChange) {
  Ticket t(QStringLiteral("job1"));
  t.lines << Line(QStringLiteral("part"), QStringLiteral("l1"), QStringLiteral("Pads"), {}, 1, 100,
                  0);
  recordPayment(t, AppData::i().shop, QStringLiteral("Card"), 100, {});
  t.stage = QStringLiteral("invoiced");
  AppData::i().tickets = {t};
  AppData::i().shop.partsTax = 8;
  TicketPage* page = openJob("job1");
  // Forward on an invoiced job opens checkout. With the $8 of tax owed, the payment step must be
  // among the listed items.
  page->forward();
  QDialog* d = waitDialog("checkoutDialog");
  ASSERT_TRUE(d);
  EXPECT_TRUE(shown(d).contains(QString::fromUtf8("label •  Payment (mark the invoice paid)")))
      << shown(d).join('\n').toStdString();
  d->reject();
}

// ---- Refusals ----

// Discount edits against what the job keeps and what the tab shows, on a $100 part line.
// A refused value takes the job back to the discount it had when the edit began: keys
// accepted on the way ("1", "15" of "150") do not stay.
TEST_F(PageFollowsTest, DiscountEditsNeverRaiseTheBillNorLeaveADigitBehind) {
  enum class How { Keys, Paste, DeleteLine, LowerPrice };
  const struct {
    const char* name;
    // before is the stored discount, kept is what the job must store afterwards, total is the
    // grand total shown, and message is the passing message ("" for none).
    double before;  // the job's discount from an earlier edit
    How how;
    const char* input;
    double kept;
    const char* total;
    const char* message;
  } cases[] = {
      {"fitting", 0, How::Keys, "25", 25, "$75.00", ""},
      {"the whole total", 0, How::Keys, "100", 100, "$0.00", ""},
      {"over the total, key by key", 0, How::Keys, "150", 0, "$100.00",
       "The discount can't be more than the total before it ($100.00)."},
      {"over the total from an earlier discount", 10, How::Keys, "150", 10, "$90.00",
       "The discount can't be more than the total before it ($100.00)."},
      {"negative, pasted", 10, How::Paste, "-50", 10, "$90.00",
       "The discount can't be less than $0.00."},
      {"negative, typed", 0, How::Keys, "-5", 0, "$100.00",
       "The discount can't be less than $0.00."},
      {"the line removed", 100, How::DeleteLine, "", 0, "$0.00",
       "The discount was lowered to $0.00, the total before it."},
      {"the price lowered", 80, How::LowerPrice, "50", 50, "$0.00",
       "The discount was lowered to $50.00, the total before it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty store and a new page: job1 without recommendations and with
    // one $100 part, so the total before the discount is $100.
    AppData::i().tickets.clear();
    addRecJob();
    findJob("job1")->recs.clear();
    findJob("job1")->lines << Line(QStringLiteral("part"), QStringLiteral("l1"),
                                   QStringLiteral("Pads"), {}, 1, 100, 0);
    findJob("job1")->discount = c.before;
    TicketPage* page = openJob("job1", 1280, false, indexOf("invoice"));
    auto* invoice = page->tabView(indexOf("invoice"));
    QLineEdit* discount = invoice->findChild<NumField*>("discount")->input();
    switch (c.how) {
      case How::Keys:
        typeInto(discount, QString::fromLatin1(c.input));
        break;
      case How::Paste:
        // Pasting puts the whole text in at once, unlike the key-by-key cases where "1" and "15"
        // are accepted on the way to "150".
        QGuiApplication::clipboard()->setText(QString::fromLatin1(c.input));
        discount->setFocus();
        discount->selectAll();
        QTest::keyClick(discount, Qt::Key_V, Qt::ControlModifier);
        break;
      case How::DeleteLine:
        // Removing the only line brings the total before the discount to 0, so a stored 100
        // discount is lowered to 0.
        click(invoice->findChild<QToolButton*>("deleteLine"));
        break;
      case How::LowerPrice: {
        QWidget* line = invoice->findChild<QWidget*>("invoiceLine");
        QLineEdit* price = line->findChild<NumField*>("price")->input();
        typeInto(price, QString::fromLatin1(c.input));
        // "5" on the way to "50" lowers nothing for good: the discount comes down when the
        // price is whole.
        EXPECT_EQ(findJob("job1")->discount, c.before);
        // Return commits the whole price of 50, and only then is the stored 80 discount lowered to
        // 50.
        QTest::keyClick(price, Qt::Key_Return);
        break;
      }
    }
    QTest::qWait(1);
    const Ticket* t = findJob("job1");
    EXPECT_EQ(t->discount, c.kept);
    EXPECT_EQ(totalShown(invoice), c.total);
    // The field must show the value the job keeps, not the refused text.
    EXPECT_EQ(invoice->findChild<NumField*>("discount")->value(), c.kept)
        << "the field shows what the job keeps";
    EXPECT_EQ(currentMessage(page), c.message);  // the cases that say nothing come first
    // Popped so the next case's openJob pushes a fresh page on an empty stack.
    app->pages()->pop(page);
    QTest::qWait(1);
  }
}

// After payments, on a $100 part line: a discount that would take the total below what is paid
// is refused and nothing is stored; money paid beyond the total shows on the tab and the invoice,
// which prints no negative balance; a credit is never called a total to lower a discount to.
TEST_F(PageFollowsTest, PaymentsAndDiscountsAgreeOnTheTabAndTheInvoice) {
  enum class How { Discount, DeleteLine, Price, Pay };
  const struct {
    const char* name;
    // Each amount becomes a cash payment appended to the job before the page opens.
    QList<double> paid;  // payments taken before
    double before;       // the job's discount before
    How how;
    const char* input;
    double kept;  // the discount after
    const char* total;
    const char* status;
    const char* message;
    const char* printed;  // a line the invoice PDF prints ("" for none to check)
  } cases[] = {
      {"payment then the most discount allowed",
       {40},
       0,
       How::Discount,
       "60",
       60,
       "$40.00",
       "Paid in full",
       "",
       "PAID - Cash"},
      {"paid, then the line removed",
       {100},
       0,
       How::DeleteLine,
       "",
       0,
       "$0.00",
       "Paid in full  ·  Overpaid $100.00",
       "",
       "Overpaid $100.00"},
      {"paid, then the price lowered",
       {60, 40},
       0,
       How::Price,
       "65.75",
       0,
       "$65.75",
       "Paid in full  ·  Overpaid $34.25",
       "",
       "Overpaid $34.25"},
      {"more taken than was due",
       {},
       0,
       How::Pay,
       "150",
       0,
       "$100.00",
       "Paid in full  ·  Overpaid $50.00",
       "",
       "Overpaid $50.00"},
      {"payment then a discount that would overpay",
       {40},
       0,
       How::Discount,
       "100",
       0,
       "$100.00",
       "Paid $40.00  ·  Balance $60.00",
       "$40.00 is already paid, so the discount can be at most $60.00.",
       "Balance due $60.00"},
      {"a credit line under a discount",
       {},
       10,
       How::Price,
       "-8.35",
       0,
       "-$8.35",
       "Credit $8.35",
       "The discount was taken off: the total before it is a credit (-$8.35).",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppData::i().tickets.clear();
    addRecJob();
    Ticket* job = findJob("job1");
    job->recs.clear();
    job->lines << Line(QStringLiteral("part"), QStringLiteral("l1"), QStringLiteral("Pads"), {}, 1,
                       100, 0);
    job->discount = c.before;
    // The payments are added directly, so syncPaid is needed to set the stored flag from them.
    for (double a : c.paid) job->payments << Payment(QStringLiteral("Cash"), a);
    syncPaid(*job, AppData::i().shop);
    TicketPage* page = openJob("job1", 1280, false, indexOf("invoice"));
    auto* invoice = qobject_cast<InvoiceTab*>(page->tabView(indexOf("invoice")));
    switch (c.how) {
      case How::Discount: {
        QLineEdit* discount = invoice->findChild<NumField*>("discount")->input();
        typeInto(discount, QString::fromLatin1(c.input));
        // Tab leaves the field, which commits the discount or refuses it. In the first case, $40
        // paid plus a 60 discount leaves a total of $40, paid in full.
        QTest::keyClick(discount, Qt::Key_Tab);
        break;
      }
      case How::DeleteLine:
        click(invoice->findChild<QToolButton*>("deleteLine"));
        break;
      case How::Price: {
        QLineEdit* price =
            invoice->findChild<QWidget*>("invoiceLine")->findChild<NumField*>("price")->input();
        typeInto(price, QString::fromLatin1(c.input));
        QTest::keyClick(price, Qt::Key_Return);
        break;
      }
      case How::Pay: {
        // Opens the payment dialog and records 150 on a $100 total, leaving $50 overpaid.
        invoice->payments()->takePayment();
        QDialog* d = waitDialog("takePaymentDialog");
        ASSERT_TRUE(d);
        typeInto(d->findChild<NumField*>("amount")->input(), QString::fromLatin1(c.input));
        click(d->findChild<QPushButton*>("record"));
        break;
      }
    }
    QTest::qWait(1);
    const Ticket* t = findJob("job1");
    EXPECT_EQ(t->discount, c.kept);
    EXPECT_EQ(totalShown(invoice), c.total);
    EXPECT_EQ(invoice->payments()->statusLabel()->text(), QString::fromUtf8(c.status));
    EXPECT_EQ(currentMessage(page), c.message);  // the cases that say nothing come first
    // An empty printed string skips the PDF check; *c.printed tests its first character.
    if (*c.printed) {
      QTemporaryDir dir;
      const QString file = dir.filePath("invoice.pdf");
      QFile out(file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(buildInvoicePdf(*t, AppData::i().shop).bytes);
      out.close();
      QProcess text;
      text.start("pdftotext", {"-layout", file, "-"});
      ASSERT_TRUE(text.waitForFinished(30000));
      const QString printed = QString::fromUtf8(text.readAllStandardOutput()).simplified();
      EXPECT_TRUE(printed.contains(QString::fromLatin1(c.printed))) << printed.toStdString();
      // Every "-$" in the printed text must belong to a "Discount -$" entry, so no negative
      // balance or total is printed.
      EXPECT_EQ(printed.count("-$"), printed.count("Discount -$")) << printed.toStdString();
    }
    app->pages()->pop(page);
    QTest::qWait(1);
  }
}

TEST_F(PageFollowsTest, APaymentThatRoundsToNothingIsRefused) {
  addRecJob();
  findJob("job1")->lines << Line(QStringLiteral("part"), QStringLiteral("l1"),
                                 QStringLiteral("Pads"), {}, 1, 100, 0);
  TicketPage* page = openJob("job1", 1280, false, indexOf("invoice"));
  auto* invoice = qobject_cast<InvoiceTab*>(page->tabView(indexOf("invoice")));
  invoice->payments()->takePayment();
  QDialog* d = waitDialog("takePaymentDialog");
  ASSERT_TRUE(d);
  // 0.004 is under half a cent and rounds to $0.00, so recording must refuse it.
  typeInto(d->findChild<NumField*>("amount")->input(), "0.004");
  const QList<QPushButton*> methods = d->findChildren<QPushButton*>("method");
  ASSERT_GE(methods.size(), 3);
  click(methods[2]);  // "Check"
  click(d->findChild<QPushButton*>("record"));
  QTest::qWait(1);
  const Ticket* t = findJob("job1");
  EXPECT_TRUE(t->payments.isEmpty());
  // The chosen method is not kept either when no payment is recorded.
  EXPECT_TRUE(t->payMethod.isEmpty());
  EXPECT_EQ(currentMessage(page), "Nothing recorded: enter an amount of at least $0.01.");
}

// The amount of a payment is taken as typed and kept to the cent, or refused under the field:
// the press that finds it refused (left by Tab, or pressed from the field as a screen reader
// does) records nothing, the next one what the field shows.
TEST_F(PageFollowsTest, APaymentTakesTheAmountTypedOrRefusesIt) {
  const struct {
    const char* typed;
    // Traced cases: "0.005" is shown as "0.01" and records 0.01. "1.5k" is refused on the first
    // press, the field then shows "100.00", and the second press records 100.
    bool tab;           // the field is left by Tab before "Record payment"
    const char* shown;  // in the field before the last press
    int presses;
    double recorded;
  } cases[] = {
      {"0.005", true, "0.01", 1, 0.01}, {"$1,250.50", true, "1250.50", 1, 1250.5},
      {"1.5k", true, "100.00", 2, 100}, {"1000000000", true, "100.00", 2, 100},
      {"1e3", false, "100.00", 2, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    AppData::i().tickets.clear();
    addRecJob();
    findJob("job1")->lines << Line(QStringLiteral("part"), QStringLiteral("l1"),
                                   QStringLiteral("Pads"), {}, 1, 100, 0);
    TicketPage* page = openJob("job1", 1280, false, indexOf("invoice"));
    auto* invoice = qobject_cast<InvoiceTab*>(page->tabView(indexOf("invoice")));
    invoice->payments()->takePayment();
    QDialog* d = waitDialog("takePaymentDialog");
    ASSERT_TRUE(d);
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    QTest::qWait(20);  // the focus the dialog gives itself as it opens
    // A QPointer, so the assertion before the last press notices if the dialog has deleted the
    // field.
    QPointer<NumField> amount = d->findChild<NumField*>("amount");
    typeInto(amount->input(), QString::fromLatin1(c.typed));
    ASSERT_TRUE(amount->input()->hasFocus());
    if (c.tab) QTest::keyClick(amount->input(), Qt::Key_Tab);
    for (int i = 0; i < c.presses; ++i) {
      // Before the final press the field must show the expected text.
      if (i == c.presses - 1) {
        ASSERT_TRUE(amount);
        EXPECT_EQ(amount->input()->text(), QString::fromLatin1(c.shown));
      }
      click(d->findChild<QPushButton*>("record"));
      QTest::qWait(1);
      // Each earlier press must leave the dialog open, put a "was not taken" refusal under the
      // field, and record no payment.
      if (i < c.presses - 1) {
        EXPECT_TRUE(dialogOpen("takePaymentDialog"));
        EXPECT_TRUE(amount->refusal().contains("was not taken")) << amount->refusal().toStdString();
        EXPECT_TRUE(findJob("job1")->payments.isEmpty());
      }
    }
    const Ticket* t = findJob("job1");
    ASSERT_EQ(t->payments.size(), 1);
    EXPECT_EQ(t->payments[0].amount, c.recorded);
    app->pages()->pop(page);
    QTest::qWait(1);
  }
}

// ---- The clock ----

TEST_F(PageFollowsTest, AFailedSaveStaysOnScreenAfterClockingInAndOut) {
  addRecJob();
  TicketPage* page = openJob("job1");
  // From here the store refuses every write.
  store->failWrites = true;
  auto* banner = VelmoraApp::of(page)->findChild<SaveBanner*>();
  ASSERT_TRUE(banner);
  // Two presses clock in and then out; the banner must stay up after each.
  for (int round = 0; round < 2; ++round) {
    // The returned value is held in done for the rest of the round.
    auto done = page->clockPressed();
    QTest::qWait(5);
    // The window's lasting banner says it, not a passing message.
    EXPECT_EQ(banner->text(),
              "Changes to 1 job are not saved. The store cannot be written. Velmora keeps trying.")
        << round;
    EXPECT_FALSE(currentMessage(page).startsWith("Not saved")) << round;
  }
  EXPECT_EQ(findJob("job1")->punches.size(), 1);  // in and out: the record keeps the work
  // Writes succeed again. The third press clocks in, and the banner empties once the store is
  // written.
  store->failWrites = false;
  auto done = page->clockPressed();
  QTest::qWait(5);
  EXPECT_TRUE(currentMessage(page).contains("clocked in on"));
  EXPECT_EQ(banner->text(), "");
}

TEST_F(PageFollowsTest, AReversedPunchCountsNoTime) {
  addRecJob();
  Ticket* t = findJob("job1");
  // A device whose clock was two hours ahead ended this one "before" it began.
  t->punches
      << Punch{"Sam", {}, DateTime{2026, 3, 7, 14, 0, 0, 0}, DateTime{2026, 3, 7, 12, 0, 0, 0}}
      << Punch{"Sam", {}, DateTime{2026, 3, 7, 9, 0, 0, 0}, DateTime{2026, 3, 7, 11, 0, 0, 0}};
  t->techUser = QStringLiteral("Sam");
  t->invoiceNo = 1001;
  // A labour line with quantity 2 at $100, which the report counts as 2 hours sold.
  t->lines << Line(QStringLiteral("labor"), QStringLiteral("l1"), QStringLiteral("Pads"), {}, 2,
                   100, 0);
  EXPECT_EQ(clockedHours(*t), 2);
  const Report r = buildReport(AppData::i().tickets, AppData::i().shop,
                               DateTime{2026, 1, 1, 0, 0, 0, 0}, DateTime{2100, 1, 1, 0, 0, 0, 0});
  EXPECT_EQ(r.clocked, 2);
  EXPECT_EQ(r.byTech.value("Sam").clocked, 2);  // 2 sold of 2 clocked: 100 % efficient
  TicketPage* page = openJob("job1");
  // The clock button shows the clocked hours with one decimal place.
  EXPECT_EQ(page->findChild<QPushButton*>("clock")->text(), "2.0h");
}
