#pragma once
// The capture program's rights live with the other system services.
#include "platform/CaptureRight.h"
