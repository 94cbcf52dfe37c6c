#pragma once

// Opens links in the system's handler, on the channel "velmora/url_launcher":
//   launch {url} -> true when a handler opened it, false when none did
// Only http, https, mailto, sms and tel links are opened; anything else is refused with the
// error "unsupported-url" and never reaches the system.

#include <QUrl>
#include <functional>

#include "platform/embedding/engine.h"

namespace velmora::plugins {

using UrlOpener = std::function<bool(const QUrl&)>;

void registerUrlLauncher(velmora::embedding::PluginRegistrar* registrar);
// Replaces the system opener (tests); an empty function restores it.
void setUrlOpener(UrlOpener opener);
// The link as it will be opened, or an invalid QUrl when it is refused.
QUrl checkedUrl(const QString& text);

}  // namespace velmora::plugins
