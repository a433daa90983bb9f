// What V.8 says: the call menu, the joint menu and the quick-connect octet, and what follows from them.
#pragma once

#include "signal/v8/v8.h"

/// The octets of one message, after its sync.
struct V8Menu {
    static constexpr int CAPACITY = 32;

    std::array<uint8_t, CAPACITY> octets;
    int length;

    ConstBytes Octets() const { return ConstBytes{octets}.first(length); }
    uint8_t& Add(uint32_t octet) { return octets[length++] = static_cast<uint8_t>(octet); }
    bool operator==(const V8Menu& other) const { return std::ranges::equal(Octets(), other.Octets()); }
};

/// What one modem has to offer.
struct V8Offer {
    V8CallFunction callFunction;
    ModulationMask mask;
    PumpStartParameters* parameters; ///< a decision for PCM sets or clears CallFunction::PCM_DIGITAL_SIDE in these
};

V8Menu V8BuildCi(const V8Offer& offer);
V8Menu V8BuildCm(const V8Offer& offer);

/// The answer to a CM, and in `chosen` the modulation that it settles on, if any.
V8Menu V8BuildJm(const V8Offer& offer, const V8Menu& cm, ModulationMask& chosen);

/// The modulation that a JM settles on, if any.
ModulationMask V8ResultFromJm(const V8Offer& offer, const V8Menu& jm);

V8CallFunction V8CallFunctionOf(uint8_t octet);
V8CallFunction V8CallFunctionOf(const V8Menu& menu);

/// The octet of V.92's QC and QCA.
namespace QuickConnect {
constexpr uint8_t DIGITAL = 0x01; ///< the sender is a digital modem
constexpr uint8_t ANSWER = 0x02;
constexpr uint8_t LAPM = 0x04;
/// An analogue modem's choice of level for QTS; with all four bits set it clears the call instead.
constexpr uint8_t LEVEL_BITS = 0xE8;
} // namespace QuickConnect

uint8_t V8BuildQc(const PumpStartParameters& parameters);
uint8_t V8BuildQca(const PumpStartParameters& parameters, uint8_t receivedQc);
bool V8IsCleardownQc(uint8_t octet);
