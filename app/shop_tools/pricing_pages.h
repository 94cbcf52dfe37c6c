#pragma once

// The canned jobs and the parts-pricing matrix pages, opened from the shop settings.

#include "app/shop_tools/shop_tools.h"
