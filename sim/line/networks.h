// Named connections between two subscribers, from the quiet local call to the rare bad one, for measuring a modem
// against what it meets in the field.
#pragma once

#include "sim/line/settings.h"

#include <span>
#include <string_view>

namespace sim {

/// A subscriber's loop of cable, at 1800 Hz and over the band.
struct Loop {
    double lossDb = 0;
    /// How much more 3400 Hz loses than 300 Hz.
    double slopeDb = 0;
    /// Loading coils delay the top of the band, and cut it off.
    double groupDelayHighMs = 0;
    double highEdgeHz = 0;
};

struct NetworkModel {
    const char* name;
    /// What it stands for, and where its figures come from.
    const char* description;
    Loop caller, answerer;
    /// Between the two line cards: the noise a subscriber's codec hears, which a pad does not lower, the delay each
    /// way, and the rest.
    double noiseDbm = -70;
    double delayMs = 2;
    Impairments network;
    /// Of a carrier system.
    double shiftHz = 0;
};

std::span<const NetworkModel> NetworkModels();
/// Null if there is none of that name.
const NetworkModel* FindNetwork(std::string_view name);

/// Both loops and the network between them, for a call from one analogue subscriber to another.
LineSettings AnalogueCall(const NetworkModel& model);
/// The caller's loop and what lies between it and a digital trunk, which is itself the last codec conversion.
LineSettings LoopToTrunk(const NetworkModel& model);

} // namespace sim
