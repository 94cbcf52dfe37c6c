/*
 * Opens a link on the "velmora/url_launcher" channel only after checkedUrl accepts it. The link
 * then goes to the opener set by setUrlOpener or, when none is set, to QDesktopServices, and the
 * reply is that opener's true or false.
 */
#include "platform/plugins/url_launcher_plugin.h"

#include <QDesktopServices>

#include "platform/plugins/plugin_args.h"

namespace velmora::plugins {

using velmora::embedding::Responder;

namespace {

UrlOpener& openerSlot() {
  static UrlOpener opener;
  return opener;
}

}  // namespace

QUrl checkedUrl(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return {};
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
    return url.host().isEmpty() ? QUrl() : url;
  // A mail with a subject or body may leave the recipient to the user.
  if (scheme == QLatin1String("mailto") && url.path().isEmpty() && url.hasQuery())
    return url.host().isEmpty() ? url : QUrl();
  if (scheme == QLatin1String("mailto") || scheme == QLatin1String("sms") ||
      scheme == QLatin1String("tel"))
    return url.path().isEmpty() || !url.host().isEmpty() ? QUrl() : url;
  return {};
}

void setUrlOpener(UrlOpener opener) { openerSlot() = std::move(opener); }

void registerUrlLauncher(velmora::embedding::PluginRegistrar* registrar) {
  registrar->messenger()->setHandler(
      QStringLiteral("velmora/url_launcher"),
      [](const QString& method, const Json& args, const Responder& reply) {
        if (method != QLatin1String("launch")) return reply.notImplemented();
        const QUrl url = checkedUrl(textArg(args, "url"));
        if (!url.isValid())
          return reply.error("unsupported-url", QStringLiteral("That link can't be opened."));
        const UrlOpener& opener = openerSlot();
        reply.success(opener ? opener(url) : QDesktopServices::openUrl(url));
      });
}

}  // namespace velmora::plugins
