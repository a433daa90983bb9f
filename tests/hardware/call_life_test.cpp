// The life of a data call on every board: open, call, standby and wake, stop, restart, surprise removal and close,
// first as it should go, then with each of its allocations failed in turn. The calls are V.22bis, which trains soonest.
#include "tests/hardware/hardware_bench.h"

using namespace sim;
using namespace testing;

namespace {

constexpr char FAR_PORT[] = "COM3", PORT[] = "COM4";

/// What a life holds after its first call: a standby, a wake, a second call and the close; a stop; a stop, a start and
/// a second call; or a surprise removal.
enum class Ending { STANDBY, STOP, RESTART, SURPRISE_REMOVAL };

/// A Corvane on COM3 is the far end; the board under test is COM4.
class CallLife {
public:
    /// With more than one processor, the steps of the simulated kernel are shaken.
    CallLife(const std::string& hardware, Ending end, int processors = 1)
        : bench({.timing = {.processors = processors, .jitter = processors > 1 ? 10us : 0us}}), far(bench.Plug()),
          near(bench.Plug(hardware)), ending(end)
    {
        EXPECT_EQ(farPort.Open(FAR_PORT), STATUS_SUCCESS);
    }

    Pool& pool() { return bench.pc.machine.pool; }
    /// Lets the allocation after the next `skipped` ones fail.
    void FailAfter(int skipped)
    {
        pool().FailAfter(skipped);
        sweeping = true;
    }

    /// Runs the life until the end of the stage in which the allocation failed, and expects each stage to go as it
    /// should. False when one did not.
    bool Live()
    {
        const auto stage = [&](const char* name, bool (CallLife::*run)()) {
            const bool wentRight = (this->*run)();
            EXPECT_TRUE(wentRight) << name;
            return wentRight && (!sweeping || pool().FailurePending());
        };
        if (!stage("open", &CallLife::Open) || !stage("call", &CallLife::Call))
            return false;
        if (ending == Ending::SURPRISE_REMOVAL)
            return stage("surprise removal", &CallLife::SurpriseRemoval);
        if (ending == Ending::STOP)
            return stage("stop", &CallLife::Stop);
        // A sweep ends with the restart: the open and the call after it allocate as the first ones do, and the port
        // is opened again when the sweep asks it to answer.
        if (ending == Ending::RESTART)
            return stage("stop", &CallLife::Stop) && stage("restart", &CallLife::Restart) &&
                   (sweeping || (stage("open after the restart", &CallLife::Open) &&
                                 stage("call after the restart", &CallLife::Call)));
        return stage("standby", &CallLife::Standby) && stage("wake", &CallLife::Wake) &&
               stage("second call", &CallLife::Call) && stage("close", &CallLife::Close);
    }

    /// The port answers, or reports that its device has gone; so does the far end.
    void ExpectBothAnswer()
    {
        pool().CancelFailure();
        ExpectAnswers(farPort);
        if (asleep)
            near.node.SetSystemPower(PowerSystemWorking);
        if (!near.node.HasDriver() || !RecordOf(near).started) {
            EXPECT_NE(port.file.IsOpen() ? port.file.Write("AT\r")->status : port.Open(PORT), STATUS_SUCCESS);
            return;
        }
        if (port.file.IsOpen() && port.file.Write("")->status == STATUS_DEVICE_NOT_CONNECTED)
            port.Close();
        if (port.file.IsOpen() || NT_SUCCESS(port.Open(PORT)))
            ExpectAnswers(port);
        else
            ADD_FAILURE() << "the port does not open again";
    }

private:
    /// Hangs up by DTR, as the &D2 of the stored profile says.
    void ExpectAnswers(ComPort& end)
    {
        end.SetDtr(false);
        bench.pc.Run(200ms);
        end.SetDtr(true);
        bench.pc.Run(200ms);
        EXPECT_THAT(end.Command("AT"), EndsWith("OK\r\n")) << (&end == &port ? "near" : "far");
    }

    bool FarHangsUpAndTheLineIsFree()
    {
        return farPort.Await("NO CARRIER", 20s) && bench.pc.RunUntil([&] { return !near.jack.OffHook(); }, 2s);
    }

    bool Gone() { return port.file.Write("AT\r")->status == STATUS_DEVICE_NOT_CONNECTED; }

    /// A refused open is reported; the next one must succeed.
    bool Open() { return NT_SUCCESS(port.Open(PORT)) || NT_SUCCESS(port.Open(PORT)); }

    bool Call()
    {
        farPort.Take();
        if (!PlaceCall(port, farPort, "AT+MS=V22B;DT101"))
            return false;
        const std::string up = RandomBytes(300, 1), down = RandomBytes(300, 2);
        port.Send(up);
        farPort.Send(down);
        bench.pc.RunUntil([&] { return port.received.size() >= down.size() && farPort.received.size() >= up.size(); },
                          5s);
        return port.Take() == down && farPort.Take() == up;
    }

    bool Close()
    {
        port.Close();
        return true;
    }

    bool Standby()
    {
        asleep = true;
        return near.node.SetSystemPower(PowerSystemSleeping3) == STATUS_SUCCESS && FarHangsUpAndTheLineIsFree();
    }

    bool Wake()
    {
        asleep = false;
        return near.node.SetSystemPower(PowerSystemWorking) == STATUS_SUCCESS && port.Command("AT").ends_with("OK\r\n");
    }

    bool Stop()
    {
        const bool stopped = near.node.Stop() == STATUS_SUCCESS && FarHangsUpAndTheLineIsFree() && Gone();
        port.Close();
        return stopped;
    }

    /// A start that cannot complete must say so; Plug and Play then removes the device.
    bool Restart()
    {
        if (NT_SUCCESS(near.node.Start()))
            return true;
        near.node.Remove();
        return sweeping;
    }

    bool SurpriseRemoval()
    {
        const bool gone = near.node.SurpriseRemove() == STATUS_SUCCESS && FarHangsUpAndTheLineIsFree() && Gone();
        port.Close();
        near.node.Remove();
        return gone;
    }

    PcBench bench;
    Modem &far, &near;
    const Ending ending;
    ComPort farPort, port;
    bool sweeping = false, asleep = false;
};

struct Life {
    std::string hardware;
    Ending ending;
    int processors = 1;
};

class EveryBoard : public TestWithParam<Life> {};
/// Allocations are failed on one processor only, for the time it takes.
class EveryAllocation : public TestWithParam<Life> {};

constexpr Ending EVERY_ENDING[] = {Ending::STANDBY, Ending::STOP, Ending::RESTART, Ending::SURPRISE_REMOVAL};
/// A restart begins with the whole of a stop, so the sweep need not run the stop alone as well.
constexpr Ending SWEPT_ENDINGS[] = {Ending::STANDBY, Ending::RESTART, Ending::SURPRISE_REMOVAL};

std::vector<Life> EveryLife(int processors, std::span<const Ending> endings = EVERY_ENDING)
{
    std::vector<Life> lives;
    for (const HardwareKind& kind : HardwareCatalogue())
        for (const Ending ending : endings)
            lives.push_back({kind.name, ending, processors});
    return lives;
}

std::string NameOfLife(const TestParamInfo<Life>& test)
{
    const auto& [hardware, ending, processors] = test.param;
    constexpr const char* ENDINGS[] = {"_standby", "_stopped", "_restarted", "_taken_out"};
    return NameOfTest(hardware) + ENDINGS[static_cast<int>(ending)] +
           (processors > 1 ? '_' + std::to_string(processors) : "");
}

std::vector<Life> OnOneAndOnFourProcessors()
{
    std::vector<Life> lives = EveryLife(1);
    std::ranges::copy(EveryLife(4), std::back_inserter(lives));
    return lives;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Boards, EveryBoard, ValuesIn(OnOneAndOnFourProcessors()), NameOfLife);
INSTANTIATE_TEST_SUITE_P(Boards, EveryAllocation, ValuesIn(EveryLife(1, SWEPT_ENDINGS)), NameOfLife);

TEST_P(EveryBoard, EndsItsCallsWithNoCarrierAtTheFarEndAndTheLineFree)
{
    CallLife life(GetParam().hardware, GetParam().ending, GetParam().processors);
    life.Live();
    life.ExpectBothAnswer();
}

TEST_P(EveryAllocation, FailedInTurnLeavesNothingBehindAndThePortAnswering)
{
    for (int turn = 0;; ++turn) {
        SCOPED_TRACE("allocation " + std::to_string(turn));
        CallLife life(GetParam().hardware, GetParam().ending);
        life.FailAfter(turn);
        life.Live();
        const bool failed = !life.pool().FailurePending();
        life.ExpectBothAnswer();
        if (!failed || HasFailure())
            break;
    }
}
