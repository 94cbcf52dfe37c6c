#include "host/cloud_bridges.h"

#include "host/plugin_names.h"
#include "platform/embedding/channel.h"

namespace {

void AnswerUnavailable(velmora::embedding::PluginRegistrar* registrar, const char* channel) {
  registrar->messenger()->setHandler(
      QString::fromLatin1(channel), [](const QString&, const velmora::embedding::Json&,
                                       const velmora::embedding::Responder& reply) {
        reply.error(QString::fromLatin1(velmora::host::kCloudUnavailableCode),
                    QString::fromLatin1(velmora::host::kCloudUnavailableMessage));
      });
}

}  // namespace

void RegisterCloudCorePlugin(velmora::embedding::PluginRegistrar* registrar) {
  AnswerUnavailable(registrar, velmora::host::kCloudCoreChannel);
}

void RegisterCloudFirestorePlugin(velmora::embedding::PluginRegistrar* registrar) {
  AnswerUnavailable(registrar, velmora::host::kCloudFirestoreChannel);
}

void RegisterCloudAuthPlugin(velmora::embedding::PluginRegistrar* registrar) {
  AnswerUnavailable(registrar, velmora::host::kCloudAuthChannel);
}
