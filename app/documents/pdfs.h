#pragma once

// The shop's four documents as PDF: repair order, invoice, warranty story and vehicle
// inspection report. Each builder reads a job and the shop settings, changes neither, and
// returns the bytes of one complete PDF file (empty only when the PDF writer itself fails).

#include <QByteArray>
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

QByteArray roPdf(const Ticket& ticket, const Shop& shop);
QByteArray invoicePdf(const Ticket& ticket, const Shop& shop);
QByteArray storyPdf(const Ticket& ticket, const Shop& shop);

// Reads one media file; the default is the store's reader, which only opens files inside the
// media folder.
using MediaReader = std::function<std::optional<QByteArray>(const QString& path)>;
QByteArray inspectionPdf(const Ticket& ticket, const Shop& shop, const MediaReader& read = {});
