#include "tests/support/pc_bench.h"

#include <complex>

using namespace sim;
using namespace testing;

namespace {

struct Code {
    uint32_t code;
    size_t in, out;
    /// What it answers while no port is open.
    NTSTATUS withoutPort = STATUS_SUCCESS;
};

constexpr NTSTATUS REFUSED = STATUS_INVALID_PARAMETER;
/// A code between two of the driver's that it does not know.
constexpr uint32_t UNKNOWN_CODE = 0x1B2080;
constexpr Code CODES[] = {
    {XFACE_READ_CAPTURE_FIRST, 0, 4},
    {XFACE_READ_CAPTURE_SECOND, 0, 4},
    {XFACE_READ_SESSION, 0, 1},
    {XFACE_NOOP_805, 0, 0},
    {XFACE_START_SESSION_CAPTURE, 0, 0},
    {XFACE_NOOP_814, 0, 0},
    {XFACE_FIND_PORT_BY_NAME, 5, 4},
    {XFACE_TAKE_NOTICE_FLAGS, 0, 4},
    {XFACE_READ_CALL_AUDIO, 4, 2},
    {XFACE_GET_VOICE_REQUESTS, 0, 2},
    {XFACE_START_VOICE_STREAM, 28, 0},
    {XFACE_STOP_VOICE_STREAM, 4, 0},
    {XFACE_EXCHANGE_VOICE, 2056, 2},
    {XFACE_POLL_APPLET, 4, 36, REFUSED},
    {XFACE_POST_HOLD_104, 4, 0, REFUSED},
    {XFACE_ANSWER_HOLD, 36, 0, REFUSED},
    {XFACE_READ_APPLET_TEXT, 4, 1, REFUSED},
    {XFACE_HANG_UP, 4, 0, REFUSED},
    {XFACE_READ_STATUS_TEXT, 4, 1, REFUSED},
    {XFACE_PLAY_TONES, 36, 0, REFUSED},
    {XFACE_REQUEST_HOLD, 4, 0, REFUSED},
    {XFACE_REFUSE_HOLD, 36, 0, REFUSED},
    {XFACE_GET_VERSION, 4, 1},
    {XFACE_SET_V92, 36, 0, REFUSED},
    {XFACE_QUERY_V92_CONNECTION, 4, 4, REFUSED},
    {XFACE_QUERY_HOLD_LOCKED, 4, 4, REFUSED},
    {XFACE_APPLET_GONE, 4, 0, REFUSED},
    {XFACE_COUNT_ACTIVE_PORTS, 0, 4},
    {XFACE_REGISTER_EVENTS, 0, 0, REFUSED},
    {XFACE_RELEASE_EVENTS, 0, 0, REFUSED},
    {XFACE_QUERY_CALL_ACTIVE, 0, 1},
    {XFACE_READ_CALL_STATS, 0, 556, REFUSED},
};
static_assert(std::size(CODES) == 32);

Buffer Name(std::string_view text)
{
    return {text.begin(), text.end()};
}

} // namespace

TEST(ControlDevice, ChecksTheLengthsOfEveryCodeBeforeItLooksForAPort)
{
    PcBench bench;
    bench.Plug();
    for (const auto& [code, in, out, withoutPort] : CODES) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        EXPECT_EQ(bench.Xface(code, Buffer(in), out)->status, withoutPort);
        const NTSTATUS shortInput = bench.Xface(code, Buffer(in - (in > 0)), out)->status;
        const NTSTATUS shortOutput = bench.Xface(code, Buffer(in), out - (out > 0))->status;
        EXPECT_EQ(shortInput, in > 0 ? STATUS_BUFFER_TOO_SMALL : withoutPort);
        EXPECT_EQ(shortOutput, out > 0 ? STATUS_BUFFER_TOO_SMALL : withoutPort);
    }
    EXPECT_EQ(bench.Xface(XFACE_READ_CALL_STATS, {}, 557)->status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(bench.Xface(UNKNOWN_CODE)->status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(bench.Xface(XFACE_GET_VERSION, Pack(0), 16)->Text(), std::string("Version 2.1.95\0\0", 16));
    EXPECT_EQ(bench.Xface(XFACE_GET_VERSION, Pack(0), 4)->Text(), std::string("Ver\0", 4));

    File device;
    device.Open(CONTROL_DEVICE);
    for (const UCHAR major :
         {IRP_MJ_READ, IRP_MJ_WRITE, IRP_MJ_SYSTEM_CONTROL, IRP_MJ_PNP, IRP_MJ_INTERNAL_DEVICE_CONTROL})
        EXPECT_EQ(device.Send({major})->status, STATUS_NOT_SUPPORTED);
}

// The sanitizer and the simulated kernel see overruns, freed memory and over-long replies.
TEST(ControlDevice, SurvivesHostileClientsWhilePortsOpenCloseAndVanish)
{
    for (const int processors : {1, 2}) {
        PcBench bench({.timing = {.processors = processors, .jitter = 20us}});
        Pc& pc = bench.pc;
        bench.Plug();
        Modem& vanishing = bench.Plug("halvet");
        bool stop = false;
        int clients = 2;
        std::set<uint32_t> answered;
        for (int client = 0; client < clients; ++client)
            pc.machine.scheduler.Spawn([&, client] {
                std::mt19937 random(client);
                const auto near = [&](size_t size) {
                    return std::array{size, size, size + 1, size + 1 - random() % 2,
                                      size_t{random() % 3000}}[random() % 5];
                };
                for (; !stop; pc.Run(random() % 1500 * 1us)) {
                    const Code& code = CODES[random() % std::size(CODES)];
                    const uint32_t word = std::array<uint32_t, 5>{0, 1, 193, 0x7FFF'FFFF, 0xFFFF'FFFF}[random() % 5];
                    Buffer input = Pack(uint32_t(random() % 4), word, word, word, word, word, word);
                    input.resize(near(code.in), '1');
                    const RequestPtr reply = bench.Xface(code.code, input, near(code.out));
                    EXPECT_THAT(reply->Text(), Not(HasSubstr(std::string(3, char(STALE_BYTE)))))
                        << std::hex << code.code;
                    if (!reply->output.empty())
                        answered.insert(code.code);
                }
                --clients;
            });

        for (int round = 0; round < 4; ++round) {
            ComPort first("COM3"), second("COM4");
            first.Command("AT+FCLASS=8");
            first.Command("AT+VSP=1");
            second.Send("ATX3DT5\r");
            pc.Run(1s);
            if (round % 2 == 0)
                continue;
            vanishing.node.SurpriseRemove();
            second.Close();
            vanishing.node.Remove();
            pc.Run(10ms);
            vanishing.device->present = true;
            pc.Start(vanishing);
        }
        stop = true;
        pc.RunUntil([&] { return clients == 0; }, 1s);
        EXPECT_GE(answered.size(), 11u);
    }
}

TEST(ControlDevice, TakesEventHandlesOfEitherWidthAndOnlyUsableOnes)
{
    PcBench bench;
    bench.pc.productKey.Set("DeferCloseTime", 0);
    bench.Plug();
    UserEvent ready, leaving, other, unwritable(SYNCHRONIZE);
    const auto narrow = [](const UserEvent& event) { return uint32_t(uintptr_t(event.Handle())); };
    const auto registration = [&](const Buffer& handles) {
        return bench.Xface(XFACE_REGISTER_EVENTS, handles)->status;
    };

    EXPECT_EQ(registration(Pack(narrow(other), narrow(leaving))), STATUS_SUCCESS);
    ComPort("COM3").Close();
    EXPECT_TRUE(other.Take());

    // The port's close is deferred, which shuts the gate on every other code.
    EXPECT_EQ(registration(Pack(ready.Handle(), leaving.Handle())), STATUS_SUCCESS);
    EXPECT_EQ(registration(Pack(other.Handle(), uint64_t{0x9990})), STATUS_INVALID_HANDLE);
    EXPECT_EQ(registration(Pack(other.Handle(), unwritable.Handle())), STATUS_ACCESS_DENIED);
    EXPECT_EQ(registration(Pack(other.Handle(), RecordOf(bench.pc.modems[0]).hw.driverKey)), STATUS_INVALID_HANDLE);
    EXPECT_EQ(registration(Buffer(7)), STATUS_INVALID_PARAMETER);
    ComPort("COM3").Close();
    EXPECT_TRUE(ready.Take());
    EXPECT_FALSE(other.Take());

    EXPECT_EQ(bench.Xface(XFACE_RELEASE_EVENTS)->status, STATUS_SUCCESS);
    EXPECT_EQ(bench.Xface(XFACE_RELEASE_EVENTS)->status, STATUS_INVALID_PARAMETER);
}

TEST(ControlDevice, GivesTheAudioServiceTheSoundOfDialling)
{
    PcBench bench;
    Pc& pc = bench.pc;
    Modem& modem = bench.Plug();
    UserEvent ready, leaving;
    bench.Xface(XFACE_REGISTER_EVENTS, Pack(ready.Handle(), leaving.Handle()));
    {
        ComPort port("COM3");
        EXPECT_TRUE(ready.Take());
        EXPECT_EQ(bench.Xface(XFACE_COUNT_ACTIVE_PORTS, {}, 4)->As<uint32_t>(), 1u);

        const auto audio = [&] { return bench.Xface(XFACE_READ_CALL_AUDIO, Pack(1), 8194); };
        port.Send("ATL3DT,,5\r");
        ASSERT_TRUE(pc.RunUntil([&] { return RecordOf(modem).hw.speakerPath != 0; }, 2s));
        pc.Run(400ms);
        EXPECT_THAT(audio()->output, IsEmpty()) << "half a second must gather first";
        pc.Run(300ms);
        const RequestPtr sound = audio();
        ASSERT_EQ(sound->output.size(), 8194u);
        EXPECT_EQ(sound->As<int16_t>(), 3);

        // The last tenth of a second holds the dial tone's 350 and 440 Hz, and little else.
        const auto level = [&](double hertz) {
            std::complex<double> sum;
            for (size_t i = 0; i < 800; ++i)
                sum += std::polar(1.0, 2 * M_PI * hertz * double(i) / 8000) * double(sound->As<int16_t>(8192 - 2 * i));
            return std::abs(sum);
        };
        EXPECT_GT(std::min(level(350), level(440)), 30 * level(1000));
    }
    const double start = pc.Now();
    modem.node.Remove();
    EXPECT_TRUE(leaving.Take());
    EXPECT_NEAR(pc.Now() - start, 0.5, 0.02);
    pc.ShutDown();
}

TEST(ControlDevice, FindsPortsAndPassesOnTheirTextsAndNotices)
{
    PcBench bench;
    bench.Plug();
    Modem& modem = bench.Plug();
    ComPort port("COM4");
    const auto find = [&](const Buffer& name) { return bench.Xface(XFACE_FIND_PORT_BY_NAME, name, 4)->As<uint32_t>(); };
    EXPECT_EQ(find(Pack("COM4")), 2u);
    EXPECT_EQ(find(Pack("com4")) + find(Pack("COM3")) + find(Name("COM44")), 0u);

    const auto statusText = [&](size_t room) { return bench.Xface(XFACE_READ_STATUS_TEXT, Pack(2), room)->Text(); };
    while (!statusText(500).empty()) {
    }
    ReportFromCore(modem, Status::OVERCURRENT);
    EXPECT_EQ(statusText(1), std::string(1, '\0'));
    EXPECT_EQ(statusText(5), std::string("Over", 5));
    EXPECT_EQ(statusText(500), std::string("current detected", 17));
    EXPECT_EQ(bench.Xface(XFACE_TAKE_NOTICE_FLAGS, {}, 4)->As<uint32_t>(), NoticeFlags::OVERCURRENT);
    EXPECT_EQ(bench.Xface(XFACE_TAKE_NOTICE_FLAGS, {}, 4)->As<uint32_t>(), 0u);

    const auto poll = [&] { return bench.Xface(XFACE_POLL_APPLET, Pack(2), 36)->As<std::array<uint32_t, 3>>(); };
    ReportFromCore(modem, Status::TRAINING, Training::GOING_ON_HOLD, 5);
    EXPECT_THAT(poll(), ElementsAre(0, 1, 6000));

    // A waiting call is announced with its caller ID, or five seconds after its tone.
    constexpr int CALLER_ID_FOLLOWS = 2;
    const std::string message(300, 'x');
    ReportFromCore(modem, Status::CAS_TONE, CALLER_ID_FOLLOWS);
    EXPECT_EQ(poll()[1], 0u);
    ReportFromCore(modem, Status::CALLER_ID, CallerIdEvent::WHOLE_MESSAGE, message.size(), message.data());
    EXPECT_EQ(poll()[1], 2u);
    EXPECT_EQ(bench.Xface(XFACE_READ_APPLET_TEXT, Pack(2), 500)->Text(), message.substr(0, 256));
    ReportFromCore(modem, Status::CAS_TONE, CALLER_ID_FOLLOWS);
    bench.pc.Run(4900ms);
    EXPECT_EQ(poll()[1], 0u);
    bench.pc.Run(200ms);
    EXPECT_EQ(poll()[1], 2u);
}

TEST(ControlDevice, CarriesTheSpeakerphoneBothWays)
{
    PcBench bench;
    Pc& pc = bench.pc;
    Modem& modem = bench.Install();
    modem.node.driverKey.Set("CodecFlags", CodecFlag::SPEAKERPHONE);
    pc.Start(modem);
    ComPort port("COM3");
    const auto wanted = [&] { return bench.Xface(XFACE_GET_VOICE_REQUESTS, {}, 7)->output; };
    EXPECT_EQ(wanted(), Buffer(6));
    port.Command("AT+FCLASS=8");
    port.Command("AT+VLS=1");
    port.Send("AT+VSP=1\r");
    pc.Run(100ms);
    EXPECT_EQ(wanted(), Pack(uint16_t{0}, uint16_t{1}, uint16_t{0}));

    EXPECT_EQ(bench.Xface(XFACE_START_VOICE_STREAM, Pack(1, 96, 0, 1536, 8000, 0, 0))->status,
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(bench.Xface(XFACE_START_VOICE_STREAM, Pack(1, 96, 0, 1536, 8000, 2304, 2304))->status, STATUS_SUCCESS);
    EXPECT_TRUE(port.Await("OK", 1s));

    // The loudest sample in each direction, over two seconds of frames.
    int toLine = 0, toSpeaker = 0;
    modem.jack.onPlay = [&](ConstSamples played) { toLine = std::max<int>(toLine, std::ranges::max(played)); };
    const auto talk = [&](int amplitude) {
        toLine = toSpeaker = 0;
        for (int frame = 0; frame < 170; ++frame, pc.Run(12ms)) {
            XfaceVoiceExchange exchange{.port = 1, .byteCount = 192};
            for (int i = 0; i < 96; ++i)
                exchange.samples[i] = Sample(amplitude * std::sin(2 * M_PI * i / 12) * (frame / 20 % 2));
            const RequestPtr reply = bench.Xface(XFACE_EXCHANGE_VOICE, Pack(exchange), 192);
            ASSERT_EQ(reply->output.size(), 192u);
            toSpeaker = std::max<int>(toSpeaker, std::ranges::max(reply->As<std::array<Sample, 96>>()));
        }
    };
    talk(0);
    EXPECT_GT(toSpeaker, 200) << "the dial tone";
    talk(8000);
    EXPECT_GT(toLine, 200);
    modem.jack.onPlay = nullptr;

    // Neither the count nor the room for the reply can take it beyond a frame, or beyond the buffer.
    const Buffer excessive = Pack(XfaceVoiceExchange{.port = 1, .byteCount = UINT32_MAX});
    EXPECT_EQ(bench.Xface(XFACE_EXCHANGE_VOICE, excessive, 2056)->information, 192u);
    EXPECT_LE(bench.Xface(XFACE_EXCHANGE_VOICE, excessive, 3)->information, 2u);
}

// The core sees each of its requests for a stream answered once; the messages show in the session recording.
TEST(ControlDevice, AnswersEachRequestForAVoiceStreamOnce)
{
    PcBench bench;
    Modem& modem = bench.Install();
    modem.node.driverKey.Set("CodecFlags", CodecFlag::SPEAKERPHONE);
    bench.pc.Start(modem);
    ComPort port("COM3");
    bench.Xface(XFACE_START_SESSION_CAPTURE);
    const auto answers = [&] {
        const std::string recording = '\n' + bench.Xface(XFACE_READ_SESSION, {}, 4 << 20)->Text();
        std::vector<std::string> found;
        constexpr std::string_view MESSAGE = "\n45:\t20 97 ";
        for (size_t at = 0; (at = recording.find(MESSAGE, at)) != std::string::npos; ++at) {
            const size_t start = at + MESSAGE.size();
            found.push_back(recording.substr(start, recording.find(" 0 0 0 0 0 0 0 ", start) - start));
        }
        return found;
    };
    const Buffer start = Pack(1, 96, 0, 1536, 8000, 2304, 2304), stop = Pack(1);

    answers();
    bench.Xface(XFACE_STOP_VOICE_STREAM, stop);
    EXPECT_THAT(answers(), IsEmpty()) << "nothing was asked";

    port.Command("AT+FCLASS=8");
    port.Command("AT+VLS=1");
    port.Send("AT+VSP=1\r");
    bench.pc.Run(100ms);
    bench.Xface(XFACE_START_VOICE_STREAM, start);
    bench.Xface(XFACE_START_VOICE_STREAM, start);
    EXPECT_TRUE(port.Await("OK", 1s));
    EXPECT_THAT(answers(), ElementsAre("1 96 0 1536 8000 2304 2304"));
    bench.Xface(XFACE_STOP_VOICE_STREAM, stop);
    EXPECT_THAT(answers(), ElementsAre("0"));
}
