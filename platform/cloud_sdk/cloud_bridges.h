#pragma once

// The three cloud bridge plugins: the app core ("velmora/cloud_core": initializeApp), the
// authentication client ("velmora/cloud_auth") and the Firestore client
// ("velmora/cloud_firestore"; listener events go back to the application on
// "velmora/cloud_firestore/events"). They share one state per messenger. Every reply and
// every event reaches the application on the messenger's (UI) thread.
//
// The signed-in user is kept across restarts in the secret store (refresh token included);
// never in the key-value store and never logged.

#include <QObject>
#include <memory>

class CredentialStore;

namespace velmora::embedding {
class Messenger;
class PluginRegistrar;
}  // namespace velmora::embedding

namespace velmora::cloud {

class CloudBridges : public QObject {
  Q_OBJECT
 public:
  // Registers the three channels' handlers on `messenger`; `secrets` must outlive this.
  // The signed-in user is kept in `secrets` under this service name.
  static constexpr const char* kCredentialService = "Velmora";

  CloudBridges(embedding::Messenger* messenger, CredentialStore* secrets,
               QObject* parent = nullptr);
  ~CloudBridges() override;

  struct State;

 private:
  std::unique_ptr<State> d;
};

// The host's registration: one shared state per messenger, with the system keyring.
void registerCloudCore(embedding::PluginRegistrar* registrar);
void registerCloudFirestore(embedding::PluginRegistrar* registrar);
void registerCloudAuth(embedding::PluginRegistrar* registrar);

}  // namespace velmora::cloud
