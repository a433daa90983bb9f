#include "link/lapm/detection.h"

#include "base/control_characters.h"
#include "link/framers/async.h"
#include "link/lapm/link_state.h"

#include <string_view>
#include <utility>

namespace {

/// Two start-stop characters, each followed by marks, as the octet-synchronous framer sends them.
using Pattern = std::array<uint8_t, 5>;
constexpr Pattern ODP{0x22, 0xFE, 0x2F, 0xF2, 0xFF}; // DC1 with even, then odd parity
constexpr Pattern ADP{0x8A, 0xFE, 0x6F, 0xE8, 0xFF}; // "EC"
constexpr int ADP_REPETITIONS = 10;

/// The characters of the ODP, and the two families of ADP that are accepted.
constexpr uint8_t EVEN_DC1 = XON;
constexpr std::string_view ODD_DC1 = "\x91";
constexpr uint8_t ADP_FIRST = 'E';
constexpr std::string_view ADP_SECONDS = "CPM";
constexpr std::string_view LAPM_ADP_SECOND = "C";
constexpr uint8_t OTHER_ADP_FIRST = 0x15;
constexpr std::string_view OTHER_ADP_SECONDS = "\x0D\x41\x35";

void Remember(V42Detection& d, uint8_t character)
{
    const auto& last = d.lastCharacters;
    d.lastCharacters = {last[1], last[2], last[3], character};
}

/// Whether the last four characters alternate between `first` and one of `seconds`.
bool Alternates(const V42Detection& d, uint8_t first, std::string_view seconds)
{
    const auto& last = d.lastCharacters;
    if (last[0] != last[2] || last[1] != last[3] || (last[0] != first && last[1] != first))
        return false;
    return std::ranges::count(seconds, static_cast<char>(last[0] == first ? last[1] : last[0])) > 0;
}

void SendCyclically(V42Detection& d, const Pattern& pattern, Bytes buffer)
{
    for (uint8_t& octet : buffer) {
        octet = pattern[d.patternPosition];
        d.patternPosition = (d.patternPosition + 1) % Count(pattern);
        if (d.patternPosition == 0 && d.repetitionsLeft > 0)
            --d.repetitionsLeft;
    }
}

int V42SendPattern(Bytes buffer)
{
    SendCyclically(Lapm().detection, ODP, buffer);
    return Count(buffer);
}

int V42SendAdp(Bytes buffer)
{
    V42Detection& d = Lapm().detection;
    SendCyclically(d, ADP, buffer);
    if (d.repetitionsLeft == 0)
        LapmFinishDetection(LapmEvent::ODP_DETECTED);
    return Count(buffer);
}

int V42WatchAdp(ConstBytes characters)
{
    V42Detection& d = Lapm().detection;
    for (const uint8_t character : characters) {
        Remember(d, character);
        if (Alternates(d, ADP_FIRST, ADP_SECONDS) || Alternates(d, OTHER_ADP_FIRST, OTHER_ADP_SECONDS)) {
            // "EC": the answerer has said that it runs LAPM.
            Lapm().farEndHeard = Alternates(d, ADP_FIRST, LAPM_ADP_SECOND);
            LapmFinishDetection(LapmEvent::ADP_DETECTED);
            break;
        }
    }
    return Count(characters);
}

void CaptureMnpFrame(V42Detection& d)
{
    const auto& last = d.lastCharacters;
    if (last[1] == SYN && last[2] == DLE && last[3] == STX) {
        d.capture = {SYN, DLE, STX};
        d.captured = 3;
    } else if (d.captured > 0 && d.captured < Count(d.capture)) {
        d.capture[d.captured++] = last[3];
        if (last[0] == DLE && last[1] == ETX)
            LapmReport(LapmEvent::MNP_DETECTED, std::exchange(d.captured, 0), d.capture.data());
    }
}

int V42WatchOdp(ConstBytes characters)
{
    V42Detection& d = Lapm().detection;
    for (const uint8_t character : characters) {
        Remember(d, character);
        CaptureMnpFrame(d);
        if (Alternates(d, EVEN_DC1, ODD_DC1)) {
            LapmReport(LapmEvent::ODP_DETECTED);
            DpSetFramer(FramerMode::OCTET_SYNC, 0, FramerDirection::TRANSMIT, {nullptr, V42SendAdp});
            DpSetFramer(FramerMode::HDLC, LINK_HDLC_WORD, FramerDirection::RECEIVE, {LapmRxFrameSink, nullptr});
            break;
        }
    }
    return Count(characters);
}

} // namespace

void V42StartDetection(V42Detection& detection, uint32_t options)
{
    const bool answerer = options & LapmOption::ANSWERER;
    detection = {.repetitionsLeft = options & LapmOption::ENDLESS_ADP ? -1 : ADP_REPETITIONS};
    DpSetFramer(answerer ? FramerMode::NONE : FramerMode::OCTET_SYNC, 0, FramerDirection::TRANSMIT,
                {nullptr, V42SendPattern});
    DpSetFramer(FramerMode::ASYNC, FORMAT_8N1, FramerDirection::RECEIVE,
                {answerer ? V42WatchOdp : V42WatchAdp, nullptr});
}

void LapmFinishDetection(LapmEvent outcome)
{
    DpSetFramer(FramerMode::NONE, 0, FramerDirection::TRANSMIT);
    LapmReport(outcome);
    LapmLinkSetup(Lapm());
}
