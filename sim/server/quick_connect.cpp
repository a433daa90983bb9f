#include "sim/server/quick_connect.h"

#include "pumps/manager/manager.h"

#include <numbers>

namespace sim {
namespace {

constexpr double TONEQ_HZ = 980;
constexpr int SURE_OF_TONEQ_BLOCKS = 9;

// In symbols.
constexpr int SILENCE = 600;
constexpr int QTS = 768;
constexpr int QTS_BAR = 48;
constexpr int ANSPCM_PERIOD = 301;
constexpr int ANSPCM_CYCLES = 79;
constexpr int ANSPCM_REVERSAL = 3612;
constexpr int LONGEST = 4 * CODEC_RATE_HZ;

constexpr int QTS_UCODE = 67;
/// On the 16-bit scale: the loudest of the four levels, which is what a QCA with no level bits announces.
constexpr int ANSPCM_RMS = 4 * 1334;

} // namespace

QuickConnectPump::QuickConnectPump(Law coding, PumpManagerState& pumpManager)
    : law(coding), manager(pumpManager), toneq(TONEQ_HZ, 0.3)
{}

uint8_t QuickConnectPump::CodeAt(int time) const
{
    using namespace std::numbers;
    if ((time -= SILENCE) < 0 || endsAt)
        return G711Code(law, 0, true);
    if (time < QTS + QTS_BAR)
        return G711Code(law, time % 3 == 1 ? 0 : QTS_UCODE, (time % DATA_FRAME < 3) == (time < QTS));

    time -= QTS + QTS_BAR;
    const int scale = law == Law::MU ? 4 : 8;
    const double angle = 2 * pi * ANSPCM_CYCLES * (time % ANSPCM_PERIOD) / ANSPCM_PERIOD + pi / (4 * ANSPCM_PERIOD);
    const int value = scale * int(std::floor(ANSPCM_RMS / scale * sqrt2 * std::cos(angle) + 0.5));
    return G711Encode(law, value) ^ (time / ANSPCM_REVERSAL % 2 ? 0x80 : 0);
}

bool QuickConnectPump::Transfer(ConstBytes upstream, Bytes downstream)
{
    std::vector<double> samples(upstream.size());
    std::ranges::transform(upstream, samples.begin(), [&](uint8_t code) { return G711Decode(law, code); });
    if (toneq.Blocks(samples) == SURE_OF_TONEQ_BLOCKS && !endsAt)
        endsAt = sent + SILENCE;
    for (uint8_t& code : downstream)
        code = CodeAt(sent++);

    if (endsAt && sent >= *endsAt) {
        manager.startCode = ExceptionFamily::V92 | Exception::FRESH_START;
        DpSchedulePhase2(manager);
        return false;
    }
    if (sent < LONGEST)
        return true;
    DpReturnToV8(manager, V8Return::SEND_ANSAM);
    return false;
}

} // namespace sim
