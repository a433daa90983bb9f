// A stereo WAV file of what two jacks hear.
#pragma once

#include "sim/line/jack.h"

#include <sndfile.hh>

namespace sim {

class Recording {
public:
    /// Throws std::invalid_argument if the file cannot be written.
    Recording(const std::string& path, Jack& left, Jack& right);
    Recording(const Recording&) = delete;

private:
    void Take(int channel, ConstSamples samples);

    SndfileHandle file;
    std::array<std::deque<Sample>, 2> waiting;
};

} // namespace sim
