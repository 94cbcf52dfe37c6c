/*
 * Turns a phone number and an e-mail address into tel:, sms: and mailto: links, and into a
 * wrapping row of icon buttons that open them. phoneDigits strips the phone down to digits and
 * plus signs, and callable rejects a result with no digit. Each link builder percent-encodes its
 * parts, and withBody appends an encoded message. Each button stores its link; a press starts a
 * coroutine that asks UrlLauncher to open it and, where a `none` text was given, reports that no
 * program took it.
 */
#include "app/workspace/contact_buttons.h"

#include <QPointer>
#include <QToolButton>
#include <QUrl>
#include <QWidget>
#include <algorithm>

#include "app/ui/flow_layout.h"
#include "app/ui/theme.h"
#include "app/ui/ui.h"
#include "platform/clients/platform_channels.h"

namespace {

constexpr char32_t kCallIcon = 0xe0b0;
constexpr char32_t kSmsIcon = 0xe625;
constexpr char32_t kEmailIcon = 0xe0be;

// Encodes everything except unreserved characters and those listed in `keep`; for example "see
// you" becomes "see%20you".
QString encoded(const QString& text, const QByteArray& keep = {}) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
}

QString withBody(QString link, const QString& message) {
  // An empty message adds no query, so the link is just the scheme and the address.
  if (!message.isEmpty()) link += QStringLiteral("?body=") + encoded(message);
  return link;
}

// `none` is said when no program on the device opens the link; empty: nothing is said.
QToolButton* linkButton(QWidget* row, const QString& name, const QString& tip, char32_t glyph,
                        const QString& link, const QString& none = {}) {
  auto* b = new QToolButton(row);
  b->setObjectName(name);
  b->setToolTip(tip);
  b->setAccessibleName(tip);  // an icon alone names nothing to a screen reader
  b->setProperty("link", link);
  b->setProperty("filled", true);
  b->setIcon(theme::icon(glyph, theme::kOnPrimaryContainer, 20));
  b->setIconSize(QSize(20, 20));
  b->setCursor(Qt::PointingHandCursor);
  QObject::connect(b, &QToolButton::clicked, b, [b, link, none] {
    // An error while opening is not reported; only "nothing could open it" is, where asked.
    auto launch = [](QPointer<QToolButton> button, QString url, QString none) -> QCoro::Task<> {
      const auto result = co_await UrlLauncher::launch(url);
      if (button && !none.isEmpty() && result.ok() && !result.value) showMessage(button, none);
    };
    // The click handler does not wait for the launch to finish.
    launch(b, link, none);
  });
  return b;
}

}  // namespace

QString phoneDigits(const QString& phone) {
  QString out;
  // For example "+1 (555) 010-2000" gives "+15550102000".
  for (QChar c : phone)
    if ((c >= u'0' && c <= u'9') || c == u'+') out += c;
  return out;
}

namespace {

// A phone of plus signs alone is no number to call.
bool callable(const QString& digits) {
  // For example "" or "++" gives false, and "+1" gives true.
  return std::any_of(digits.begin(), digits.end(), [](QChar c) { return c != u'+'; });
}

}  // namespace

QString telLink(const QString& phone) {
  const QString digits = phoneDigits(phone);
  // The plus sign stays literal in the link; the digits need no encoding, so "+1 555" becomes
  // "tel:+1555".
  return callable(digits) ? QStringLiteral("tel:") + encoded(digits, "+") : QString();
}

QString smsLink(const QString& phone, const QString& message) {
  const QString digits = phoneDigits(phone);
  if (!callable(digits)) return {};
  return withBody(QStringLiteral("sms:") + encoded(digits, "+"), message);
}

QString mailtoLink(const QString& email, const QString& message) {
  const QString address = email.trimmed();
  // A blank or whitespace-only address gives no link, and so no Email button.
  if (address.isEmpty()) return {};
  return withBody(QStringLiteral("mailto:") + encoded(address, "@"), message);
}

QWidget* contactButtons(const QString& email, const QString& phone, const QString& message,
                        QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("contactButtons"));
  auto* flow = new FlowLayout(row, 4, 4);
  flow->setContentsMargins(0, 0, 0, 0);
  // Text is added only together with Call, since both rest on the same phone check. Call passes no
  // `none` text, so a call that nothing opens stays silent.
  if (const QString tel = telLink(phone); !tel.isEmpty()) {
    flow->addWidget(
        linkButton(row, QStringLiteral("call"), QStringLiteral("Call"), kCallIcon, tel));
    flow->addWidget(linkButton(row, QStringLiteral("text"), QStringLiteral("Text"), kSmsIcon,
                               smsLink(phone, message),
                               QStringLiteral("No messaging app found on this device.")));
  }
  if (const QString mail = mailtoLink(email, message); !mail.isEmpty())
    flow->addWidget(linkButton(row, QStringLiteral("email"), QStringLiteral("Email"), kEmailIcon,
                               mail, QStringLiteral("No email app found on this device.")));
  return row;
}
