#pragma once

#include "platform/win32_embedding/client.h"

// Registers the seven platform plugins with the engine, in their fixed order.
void RegisterAllPlugins(velmora::win32::Engine* engine);
