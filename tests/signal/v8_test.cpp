// V.8 between two cores, for what the independent far end cannot do: V.92, the host's menus and the time-outs.
#include "pumps/pcm/line_data.h"
#include "signal/v8/framing.h"
#include "signal/v8/tone_detectors.h"
#include "tests/support/tones.h"
#include "tests/support/two_modems.h"

#include <gmock/gmock.h>

namespace {

using namespace Modulation;
using namespace CallFunction;
using testing::ElementsAre;

constexpr uint32_t DIGITAL = PCM_DIGITAL_CAPABLE | DIGITAL_ACCESS;

TEST(V8, MenusSettleOnTheBestCommonModulationAndOnTheSides)
{
    const struct {
        ModulationMask callerMask, answererMask;
        uint32_t callerPcm, answererPcm;
        ModulationMask chosen;
        bool callerIsDigital, answererIsDigital;
    } cases[] = {
        {V34 | V32 | V21, V23 | V21 | V22, 0, 0, V21},
        {V23 | V21, V34 | V23 | V21, 0, 0, V23},
        {V34, V32, 0, 0, NONE},
        {V90 | V34, V90 | V34, PCM_ANALOGUE_CAPABLE, PCM_ANALOGUE_CAPABLE, V34},
        {V90 | V34, V90 | V34, PCM_ANALOGUE_CAPABLE, PCM_DIGITAL_CAPABLE, V34},
        {V90 | V34, V90 | V34, PCM_ANALOGUE_CAPABLE | PCM_DIGITAL_SIDE, DIGITAL, V90, false, true},
        {V90 | V34, V90 | V34, DIGITAL, PCM_ANALOGUE_CAPABLE, V90, true, false},
        {V90 | V34, V90 | V34, DIGITAL | PCM_ANALOGUE_CAPABLE, DIGITAL | PCM_ANALOGUE_CAPABLE, V90, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        PumpStartParameters calling{.callFunction = c.callerPcm}, answering{.callFunction = c.answererPcm};
        const V8Offer caller{V8CallFunction::DATA, c.callerMask, &calling};
        ModulationMask chosen;
        const V8Menu jm = V8BuildJm({V8CallFunction::DATA, c.answererMask, &answering}, V8BuildCm(caller), chosen);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(V8ResultFromJm(caller, jm), c.chosen);
        EXPECT_EQ(bool(calling.callFunction & PCM_DIGITAL_SIDE), c.callerIsDigital);
        EXPECT_EQ(bool(answering.callFunction & PCM_DIGITAL_SIDE), c.answererIsDigital);
    }

    PumpStartParameters fax{};
    ModulationMask chosen;
    const V8Menu cm = V8BuildCm({V8CallFunction::FAX_SEND, V17 | V29 | V27TER, &fax});
    EXPECT_THAT(V8BuildJm({V8CallFunction::FAX_RECEIVE, V29 | V27TER, &fax}, cm, chosen).octets,
                testing::IsSupersetOf({0x81, 0x05, 0xD0}));
    EXPECT_EQ(chosen, V29);
}

TEST(V8, AMenuCountsWhenItComesTwiceAlikeAndOnlyZeroOctetsAreCj)
{
    const V8Sequence menu = V8Frame(V8Sync::MENU, {{0xC1, 0x05, 0x10}, 3}),
                     other = V8Frame(V8Sync::MENU, {{0xC1, 0x45, 0x10}, 3});
    V8Parser parser{};
    V8Sender sender{other, menu};
    const auto listen = [&](int octets) {
        std::vector<V8Heard> heard;
        while (octets--)
            if (const V8Heard found = V8ParseOctet(parser, V8TakeOctet(sender)); found != V8Heard::NOTHING)
                heard.push_back(found);
        return heard;
    };
    EXPECT_THAT(listen(18), ElementsAre());
    EXPECT_THAT(listen(50), ElementsAre(V8Heard::MENU));
    sender.next = V8FrameCj();
    EXPECT_THAT(listen(20), ElementsAre(V8Heard::CJ));
}

TEST(V8, AnyMenuOfAnyLengthIsAnsweredWithinTheOffer)
{
    std::mt19937 random(1);
    int menus = 0;
    for (int round = 0; round < 3000; ++round) {
        // Ten ones, the sync of a menu, and characters that may be more than a menu holds; now and then a bit slips.
        std::vector<uint32_t> characters{0x3FF, 0x3C0};
        for (int count = random() % (2 * V8Menu::CAPACITY); count > 0; --count)
            characters.push_back(0x200 | random() % 256 << 1);
        V8Parser parser{};
        uint32_t bits = 0, held = 0;
        for (size_t i = 0; i < 3 * characters.size(); ++i) {
            bits |= (characters[i % characters.size()] ^ (random() % 300 == 0)) << held;
            for (held += 10; held >= 8; held -= 8, bits >>= 8) {
                if (V8ParseOctet(parser, uint8_t(bits)) != V8Heard::MENU)
                    continue;
                PumpStartParameters parameters{.callFunction = PCM_ANALOGUE_CAPABLE};
                const V8Offer offer{V8CallFunction::DATA, V90 | V34 | V21, &parameters};
                ModulationMask chosen = NONE;
                V8BuildJm(offer, parser.message, chosen);
                ASSERT_EQ(chosen & ~offer.mask, 0u) << round;
                ASSERT_LE(std::popcount(V8ResultFromJm(offer, parser.message)), 1) << round;
                ++menus;
            }
        }
    }
    EXPECT_GT(menus, 300);
}

TEST(V8, TellsAnsamFromAPlainToneWithReversals)
{
    for (const int minBlocks : {1, ENVELOPE_BLOCKS}) {
        // ANSam's depth of 20 %, give or take 5.
        for (const auto& [depth, expected] :
             {std::pair{0.25, AnswerToneKind::ANSAM}, {0.15, AnswerToneKind::ANSAM}, {0.0, AnswerToneKind::ANS}}) {
            auto tone = Tones({{2100, -40}}, 2, FRAME_RATE_HZ);
            for (size_t i = 0; i < tone.size(); ++i) {
                const double envelope = 1 + depth * std::sin(2 * std::numbers::pi * 15 * double(i) / FRAME_RATE_HZ);
                tone[i] = Sample(std::lround(((i + 2700) / 3240 % 2 ? -tone[i] : tone[i]) * envelope));
            }
            AnswerToneDetector detector{};
            for (int block = 0; block < 300; ++block) {
                const auto kind = V8DetectAnswerTone(
                    detector, ConstSamples{tone}.subspan(block * BLOCK_SAMPLES, BLOCK_SAMPLES), minBlocks);
                ASSERT_TRUE(kind == expected || (block < 85 && kind != AnswerToneKind::ANSAM)) << block;
            }
        }
    }
}

struct Phase1 : TwoModems {
    Phase1() : TwoModems({}, {.controller = false}) { exchange.Lease(caller.jack, answerer.jack); }

    static void Start(sim::LineModem& modem, Role role, ModulationMask mask, PumpStartParameters parameters = {})
    {
        parameters.rateMask = RateRange(75, 33600);
        CoreMessage start = StartMessage(Message::START_DATA_CALL, role, V8 | mask, parameters);
        ASSERT_TRUE(modem.Post(start));
    }

    static std::optional<ModulationMask> Result(const sim::LineModem& modem)
    {
        const StatusRecord* finished = modem.Last(Status::TRAINING, Training::V8_FINISHED);
        return finished ? std::optional(finished->Get<ModulationMask>(2)) : std::nullopt;
    }

    void Finish()
    {
        clock.RunUntil([&] { return Result(caller) && Result(answerer); }, 6);
    }
};

TEST(V8, AnAnswererMayWaitForCi)
{
    Phase1 call;
    call.Start(call.caller, Role::CALLING, V34 | V21, {.modeOptions = ModeOption::SEND_CI});
    call.Start(call.answerer, Role::ANSWERING, V34 | V21, {.callFunction = AWAIT_CI});
    call.Finish();
    EXPECT_EQ(call.answerer.Seen(Status::TRAINING, Training::V8_CI_DETECTED), 1);
    EXPECT_EQ(call.answerer.Seen(Status::TRAINING, Training::V8_CJ_DETECTED), 1);
    EXPECT_EQ(call.Result(call.caller), V34);
    EXPECT_EQ(call.Result(call.answerer), V34);
}

TEST(V8, QuickConnect)
{
    const struct {
        const char* name;
        PumpStartParameters caller, answerer;
        std::optional<ModulationMask> result;
        bool menus;
    } cases[] = {
        {"to a digital modem",
         {},
         {.callFunction = PCM_DIGITAL_SIDE, .startOptions = StartOption::ANSWER_EVERY_QC | StartOption::END_AFTER_QCA},
         V92},
        {"between analogue modems", {}, {.startOptions = StartOption::ANSWER_EVERY_QC}, V34},
        {"ignored", {}, {}, V34, true},
        {"as a cleardown", {.startOptions = StartOption::CLEARDOWN}, {}, std::nullopt},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        Phase1 call;
        for (sim::LineModem* modem : {&call.caller, &call.answerer}) {
            const sim::CoreHost::Scope scope(*modem);
            StoredLineData().valid = true;
        }
        c.caller.v34Options = c.answerer.v34Options = V34Option::ANALOGUE_SYMBOL_RATES | V34Option::PCM;
        call.Start(call.caller, Role::CALLING, V92 | V34, c.caller);
        call.Start(call.answerer, Role::ANSWERING, V92 | V34, c.answerer);
        call.Finish();
        EXPECT_EQ(call.Result(call.caller), c.result);
        EXPECT_EQ(call.Result(call.answerer), c.result);
        EXPECT_EQ(call.answerer.Seen(Status::TRAINING, Training::V8_CM_DETECTED), c.menus);
        EXPECT_EQ(call.answerer.Seen(Status::CLEARDOWN), !c.result);
    }
}

TEST(V8, TheHostsMenuIsAwaited)
{
    Phase1 call;
    call.Start(call.caller, Role::CALLING, V23 | V21);
    call.Start(call.answerer, Role::ANSWERING, V23 | V21);
    call.caller.Post(Message::CONTROL_V8, V8Control::HOST_SUPPLIES_MENUS);
    call.clock.Run(3);
    EXPECT_FALSE(call.answerer.Seen(Status::TRAINING, Training::V8_CM_DETECTED));

    const uint8_t onlyV21[] = {0xC1, 0x05, 0x10, 0x90};
    EXPECT_FALSE(call.caller.Post(Message::CONTROL_V8, V8Control::GIVE_CM, -1, &onlyV21[0]));
    EXPECT_TRUE(call.caller.Post(Message::CONTROL_V8, V8Control::GIVE_CM, 4, &onlyV21[0]));
    call.clock.Run(2);
    EXPECT_FALSE(call.Result(call.caller));
    call.caller.Post(Message::CONTROL_V8, V8Control::ALLOW_CJ);
    call.Finish();
    EXPECT_EQ(call.Result(call.caller), V21);
}

TEST(V8, SilenceEndsInACleardownAtTheTimeout)
{
    for (const auto& [role, options, seconds] :
         {std::tuple{Role::CALLING, 0u, 10.0},
          {Role::ANSWERING, 0, 10.2},
          {Role::ANSWERING, StartOption::ON_HOLD | StartOption::HOLD_TIMEOUT_CODE.Placed(2), 20}}) {
        Phase1 call;
        call.Start(call.caller, role, V34, {.startOptions = options});
        call.clock.RunUntil([&] { return call.caller.Seen(Status::CLEARDOWN); }, 30);
        EXPECT_NEAR(call.clock.Now(), seconds, 0.05);
    }
}

} // namespace
