#include "host/cloud_bridges.h"

#include "platform/embedding/channel.h"

namespace {

void AnswerUnavailable(velmora::embedding::PluginRegistrar* registrar, const QString& channel) {
  registrar->messenger()->setHandler(channel, [](const QString&, const velmora::embedding::Json&,
                                                 const velmora::embedding::Responder& reply) {
    reply.error(QStringLiteral("unavailable"),
                QStringLiteral("The cloud is not available on this device."));
  });
}

}  // namespace

void RegisterCloudCorePlugin(velmora::embedding::PluginRegistrar* registrar) {
  AnswerUnavailable(registrar, QStringLiteral("velmora/cloud_core"));
}

void RegisterCloudFirestorePlugin(velmora::embedding::PluginRegistrar* registrar) {
  AnswerUnavailable(registrar, QStringLiteral("velmora/cloud_firestore"));
}

void RegisterCloudAuthPlugin(velmora::embedding::PluginRegistrar* registrar) {
  AnswerUnavailable(registrar, QStringLiteral("velmora/cloud_auth"));
}
