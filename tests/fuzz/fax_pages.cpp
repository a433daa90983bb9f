// What a fax program gives a class 1 modem in a call: the commands that send and receive at every speed, and page data
// and ECM frames of any contents, with every DLE code among them, and stopped at any moment.
#include "tests/fuzz/harness/moment.h"

#include <string>

namespace {

constexpr Scene SCENES[] = {Scene::FAX};
constexpr const char* COMMANDS[] = {"+FTM=", "+FRM=", "+FTH=", "+FRH=", "+FTS=", "+FRS="};
constexpr int MODULATIONS[] = {3, 24, 48, 72, 73, 74, 96, 97, 98, 121, 122, 145, 146};
constexpr uint8_t DLE = 0x10, ETX = 0x03;

void Type(Moment& modem, const std::string& text)
{
    modem.Type({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

/// Page data or a frame: any bytes, with a DLE put before some of them, and most often DLE ETX at the end.
std::vector<uint8_t> Data(Input& input)
{
    std::vector<uint8_t> data;
    for (const uint8_t byte : input.Piece()) {
        if (byte % 7 == 0)
            data.push_back(DLE);
        data.push_back(byte);
    }
    if (input.Below(4))
        data.insert(data.end(), {DLE, ETX});
    return data;
}

} // namespace

void Fuzz(Input& input)
{
    Moment modem(input, SCENES);
    for (int step = 0; step < 12 && !input.Empty(); ++step) {
        switch (input.Below(4)) {
        case 0: {
            const int modulation = input.Below(8) ? input.OneOf(MODULATIONS) : input.Next();
            Type(modem, std::string("AT") + input.OneOf(COMMANDS) + std::to_string(modulation) + "\r");
            break;
        }
        case 1:
        case 2:
            // In pieces, as a program writes them, with the line running between them.
            for (const std::vector<uint8_t> data = Data(input); const uint8_t byte : data) {
                modem.Type({&byte, 1});
                if (input.Below(32) == 0)
                    modem.Replay(1);
            }
            break;
        default: Type(modem, input.Below(2) ? "\x18" : "AT\r");
        }
        modem.Replay(input.Next());
    }
}
