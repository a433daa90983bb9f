// The exchange's own tone senders and digit receiver, which share no code with the modem's.
#pragma once

#include "base/types.h"

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

namespace sim {

/// The sum of sine waves, each at `dbm`, at the given time.
double ToneAt(std::initializer_list<double> frequenciesHz, double dbm, double seconds);

std::vector<Sample> Tone(std::initializer_list<double> frequenciesHz, double dbm, double seconds);

/// A multiple-data caller-ID message with its checksum; an empty text is left out. The date reads MMDDhhmm.
std::vector<uint8_t> CallerIdMessage(const std::string& date, const std::string& number, const std::string& name);

/// The message as Bell 202 FSK behind the channel seizure and mark signals.
std::vector<Sample> CallerIdBurst(ConstBytes message, double dbm);

class DtmfReceiver {
public:
    /// Answers a key once, when it has sounded for two windows, and 0 otherwise.
    char Take(float sample);

private:
    char Classify() const;

    std::array<float, 102> window{};
    size_t filled = 0;
    char previous = 0;
    char held = 0;
};

} // namespace sim
