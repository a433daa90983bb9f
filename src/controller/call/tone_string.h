// Playing DTMF digits for the host in the middle of whatever is running, which then carries on.
#pragma once

#include "base/hooks.h"

#include <array>

constexpr int MAX_TONE_STRING = 31;

struct ToneStringState {
    std::array<char, MAX_TONE_STRING + 1> digits;
    int next;
    bool pauseNext;

    // What was interrupted.
    BlockHandler rxPreHook;
    BlockHandler rxHook;
    BlockHandler txHook;
    MessageHandler modeHook;
    uint32_t pumpRate;
};

ToneStringState& CoreToneString();

/// Ignores an empty or overlong string; false while another is playing.
bool CoreStartToneString(const char* digits);
