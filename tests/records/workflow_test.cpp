/*
 * Checks the job workflow rules: the fixed stage table and its lookups, which jobs are active,
 * locked, open to take or "mine" for each role, how an advisor takes a job, what check-out still
 * lacks, and which halves each shop mode shows. Tickets are built bare by job() and techJob(), so
 * each case sets only the fields it tests. The clock is fixed with setNowForTests only while the
 * take-as-advisor test runs.
 */
#include "app/records/workflow.h"

#include <gtest/gtest.h>

namespace {

// An unknown key gets no stage pointer and index 0, so it ranks with the write-up stage. Its label
// is the key itself and its owner is "advisor".
TEST(Stages, TableInWorkflowOrder) {
  const struct {
    const char *key, *label, *owner, *button;
  } want[] = {
      {"writeup", "Write-up", "advisor", "Send to tech"},
      {"dispatched", "Waiting for a tech", "tech", "Accept job"},
      {"inspecting", "Tech inspecting", "tech", "Inspection done: send to parts"},
      {"parts", "Parts pricing", "parts", "Parts priced: send to advisor"},
      {"advisor", "Advisor review", "advisor", "Customer answered: approve work"},
      {"approved", "Approved, in work", "tech", "Work done: create invoice"},
      {"invoiced", "Invoiced", "advisor", "Check out"},
      {"closed", "Checked out", "advisor", ""},
  };
  // ASSERT rather than EXPECT, so the loop never indexes past a table of the wrong size.
  ASSERT_EQ(stages().size(), qsizetype(std::size(want)));
  for (int i = 0; i < int(std::size(want)); ++i) {
    const Stage& s = stages()[i];
    EXPECT_EQ(s.key, want[i].key);
    EXPECT_EQ(s.label, want[i].label);
    EXPECT_EQ(s.owner, want[i].owner);
    EXPECT_EQ(s.button, want[i].button);
    EXPECT_EQ(stageIndex(s.key), i);
    // Comparing addresses requires stageFor to point into the same list that stages() returns, not
    // into a copy.
    EXPECT_EQ(stageFor(s.key), &s);
  }
  EXPECT_EQ(stageFor("later"), nullptr);
  EXPECT_EQ(stageIndex("later"), 0);
  EXPECT_EQ(stageLabel("later"), "later");
  EXPECT_EQ(stageLabel("parts"), "Parts pricing");
  EXPECT_EQ(stageOwner("later"), "advisor");
  EXPECT_EQ(roleKeys(), (QStringList{"manager", "advisor", "tech", "parts"}));
  EXPECT_EQ(modeKeys(), (QStringList{"warranty", "shop", "both"}));
}

// A ticket with only stage and advisor set; every other field keeps its default.
Ticket job(const QString& stage, const QString& advisor = {}) {
  Ticket t;
  t.stage = stage;
  t.advisor = advisor;
  return t;
}

// A closed job is inactive and locked, while an archived one is inactive but not locked. An
// advisor of only spaces counts as none, and a stage not in the table stays active and still needs
// an advisor.
TEST(Workflow, ActiveLockedAndNeedsAdvisor) {
  Ticket archived = job("approved", "Ann");
  archived.archived = true;
  Ticket warranty = job("writeup");
  warranty.warrantyOnly = true;
  const struct {
    Ticket t;
    bool active, locked, needs;
  } cases[] = {
      {job("writeup"), true, false, true},
      {job("writeup", "  "), true, false, true},
      {job("writeup", "Ann"), true, false, false},
      {job("closed"), false, true, false},
      {archived, false, false, false},
      {warranty, true, false, false},
      {job("somewhere"), true, false, true},
  };
  for (const auto& c : cases) {
    // The stage is printed to name the failing row, but the archived and warranty rows print
    // "approved" and "writeup".
    EXPECT_EQ(isActive(c.t), c.active) << c.t.stage.toStdString();
    EXPECT_EQ(isLocked(c.t), c.locked) << c.t.stage.toStdString();
    EXPECT_EQ(needsAdvisor(c.t), c.needs) << c.t.stage.toStdString();
  }
}

// The names and ids are what tickets match against later: "Ann"/"a1" against advisor fields,
// "Ted"/"t1" against the tech fields of techJob.
const User kManager("Max", "manager", {}, QString("m1"));
const User kAdvisor("Ann", "advisor", {}, QString("a1"));
const User kTech("Ted", "tech", {}, QString("t1"));
const User kParts("Pat", "parts", {}, QString("p1"));

// A manager may take only jobs with no advisor. A free invoiced job goes to the advisor alone, and
// any assignment, by name or by id, closes the job to everyone.
TEST(Workflow, OpenToTake) {
  Ticket assigned = job("inspecting", "Ann");
  assigned.assignedTo = "Ted";
  Ticket assignedIdOnly = job("inspecting", "Ann");
  assignedIdOnly.assignedId = "t9";
  Ticket archived = job("approved", "Ann");
  archived.archived = true;
  Ticket warranty = job("writeup");
  warranty.warrantyOnly = true;
  const struct {
    const char* what;
    Ticket t;
    bool manager, advisor, tech, parts;
  } cases[] = {
      {"new job", job("writeup"), true, true, false, false},
      {"write-up with advisor", job("writeup", "Ann"), false, false, false, false},
      {"review without advisor", job("advisor"), true, true, false, false},
      {"free inspection", job("inspecting", "Ann"), false, false, true, false},
      {"assigned by name", assigned, false, false, false, false},
      {"assigned by id", assignedIdOnly, false, false, false, false},
      {"free parts", job("parts", "Ann"), false, false, false, true},
      {"free invoice", job("invoiced", "Ann"), false, true, false, false},
      {"free approved", job("approved", "Ann"), false, false, true, false},
      {"closed", job("closed", "Ann"), false, false, false, false},
      {"archived", archived, false, false, false, false},
      {"warranty only", warranty, false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(openToTake(c.t, kManager), c.manager) << c.what;
    EXPECT_EQ(openToTake(c.t, kAdvisor), c.advisor) << c.what;
    EXPECT_EQ(openToTake(c.t, kTech), c.tech) << c.what;
    EXPECT_EQ(openToTake(c.t, kParts), c.parts) << c.what;
  }
}

// The advisor is someone else ("Other"/"a9"), so any match here comes through the tech fields,
// which hold kTech's name and id.
Ticket techJob(const QString& stage) {
  Ticket t = job(stage, "Other");
  t.advisorId = "a9";
  t.techUser = "Ted";
  t.techId = "t1";
  return t;
}

TEST(Workflow, IsMine) {
  Ticket archived = job("approved");
  archived.archived = true;
  Ticket warranty = job("writeup");
  warranty.warrantyOnly = true;

  // With no user, every active job that is not warranty-only counts as mine; a closed one does
  // not.
  EXPECT_TRUE(isMine(job("writeup"), nullptr));
  EXPECT_TRUE(isMine(job("invoiced"), nullptr));
  EXPECT_FALSE(isMine(archived, nullptr));
  EXPECT_FALSE(isMine(warranty, nullptr));
  EXPECT_FALSE(isMine(job("closed"), nullptr));

  // The tech's own stages only, unless the job is assigned to them.
  for (const char* stage : {"dispatched", "inspecting", "approved"})
    EXPECT_TRUE(isMine(techJob(stage), &kTech)) << stage;
  for (const char* stage : {"writeup", "parts", "advisor", "invoiced"}) {
    Ticket t = techJob(stage);
    EXPECT_FALSE(isMine(t, &kTech)) << stage;
    t.assignedId = "t1";
    EXPECT_TRUE(isMine(t, &kTech)) << stage;
    t.assignedId = "x";
    t.assignedTo = "Ted";  // a name only counts without an id
    EXPECT_FALSE(isMine(t, &kTech)) << stage;
    t.assignedId.clear();
    EXPECT_TRUE(isMine(t, &kTech)) << stage;
  }
  // With techId empty the name decides: "Ted" matches kTech and "Tom" does not.
  Ticket byName = techJob("inspecting");
  byName.techId.clear();
  EXPECT_TRUE(isMine(byName, &kTech));
  byName.techUser = "Tom";
  EXPECT_FALSE(isMine(byName, &kTech));
  Ticket otherTech = techJob("inspecting");
  otherTech.techId = "t2";  // a differing id wins over the equal name
  EXPECT_FALSE(isMine(otherTech, &kTech));

  // Advisors and managers go by the advisor id, then the advisor name.
  Ticket adv = job("parts", "Ann");
  EXPECT_TRUE(isMine(adv, &kAdvisor));
  EXPECT_FALSE(isMine(adv, &kManager));
  adv.advisorId = "a1";
  EXPECT_TRUE(isMine(adv, &kAdvisor));
  adv.advisorId = "a2";
  EXPECT_FALSE(isMine(adv, &kAdvisor));  // same name, other id
  adv.advisorId = "m1";
  EXPECT_TRUE(isMine(adv, &kManager));
  EXPECT_FALSE(isMine(job("parts"), &kAdvisor));  // no advisor at all

  Ticket parts = job("parts", "Ann");
  parts.partsUser = "Pat";
  parts.partsId = "p1";
  // Matching parts fields alone do not make a parts-stage job mine; only the assignment does.
  EXPECT_FALSE(isMine(parts, &kParts));
  parts.assignedId = "p1";
  EXPECT_TRUE(isMine(parts, &kParts));
}

TEST(Workflow, TakeAsAdvisor) {
  // The clock is fixed so the chat note's timestamp can be compared exactly.
  setNowForTests([] { return DateTime{2026, 5, 1, 9, 30, 0, 0, false}; });
  Ticket t = job("writeup");
  takeAsAdvisor(t, kAdvisor, "Ann");
  EXPECT_EQ(t.advisor, "Ann");
  EXPECT_EQ(t.advisorId, "a1");
  EXPECT_EQ(t.assignedTo, "Ann");
  EXPECT_EQ(t.assignedId, "a1");
  ASSERT_EQ(t.chat.size(), 1);
  EXPECT_EQ(t.chat[0],
            (Msg{DateTime{2026, 5, 1, 9, 30, 0, 0, false}, "Accepted by Ann", "note", "Ann"}));

  // Past write-up, an existing assignment ("Pat"/"p1") survives the take. Only the advisor fields
  // change.
  Ticket later = job("parts");
  later.assignedTo = "Pat";
  later.assignedId = "p1";
  takeAsAdvisor(later, kAdvisor, "Max");
  EXPECT_EQ(later.advisor, "Ann");
  EXPECT_EQ(later.assignedTo, "Pat");
  EXPECT_EQ(later.assignedId, "p1");
  EXPECT_EQ(later.chat[0].text, "Assigned to Ann by Max");
  EXPECT_EQ(later.chat[0].from, "Max");

  Ticket self = job("advisor");
  takeAsAdvisor(self, kAdvisor);
  EXPECT_EQ(self.chat[0].text, "Accepted by Ann");
  EXPECT_EQ(self.chat[0].from, "Ann");
  // An empty function removes the override before the next test.
  setNowForTests({});
}

// A job ready for check-out.
Ticket complete() {
  Ticket t = job("invoiced", "Ann");
  t.customer = "Dana";
  t.vehicle = "2018 Toyota Camry";
  t.tech = "Ted";
  // Line fields: kind, an unused slot, description, part number, quantity and unit price; here 1 ×
  // 120.
  t.lines = {Line("labor", {}, "Diag", {}, 1, 120)};
  t.invoiceNo = 1001;
  t.paid = true;
  return t;
}

TEST(Workflow, CheckoutMissing) {
  // An empty ticket lists the six basic items, in this order.
  EXPECT_EQ(checkoutMissing(Ticket(), Shop()),
            (QStringList{"Vehicle (year, make, model)", "Customer name", "Technician on the job",
                         "Invoice lines", "Invoice number", "Payment (mark the invoice paid)"}));
  EXPECT_TRUE(checkoutMissing(complete(), Shop()).isEmpty());

  Ticket t = complete();
  // Blank text counts as missing. An empty tech is covered by techUser.
  t.vehicle = " ";
  t.tech = "  ";
  t.techUser = "Ted";                                   // either technician field will do
  t.lines.append(Line("labor", {}, "Free", {}, 0, 0));  // no quantity: not counted
  EXPECT_EQ(checkoutMissing(t, Shop()), QStringList{"Vehicle (year, make, model)"});

  t = complete();
  Rec bare("c", "Brake flush", "now");
  bare.status = "approved";
  Rec priced("c", "Pads", "now");
  priced.status = "approved";
  priced.est = 100;
  // PN1 is priced 0 and Clips −1, so both are asked for. The label uses the part number when there
  // is one and the description ("Clips") when not; Shims at 5 passes.
  priced.parts = {Line("part", {}, "Pad set", "PN1", 1, 0), Line("part", {}, "Clips", {}, 1, -1),
                  Line("part", {}, "Shims", "PN3", 1, 5)};
  Rec noParts("c", "Diag", "now");
  noParts.status = "approved";
  noParts.hours = 1;
  noParts.noParts = true;
  Rec open("c", "Wipers", "soon");
  Rec declined("c", "Tires", "later");
  declined.status = "declined";
  // bare lacks both hours and parts, priced has an estimate, noParts has hours, and open is
  // unanswered. declined adds nothing. Items come per recommendation in order, then answer,
  // authorization, rate, invoice number and payment.
  t.recs = {bare, priced, noParts, open, declined};
  // Unlike the zero-quantity line at 225, an unpriced labor line with a quantity of 2 brings in
  // the labor-rate item.
  t.lines.append(Line("labor", {}, "Unpriced", {}, 2, 0));
  t.invoiceNo.reset();
  t.paid = false;
  const QStringList want{"Labor time for Brake flush",
                         "Parts (or tap No parts) for Brake flush",
                         "Price for part PN1 on Pads",
                         "Price for part Clips on Pads",
                         "Customer answer (approve or decline) on every recommendation",
                         "Customer authorization for the approved work (Invoice tab)",
                         "Labor rate (the manager sets the default in Shop settings)",
                         "Invoice number",
                         "Payment (mark the invoice paid)"};
  EXPECT_EQ(checkoutMissing(t, Shop()), want);

  Auth auth;
  auth.kind = "pickup";
  // A pickup authorization does not cover approved work, so the list keeps all nine items. An
  // estimate authorization removes item 5.
  t.auths = {auth};
  EXPECT_EQ(checkoutMissing(t, Shop()).size(), want.size());
  auth.kind = "estimate";
  t.auths.append(auth);
  EXPECT_FALSE(checkoutMissing(t, Shop()).contains(want[5]));
}

// A job priced without hours (its parts, or its estimate) had no labour time to ask for; a credit
// (money owed to the customer) has nothing to pay.
TEST(Workflow, CheckoutAsksOnlyForWhatTheJobLacks) {
  Ticket t = complete();
  t.paid = false;
  t.auths = {Auth{"estimate", "Dana", "Phone", "Ann", "", DateTime::now(), 0}};
  Rec lump("c", "Catalytic converter", "now");
  lump.status = "approved";
  // partsPrice prices the job by itself, so no hours are asked for. The same holds for a priced
  // part line, but noParts alone still needs labor time.
  lump.partsPrice = 1480;
  Rec parts("c", "Long block", "now");
  parts.status = "approved";
  parts.parts = {Line("part", {}, "Block", "LB", 1, 5000)};
  Rec bare("c", "Noise diagnosis", "now");
  bare.status = "approved";
  bare.noParts = true;
  t.recs = {lump, parts, bare};
  EXPECT_EQ(checkoutMissing(t, Shop()),
            (QStringList{"Labor time for Noise diagnosis", "Payment (mark the invoice paid)"}));

  t.recs.clear();
  // With a negative total the unpaid job asks for nothing. A total of exactly zero, below, still
  // asks for payment.
  t.lines = {Line("fee", {}, "Core return", {}, 1, -8.35)};
  EXPECT_TRUE(checkoutMissing(t, Shop()).isEmpty());  // a credit of $8.35
  t.lines.clear();
  t.lines = {Line("fee", {}, "Nothing", {}, 1, 0)};
  EXPECT_EQ(checkoutMissing(t, Shop()), QStringList{"Payment (mark the invoice paid)"});
}

TEST(Workflow, ModesShowHalves) {
  const struct {
    const char* mode;
    bool shop, warranty;
  } cases[] = {
      {"", true, true}, {"warranty", false, true}, {"shop", true, false}, {"both", true, true}};
  for (const auto& c : cases) {
    Shop s;
    s.mode = c.mode;
    EXPECT_EQ(showShop(s), c.shop) << c.mode;
    EXPECT_EQ(showWarranty(s), c.warranty) << c.mode;
  }
}

}  // namespace
