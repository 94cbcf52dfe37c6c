#pragma once

// Money rules of a job: rounding to cents, the dollar text, totals, payments, recommended-job
// prices, invoice building, parts pricing and punched hours.

#include <QString>
#include <QStringList>
#include <optional>

#include "app/records/model.h"

// Fixed-decimal text rounded half away from zero from the double's exact value (printf rounds
// ties to even). Every fixed-decimal text of the application (money, hours, percentages) goes
// through this. A negative value keeps its "-" even when it rounds to zero; non-finite values
// read as 0; decimals are limited to 0..30.
QString fixedText(double x, int decimals);

// x rounded to whole cents, halves away from zero, on the double product x * 100. Non-finite
// values give 0.
double cents(double x);
// "$1,234.50", "-$1,234.50": dollar sign, thousands separators, two decimals. An amount that
// rounds to zero cents reads "$0.00", whatever its sign.
QString money(double x);

struct Totals {
  double labor = 0;
  double parts = 0;
  double sublet = 0;
  double fees = 0;
  double supplies = 0;
  double tax = 0;
  double discount = 0;
  double total = 0;
};

// The discount applied is the job's, held between 0 and the total before it.
Totals totals(const Ticket& ticket, const Shop& shop);
// What there is to pay before the discount: the most a discount may be.
double totalBeforeDiscount(const Totals& t);
// Brings the job's stored discount to the one its totals apply (lowered to the total before it
// once lines are removed or lowered, raised to 0 from below); true when it changed.
bool fitDiscount(Ticket& ticket, const Shop& shop);
// Why `discount`, typed for the job, may not be stored: below $0.00, above the total before it,
// or taking the total below what the job's payments already came to (a refund nobody sees).
// `had` is the discount the job had when this edit began: going back down to it, or below, is
// never refused for the payments. Empty when the discount may be stored.
QString discountRefusal(const Ticket& ticket, const Shop& shop, double discount, double had);
// Whether the job is paid as its totals stand now: with payments, when they cover the total at
// the shop's present rates and taxes (which a job's stored paid flag may not have seen); without
// payments, when it is marked paid. Every screen, document and report that says "paid" asks this.
bool isPaid(const Ticket& ticket, const Shop& shop);
double paidTotal(const Ticket& ticket, const Shop& shop);
double balanceDue(const Ticket& ticket, const Shop& shop);
// What the payments came to beyond the total (lines removed or lowered after payment, or more
// taken than was due): money the shop owes the customer. 0 when nothing is over.
double overpaid(const Ticket& ticket, const Shop& shop);
// How a job's money stands beside its total, in the words every list, view and document uses:
// "Paid", "Balance due $x" (left out without `withBalance`), "Overpaid $x" when the payments came
// to more than the total, else "Credit $x" when the total itself is owed to the customer.
QStringList settlementWords(const Ticket& ticket, const Shop& shop, bool withBalance = true);
// "Credit $8.35": the money a job with a credit for a total owes its customer; empty for any other
// job (one with payments says "Overpaid" instead).
QString creditWords(const Ticket& ticket, const Shop& shop);
// Whether the line was made from the recommended job (its id is "rec_" + the job's id + "_...").
bool madeFrom(const Line& line, const Rec& rec);
// The labour rate a job's estimates are worked out at: the rate its invoice bills its
// recommended work by the hour (a labour line made from a recommended job with hours, as built
// or as typed on the invoice); else, once the job is invoiced, the shop's rate when it was (when
// known); else the shop's rate. Never the price of a line added by hand, which may be a flat sum.
// So a job's screens, papers and the reports of its month agree when the shop's rate changes.
double jobRate(const Ticket& ticket, const Shop& shop);
// Gives a job without an invoice number this one, and keeps the shop's rate of the moment with it.
void markInvoiced(Ticket& ticket, qint64 number, const Shop& shop);
// Whether a labour line bills a recommended job's estimate as one sum: the job has no hours and
// no parts money, only an estimate. Its quantity of 1 is no hour worked.
bool flatLine(const Ticket& ticket, const Line& line);
// The hours a job sold: the quantities of its labour lines, flat sums left out.
double hoursSold(const Ticket& ticket);
// What a recommended job comes to on the job's papers. Once the job has invoice lines, the lines
// made from it as they stand (edited on the invoice; none for an approved job the invoice was
// built without); for a job not billed (declined, or open and left off) and before the job has
// lines, its estimate at `jobRate`.
double recAmount(const Ticket& ticket, const Rec& rec, const Shop& shop);
// What a recommended job comes to on the job's screens (its card, the approval asked) and in the
// reports: what was billed for it where the invoice has lines made from it, else its estimate at
// `jobRate`; declined work always at its estimate, as the papers list it.
double recValue(const Ticket& ticket, const Rec& rec, const Shop& shop);
// The invoice lines made from no approved recommended job (added on the invoice, or made from a
// job still open or declined since), in their order: the papers list them after the approved
// jobs, so the job amounts add up to the totals.
QList<Line> otherLines(const Ticket& ticket);
// qty x price of the lines, in cents.
double linesAmount(const QList<Line>& lines);
double laborPrice(const Shop& shop, double hours);
// Both change the lines, so both end with syncPaid: a job is never left paid with money owed.
void invoiceFromRecs(Ticket& ticket, Shop& shop);
bool fillLaborRate(Ticket& ticket, const Shop& shop);
void syncPaid(Ticket& ticket, const Shop& shop);
double priceFromCost(const QList<MatrixTier>& tiers, double cost);
double clockedHours(const Ticket& ticket);
// The running punch of a person on a job, or null.
Punch* openPunch(Ticket& ticket, const QString& userName);
