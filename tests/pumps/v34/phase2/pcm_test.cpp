// Phase 2 of V.90 and V.92. The calling modem plays the digital one.
#include "base/registers.h"
#include "phase2_call.h"
#include "pumps/pcm/analysis/law.h"
#include "sim/line/g711.h"

#include <complex>
#include <gmock/gmock.h>
#include <numbers>

using testing::IsEmpty;

TEST(Phase2Pcm, SettlesOnWhatBothModemsHave)
{
    const struct {
        ModulationMask digital, analogue, result;
    } cases[] = {{V90_MODEM, V90_MODEM, Modulation::V90},
                 {V92_MODEM, V90_MODEM, Modulation::V90},
                 {V90_MODEM, V92_MODEM, Modulation::V90},
                 {V92_MODEM, V92_MODEM, Modulation::V92}};
    for (const auto& c : cases) {
        Phase2Call call;
        const bool muLaw = c.digital == V90_MODEM;
        call.caller.parameters.callFunction =
            CallFunction::UPSTREAM_3429 | (muLaw ? CallFunction::DIGITAL_MU_LAW : CallFunction::DIGITAL_PAD);
        call.Start(c.digital, c.analogue);
        ASSERT_TRUE(call.Finishes(c.result));

        for (const TrainingRecord& record : {call.answerer.Record(), call.caller.Record()}) {
            EXPECT_EQ(record.remoteBit27Clear, muLaw);
            EXPECT_EQ(record.remoteBit26, !muLaw);
            EXPECT_EQ(record.remoteExtValueB, 24);
            EXPECT_EQ(record.pcmFrameCode, 78);
            EXPECT_FALSE(record.pcmUpstream || record.quickConnect);
        }
        EXPECT_EQ(call.answerer.Record().txSymbolRate, SYMBOL_RATE_3429);
        EXPECT_EQ(call.answerer.Record().rxSymbolRate, SYMBOL_RATE_PCM);
    }
}

TEST(Phase2Pcm, PcmUpstreamNeedsBothModemsAndEndsWithAnyException)
{
    for (const bool digitalOffers : {false, true}) {
        Phase2Call call;
        call.answerer.Post(Message::SET_REGISTER, Reg::V92_START_OPTIONS, 0);
        if (digitalOffers)
            call.caller.Post(Message::SET_REGISTER, Reg::V92_START_OPTIONS, 0);
        call.Start(V92_MODEM, V92_MODEM);
        ASSERT_TRUE(call.Finishes(Modulation::V92));
        EXPECT_EQ(call.answerer.Record().txSymbolRate == SYMBOL_RATE_PCM, digitalOffers);
        EXPECT_EQ(call.caller.Record().pcmUpstream, digitalOffers);
        EXPECT_EQ(call.caller.Record().pcmExtFlags, digitalOffers ? 15 : 0);

        call.answerer.Raise(ExceptionFamily::V92 | Exception::V92_NO_JP);
        call.caller.Raise(ExceptionFamily::V92 | Exception::V92_REMOTE_RETRAIN);
        ASSERT_TRUE(call.Finishes(Modulation::V92));
        EXPECT_EQ(call.answerer.Record().txSymbolRate, SYMBOL_RATE_3429);
    }
}

TEST(Phase2Pcm, FallsBackToV34InTheSameRoles)
{
    Phase2Call call;
    call.Start(V90_MODEM, V90_MODEM);
    ASSERT_TRUE(call.Finishes(Modulation::V90));
    call.answerer.Raise(ExceptionFamily::V90 | Exception::V90_NO_USABLE_RATE);
    call.caller.Raise(ExceptionFamily::V90 | Exception::V90_REMOTE_RETRAIN);
    EXPECT_TRUE(call.Finishes(Modulation::V34));
}

TEST(Phase2Pcm, RepeatsALostInfo1aWhenPhase3HearsNothing)
{
    Phase2Call call;
    call.answerer.Tamper(Phase2Signal::INFO1, [](TxBitQueue& queue) { queue.ring[queue.write - 25] ^= 1; });
    call.Start(V90_MODEM, V90_MODEM);
    call.clock.Run(4);
    EXPECT_THAT(call.caller.Exceptions(), testing::ElementsAre(0x92126));
    call.answerer.Raise(ExceptionFamily::V90 | Exception::V90_NO_SD);
    EXPECT_TRUE(call.Finishes(Modulation::V90));
}

namespace {

constexpr double LOSS_DB = 6;
constexpr int QTS_UCODE = 67;
constexpr int QTS_START = 600, QTS_BAR_START = QTS_START + 768, ANSPCM_START = QTS_BAR_START + 48;

struct Network {
    sim::Law law = sim::Law::MU;
    int level = 1; ///< of ANSpcm, as QCA numbers them
    int robbedInterval = 0;
    sim::LineSettings line{.lossDb = LOSS_DB, .snrDb = 60, .lowEdgeHz = 0, .highEdgeHz = 0};
};

/// A second call over a flat line, for which the equaliser and the level tables can be written down.
class QuickConnect {
public:
    explicit QuickConnect(const Network& settings) : network(settings), call(settings.line)
    {
        current = this;
        if (network.law == sim::Law::A)
            call.caller.parameters.callFunction &= ~CallFunction::DIGITAL_MU_LAW;
        call.Start(V92_MODEM, V92_MODEM);
        EXPECT_TRUE(call.Finishes(Modulation::V92));
        call.clock.Run(0.1);
        Store(call.caller);
        Store(call.answerer);
    }

    /// Plays the digital modem up to TONEq, and then lets its phase 2 take over.
    testing::AssertionResult Dial()
    {
        StartAnalogueModem();
        {
            const sim::CoreHost::Scope scope(call.caller);
            Core().txHook = [](Samples block) { std::ranges::generate(block, [] { return current->NextSample(); }); };
        }
        if (!call.clock.RunUntil([&] { return HearsToneQ(); }, 3))
            return testing::AssertionFailure() << "no TONEq";
        call.caller.Post(Message::STOP_TRANSMITTER);
        call.clock.Run(0.075);
        call.caller.Start(Role::CALLING, V92_MODEM);
        return call.Finishes(Modulation::V92);
    }

    void StartAnalogueModem()
    {
        PumpStartParameters& parameters = call.answerer.parameters;
        parameters.startOptions |= StartOption::V92_BYTES_VALID;
        parameters.v92Byte2 = 0x80 | network.level >> 1 | (network.level & 1) << 1;
        call.answerer.Start(Role::ANSWERING, V92_MODEM);
    }

    void ChangeStoredData(const std::function<void(V92LineData&)>& change)
    {
        const sim::CoreHost::Scope scope(call.answerer);
        change(StoredLineData());
    }

    const Network network;
    Phase2Call call;

private:
    /// Level group 1, which robs the lowest bit, is stored as the first of every six positions.
    void Store(Phase2Modem& modem) const
    {
        const sim::CoreHost::Scope scope(modem);
        V92LineData& data = StoredLineData();
        V92SavePhase2Data(PumpManager().record, data);
        data.positionCount = 2;
        for (int position = 0; position < PCM_POSITIONS; ++position)
            data.positionMap[position] = position % PCM_INTERVALS == 0;
        for (int code = 0; code < SIGNED_UCODES; ++code) {
            const uint8_t octet = sim::G711Code(network.law, code % UCODES, code < UCODES);
            data.levelTables[0][code] = Sample(sim::G711Decode(network.law, octet));
            data.levelTables[1][code] = Sample(sim::G711Decode(network.law, octet | 1));
        }
        const auto unity = int32_t((1 << 28) * sim::FromDb(LOSS_DB) / 1.015);
        data.equaliserTaps[46] = data.equaliserTaps[50] = unity;
        data.equaliserTaps[48] = -2 * unity;
        data.frontEndGain = 2048;
        data.errorLevel = STORED_ERROR_LEVEL;
        data.valid = true;
    }

    Sample NextSample()
    {
        constexpr int QTS[] = {1, 0, 1, -1, 0, -1};
        constexpr double RMS[] = {1334, 1000, 708, 500};
        const int n = sent++;
        uint8_t code = sim::G711Code(network.law, 0, true);
        if (n >= ANSPCM_START) {
            using std::numbers::pi;
            const int k = n - ANSPCM_START;
            const int unit = network.law == sim::Law::MU ? 4 : 8;
            const double x = 4 * RMS[network.level] / unit * std::sqrt(2) * std::cos(2 * pi * 79 * k / 301 + pi / 1204);
            code = sim::G711Encode(network.law, unit * int(std::floor(x + 0.5))) ^ (k / 3612 % 2 ? 0x80 : 0);
        } else if (n >= QTS_START) {
            code = sim::G711Code(network.law, QTS[n % 6] ? QTS_UCODE : 0, (n % 6 < 3) == (n < QTS_BAR_START));
        }
        return Sample(sim::G711Decode(network.law, code | (n % PCM_INTERVALS == network.robbedInterval)));
    }

    bool HearsToneQ() const
    {
        std::complex<double> sum;
        for (int n = 0; n < 400; ++n)
            sum += call.caller.heard.end()[n - 400] / 200.0 * std::polar(1.0, 2 * std::numbers::pi * 980 * n / 8000);
        return std::abs(sum) > 8000 * sim::FromDb(-network.line.lossDb);
    }

    /// An error of 30 rms, as the receiver sums it.
    static constexpr int STORED_ERROR_LEVEL = 48 * 30 * 30;
    static inline QuickConnect* current;
    int sent = 0;
};

} // namespace

TEST(ShortPhase2, RecognisesTheLineAndFindsItsRobbedBit)
{
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        Network network{.law = i % 3 ? sim::Law::MU : sim::Law::A, .level = i % 4, .robbedInterval = i % 6};
        network.line.delayMs += 0.53 * i;
        network.line.inverted = i % 5 < 2;
        QuickConnect second(network);
        const double start = second.call.clock.Now();
        ASSERT_TRUE(second.Dial());
        EXPECT_LT(second.call.clock.Now() - start, 2.1);

        const Phase2Modem& analogue = second.call.answerer;
        const TrainingRecord record = second.call.answerer.Record();
        EXPECT_TRUE(record.shortPhase2 && record.quickConnect);
        EXPECT_EQ(analogue.Seen(Status::TRAINING, Training::LINE_RECOGNITION), 1);
        EXPECT_EQ((record.qcAlignment + network.robbedInterval) % PCM_INTERVALS, 0);
        EXPECT_THAT(analogue.Exceptions(), IsEmpty());
        EXPECT_FALSE(analogue.Reported(Training::RECEIVING_L1));
        EXPECT_EQ(record.txSymbolRate, SYMBOL_RATE_3429);
        EXPECT_NEAR(second.call.caller.Record().roundTripDelay / 16.0, 2 * network.line.delayMs + 3.25, 1);
    }
}

TEST(ShortPhase2, FollowsAChangeOfLossFromTheStoredLevel)
{
    QuickConnect reference({});
    ASSERT_TRUE(reference.Dial());
    const int32_t level = reference.call.answerer.Record().qcLevel;

    QuickConnect second({});
    second.ChangeStoredData([&](V92LineData& data) { data.phase2Word = level; });
    second.call.answerer.jack.SetLoss(LOSS_DB + 1);
    ASSERT_TRUE(second.Dial());
    EXPECT_TRUE(second.call.answerer.Record().shortPhase2);
    EXPECT_GT(second.call.answerer.Seen(Status::TRAINING, Training::LINE_RECOGNITION), 1);
}

TEST(ShortPhase2, ProbesAgainWhenTheLineOrTheRecordIsNotTheSame)
{
    const std::function<void(V92LineData&)> changes[] = {
        [](V92LineData& data) { data.equaliserTaps[30] = 1 << 27; },
        [](V92LineData& data) { data.symbolRateRecords[5][0] = 99; },
        [](V92LineData& data) { data.info1cCopy.fill(-1); },
        [](V92LineData& data) {
            data.positionMap.fill(255);
            data.valid = false;
        },
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(&change - changes);
        QuickConnect second({});
        second.ChangeStoredData(change);
        ASSERT_TRUE(second.Dial());
        EXPECT_FALSE(second.call.answerer.Record().shortPhase2);
        EXPECT_TRUE(second.call.answerer.Reported(Training::RECEIVING_L1));
    }
}

TEST(ShortPhase2, ReturnsToV8WithoutQts)
{
    QuickConnect second({});
    second.StartAnalogueModem();
    second.call.clock.Run(2.1);
    EXPECT_EQ(second.call.answerer.Reported(Training::RETURN_TO_V8), Raw(V8Return::AWAIT_ANSAM));
}
