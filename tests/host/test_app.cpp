// A stand-in application library for the host tests: it starts like the real one (the root
// widget arrives after an asynchronous step) and sends one channel message at once.
#include <QLabel>
#include <QTimer>
#include <cstdio>

#include "platform/embedding/app_entry.h"
#include "platform/embedding/channel.h"

using velmora::embedding::AppContext;
using velmora::embedding::ChannelReply;
using velmora::embedding::Json;

namespace {

AppContext* g_context = nullptr;
QString g_first_reply;

}  // namespace

extern "C" VELMORA_APP_ENTRY_EXPORT int velmora_app_main(AppContext* context) {
  g_context = context;
  std::printf("arguments: %s\n", qPrintable(context->arguments().join(QLatin1Char('|'))));
  std::fflush(stdout);
  // Sent before the host registers its plugins; delivered after.
  context->messenger()->send(QStringLiteral("velmora/url_launcher"), QStringLiteral("launch"),
                             Json{{"url", "javascript:alert(1)"}},
                             [](const ChannelReply& reply) { g_first_reply = reply.errorCode(); });
  QTimer::singleShot(50, context->messenger(), [context] {
    auto* root = new QLabel(QStringLiteral("Test application"));
    root->setObjectName(QStringLiteral("testRoot"));
    root->setMinimumSize(320, 240);  // the least size its screens work at
    context->setRootWidget(root);
  });
  return 0;
}

// An application whose root is ready before the host has even embedded the view.
extern "C" VELMORA_APP_ENTRY_EXPORT int velmora_app_main_at_once(AppContext* context) {
  g_context = context;
  context->setRootWidget(new QLabel(QStringLiteral("At once")));
  return 0;
}

extern "C" VELMORA_APP_ENTRY_EXPORT int velmora_app_main_failing(AppContext*) { return 3; }

extern "C" VELMORA_APP_ENTRY_EXPORT AppContext* test_app_context() { return g_context; }

extern "C" VELMORA_APP_ENTRY_EXPORT const QString* test_app_first_reply() { return &g_first_reply; }
