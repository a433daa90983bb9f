#include "link/mnp/frames.h"

#include "link/compression/mnp5.h"

namespace {

enum LinkRequestField : uint8_t { CONSTANT = 1, SERVICE_CLASS, WINDOW, MAX_INFORMATION, OPTIMISATION = 8, COMPRESSION };
enum Field : uint8_t { SEQUENCE = 1, DETAIL = 2 };

constexpr uint8_t CONSTANT_OCTETS = 6;

// With the first of these bits, a maximum information field of 64 stands for 256.
constexpr uint8_t LONG_FRAMES = Bit(0);
constexpr uint8_t FIXED_FIELDS = Bit(1);
constexpr uint16_t SHORT_FRAME = 64;
constexpr uint16_t LONG_FRAME = 256;

/// Appends to a header and keeps its length octet up to date.
int Append(Bytes frame, std::initializer_list<uint8_t> octets)
{
    std::ranges::copy(octets, frame.begin() + 1 + frame[0]);
    frame[0] += static_cast<uint8_t>(octets.size());
    return 1 + frame[0];
}

/// Calls `take(type, value)` for each field. False if one runs past the end, or `take` refuses one.
bool ForEachField(ConstBytes fields, auto take)
{
    while (!fields.empty()) {
        if (fields.size() < 2 || fields[1] > fields.size() - 2 || !take(fields[0], fields.subspan(2, fields[1])))
            return false;
        fields = fields.subspan(2 + fields[1]);
    }
    return true;
}

/// The header behind its length and type octets.
std::optional<ConstBytes> FieldsOf(ConstBytes frame)
{
    if (frame.size() < 2 || frame[0] < 1 || frame[0] >= frame.size())
        return {};
    return frame.subspan(2, frame[0] - 1);
}

std::optional<MnpParameters> ParseLinkRequest(ConstBytes fields)
{
    MnpParameters peer{
        .protocolLevel = fields[0], .serviceClass = 1, .window = 1, .maxInformation = MNP_MAX_INFORMATION};
    bool constantSeen = false;
    bool longFrames = false;
    const bool wellFormed = ForEachField(fields.subspan(1), [&](uint8_t type, ConstBytes value) {
        const uint8_t first = value.empty() ? 0 : value[0];
        switch (type) {
        case CONSTANT: return constantSeen = value.size() == CONSTANT_OCTETS;
        case SERVICE_CLASS: return (peer.serviceClass = first) != 0;
        case WINDOW: return (peer.window = first) != 0;
        case MAX_INFORMATION: return value.size() == 2 && (peer.maxInformation = first | value[1] << 8) != 0;
        case OPTIMISATION:
            peer.optimised = first & FIXED_FIELDS;
            longFrames = first & LONG_FRAMES;
            return true;
        case COMPRESSION: peer.compressed = first != 0; return true;
        default: return true;
        }
    });
    if (!wellFormed || !constantSeen)
        return {};
    if (longFrames && peer.maxInformation == SHORT_FRAME)
        peer.maxInformation = LONG_FRAME;
    return peer;
}

} // namespace

int MnpBuildLinkRequest(const MnpParameters& p, Bytes frame)
{
    const bool longFrames = p.maxInformation == LONG_FRAME;
    const uint16_t size = longFrames ? SHORT_FRAME : p.maxInformation;
    frame[0] = 0;
    Append(frame, {Raw(MnpType::LR), p.protocolLevel, CONSTANT, CONSTANT_OCTETS, 0x01, 0, 0, 0, 0, 0xFF});
    Append(frame, {SERVICE_CLASS, 1, p.serviceClass, WINDOW, 1, p.window});
    Append(frame, {MAX_INFORMATION, 2, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)});
    if (p.optimised)
        Append(frame, {OPTIMISATION, 1, static_cast<uint8_t>(FIXED_FIELDS | (longFrames ? LONG_FRAMES : 0))});
    if (p.compressed)
        Append(frame, {COMPRESSION, 1, 1});
    return 1 + frame[0];
}

int MnpBuildFrame(MnpType type, uint8_t sequence, uint8_t detail, bool optimised, Bytes frame)
{
    frame[0] = 0;
    if (optimised && type == MnpType::LT)
        return Append(frame, {Raw(type), sequence});
    if (optimised && type == MnpType::LA)
        return Append(frame, {Raw(type), sequence, detail});
    const int length = Append(frame, {Raw(type), SEQUENCE, 1, sequence});
    return type == MnpType::LA || type == MnpType::LN ? Append(frame, {DETAIL, 1, detail}) : length;
}

std::optional<MnpFrame> MnpParseFrame(ConstBytes frame)
{
    const auto fields = FieldsOf(frame);
    if (!fields)
        return {};
    MnpFrame parsed{.type = MnpType{frame[1]}, .information = frame.subspan(1 + frame[0])};
    if (parsed.type == MnpType::LR || parsed.type == MnpType::LD)
        return parsed;

    // Fixed fields are too short to be taken for the long form.
    if (fields->size() == (parsed.type == MnpType::LA ? 2 : 1)) {
        parsed.sequence = fields->front();
        parsed.detail = fields->back();
        return parsed;
    }
    bool numbered = false;
    ForEachField(*fields, [&](uint8_t type, ConstBytes value) {
        if (value.size() == 1 && (type == SEQUENCE || type == DETAIL))
            (type == SEQUENCE ? parsed.sequence : parsed.detail) = value[0];
        numbered |= value.size() == 1 && type == SEQUENCE;
        return true;
    });
    return numbered ? std::optional{parsed} : std::nullopt;
}

std::optional<MnpParameters> MnpNegotiate(const MnpParameters& ours, ConstBytes linkRequest)
{
    const auto fields = FieldsOf(linkRequest);
    const auto peer = fields && !fields->empty() ? ParseLinkRequest(*fields) : std::nullopt;
    if (!peer)
        return {};
    MnpParameters p{
        .protocolLevel = std::min(ours.protocolLevel, peer->protocolLevel),
        .serviceClass = std::min(ours.serviceClass, peer->serviceClass),
        .window = std::min(ours.window, peer->window),
        .maxInformation = std::min(ours.maxInformation, peer->maxInformation),
        .optimised = ours.optimised && peer->optimised,
        .compressed = ours.compressed && peer->compressed,
    };
    if (p.protocolLevel == 1 || p.serviceClass == 1)
        p.window = 1;
    // Without the optimisation field, the peer reads our 256 as 64.
    if (!p.optimised && p.maxInformation == LONG_FRAME)
        p.maxInformation = SHORT_FRAME;
    if (p.compressed && p.maxInformation < MNP5_RESERVE)
        return {};
    return p;
}
