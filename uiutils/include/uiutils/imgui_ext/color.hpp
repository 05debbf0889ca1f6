#pragma once
// Color lives below the toolkit (the chart export needs it without a
// window); widgets include it from here.

#include "app_fs/theme/color.hpp"
