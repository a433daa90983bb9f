// The speeds at which the V.32 receiver's loops adapt.
#pragma once

enum class Gear { FAST, MEDIUM, SLOW };
