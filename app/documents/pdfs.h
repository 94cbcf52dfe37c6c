#pragma once

// The shop's four documents as PDF: repair order, invoice, warranty story and vehicle
// inspection report. Each builder reads a job and the shop settings, changes neither, and
// yields the bytes of one complete PDF file (empty only when the PDF writer itself fails).

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "app/documents/pdf_layout.h"
#include "app/records/checklist.h"
#include "app/records/model.h"

// "Velmora by Stavenor v0.9.0", the documents' creator entry.
QString pdfCreator();

// The text with every character the standard fonts cannot show replaced: typographic
// quotes, dashes, dots and ellipses by their plain forms, everything else outside Latin-1
// (and control characters other than tab and line breaks) by "?".
QString pdfSafe(const QString& text);

// "3/7/2025": month/day/year without leading zeros, from the date's own fields.
QString day(const DateTime& date);

// Colour of a grade in the inspection report.
pdf::Color gradePdf(Grade grade);

// Reads one media file; the default is the store's reader, which only opens files inside the
// media folder. The inspection report calls it on its worker thread.
using MediaReader = std::function<std::optional<QByteArray>(const QString& path)>;

// The document builders. Each takes its own copies of the job and the shop, lays the document
// out, decodes its pictures and writes it on a worker thread, so the screen stays responsive;
// the result holds the bytes, or the PDF writer's error text when it failed. "Today" is the
// moment of the call.
QCoro::Task<pdf::BuildResult> roPdf(Ticket ticket, Shop shop);
QCoro::Task<pdf::BuildResult> invoicePdf(Ticket ticket, Shop shop);
QCoro::Task<pdf::BuildResult> storyPdf(Ticket ticket, Shop shop);
QCoro::Task<pdf::BuildResult> inspectionPdf(Ticket ticket, Shop shop, MediaReader read = {});

// The same work done where it is called (the builders' workers, tests and benchmarks).
pdf::BuildResult buildRoPdf(const Ticket& ticket, const Shop& shop,
                            const DateTime& now = DateTime::now());
pdf::BuildResult buildInvoicePdf(const Ticket& ticket, const Shop& shop,
                                 const DateTime& now = DateTime::now());
pdf::BuildResult buildStoryPdf(const Ticket& ticket, const Shop& shop,
                               const DateTime& now = DateTime::now());
pdf::BuildResult buildInspectionPdf(const Ticket& ticket, const Shop& shop,
                                    const MediaReader& read = {},
                                    const DateTime& now = DateTime::now());
