// What drives an open port: the interrupt, the sample DPC and the poll thread.
#pragma once

#include "driver/device_extension.h"

void DrvInitializeSampleService(Port& port);

/// The poll goes on by itself until the port is closed.
void DrvStartPollTimer(Port& port);
