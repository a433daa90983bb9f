// What the nine AC'97 controllers have in common: the binding of the codec, the hook, and the codec's power-down.
#pragma once

#include "hardware/chips/ac97_registers.h"
#include "hardware/chips/chip_sets.h"
#include "hardware/rings.h"

namespace Option {
constexpr uint32_t RELEASE_LINK_AT_POWER_DOWN = Bit(16);
} // namespace Option

namespace CodecFlag {
constexpr uint32_t UNMUTE_PHONE = Bit(0);
constexpr uint32_t ALWAYS_DEEPEST_POWER_DOWN = Bit(1);
constexpr uint32_t KEEP_CONVERTERS_ON = Bit(2);
} // namespace CodecFlag

/// How long the link may take over one access.
constexpr uint32_t LINK_TIMEOUT_MS = 20;

/// The head of every member's state.
struct Ac97State {
    RegisterWindow window; ///< unmapped where the registers are ports
    uint8_t codecIndex;    ///< the modem codec: 0 primary, 1 secondary
    uint16_t savedPhoneVolume;
};

inline Ac97State& Ac97Link(HwContext& hw)
{
    return hw.backEnd.As<Ac97State>();
}

/// Each stores a member's operations over the family's.
void IchInstallOps(HwContext& hw);
void RealtekInstallOps(HwContext& hw);
void Ali1535InstallOps(HwContext& hw);
void ViaInstallOps(HwContext& hw);
void AtiInstallOps(HwContext& hw);
void AliInstallOps(HwContext& hw);

bool Ac97HasResources(const HwContext& hw, int portRanges, int memoryRanges);

bool Ac97HasLine(HwContext& hw);
/// And nothing besides but a second line, which is what tells it from an audio codec in the primary's place.
bool Ac97IsPlainModem(HwContext& hw);
bool Ac97KnownVendor(HwContext& hw);
bool Ac97IsPellask(HwContext& hw);

/// Installs the chip set that the codec's vendor registers name, and lets it identify the chip.
bool Ac97BindChipSet(HwContext& hw);

/// With the transmit lead that the settings ask for.
bool Ac97AllocateRings(HwContext& hw, const RingLayout& layout);

/// The end of every shutdown: frees the rings and unmaps the registers.
void Ac97Release(HwContext& hw);

/// For every member but the Realtek, whose codec is slower: the pins through the member's readGpio.
bool IntelWaitGpio(HwContext& hw, uint16_t value);
/// The transmit position, for the members whose elapsed time is counted on the ring.
uint32_t IntelMarkPosition(HwContext& hw);
/// For the members whose selectLinePath is not the chip set's own.
void Ac97SelectCodecLinePath(HwContext& hw, uint8_t speaker, uint32_t level);
void IntelGoOnHook(HwContext& hw);
/// Restarts the engines when pulse dialling ends.
void IntelSetRelays(HwContext& hw, uint32_t value);

/// Ends a call and stops the engines.
void Ac97Quiesce(HwContext& hw);
/// Its converters and its link.
void Ac97TurnOffCodec(HwContext& hw);
/// Arms the codec for wake-on-ring if that is wanted, and turns it off.
void Ac97PowerDownCodec(HwContext& hw, PowerLevel level);
/// D1 and D2, on the controllers that tell them from D3.
void Ac97DozeCodec(HwContext& hw, PowerLevel level);
void Ac97PowerUpCodec(HwContext& hw);

/// Directs codec accesses to the other codec on the link for a scope.
class OtherCodecScope {
public:
    explicit OtherCodecScope(HwContext& hw) : index(Ac97Link(hw).codecIndex) { index ^= 1; }
    ~OtherCodecScope() { index ^= 1; }
    OtherCodecScope(const OtherCodecScope&) = delete;

private:
    uint8_t& index;
};

/// The modem's loudspeaker signal reaches the speakers through the audio codec's PHONE input.
void Ac97UnmutePhone(HwContext& hw);
void Ac97RestorePhone(HwContext& hw);
