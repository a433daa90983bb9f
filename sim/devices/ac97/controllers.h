// The AC'97 controllers. Each takes the ids and the codec of its board.
#pragma once

#include "sim/devices/ac97/controller.h"

namespace sim {

/// Intel, AMD, nVidia and SiS.
std::unique_ptr<Device> MakeIch(Ac97Controller::Board board);
std::unique_ptr<Device> MakeRealtek(Ac97Controller::Board board);
std::unique_ptr<Device> MakeVia(Ac97Controller::Board board);
std::unique_ptr<Device> MakeAti(Ac97Controller::Board board);
std::unique_ptr<Device> MakeAli5451(Ac97Controller::Board board);
std::unique_ptr<Device> MakeAli1535(Ac97Controller::Board board);

} // namespace sim
