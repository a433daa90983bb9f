// The USB bus driver's request blocks.
#pragma once

#include "kernel/wdm.h"

#include <usbdi.h>
