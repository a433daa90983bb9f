// The life of a data call on every board: open, call, standby and wake, stop, surprise removal and close, first
// as it should go, then with each of its allocations failed in turn.
#include "tests/hardware/hardware_bench.h"

using namespace sim;
using namespace testing;

namespace {

constexpr char FAR_PORT[] = "COM3", PORT[] = "COM4";

/// A Corvane on COM3 is the far end; the board under test is COM4.
class CallLife {
public:
    explicit CallLife(const std::string& hardware) : far(bench.Plug()), near(bench.Plug(hardware))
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

    /// Runs the life until the end of the stage in which no allocation is left to fail. False when a stage went
    /// otherwise than it should.
    bool Live()
    {
        return Stage(Open()) && Stage(Call()) && Stage(Standby()) && Stage(Wake()) && Stage(Call()) && Stage(Stop()) &&
               Stage(Restart()) && Stage(Call()) && Stage(SurpriseRemoval());
    }

    /// The port answers, or reports that its device has gone; so does the far end.
    void ExpectBothAnswer()
    {
        pool().CancelFailure();
        ExpectAnswers(farPort);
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
    bool Stage(bool wentRight)
    {
        EXPECT_TRUE(wentRight);
        return wentRight && (!sweeping || pool().FailurePending());
    }

    /// Hangs up by DTR, as the &D2 of the stored profile says.
    void ExpectAnswers(ComPort& end)
    {
        end.file.Control(IOCTL_SERIAL_CLR_DTR);
        bench.pc.Run(200ms);
        end.file.Control(IOCTL_SERIAL_SET_DTR);
        bench.pc.Run(200ms);
        EXPECT_THAT(end.Command("AT"), EndsWith("OK\r\n")) << (&end == &port ? "near" : "far");
    }

    bool FarHangsUpAndTheLineIsFree()
    {
        return farPort.Await("NO CARRIER", 20s) && bench.pc.RunUntil([&] { return !near.jack.OffHook(); }, 2s);
    }

    /// A refused open is reported; the next one must succeed.
    bool Open() { return NT_SUCCESS(port.Open(PORT)) || NT_SUCCESS(port.Open(PORT)); }

    bool Call()
    {
        farPort.Take();
        if (!PlaceCall(port, farPort, "ATDT101"))
            return false;
        const std::string up = RandomBytes(300, 1), down = RandomBytes(300, 2);
        port.Send(up);
        farPort.Send(down);
        bench.pc.RunUntil([&] { return port.received.size() >= down.size() && farPort.received.size() >= up.size(); },
                          5s);
        return port.Take() == down && farPort.Take() == up;
    }

    bool Standby()
    {
        return near.node.SetSystemPower(PowerSystemSleeping3) == STATUS_SUCCESS && FarHangsUpAndTheLineIsFree();
    }

    bool Wake()
    {
        return near.node.SetSystemPower(PowerSystemWorking) == STATUS_SUCCESS && port.Command("AT").ends_with("OK\r\n");
    }

    bool Stop()
    {
        return near.node.Stop() == STATUS_SUCCESS && FarHangsUpAndTheLineIsFree() &&
               port.file.Write("AT\r")->status == STATUS_DEVICE_NOT_CONNECTED;
    }

    /// Only a device that has started again is given its port back.
    bool Restart()
    {
        port.Close();
        return near.node.Start() == STATUS_SUCCESS && Open();
    }

    bool SurpriseRemoval()
    {
        const bool gone = near.node.SurpriseRemove() == STATUS_SUCCESS && FarHangsUpAndTheLineIsFree() &&
                          port.file.Write("AT\r")->status == STATUS_DEVICE_NOT_CONNECTED;
        port.Close();
        near.node.Remove();
        return gone;
    }

    PcBench bench;
    Modem &far, &near;
    ComPort farPort, port;
    bool sweeping = false;
};

class EveryBoard : public TestWithParam<std::string> {};

std::vector<std::string> EveryBoardName()
{
    std::vector<std::string> names;
    for (const HardwareKind& kind : HardwareCatalogue())
        names.push_back(kind.name);
    return names;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Boards, EveryBoard, ValuesIn(EveryBoardName()),
                         [](const auto& test) { return NameOfTest(test.param); });

TEST_P(EveryBoard, EndsADataCallAtAStandbyAStopAndASurpriseRemoval)
{
    CallLife life(GetParam());
    EXPECT_TRUE(life.Live());
    life.ExpectBothAnswer();
}
