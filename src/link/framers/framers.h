// The framers of an instance. Each has its own state, as the two directions may use different ones.
#pragma once

#include "link/framers/async.h"
#include "link/framers/hdlc.h"
#include "link/framers/octet_sync.h"

struct FramerStates {
    OctetFramer octet;
    AsyncFramer async;
    HdlcFramer hdlc;
};

FramerStates& Framers();
