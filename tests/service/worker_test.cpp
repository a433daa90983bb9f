// The service against a scripted control device, which can do what the driver would not.
#include "base/control_codes.h"
#include "service/resampler.h"
#include "sim/kernel/file.h"
#include "tests/service/simulated_host.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <numeric>

namespace {

using namespace std::chrono_literals;
using testing::Each;
using testing::ElementsAre;

Sample Sine(double hertz, int rate, size_t n)
{
    return Sample(std::lround(10000 * std::sin(2 * std::numbers::pi * hertz * double(n) / rate)));
}

/// Of the second half, against a Sine.
double LevelDb(const std::vector<Sample>& samples)
{
    const auto half = std::span(samples).last(samples.size() / 2);
    return 10 * std::log10(std::inner_product(half.begin(), half.end(), half.begin(), 0.0) / Count(half) / 5e7);
}

struct ScriptedDriver {
    std::optional<size_t> Control(uint32_t code, ConstBytes input, Bytes output)
    {
        calls[code].emplace_back(input.begin(), input.end());
        const auto reply = [&](const sim::Buffer& bytes) {
            return std::ranges::copy(bytes, output.begin()).out - output.begin();
        };
        switch (code) {
        case XFACE_REGISTER_EVENTS: std::memcpy(events, input.data(), sizeof events); return 0;
        case XFACE_COUNT_ACTIVE_PORTS: return reply(sim::Pack(openPorts));
        case XFACE_QUERY_CALL_ACTIVE: return reply(sim::Pack(callActive));
        case XFACE_GET_VOICE_REQUESTS: return reply(sim::Pack(voiceWanted));
        case XFACE_READ_CALL_AUDIO: return audio && input[0] == 1 ? reply(sim::Pack(*audio)) : 0;
        case XFACE_EXCHANGE_VOICE: return Exchange(input, output);
        default: return 0;
        }
    }

    size_t Exchange(ConstBytes input, Bytes output)
    {
        const auto* samples = reinterpret_cast<const Sample*>(input.data() + offsetof(XfaceVoiceExchange, samples));
        for (size_t i = 0; i < output.size() / sizeof(Sample); ++i) {
            reinterpret_cast<Sample*>(output.data())[i] = Sine(1000, CODEC_RATE_HZ, microphone.size());
            microphone.push_back(samples[i]);
        }
        return output.size();
    }

    struct Audio {
        int16_t level;
        std::array<Sample, 800> samples;
    };

    bool loaded = true;
    uint32_t openPorts = 1;
    bool callActive = false;
    std::array<int16_t, 5> voiceWanted{};
    std::optional<Audio> audio;
    void* events[2]{};
    std::vector<Sample> microphone;
    std::map<uint32_t, std::vector<sim::Buffer>> calls;
};

struct ScriptedDevice : SvcDevice {
    explicit ScriptedDevice(ScriptedDriver& owner) : driver(owner) {}
    std::optional<size_t> Control(uint32_t code, ConstBytes input, Bytes output) override
    {
        return driver.Control(code, input, output);
    }

    ScriptedDriver& driver;
};

struct AudioService : testing::Test {
    void Start()
    {
        host.StartService();
        Run(1s);
    }

    void Run(sim::Duration time) { machine.scheduler.Sleep(time); }
    void TearDown() override { EXPECT_TRUE(host.threads == 0 || host.StopService(600ms)); }

    sim::Machine machine;
    ScriptedDriver driver;
    SimulatedHost host{[this] { return driver.loaded ? std::make_unique<ScriptedDevice>(driver) : nullptr; }};
};

TEST_F(AudioService, ScalesByTheVolumeMapAndClosesOnTheTenthSilentTick)
{
    host.settings["SpeakerVolume_L2"] = 0x103;
    Start();
    const std::tuple<int16_t, Sample, Sample> cases[] = {
        {1, 100, 113}, {1, -100, -113}, {2, 1000, 1625}, {3, 30000, 32767}, {9, 77, 77}};
    for (const auto& [level, sample, heard] : cases) {
        driver.audio = {level, {sample}};
        host.played.clear();
        Run(100ms);
        EXPECT_EQ(host.played[CODEC_RATE_HZ].at(0), heard);
    }
    driver.audio.reset();
    Run(900ms);
    EXPECT_EQ(host.openWaves, 1);
    Run(100ms);
    EXPECT_EQ(host.openWaves, 0);
}

TEST_F(AudioService, ClosesAnOutputThatTakesNothingBeforeItsRingWraps)
{
    host.outputStuck = true;
    driver.audio = ScriptedDriver::Audio{};
    host.StartService();
    ASSERT_TRUE(machine.scheduler.RunUntil([&] { return host.openWaves == 1; }, 1s));
    ASSERT_TRUE(machine.scheduler.RunUntil([&] { return host.openWaves == 0; }, 5s));
    EXPECT_EQ(host.played[CODEC_RATE_HZ].size(), 16384u);
}

TEST_F(AudioService, CarriesOnePortsVoiceBothWaysAndRefusesAnother)
{
    host.microphone = [](size_t n) { return Sine(1000, VOICE_RATE_HZ, n); };
    driver.voiceWanted = {0, 0, 1, 1, 0};
    Start();
    Run(1s);
    EXPECT_THAT(driver.calls[XFACE_START_VOICE_STREAM], ElementsAre(sim::Pack(2, 96, 0, 1536, 8000, 2304, 2304)));
    EXPECT_THAT(driver.calls[XFACE_STOP_VOICE_STREAM],
                testing::AllOf(testing::Not(testing::IsEmpty()), Each(sim::Pack(3))));
    EXPECT_THAT(driver.calls[XFACE_EXCHANGE_VOICE], Each(testing::SizeIs(2056)));
    EXPECT_EQ(driver.calls[XFACE_EXCHANGE_VOICE].size(),
              8 * (host.played[VOICE_RATE_HZ].size() / VOICE_SOUND_SAMPLES - 2));
    EXPECT_NEAR(LevelDb(driver.microphone), 0, 1);
    EXPECT_NEAR(LevelDb(host.played[VOICE_RATE_HZ]), 0, 1);

    host.microphone = [](size_t n) { return Sine(5000, VOICE_RATE_HZ, n); };
    driver.microphone.clear();
    Run(1s);
    EXPECT_LT(LevelDb(driver.microphone), -50);

    const int resets = host.waveResets;
    host.oversleep = 300ms;
    Run(1s);
    EXPECT_EQ(host.waveResets, resets + 2);
    EXPECT_EQ(driver.calls[XFACE_START_VOICE_STREAM].size(), 1u);

    driver.voiceWanted = {};
    Run(300ms);
    EXPECT_EQ(host.openWaves, 0);
}

TEST_F(AudioService, SaturatesAFullScaleSquareWave)
{
    host.microphone = [](size_t n) { return Sample(n % 48 < 24 ? INT16_MAX : INT16_MIN); };
    driver.voiceWanted[1] = 1;
    Start();
    EXPECT_EQ(std::ranges::max(driver.microphone), INT16_MAX);
}

TEST_F(AudioService, EndsAStreamThatHasNoMicrophone)
{
    host.hasMicrophone = false;
    driver.voiceWanted[1] = 1;
    Start();
    EXPECT_THAT(driver.calls[XFACE_STOP_VOICE_STREAM], ElementsAre(sim::Pack(1)));
    EXPECT_EQ(host.openWaves, 0);
}

TEST_F(AudioService, StoppingDuringAVoiceCallRestoresEverything)
{
    const SvcPriority normal = host.priority;
    host.settings["MiscOptions"] = 1;
    driver.callActive = true;
    driver.voiceWanted[1] = 1;
    Start();
    EXPECT_EQ(host.schemeGuid, HIGH_PERFORMANCE_SCHEME);
    EXPECT_EQ(host.priority, SVC_REAL_TIME_PRIORITY);

    ASSERT_TRUE(host.StopService(300ms));
    EXPECT_EQ(host.threads, 0);
    EXPECT_EQ(host.schemeGuid, SvcGuid{1});
    EXPECT_EQ(host.priority, normal);
    EXPECT_EQ(driver.calls[XFACE_RELEASE_EVENTS].size(), 1u);
}

TEST_F(AudioService, SwitchesOnlyASchemeThatItCanRestore)
{
    host.settings["MiscOptions"] = 1;
    SvcSavedScheme saved;
    host.schemeGuid.reset();
    SvcSetCallPowerScheme(host, saved);
    EXPECT_FALSE(host.schemeGuid);

    host.schemesHaveGuids = false;
    for (const auto& [chosenInCall, after] : {std::pair{ALWAYS_ON_SCHEME, 0u}, {5u, 5u}}) {
        SvcSetCallPowerScheme(host, saved);
        EXPECT_EQ(std::exchange(host.schemeIndex, chosenInCall), ALWAYS_ON_SCHEME);
        SvcRestorePowerScheme(host, saved);
        EXPECT_EQ(host.schemeIndex, after);
    }
}

TEST_F(AudioService, RegistersAgainWhenTheDriverIsReloadedWithBothEventsSet)
{
    driver.openPorts = 0;
    Start();
    driver.loaded = false;
    for (void* event : driver.events)
        KeSetEvent(&EventOf(event), 0, false);
    Run(2s);
    driver.loaded = true;
    Run(2s);
    EXPECT_EQ(driver.calls[XFACE_REGISTER_EVENTS].size(), 2u);

    driver.openPorts = 1;
    driver.audio = ScriptedDriver::Audio{};
    KeSetEvent(&EventOf(driver.events[0]), 0, false);
    Run(10ms);
    EXPECT_EQ(host.openWaves, 1);
}

} // namespace
