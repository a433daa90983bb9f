// The control codes of the serial interface.
#pragma once

#include "driver/device_extension.h"

/// Serves the request, and answers what the dispatch routine is to return.
NTSTATUS SerServeControlCode(Port& port, IRP* irp);
