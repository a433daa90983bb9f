// The DMA engine of the six controllers on Intel's model. Each direction walks a list of 32 descriptors up to a last
// valid index, which the driver keeps pushing on so that the rings never end.
#pragma once

#include "hardware/ac97/family.h"

struct ListEngineState : Ac97State {
    bool dmaStalled;
    /// Early M1535+ chips count the samples done where all others count those that remain.
    bool countsUp;
    /// The nForce's clock for dial pulses, counted on any processor.
    std::atomic<uint32_t> interruptCount;
};

/// Stores the operations on the engines and the rings, for the member that `codecType` names.
void ListEngineInstallOps(HwContext& hw);

/// Allocates the rings, lists them, and lets interrupts in. A failure leaves the shutdown to the caller.
bool ListEngineOpen(HwContext& hw);

enum class Direction { RECEIVE, TRANSMIT };

/// Clears the events that an engine has raised; answers whether there were any.
bool ListEngineAcknowledge(HwContext& hw, Direction direction);
