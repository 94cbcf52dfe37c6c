#pragma once

#include "platform/embedding/engine.h"

// Registers the seven platform plugins with the engine, in their fixed order.
void RegisterAllPlugins(velmora::embedding::Engine* engine);
