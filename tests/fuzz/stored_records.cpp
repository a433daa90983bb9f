// The profile and the V.92 line data as the registry may hold them: with any contents, mostly sealed, but not always
// rightly.
#include "controller/settings/profile.h"
#include "controller/settings/stored_line_data.h"
#include "signal/dsp/bits.h"
#include "tests/fuzz/harness/moment.h"

namespace {

constexpr Scene SCENES[] = {Scene::V92_HOLD, Scene::V34_LAPM, Scene::IDLE_AND_RINGING};
constexpr std::string_view COMMANDS[] = {"ATZ\r",  "ATZ1\r", "AT&V\r", "AT&V1\r",  "ATI11\r",     "AT#UD\r",
                                         "AT*B\r", "AT*D\r", "AT%B\r", "ATDS=1\r", "ATX3DT102\r", "ATA\r"};

void Scatter(Input& input, auto& record)
{
    for (int patches = input.Below(16); patches > 0; --patches) {
        const Bytes rest =
            Bytes(reinterpret_cast<uint8_t*>(&record), sizeof record).subspan(input.Below(sizeof record));
        const auto patch = input.Piece(std::min(Count(rest), 140));
        std::ranges::copy(patch, rest.begin());
    }
}

} // namespace

void Fuzz(Input& input)
{
    Moment modem(input, SCENES);
    if (input.Below(2)) {
        Scatter(input, *CtlProfileRecord());
        CtlSealProfile();
        if (input.Below(4) == 0)
            Scatter(input, *CtlProfileRecord());
        modem.host.Post(Message::CONTROLLER_ON, modem.host.profile.data());
        modem.host.Post(Message::LOAD_BLACKLIST, input.Next<int32_t>());
        for (int commands = input.Below(4); commands > 0; --commands) {
            const std::string_view command = input.OneOf(COMMANDS);
            modem.Type({reinterpret_cast<const uint8_t*>(command.data()), command.size()});
            modem.Replay(2 * input.Next());
        }
    } else {
        StoredV92Record record;
        CtlPackV92Data(StoredLineData(), record);
        Scatter(input, record.payload);
        record.checkWord = DspCrc16Update(
            {reinterpret_cast<const uint8_t*>(record.payload.data()), sizeof(uint32_t) * V92_PAYLOAD_WORDS});
        if (input.Below(4) == 0)
            Scatter(input, record);
        modem.host.Post(Message::LOAD_V92_DATA, &record);
        modem.Replay(6 * input.Next());
    }
}
