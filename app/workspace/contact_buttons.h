#pragma once

// Call, text and e-mail a customer through the system's own handlers. Used wherever a
// customer's phone number or e-mail address is shown (the write-up tab, the customer pages).

#include <QString>

class QWidget;

// The phone text with everything but the digits 0-9 and "+" removed.
QString phoneDigits(const QString& phone);

// The links the buttons open. Every part is percent-encoded (a space is %20), so a number,
// address or message can never add query fields or a fragment. Empty when there is nothing to
// call, text or write to (a phone needs a digit).
QString telLink(const QString& phone);
QString smsLink(const QString& phone, const QString& message = {});
QString mailtoLink(const QString& email, const QString& message = {});

// A wrapping row of icon buttons: "Call" and "Text" when the phone has a digit, "Email" when
// the trimmed e-mail is not empty (object names "call", "text", "email"). `message` is the
// body of the text and the e-mail. A press opens the link; when no program opens a text or an
// e-mail, a message says so. The row keeps no state: build a new one when the values change.
QWidget* contactButtons(const QString& email, const QString& phone, const QString& message = {},
                        QWidget* parent = nullptr);
