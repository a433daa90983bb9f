// Bringing a port's hardware and core up and down, and what the core reports meanwhile.
#pragma once

#include "driver/device_extension.h"

/// Leaves all ready for `startDma`. A failure leaves nothing behind.
bool DrvOpenModemInstance(Port& port);

/// After `stopDma`.
void DrvCloseModemInstance(Port& port);

/// The port whose instance is current. Under the core lock.
Port& CurrentPort();
