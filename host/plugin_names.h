#pragma once

// The seven platform plugins in the order the host registers them, by registration name, and
// what the cloud bridges answer until the cloud client exists. Shared by both window backends.

namespace velmora::host {

inline constexpr const char* kFilePickerPlugin = "FilePickerPlugin";
inline constexpr const char* kCloudCorePlugin = "CloudCorePlugin";
inline constexpr const char* kCloudFirestorePlugin = "CloudFirestorePlugin";
inline constexpr const char* kCloudAuthPlugin = "CloudAuthPlugin";
inline constexpr const char* kPrintingPlugin = "PrintingPlugin";
inline constexpr const char* kUrlLauncherPlugin = "UrlLauncherPlugin";
inline constexpr const char* kSharePlugin = "SharePlugin";

inline constexpr const char* kCloudCoreChannel = "velmora/cloud_core";
inline constexpr const char* kCloudFirestoreChannel = "velmora/cloud_firestore";
inline constexpr const char* kCloudAuthChannel = "velmora/cloud_auth";
inline constexpr const char* kCloudUnavailableCode = "unavailable";
inline constexpr const char* kCloudUnavailableMessage =
    "The cloud is not available on this device.";

}  // namespace velmora::host
