#include "link/lapm/parameters.h"

namespace {

constexpr uint8_t GENERAL_FORMAT = 0x82;

enum Group : uint8_t { LINK_GROUP = 0x80, PRIVATE_GROUP = 0xF0, USER_DATA_GROUP = 0xFF };

enum LinkParameter : uint8_t { OPTIONAL_FUNCTIONS = 3, TX_N401_BITS = 5, RX_N401_BITS, TX_WINDOW, RX_WINDOW };
enum V42bisParameter : uint8_t { V42BIS_SET, V42BIS_DIRECTION, V42BIS_CODEWORDS, V42BIS_STRING };
enum V44Parameter : uint8_t {
    V44_SET = 0x40,
    V44_CAPABILITY,
    V44_DIRECTION,
    V44_TX_CODEWORDS,
    V44_RX_CODEWORDS,
    V44_TX_STRING,
    V44_RX_STRING,
    V44_TX_HISTORY,
    V44_RX_HISTORY,
};

// Values of three octets, the first on top.
constexpr uint32_t V42BIS_NAME = 'V' << 16 | '4' << 8 | '2';
constexpr uint32_t V44_NAME = 'V' << 16 | '4' << 8 | '4';
constexpr uint32_t REQUIRED_FUNCTIONS = 0x8A8900;
constexpr uint32_t SREJ_FUNCTION = 0x040000;
constexpr uint32_t TEST_FUNCTION = 0x002000;

constexpr int LINK_GROUP_OCTETS = 19;
constexpr int V42BIS_GROUP_OCTETS = 15;

uint8_t Mirrored(uint32_t direction)
{
    return (direction & COMPRESS_TX ? COMPRESS_RX : 0) | (direction & COMPRESS_RX ? COMPRESS_TX : 0);
}

uint8_t V42bisDirection(uint32_t direction, XidRole role)
{
    return role == XidRole::RESPONDER ? Mirrored(direction) : direction & (COMPRESS_TX | COMPRESS_RX);
}

V44Sizes ProposeV44(uint32_t codewordCode, uint32_t maxString, bool longHistory)
{
    const auto codewords = static_cast<uint16_t>(512 << codewordCode);
    return {codewords, static_cast<uint16_t>(maxString), static_cast<uint16_t>((longHistory ? 3 : 2) * codewords)};
}

V44Sizes Lesser(const V44Sizes& a, const V44Sizes& b)
{
    return {std::min(a.codewords, b.codewords), std::min(a.maxString, b.maxString), std::min(a.history, b.history)};
}

bool Within(uint32_t value, uint32_t least, uint32_t most)
{
    return value >= least && value <= most;
}

bool Within(const V44Sizes& sizes, const V44Sizes& most)
{
    return Within(sizes.codewords, V44_MIN_SIZES.codewords, most.codewords) &&
           Within(sizes.maxString, V44_MIN_SIZES.maxString, most.maxString) &&
           Within(sizes.history, V44_MIN_SIZES.history, most.history);
}

/// The directions of `chosen` whose sizes can be used.
uint8_t UsableDirections(const V44Parameters& chosen, const V44Parameters& proposed)
{
    return chosen.direction & proposed.direction &
           ((Within(chosen.tx, proposed.tx) ? COMPRESS_TX : 0) | (Within(chosen.rx, proposed.rx) ? COMPRESS_RX : 0));
}

class FieldWriter {
public:
    explicit FieldWriter(Bytes out) : field(out) {}

    int Length() const { return length; }

    void Number(uint32_t value, int octets)
    {
        while (octets-- > 0)
            field[length++] = static_cast<uint8_t>(value >> 8 * octets);
    }

    void Parameter(uint8_t identifier, uint32_t value, int octets)
    {
        Number(identifier, 1);
        Number(octets, 1);
        Number(value, octets);
    }

private:
    Bytes field;
    int length = 0;
};

/// Takes up to `count` octets off the front.
ConstBytes Cut(ConstBytes& rest, size_t count)
{
    const ConstBytes front = rest.first(std::min(count, rest.size()));
    rest = rest.subspan(front.size());
    return front;
}

uint32_t NumberOf(ConstBytes octets)
{
    uint32_t value = 0;
    for (const uint8_t octet : octets)
        value = value << 8 | octet;
    return value;
}

/// Calls `take(identifier, value)` for each whole parameter.
void ForEachParameter(ConstBytes group, auto take)
{
    while (group.size() >= 2 && group[1] <= group.size() - 2) {
        const ConstBytes header = Cut(group, 2);
        take(header[0], Cut(group, header[1]));
    }
}

/// The same for those behind the parameter that names the set.
void ForEachParameterOfSet(ConstBytes group, uint8_t setIdentifier, uint32_t name, auto take)
{
    bool named = false;
    ForEachParameter(group, [&](uint8_t identifier, ConstBytes value) {
        if (identifier == setIdentifier)
            named = value.size() == 3 && NumberOf(value) == name;
        else if (named && Within(Count(value), 1, 2))
            take(identifier, static_cast<uint16_t>(NumberOf(value)));
    });
}

void ParseLinkGroup(ConstBytes group, LapmXidParams& p)
{
    ForEachParameter(group, [&](uint8_t identifier, ConstBytes value) {
        const int length = Count(value);
        if (identifier == OPTIONAL_FUNCTIONS && Within(length, 3, 4)) {
            p.selectiveReject = NumberOf(value.first(3)) & SREJ_FUNCTION;
            p.testFunctions = NumberOf(value.first(3)) & TEST_FUNCTION;
        } else if ((identifier == TX_N401_BITS || identifier == RX_N401_BITS) && Within(length, 1, 2)) {
            (identifier == TX_N401_BITS ? p.n401Rx : p.n401Tx) = static_cast<uint16_t>(NumberOf(value) / 8);
        } else if ((identifier == TX_WINDOW || identifier == RX_WINDOW) && length == 1) {
            (identifier == TX_WINDOW ? p.kRx : p.kTx) = value[0];
        }
    });
}

void ParseV42bisGroup(ConstBytes group, XidRole role, V42bisParameters& p)
{
    ForEachParameterOfSet(group, V42BIS_SET, V42BIS_NAME, [&](uint8_t identifier, uint16_t value) {
        if (identifier == V42BIS_DIRECTION)
            p.direction = V42bisDirection(value, role);
        else if (identifier == V42BIS_CODEWORDS)
            p.codewords = Within(value, V42BIS_MIN_CODEWORDS, V42BIS_MAX_CODEWORDS) ? value : V42BIS_MIN_CODEWORDS;
        else if (identifier == V42BIS_STRING)
            p.maxString = Within(value, V42BIS_MIN_STRING, V42BIS_MAX_STRING) ? value : V42BIS_MIN_STRING;
    });
}

void ParseV44Group(ConstBytes group, LapmXidParams& p)
{
    V44Sizes& peerTx = p.v44.rx;
    V44Sizes& peerRx = p.v44.tx;
    peerTx.history = peerRx.history = 0;
    ForEachParameterOfSet(group, V44_SET, V44_NAME, [&](uint8_t identifier, uint16_t value) {
        switch (identifier) {
        case V44_CAPABILITY: p.v44Capability = static_cast<uint8_t>(value); break;
        case V44_DIRECTION: p.v44.direction = Mirrored(value); break;
        case V44_TX_CODEWORDS: peerTx.codewords = value; break;
        case V44_RX_CODEWORDS: peerRx.codewords = value; break;
        case V44_TX_STRING: peerTx.maxString = value; break;
        case V44_RX_STRING: peerRx.maxString = value; break;
        case V44_TX_HISTORY: peerTx.history = value; break;
        case V44_RX_HISTORY: peerRx.history = value; break;
        }
    });
    for (V44Sizes* sizes : {&peerTx, &peerRx})
        if (sizes->history == 0)
            sizes->history = static_cast<uint16_t>(std::min(3 * sizes->codewords, int{UINT16_MAX}));
}

} // namespace

LapmXidParams LapmLoadProposal(uint32_t options, uint32_t v44Options, uint8_t v44Direction)
{
    constexpr uint16_t FRAME_SIZES[] = {8, 16, 32, 64, 128, 192, 256, LAPM_MAX_N401};
    const uint16_t n401 = FRAME_SIZES[LapmOption::FRAME_SIZE.Of(options)];
    const auto window = static_cast<uint8_t>(std::max(1u, LapmOption::WINDOW.Of(options)));
    const int codewords =
        std::min(V42BIS_MIN_CODEWORDS << LapmOption::V42BIS_CODEWORDS.Of(options), V42BIS_MAX_CODEWORDS);
    const int maxString = std::clamp<int>(LapmOption::V42BIS_STRING.Of(options), V42BIS_MIN_STRING, V42BIS_MAX_STRING);
    using namespace V44Option;
    return {
        .testFunctions = true,
        .selectiveReject = (options & LapmOption::SELECTIVE_REJECT) != 0,
        .n401Tx = n401,
        .n401Rx = n401,
        .kTx = window,
        .kRx = window,
        .v42bis = {static_cast<uint8_t>(LapmOption::V42BIS_DIRECTION.Of(options)), static_cast<uint16_t>(codewords),
                   static_cast<uint16_t>(maxString)},
        .v44 = {v44Direction,
                ProposeV44(TX_CODEWORDS.Of(v44Options), TX_STRING.Of(v44Options), v44Options & TX_LONG_HISTORY),
                ProposeV44(RX_CODEWORDS.Of(v44Options), RX_STRING.Of(v44Options), v44Options & RX_LONG_HISTORY)},
    };
}

int LapmBuildXid(const LapmXidParams& p, XidRole role, std::span<uint8_t, XID_MAX_OCTETS> field)
{
    FieldWriter out(field);
    out.Number(GENERAL_FORMAT, 1);
    out.Number(LINK_GROUP, 1);
    out.Number(LINK_GROUP_OCTETS, 2);
    out.Parameter(OPTIONAL_FUNCTIONS,
                  REQUIRED_FUNCTIONS | (p.selectiveReject ? SREJ_FUNCTION : 0) | (p.testFunctions ? TEST_FUNCTION : 0),
                  3);
    out.Parameter(TX_N401_BITS, 8 * p.n401Tx, 2);
    out.Parameter(RX_N401_BITS, 8 * p.n401Rx, 2);
    out.Parameter(TX_WINDOW, p.kTx, 1);
    out.Parameter(RX_WINDOW, p.kRx, 1);
    if (p.v42bis.direction) {
        out.Number(PRIVATE_GROUP, 1);
        out.Number(V42BIS_GROUP_OCTETS, 2);
        out.Parameter(V42BIS_SET, V42BIS_NAME, 3);
        out.Parameter(V42BIS_DIRECTION, V42bisDirection(p.v42bis.direction, role), 1);
        out.Parameter(V42BIS_CODEWORDS, p.v42bis.codewords, 2);
        out.Parameter(V42BIS_STRING, p.v42bis.maxString, 1);
    }
    if (p.v44.direction) {
        out.Number(USER_DATA_GROUP, 1);
        out.Parameter(V44_SET, V44_NAME, 3);
        out.Parameter(V44_CAPABILITY, p.v44Capability, 1);
        out.Parameter(V44_DIRECTION, p.v44.direction, 1);
        out.Parameter(V44_TX_CODEWORDS, p.v44.tx.codewords, 2);
        out.Parameter(V44_RX_CODEWORDS, p.v44.rx.codewords, 2);
        out.Parameter(V44_TX_STRING, p.v44.tx.maxString, 1);
        out.Parameter(V44_RX_STRING, p.v44.rx.maxString, 1);
        out.Parameter(V44_TX_HISTORY, p.v44.tx.history, 2);
        out.Parameter(V44_RX_HISTORY, p.v44.rx.history, 2);
    }
    return out.Length();
}

void LapmParseXid(ConstBytes field, XidRole role, LapmXidParams& received)
{
    if (NumberOf(Cut(field, 1)) != GENERAL_FORMAT)
        return;
    received = LAPM_DEFAULTS;
    while (!field.empty()) {
        const uint8_t identifier = Cut(field, 1)[0];
        const size_t length = identifier == USER_DATA_GROUP ? field.size() : NumberOf(Cut(field, 2));
        const ConstBytes group = Cut(field, length);
        if (identifier == LINK_GROUP)
            ParseLinkGroup(group, received);
        else if (identifier == PRIVATE_GROUP)
            ParseV42bisGroup(group, role, received.v42bis);
        else if (identifier == USER_DATA_GROUP)
            ParseV44Group(group, received);
    }
}

LapmXidParams LapmNegotiate(const LapmXidParams& proposed, const LapmXidParams& received)
{
    LapmXidParams p{
        .testFunctions = proposed.testFunctions && received.testFunctions,
        .selectiveReject = proposed.selectiveReject && received.selectiveReject,
        .n401Tx = std::min(proposed.n401Tx, received.n401Tx),
        .n401Rx = std::min(proposed.n401Rx, received.n401Rx),
        .kTx = std::min(proposed.kTx, received.kTx),
        .kRx = std::min(proposed.kRx, received.kRx),
        .v42bis = {0, std::min(proposed.v42bis.codewords, received.v42bis.codewords),
                   std::min(proposed.v42bis.maxString, received.v42bis.maxString)},
        .v44 = {received.v44.direction, Lesser(proposed.v44.tx, received.v44.tx),
                Lesser(proposed.v44.rx, received.v44.rx)},
    };
    p.v44.direction = UsableDirections(p.v44, proposed.v44);
    if (!p.v44.direction)
        p.v42bis.direction = proposed.v42bis.direction & received.v42bis.direction;
    return p;
}

LapmXidParams LapmNarrowAnswer(const LapmXidParams& proposed, const LapmXidParams& answer)
{
    LapmXidParams p = LapmNegotiate(proposed, answer);
    // Sizes below the least still make the answer unusable, rather than silently stopping a compression.
    p.v44.direction = answer.v44.direction & proposed.v44.direction;
    p.v42bis.direction = answer.v42bis.direction & ~answer.v44.direction & proposed.v42bis.direction;
    return p;
}

bool LapmAcceptable(const LapmXidParams& chosen, const LapmXidParams& proposed)
{
    const V42bisParameters& v42bis = chosen.v42bis;
    const bool v42bisFits = !(v42bis.direction & ~proposed.v42bis.direction) &&
                            v42bis.codewords <= proposed.v42bis.codewords &&
                            v42bis.maxString <= proposed.v42bis.maxString;
    return Within(chosen.n401Tx, 1, proposed.n401Tx) && Within(chosen.n401Rx, 1, proposed.n401Rx) &&
           Within(chosen.kTx, 1, proposed.kTx) && Within(chosen.kRx, 1, proposed.kRx) &&
           (!v42bis.direction || v42bisFits) && UsableDirections(chosen.v44, proposed.v44) == chosen.v44.direction;
}

void LapmReportParameters(const LapmXidParams& p, StatusSink sink)
{
    using enum LapmParameter;
    const auto report = [sink](LapmParameter parameter, int value) {
        Report(sink, Status::LAPM_PARAMETER, parameter, value);
    };
    report(TX_WINDOW, p.kTx);
    report(RX_WINDOW, p.kRx);
    report(TX_FRAME_SIZE, p.n401Tx);
    report(RX_FRAME_SIZE, p.n401Rx);
    report(TEST_SUPPORT, p.testFunctions);
    report(SELECTIVE_REJECT, p.selectiveReject);
    if (p.v44.direction) {
        report(V44, 0);
        report(COMPRESSION_DIRECTIONS, p.v44.direction);
        report(TX_DICTIONARY, p.v44.tx.codewords);
        report(TX_STRING_LENGTH, p.v44.tx.maxString);
        report(TX_HISTORY, p.v44.tx.history);
        report(RX_DICTIONARY, p.v44.rx.codewords);
        report(RX_STRING_LENGTH, p.v44.rx.maxString);
        report(RX_HISTORY, p.v44.rx.history);
    } else if (p.v42bis.direction) {
        report(V42BIS, 0);
        report(COMPRESSION_DIRECTIONS, p.v42bis.direction);
        report(TX_DICTIONARY, p.v42bis.codewords);
        report(TX_STRING_LENGTH, p.v42bis.maxString);
        report(RX_DICTIONARY, p.v42bis.codewords);
        report(RX_STRING_LENGTH, p.v42bis.maxString);
    } else {
        report(COMPRESSION_DIRECTIONS, 0);
    }
}
