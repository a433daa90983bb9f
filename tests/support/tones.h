// Test signals made of sine tones, and a way to play them to a core.
#pragma once

#include "sim/host/core_host.h"
#include "sim/line/settings.h"

struct Sine {
    double hertz;
    double dbm;
};

/// No tones make silence. The tones start at unrelated phases.
std::vector<Sample> Tones(const std::vector<Sine>& tones, double seconds, int sampleRate = CODEC_RATE_HZ);

/// Plays the whole blocks of a signal to the core and returns what it sent meanwhile.
std::vector<Sample> Play(sim::CoreHost& host, std::vector<Sample> signal);
