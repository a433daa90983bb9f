// The settings and the stream state of in-band control.
#pragma once

#include "base/byte_ring.h"
#include "controller/v80/v80.h"
#include "link/framers/in_band.h"

/// The first value of +IBC.
enum class InBandMode : uint32_t { OFF, SEVEN_BIT, EIGHT_BIT };

constexpr BitField IBC_MODE{0, 2};
constexpr int IBC_SWITCHES = 12;
/// The last of the switches, which follow the mode: indications of the hook state.
constexpr uint16_t IBC_LINE_STATE = Bit(13);

/// The length byte of an extended command counts what follows it, plus this.
constexpr uint8_t EXTENDED_LENGTH_BIAS = 0x1F;

constexpr int INBAND_RING_BYTES = 128;

/// Follows the DTE's stream through its in-band sequences.
struct InBandScanner {
    enum class ByteRole : uint8_t { DATA, ESCAPE, CODE, LENGTH, PARAMETER };

    ByteRole expected;
    int parametersLeft;

    /// Answers what the byte is.
    ByteRole Take(uint8_t byte);
    bool BetweenSequences() const { return expected == ByteRole::DATA; }
};

struct V80State {
    uint16_t ibcWord;
    bool indicationsOff;
    uint32_t esaWord; ///< SyncAccessWord bits
    // Only stored and reported.
    uint8_t ibmMode;
    uint16_t ibmTimer1;
    uint16_t ibmTimer2;
    uint16_t itfPeriod;

    /// Commands are picked out as the DTE writes them, and wait here whole, without their EM, for the next tick.
    InBandScanner commandScanner;
    std::array<uint8_t, INBAND_RING_BYTES - 2> command;
    int commandLength;
    ByteRing<INBAND_RING_BYTES> inbandRing;

    /// They are taken out of the data later, when the link fetches it.
    InBandScanner dataScanner;
    ByteRing<4> decodedAhead;

    bool replyCapture;
    std::array<uint8_t, INBAND_RING_BYTES - 4> replyText;
    int replyLength;

    /// The circuits that are on, as their switches in `ibcWord`.
    uint16_t circuitsOn;

    InBandMode Mode() const { return InBandMode{IBC_MODE.Of(ibcWord)}; }
};

V80State& V80();

void V80SendCode(uint8_t code);
/// Sends the state of every circuit whose indications are on.
void V80AnswerPoll();
/// Passes on the state of a circuit of the DTE. False if the code names none.
bool V80TakeCircuitCommand(uint8_t code);
