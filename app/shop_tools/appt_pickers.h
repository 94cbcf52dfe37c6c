#pragma once

// The appointment dialog's date and time pickers. Each opens over the dialog with a field that
// takes a typed value and controls that pick one by mouse or keyboard; what the field shows when
// "OK" is pressed is what is given back, to the minute.

#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>
#include <QTime>
#include <optional>

class QWidget;

// A typed date (see readTypedDate), read against today; none when it is not a date.
std::optional<QDate> parseTypedDate(const QString& text);
// "9:30 AM", "9:30am", "9 pm", "21:30", "0930"; none when it is not a time.
std::optional<QTime> parseTypedTime(const QString& text);
// "3/14/2026": month/day/year without leading zeros.
QString dateText(QDate d);

// The picked date, or none when dismissed. Dates outside first..last are refused.
QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, QDate initial, QDate first,
                                           QDate last);
// The picked time (seconds 0), or none when dismissed.
QCoro::Task<std::optional<QTime>> pickTime(QWidget* context, QTime initial);
