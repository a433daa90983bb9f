// The FSK modem's margins: noise, level and our own echo.
#include "base/registers.h"
#include "link/data_link.h"
#include "link/framers/async.h"
#include "signal/framework/start_parameters.h"
#include "signal/fsk/fsk.h"
#include "tests/support/tones.h"
#include "tests/support/two_modems.h"

namespace {

using namespace Modulation;

void Start(sim::CoreHost& host, Role role, ModulationMask mode)
{
    CoreMessage start = StartMessage(Message::START_DATA_CALL, role, mode, {.rateMask = RateRange(75, 1200)});
    ASSERT_TRUE(host.Post(start));
}

struct Leased : TwoModems {
    explicit Leased(const sim::LineSettings& line) : TwoModems(line, {.controller = false})
    {
        exchange.Lease(caller.jack, answerer.jack);
    }

    void OpenLinks()
    {
        clock.Run(0.5);
        caller.Post(Message::START_DATA_LINK, LinkMode::ASYNC, FORMAT_8N1);
        answerer.Post(Message::START_DATA_LINK, LinkMode::ASYNC, FORMAT_8N1);
        clock.Run(0.5);
    }
};

TEST(Fsk, HoldsOnAWeakOrNoisyLine)
{
    const struct {
        ModulationMask mode;
        bool slow;
        double snrDb;
    } cases[] = {{V21, false, 6}, {BELL103, false, 6}, {BELL103, true, 6}, {V23, false, 16}};
    for (const auto& c : cases) {
        for (const sim::LineSettings& line :
             {sim::LineSettings{.snrDb = c.snrDb},
              {.lossDb = 32, .snrDb = 25, .clockOffsetPpm = 200, .shiftHz = 7, .nearEchoDb = 8}}) {
            SCOPED_TRACE(testing::Message() << "row " << &c - cases << " at " << line.snrDb << " dB");
            Leased modems(line);
            for (const auto& [modem, role] :
                 {std::pair{&modems.caller, Role::CALLING}, {&modems.answerer, Role::ANSWERING}}) {
                modem->Post(Message::SET_REGISTER, Reg::MODE_OPTIONS, c.slow ? 0x20 : 0);
                Start(*modem, role, c.mode);
            }
            modems.OpenLinks();
            EXPECT_TRUE(modems.Transfer(300, 42));
            EXPECT_NEAR(modems.clock.Now() - 1, 3000.0 / (c.mode == V23 ? 75 : c.slow ? 110 : 300), 0.4);
        }
    }
}

TEST(Fsk, CarrierComesByMinus43AndGoesByMinus48Dbm)
{
    for (const auto& [role, mode, mark] : {std::tuple{Role::CALLING, V21, 1650.0},
                                           {Role::ANSWERING, V21, 980},
                                           {Role::CALLING, V23, 1300},
                                           {Role::ANSWERING, V23, 390}}) {
        sim::CoreHost host({.controller = false});
        Start(host, role, mode);
        for (const auto& [dbm, arrivals, losses] : {std::tuple{-46.0, 0, 0}, {-43, 1, 0}, {-46, 1, 0}, {-48, 1, 1}}) {
            Play(host, Tones({{mark, dbm}}, 0.6));
            EXPECT_EQ(host.Seen(Status::CARRIER_PRESENT), arrivals) << mark << " Hz at " << dbm;
            EXPECT_EQ(host.Seen(Status::CARRIER_LOST), losses) << mark << " Hz at " << dbm;
        }
    }
}

TEST(Fsk, CallerIdModeSendsToItself)
{
    Leased modems({.snrDb = 20});
    modems.caller.Post(Message::START_CALLER_ID_FSK, 0);
    modems.answerer.Post(Message::START_CALLER_ID_FSK, 1);
    modems.OpenLinks();
    modems.caller.Send(RandomBytes(200));
    modems.clock.Run(2);
    EXPECT_EQ(modems.answerer.Take(), RandomBytes(200));
}

} // namespace
