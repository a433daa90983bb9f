// Whatever an application writes or does to the port, in every state of a call.
#include "tests/fuzz/harness/moment.h"

namespace {

/// Those that the shell posts on an application's or the hardware's behalf, and whose words are plain numbers.
constexpr Message MESSAGES[] = {
    Message::SEND_BREAK,       Message::RETRAIN,           Message::RING_SIGNAL,        Message::SET_DTE_FORMAT,
    Message::RING_FREQUENCY,   Message::LINE_CURRENT,      Message::CIRCUIT_CHANGE,     Message::SELECT_COUNTRY,
    Message::HARDWARE_FAILURE, Message::HOST_VOICE_STREAM, Message::HOLD_REQUEST,       Message::HOLD_ANSWER,
    Message::FLASH_ON_HOLD,    Message::END_CALL,          Message::EXTENSION_OFF_HOOK, Message::FLASH,
    Message::ENABLE_V92,       Message::LOOP_CURRENT,
};

void Type(Moment& modem, std::string_view text)
{
    modem.Type({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

} // namespace

void Fuzz(Input& input)
{
    Moment modem(input);
    for (int step = 0; step < 24 && !input.Empty(); ++step) {
        switch (input.Below(5)) {
        case 0: modem.Type(input.Piece()); break;
        case 1: Type(modem, "+++"); [[fallthrough]];
        case 2:
            Type(modem, "AT");
            modem.Type(input.Piece(63));
            Type(modem, "\r");
            break;
        case 3: {
            CoreMessage message{input.OneOf(MESSAGES)};
            for (int word = 1, words = input.Below(8); word <= words; ++word)
                message.Set(word, input.Next<int16_t>());
            modem.host.Post(message);
            break;
        }
        default: modem.Replay(input.Next());
        }
        modem.Replay(4);
    }
}
