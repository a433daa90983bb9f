// MNP's frames. Each begins with the length of its header and its type; most fields are {type, length, value}.
#pragma once

#include "base/types.h"

#include <array>
#include <optional>

enum class MnpType : uint8_t { LR = 1, LD = 2, LT = 4, LA = 5, LN = 6, LNA = 7 };

enum class MnpAttention : uint8_t { DESTRUCTIVE = 1, EXPEDITED = 2, IN_SEQUENCE = 3 };

constexpr int MNP_MAX_INFORMATION = 260;
constexpr int MNP_LONG_LT_HEADER = 5;
constexpr int MNP_MAX_FRAME = MNP_LONG_LT_HEADER + MNP_MAX_INFORMATION;

/// From this class on the frames travel in HDLC.
constexpr uint8_t MNP_SYNCHRONOUS_CLASS = 3;

/// What a link request offers, and what two of them come to.
struct MnpParameters {
    uint8_t protocolLevel;
    uint8_t serviceClass;
    uint8_t window;
    uint16_t maxInformation;
    bool optimised; ///< LT and LA frames have fixed fields
    bool compressed;
};

/// A received frame other than LR.
struct MnpFrame {
    MnpType type;
    uint8_t sequence;
    uint8_t detail; ///< the credit of an LA, the MnpAttention of an LN
    ConstBytes information;
};

/// Each writes a frame, or the header of an LT, and answers its length.
int MnpBuildLinkRequest(const MnpParameters& parameters, Bytes frame);
int MnpBuildFrame(MnpType type, uint8_t sequence, uint8_t detail, bool optimised, Bytes frame);

/// Nothing if the frame is too short for its header.
std::optional<MnpFrame> MnpParseFrame(ConstBytes frame);

/// The lesser of our offer and the peer's; nothing if the request is malformed.
std::optional<MnpParameters> MnpNegotiate(const MnpParameters& ours, ConstBytes linkRequest);
