// Random keys, commands, messages and status records in every stage of a call. The sanitizers are the judge of the
// memory; the test itself asks that the modem can always be brought back to answer AT.
#include "controller/call/call.h"
#include "tests/support/two_modems.h"

#include <gmock/gmock.h>

#include <random>

namespace {

class Fuzzer {
public:
    Fuzzer(sim::LineModem& target, uint32_t seed) : modem(target), random(seed) {}

    void Strike()
    {
        switch (Below(5)) {
        case 0: return modem.Send(RandomBytes(Below(200), random()));
        case 1: return PostMessage();
        case 2: return ReportStatus();
        default: return modem.Send(CommandLine());
        }
    }

private:
    uint32_t Below(size_t limit) { return random() % limit; }
    int32_t Value() { return Below(4) ? Below(Below(2) ? 4 : 700) : random(); }

    template <typename T, size_t Size>
    T Pick(const T (&choices)[Size])
    {
        return choices[Below(Size)];
    }

    std::string CommandLine()
    {
        static constexpr const char* WORDS[] = {
            "A",    "D",    "DT102", "DL",    "DS=",   ";",     "H",      "O",     "I",      "S",        "=",    ".",
            "?",    ",",    "&T",    "&V",    "&W",    "&Z",    "Z",      "&F",    "&Q",     "X",        "%TT",  "%R",
            "%B",   "#UD",  "\\B",   "\\N",   "\\K",   "-V90=", "+MS=",   "+MS?",  "V21",    "V34",      "+MA=", "+ES=",
            "+DS=", "+EB=", "+ICF=", "+GCI=", "+PMHR", "+PMHF", "+DS44=", "+PQC=", "+ASTO=", "+FCLASS=", "\b",   "*"};
        std::string line = Below(4) ? "AT" : "+++AT";
        for (int words = Below(5); words > 0; --words)
            line += Pick(WORDS) + (Below(3) ? std::to_string(uint32_t(Value())) : "");
        return line + "\r";
    }

    /// Of the controller's messages, those that carry no pointer.
    void PostMessage()
    {
        using enum Message;
        static constexpr Message TYPES[] = {
            SEND_BREAK,       RING_SIGNAL,    RING_FREQUENCY,  LOOP_CURRENT,       LINE_CURRENT,  SELECT_COUNTRY,
            LINE_FAULT,       SAVE_BLACKLIST, LOAD_BLACKLIST,  CLEAR_BLACKLIST,    HOLD_REQUEST,  HOLD_ANSWER,
            FLASH_ON_HOLD,    FLASH,          END_CALL,        EXTENSION_OFF_HOOK, READ_REGISTER, ENABLE_V92,
            HARDWARE_FAILURE, CIRCUIT_CHANGE, PLAY_DTMF_STRING};
        const Message type = Pick(TYPES);
        if (type == CIRCUIT_CHANGE)
            modem.Post(type, Below(2) ? Circuit::DTR : Circuit::RTS, Below(2));
        else if (type == PLAY_DTMF_STRING)
            modem.Post(type, "12#");
        else
            modem.Post(type, Value(), Value());
    }

    void ReportStatus()
    {
        StatusRecord record{Status(Below(84)), Below(2) ? Below(130) : Value(), Value()};
        // These would need a frame to point at, or are orders to the simulated hardware.
        if (record.Is(Status::LAPM, LapmEvent::MNP_DETECTED) || record.code == Status::SAMPLE_RATE ||
            record.code == Status::CALLER_ID || record.Is(Status::DIALLING, DialEvent::PULSE_DIGIT))
            return;
        const sim::CoreHost::Scope scope(modem);
        CtlHandleStatus(record);
    }

    sim::LineModem& modem;
    std::mt19937 random;
};

CtlState StateOf(sim::CoreHost& host)
{
    const sim::CoreHost::Scope scope(host);
    return CtlCall().state;
}

TEST(ControllerFuzz, SurvivesNoiseFromEverySideInEveryStageOfACall)
{
    using enum CtlState;
    uint32_t seed = 0;
    for (const CtlState stage : {IDLE, DIAL_PENDING, DIALLING, AWAITING_ANSWER, ANSWERING, HANDSHAKE,
                                 BUFFERED_LINK_SETTLING, ONLINE, DISCONNECTING_LINK}) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(++seed);
            TwoModems modems;
            sim::LineModem& target = stage == ANSWERING ? modems.answerer : modems.caller;
            modems.answerer.Send("AT+MS=V21,0;S0=1\r");
            modems.caller.Send("ATH1\rATH+MS=V21,0;DT102\r");
            ASSERT_TRUE(modems.clock.RunUntil(
                [&] {
                    if (stage == DISCONNECTING_LINK && StateOf(target) == ONLINE)
                        target.Post(Message::CIRCUIT_CHANGE, Circuit::DTR, false);
                    return StateOf(target) == stage;
                },
                40));

            Fuzzer fuzzer(target, seed);
            for (int strike = 0; strike < 200; ++strike) {
                fuzzer.Strike();
                target.Run(0.03);
            }

            // Lines that were still queued run after a restart, and may silence the results again.
            target.Send("\x18");
            do {
                target.Take();
                std::ranges::fill(target.profile, 0);
                target.Post(Message::CONTROLLER_ON, target.profile.data());
                target.Run(0.5);
            } while (!target.received.empty());
            EXPECT_THAT(target.Command("AT+ICF=3"), testing::EndsWith("OK\r\n"));
        }
    }
}

} // namespace
