/*
 * Registers the three cloud channels on Windows so that every message gets the same fixed error
 * reply. AnswerUnavailable ignores the channel, the payload and the user data.
 */
#include "host/win32/cloud_bridges.h"

#include <string>

#include "host/plugin_names.h"

namespace {

void AnswerUnavailable(VelmoraMessengerRef messenger, const char*, const uint8_t*, size_t,
                       VelmoraReplyRef reply, void*) {
  // The channels' error reply; neither text needs escaping.
  static const std::string kReply =
      std::string("{\"error\":{\"code\":\"") + velmora::host::kCloudUnavailableCode +
      "\",\"message\":\"" + velmora::host::kCloudUnavailableMessage + "\",\"details\":null}}";
  // The JSON reply is built once, on first use, as an error object with a code, a message and null
  // details. Its bytes are sent back on the reply handle.
  VelmoraMessengerSendResponse(messenger, reply, reinterpret_cast<const uint8_t*>(kReply.data()),
                               kReply.size());
}

void Register(VelmoraPluginRegistrarRef registrar, const char* channel) {
  // No user data is needed, because every channel gets the same answer.
  VelmoraMessengerSetCallback(VelmoraPluginRegistrarGetMessenger(registrar), channel,
                              AnswerUnavailable, nullptr);
}

}  // namespace

void RegisterCloudCorePlugin(VelmoraPluginRegistrarRef registrar) {
  Register(registrar, velmora::host::kCloudCoreChannel);
}

void RegisterCloudFirestorePlugin(VelmoraPluginRegistrarRef registrar) {
  Register(registrar, velmora::host::kCloudFirestoreChannel);
}

void RegisterCloudAuthPlugin(VelmoraPluginRegistrarRef registrar) {
  Register(registrar, velmora::host::kCloudAuthChannel);
}
