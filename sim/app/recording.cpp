#include "sim/app/recording.h"

#include <stdexcept>

namespace sim {

Recording::Recording(const std::string& path, Jack& left, Jack& right)
    : file(path, SFM_WRITE, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, CODEC_RATE_HZ)
{
    if (file.error())
        throw std::invalid_argument("cannot write " + path + ": " + file.strError());
    left.onRecord = [this](ConstSamples samples) { Take(0, samples); };
    right.onRecord = [this](ConstSamples samples) { Take(1, samples); };
}

void Recording::Take(int channel, ConstSamples samples)
{
    waiting[channel].insert(waiting[channel].end(), samples.begin(), samples.end());
    std::vector<Sample> frames;
    while (!waiting[0].empty() && !waiting[1].empty()) {
        for (auto& queue : waiting) {
            frames.push_back(queue.front());
            queue.pop_front();
        }
    }
    file.write(frames.data(), Count(frames));
}

} // namespace sim
