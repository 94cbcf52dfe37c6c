// A stand-in for one of the four plugin DLLs: its registration function (named by
// PLUGIN_FUNCTION) takes its channel (PLUGIN_CHANNEL) and answers every message there with
// "not implemented".
#define VELMORA_PLUGIN_BUILD
#include <cstring>

#include "platform/win32_embedding/plugin_registration.h"

namespace {

void NotImplemented(VelmoraMessengerRef messenger, const char*, const uint8_t*, size_t,
                    VelmoraReplyRef reply, void*) {
  static const char kReply[] = "{\"notImplemented\":true}";
  VelmoraMessengerSendResponse(messenger, reply, reinterpret_cast<const uint8_t*>(kReply),
                               std::strlen(kReply));
}

}  // namespace

void PLUGIN_FUNCTION(VelmoraPluginRegistrarRef registrar) {
  VelmoraMessengerSetCallback(VelmoraPluginRegistrarGetMessenger(registrar), PLUGIN_CHANNEL,
                              NotImplemented, nullptr);
}
