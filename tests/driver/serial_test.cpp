// The COM port.
#include "tests/support/pc_bench.h"

using namespace sim;
using namespace testing;

namespace {

class Serial : public Test {
protected:
    explicit Serial(const MachineOptions& options = {}) : bench(options), modem(bench.Plug())
    {
        EXPECT_EQ(file.Open("COM3"), STATUS_SUCCESS);
        Set(IOCTL_SERIAL_SET_LINE_CONTROL, SERIAL_LINE_CONTROL{STOP_BIT_1, NO_PARITY, 8});
        Set(IOCTL_SERIAL_SET_DTR);
        Set(IOCTL_SERIAL_SET_RTS);
    }

    template <typename... Values>
    NTSTATUS Set(ULONG code, const Values&... values)
    {
        return file.Control(code, Pack(values...))->status;
    }

    template <typename T>
    T Get(ULONG code)
    {
        return file.Control(code, {}, sizeof(T))->template As<T>();
    }

    SERIAL_STATUS CommStatus() { return Get<SERIAL_STATUS>(IOCTL_SERIAL_GET_COMMSTATUS); }

    /// Makes the modem send the text.
    void Receive(std::string_view text)
    {
        for (size_t done = 0; done < text.size(); done += 64)
            DrvPrint(RecordOf(modem).hw, std::string(text.substr(done, 64)).c_str());
        bench.pc.Run(13ms);
    }

    std::string ReadWaiting()
    {
        Set(IOCTL_SERIAL_SET_TIMEOUTS, SERIAL_TIMEOUTS{MAXULONG});
        return file.Read(10000)->Text();
    }

    /// Keeps writes from being taken.
    void StopSamples() { modem.node.SetSystemPower(PowerSystemSleeping3); }
    void StartSamples() { modem.node.SetSystemPower(PowerSystemWorking); }

    PcBench bench;
    Modem& modem;
    File file;
};

std::string Letters(size_t count)
{
    std::string text(count, 0);
    for (size_t i = 0; i < count; ++i)
        text[i] = char('a' + i % 23);
    return text;
}

} // namespace

TEST_F(Serial, ChecksTheBuffersOfEveryCode)
{
    struct Sizes {
        ULONG code;
        size_t in, out;
    };
    for (const auto& [code, in, out] : {Sizes{IOCTL_SERIAL_SET_BAUD_RATE, 4, 0}, {IOCTL_SERIAL_SET_QUEUE_SIZE, 8, 0},
                                        {IOCTL_SERIAL_SET_LINE_CONTROL, 3, 0},   {IOCTL_SERIAL_IMMEDIATE_CHAR, 1, 0},
                                        {IOCTL_SERIAL_SET_TIMEOUTS, 20, 0},      {IOCTL_SERIAL_GET_TIMEOUTS, 0, 20},
                                        {IOCTL_SERIAL_GET_WAIT_MASK, 0, 4},      {IOCTL_SERIAL_SET_WAIT_MASK, 4, 0},
                                        {IOCTL_SERIAL_WAIT_ON_MASK, 0, 4},       {IOCTL_SERIAL_PURGE, 4, 0},
                                        {IOCTL_SERIAL_GET_BAUD_RATE, 0, 4},      {IOCTL_SERIAL_GET_LINE_CONTROL, 0, 3},
                                        {IOCTL_SERIAL_GET_CHARS, 0, 6},          {IOCTL_SERIAL_SET_CHARS, 6, 0},
                                        {IOCTL_SERIAL_GET_HANDFLOW, 0, 16},      {IOCTL_SERIAL_SET_HANDFLOW, 16, 0},
                                        {IOCTL_SERIAL_GET_MODEMSTATUS, 0, 4},    {IOCTL_SERIAL_GET_COMMSTATUS, 0, 20},
                                        {IOCTL_SERIAL_XOFF_COUNTER, 12, 0},      {IOCTL_SERIAL_GET_PROPERTIES, 0, 64},
                                        {IOCTL_SERIAL_GET_DTRRTS, 0, 4},         {IOCTL_SERIAL_LSRMST_INSERT, 1, 0},
                                        {IOCTL_SERIAL_CONFIG_SIZE, 0, 4},        {IOCTL_SERIAL_GET_STATS, 0, 24}}) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        EXPECT_EQ(file.Control(code, Buffer(in - (in > 0)), out - (out > 0))->status, STATUS_BUFFER_TOO_SMALL);
        const RequestPtr exact = file.Control(code, Buffer(in), out);
        EXPECT_THAT(exact->status, AnyOf(STATUS_SUCCESS, STATUS_INVALID_PARAMETER));
        EXPECT_THAT(exact->output, AllOf(SizeIs(exact->status == STATUS_SUCCESS ? out : 0), Not(Contains(STALE_BYTE))));
    }
    EXPECT_EQ(file.Control(IOCTL_SERIAL_GET_COMMCONFIG, {}, 100)->status, STATUS_INVALID_PARAMETER);

    const auto internal = [&](ULONG code, size_t size) {
        return file.Control(code, {}, size, IRP_MJ_INTERNAL_DEVICE_CONTROL);
    };
    EXPECT_EQ(internal(IOCTL_SERIAL_INTERNAL_BASIC_SETTINGS, 43)->status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(internal(IOCTL_SERIAL_INTERNAL_BASIC_SETTINGS, 44)->information, 44u);
    const auto query = [&](FILE_INFORMATION_CLASS what, ULONG size) {
        return file.Send({IRP_MJ_QUERY_INFORMATION, 0, false, {.QueryFile = {size, what}}}, {}, size);
    };
    EXPECT_EQ(query(FileStandardInformation, 30)->output, Buffer(24));
    EXPECT_EQ(query(FilePositionInformation, 7)->status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(query(FileBasicInformation, 40)->status, STATUS_INVALID_PARAMETER);

    file.beforeSending = [](IRP& irp) { irp.UserBuffer = &irp; };
    EXPECT_EQ(Set(IOCTL_SERIAL_SET_DTR), STATUS_INVALID_BUFFER_SIZE);
}

TEST_F(Serial, RefusesBadValues)
{
    Set(IOCTL_SERIAL_LSRMST_INSERT, UCHAR{0xFE});
    const std::pair<ULONG, Buffer> requests[] = {
        {IOCTL_SERIAL_SET_LINE_CONTROL, Pack(SERIAL_LINE_CONTROL{STOP_BITS_1_5, NO_PARITY, 8})},
        {IOCTL_SERIAL_SET_LINE_CONTROL, Pack(SERIAL_LINE_CONTROL{STOP_BITS_2, NO_PARITY, 5})},
        {IOCTL_SERIAL_SET_LINE_CONTROL, Pack(SERIAL_LINE_CONTROL{STOP_BIT_1, 5, 8})},
        {IOCTL_SERIAL_SET_LINE_CONTROL, Pack(SERIAL_LINE_CONTROL{STOP_BIT_1, NO_PARITY, 9})},
        {IOCTL_SERIAL_SET_TIMEOUTS, Pack(SERIAL_TIMEOUTS{MAXULONG, MAXULONG, MAXULONG})},
        {IOCTL_SERIAL_SET_WAIT_MASK, Pack(0x2000)},
        {IOCTL_SERIAL_PURGE, Pack(0)},
        {IOCTL_SERIAL_PURGE, Pack(0x10)},
        {IOCTL_SERIAL_XOFF_COUNTER, Pack(SERIAL_XOFF_COUNTER{0, -1})},
        {IOCTL_SERIAL_SET_HANDFLOW, Pack(SERIAL_HANDFLOW{SERIAL_DTR_MASK})},
        {IOCTL_SERIAL_SET_HANDFLOW, Pack(SERIAL_HANDFLOW{0x04})},
        {IOCTL_SERIAL_SET_HANDFLOW, Pack(SERIAL_HANDFLOW{0, 0, 0, 4097})},
        {IOCTL_SERIAL_SET_HANDFLOW, Pack(SERIAL_HANDFLOW{0, 0, -1, 0})},
        {IOCTL_SERIAL_SET_HANDFLOW, Pack(SERIAL_HANDFLOW{0, SERIAL_ERROR_CHAR})},
        {IOCTL_SERIAL_SET_CHARS, Pack(SERIAL_CHARS{.XonChar = 0xFE})},
        {IOCTL_SERIAL_LSRMST_INSERT, Pack(UCHAR{0x11})},
    };
    for (const auto& [code, input] : requests)
        EXPECT_EQ(file.Control(code, input)->status, STATUS_INVALID_PARAMETER) << PrintToString(input);

    Set(IOCTL_SERIAL_SET_HANDFLOW, SERIAL_HANDFLOW{SERIAL_DTR_HANDSHAKE, SERIAL_TRANSMIT_TOGGLE});
    EXPECT_EQ(Set(IOCTL_SERIAL_CLR_DTR), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Set(IOCTL_SERIAL_SET_RTS), STATUS_INVALID_PARAMETER);
}

TEST(SerialDefaults, AreSevenBitsWithEvenParityAndNoDtr)
{
    PcBench bench({.size = MmSmallSystem});
    bench.Plug();
    File file;
    file.Open("COM3");
    EXPECT_EQ(file.Control(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4)->As<ULONG>(), 1200u);
    EXPECT_THAT(file.Control(IOCTL_SERIAL_GET_LINE_CONTROL, {}, 3)->output, ElementsAre(STOP_BIT_1, EVEN_PARITY, 7));
    EXPECT_EQ(file.Control(IOCTL_SERIAL_GET_DTRRTS, {}, 4)->As<ULONG>(), 0u);
    EXPECT_EQ(file.Control(IOCTL_SERIAL_GET_PROPERTIES, {}, 64)->As<SERIAL_COMMPROP>().CurrentRxQueue, 128u);
}

TEST_F(Serial, ReadsEndAsTheTimeoutsSay)
{
    // A read of 5 bytes finds `waiting` in the ring, and "xy" arrives 100 ms into it.
    struct Case {
        SERIAL_TIMEOUTS timeouts;
        const char* waiting;
        NTSTATUS status;
        const char* result;
        int endsAtMs;
    };
    for (const Case& c : {Case{{}, "abc", STATUS_SUCCESS, "abcxy", 100},
                          {{}, "abcdef", STATUS_SUCCESS, "abcde", 0},
                          {{}, "", STATUS_CANCELLED, "", 1000},
                          {{MAXULONG}, "", STATUS_SUCCESS, "", 0},
                          {{MAXULONG}, "ab", STATUS_SUCCESS, "ab", 0},
                          {{MAXULONG, MAXULONG, 500}, "ab", STATUS_SUCCESS, "ab", 0},
                          {{MAXULONG, MAXULONG, 500}, "", STATUS_SUCCESS, "x", 100},
                          {{MAXULONG, MAXULONG, 50}, "", STATUS_TIMEOUT, "", 50},
                          {{MAXULONG, 10, 250}, "", STATUS_TIMEOUT, "xy", 300},
                          {{MAXULONG, 0, MAXULONG}, "a", STATUS_CANCELLED, "", 1000},
                          {{0, 40, 100}, "a", STATUS_TIMEOUT, "axy", 300},
                          {{0, MAXULONG, MAXULONG}, "", STATUS_CANCELLED, "", 1000},
                          {{30}, "", STATUS_TIMEOUT, "xy", 130},
                          {{30}, "a", STATUS_TIMEOUT, "a", 30}}) {
        SCOPED_TRACE(PrintToString(Pack(c.timeouts)) + c.waiting);
        ReadWaiting();
        Receive(c.waiting);
        ASSERT_EQ(Set(IOCTL_SERIAL_SET_TIMEOUTS, c.timeouts), STATUS_SUCCESS);
        const double start = bench.pc.Now();
        const RequestPtr read = file.Read(5);
        if (!read->Wait(100ms))
            DrvPrint(RecordOf(modem).hw, "xy");
        if (!read->Wait(900ms))
            read->Cancel();
        EXPECT_EQ(read->status, c.status);
        EXPECT_EQ(read->Text(), c.result);
        EXPECT_NEAR((bench.pc.Now() - start) * 1000, c.endsAtMs + 4, 5);
    }
}

TEST_F(Serial, WritesQueueFlushTimeOutAndArePurged)
{
    StopSamples();
    const RequestPtr first = file.Write("A"), second = file.Write("T\r"), flush = file.Send({IRP_MJ_FLUSH_BUFFERS});
    const RequestPtr dropped = file.Write("junk");
    EXPECT_EQ(CommStatus().AmountInOutQueue, 7u);
    dropped->Cancel();
    EXPECT_EQ(CommStatus().AmountInOutQueue, 3u);
    EXPECT_FALSE(flush->Done());
    StartSamples();
    ASSERT_TRUE(flush->Wait(100ms));
    EXPECT_EQ(first->information + second->information, 3u);
    bench.pc.Run(100ms);
    EXPECT_EQ(ReadWaiting(), "AT\r\r\nOK\r\n");
    // With no write before it, a flush is done at once.
    EXPECT_TRUE(file.Send({IRP_MJ_FLUSH_BUFFERS})->Done());

    // The core's ring takes only the first part, and gets no time to work on it.
    Set(IOCTL_SERIAL_SET_TIMEOUTS, SERIAL_TIMEOUTS{.WriteTotalTimeoutConstant = 2});
    const RequestPtr partial = file.Write(std::string(100000, '-'));
    partial->Wait();
    EXPECT_EQ(partial->status, STATUS_TIMEOUT);
    EXPECT_THAT(partial->information, AllOf(Gt(4000u), Lt(20000u)));
    EXPECT_EQ(Set(IOCTL_SERIAL_IMMEDIATE_CHAR, '-'), STATUS_DEVICE_BUSY);

    StopSamples();
    Set(IOCTL_SERIAL_SET_TIMEOUTS, SERIAL_TIMEOUTS{});
    const RequestPtr current = file.Write("1"), waiting = file.Write("2"), read = file.Read(100000);
    Set(IOCTL_SERIAL_PURGE, SERIAL_PURGE_TXABORT);
    EXPECT_THAT((std::array{current->status, waiting->status, read->status}),
                ElementsAre(STATUS_CANCELLED, STATUS_CANCELLED, STATUS_PENDING));
    Set(IOCTL_SERIAL_PURGE, SERIAL_PURGE_RXABORT);
    EXPECT_EQ(read->status, STATUS_CANCELLED);
    EXPECT_EQ(CommStatus().AmountInOutQueue, 0u);
}

TEST_F(Serial, TheXoffCounterEndsInEachOfItsWays)
{
    file.Write("ATE0\r");
    bench.pc.Run(100ms);
    const auto count = [&](ULONG timeout) {
        const RequestPtr counter = file.Control(IOCTL_SERIAL_XOFF_COUNTER, Pack(SERIAL_XOFF_COUNTER{timeout, 3, '-'}));
        bench.pc.Run(10ms);
        Receive("ab");
        EXPECT_FALSE(counter->Done());
        return counter;
    };
    RequestPtr counter = count(0);
    Receive("c");
    EXPECT_EQ(counter->status, STATUS_SUCCESS);

    counter = count(500);
    EXPECT_FALSE(counter->Wait(450ms));
    counter->Wait(100ms);
    EXPECT_EQ(counter->status, STATUS_SERIAL_COUNTER_TIMEOUT);

    counter = count(0);
    file.Write("-");
    EXPECT_EQ(counter->status, STATUS_SERIAL_MORE_WRITES);

    counter = count(0);
    Set(IOCTL_SERIAL_PURGE, SERIAL_PURGE_TXABORT);
    EXPECT_EQ(counter->status, STATUS_CANCELLED);
}

TEST_F(Serial, TheRingFillsToItsLevelGrowsAndKeepsItsOrder)
{
    Receive(Letters(3000));
    EXPECT_EQ(ReadWaiting(), Letters(3000));

    Set(IOCTL_SERIAL_SET_WAIT_MASK, SERIAL_EV_RX80FULL);
    const RequestPtr nearlyFull = file.Control(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
    Receive(Letters(5000));
    EXPECT_EQ(CommStatus().AmountInInQueue, 3328u);
    EXPECT_EQ(nearlyFull->As<ULONG>(), SERIAL_EV_RX80FULL);

    EXPECT_EQ(Set(IOCTL_SERIAL_SET_QUEUE_SIZE, SERIAL_QUEUE_SIZE{MAXULONG}), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Set(IOCTL_SERIAL_SET_QUEUE_SIZE, SERIAL_QUEUE_SIZE{8000}), STATUS_SUCCESS);
    EXPECT_EQ(Get<SERIAL_HANDFLOW>(IOCTL_SERIAL_GET_HANDFLOW).XonLimit, 4000);
    bench.pc.Run(10ms);
    EXPECT_EQ(ReadWaiting(), Letters(5000));
    EXPECT_EQ(Get<SERIALPERF_STATS>(IOCTL_SERIAL_GET_STATS).ReceivedCount, 8000u);

    Receive("gone");
    Set(IOCTL_SERIAL_PURGE, SERIAL_PURGE_RXCLEAR);
    EXPECT_EQ(ReadWaiting(), "");
}

TEST_F(Serial, HandshakeLinesFollowTheRing)
{
    file.Write("AT&D0&K0\r");
    bench.pc.Run(100ms);
    ReadWaiting();
    Set(IOCTL_SERIAL_SET_HANDFLOW,
        SERIAL_HANDFLOW{SERIAL_DTR_HANDSHAKE, SERIAL_RTS_HANDSHAKE | SERIAL_AUTO_RECEIVE, 100, 4096 - 500});
    Receive(Letters(499));
    EXPECT_EQ(Get<ULONG>(IOCTL_SERIAL_GET_DTRRTS), SERIAL_DTR_STATE | SERIAL_RTS_STATE);
    Receive("z");
    EXPECT_EQ(CommStatus().HoldReasons, SERIAL_TX_WAITING_XOFF_SENT);
    file.Read(399);
    EXPECT_EQ(Get<ULONG>(IOCTL_SERIAL_GET_DTRRTS), 0u);
    file.Read(1);
    EXPECT_EQ(Get<ULONG>(IOCTL_SERIAL_GET_DTRRTS), SERIAL_DTR_STATE | SERIAL_RTS_STATE);
    EXPECT_EQ(CommStatus().HoldReasons, 0u);

    // With transmit toggle RTS drops a character time after a hold, however slow the rate.
    Set(IOCTL_SERIAL_SET_BAUD_RATE, 0);
    Set(IOCTL_SERIAL_SET_HANDFLOW, SERIAL_HANDFLOW{SERIAL_DTR_CONTROL, SERIAL_TRANSMIT_TOGGLE});
    EXPECT_EQ(Get<ULONG>(IOCTL_SERIAL_GET_DTRRTS), SERIAL_DTR_STATE);
    file.Write("-")->Wait();
    Set(IOCTL_SERIAL_SET_XOFF);
    bench.pc.Run(9s);
    EXPECT_EQ(Get<ULONG>(IOCTL_SERIAL_GET_DTRRTS), SERIAL_DTR_STATE | SERIAL_RTS_STATE);
    bench.pc.Run(2s);
    EXPECT_EQ(Get<ULONG>(IOCTL_SERIAL_GET_DTRRTS), SERIAL_DTR_STATE);
}

TEST_F(Serial, WaitsSeeEventsOnce)
{
    const auto wait = [&] { return file.Control(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4); };
    Set(IOCTL_SERIAL_SET_CHARS, SERIAL_CHARS{.EventChar = '!'});
    Set(IOCTL_SERIAL_SET_WAIT_MASK, SERIAL_EV_RXFLAG | SERIAL_EV_RING | SERIAL_EV_TXEMPTY);
    Receive("a!");
    ReportFromCore(modem, Status::CIRCUIT, Circuit::RI, 1);
    EXPECT_EQ(wait()->As<ULONG>(), SERIAL_EV_RXFLAG | SERIAL_EV_RING);

    RequestPtr pending = wait();
    ReportFromCore(modem, Status::CIRCUIT, Circuit::RI, 1);
    EXPECT_FALSE(pending->Wait(20ms));
    EXPECT_EQ(wait()->status, STATUS_INVALID_PARAMETER);
    file.Write("-");
    pending->Wait(20ms);
    EXPECT_EQ(pending->As<ULONG>(), SERIAL_EV_TXEMPTY);

    pending = wait();
    Set(IOCTL_SERIAL_SET_WAIT_MASK, SERIAL_EV_CTS);
    EXPECT_EQ(pending->output, Buffer(4));
}

TEST_F(Serial, StatusEscapesWorkWithDsrSensitivityAndCanOverrunTheRing)
{
    Set(IOCTL_SERIAL_SET_HANDFLOW, SERIAL_HANDFLOW{SERIAL_DSR_SENSITIVITY | SERIAL_DCD_HANDSHAKE | SERIAL_ERROR_ABORT});
    Set(IOCTL_SERIAL_LSRMST_INSERT, '#');
    ReportFromCore(modem, Status::CIRCUIT, Circuit::DSR, 0);
    Receive("lost");
    EXPECT_EQ(CommStatus().HoldReasons, SERIAL_RX_WAITING_FOR_DSR | SERIAL_TX_WAITING_FOR_DCD);
    ReportFromCore(modem, Status::CIRCUIT, Circuit::DSR, 1);
    Receive("a#");
    EXPECT_THAT(ReadWaiting(), ElementsAre('#', SERIAL_LSRMST_MST, 0x12, '#', SERIAL_LSRMST_MST, 0x32, 'a', '#', 0));

    for (int change = 0; change < 1366; ++change)
        ReportFromCore(modem, Status::CIRCUIT, Circuit::RI, change % 2 == 0);
    EXPECT_EQ(file.Read(1)->status, STATUS_CANCELLED);
    EXPECT_EQ(CommStatus().Errors, SERIAL_ERROR_QUEUEOVERRUN);
    EXPECT_EQ(Get<SERIALPERF_STATS>(IOCTL_SERIAL_GET_STATS).BufferOverrunErrorCount, 2u);
    EXPECT_EQ(file.Read(1)->status, STATUS_SUCCESS);
}

TEST_F(Serial, ARequestThatArrivesCancelledLeavesNothing)
{
    RecordOf(modem).hw.hwOptions |= Option::COPY_WRITES;
    Set(IOCTL_SERIAL_SET_WAIT_MASK, SERIAL_EV_CTS);
    file.beforeSending = [](IRP& irp) { irp.Cancel = TRUE; };
    EXPECT_EQ(file.Write("AT\r")->status, STATUS_CANCELLED);
    EXPECT_EQ(file.Read(1)->status, STATUS_CANCELLED);
    EXPECT_EQ(Set(IOCTL_SERIAL_SET_QUEUE_SIZE, SERIAL_QUEUE_SIZE{8000}), STATUS_CANCELLED);
    EXPECT_EQ(file.Control(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4)->status, STATUS_CANCELLED);
    EXPECT_EQ(CommStatus().AmountInOutQueue, 0u);
}

namespace {

class SerialRaces : public Serial {
protected:
    SerialRaces() : Serial({.timing = {.processors = 2, .jitter = 30us}}) {}
};

} // namespace

// The simulated kernel stops the test if a request is completed twice.
TEST_F(SerialRaces, CancelAndTimeoutMeetCompletionWithoutLosingAByte)
{
    Set(IOCTL_SERIAL_SET_TIMEOUTS, SERIAL_TIMEOUTS{.ReadTotalTimeoutConstant = 5});
    std::mt19937 random(1);
    std::map<NTSTATUS, int> outcomes;
    std::string got;
    const std::string sent = Letters(1500);
    for (const char letter : sent) {
        const RequestPtr read = file.Read(1);
        DrvPrint(RecordOf(modem).hw, std::string(1, letter).c_str());
        bench.pc.Run(random() % 7000 * 1us);
        read->Cancel();
        read->Wait();
        ++outcomes[read->status];
        bench.pc.Run(8ms);
        got += read->Text();
        // The letter may still be on its way behind a DPC that the machine held back; the next read takes it.
        if (read->output.empty()) {
            const RequestPtr next = file.Read(1);
            next->Wait();
            got += next->Text();
        }
    }
    if (got.size() < sent.size()) {
        const RequestPtr rest = file.Read(sent.size() - got.size());
        rest->Wait();
        got += rest->Text();
    }
    EXPECT_EQ(got, sent);
    EXPECT_THAT(outcomes, UnorderedElementsAre(Pair(STATUS_SUCCESS, Gt(100)), Pair(STATUS_CANCELLED, Gt(100)),
                                               Pair(STATUS_TIMEOUT, Gt(0))));
}

TEST_F(SerialRaces, RandomRequestsFromSeveralThreadsDoNoHarm)
{
    int running = 3;
    for (int thread = 0; thread < 3; ++thread)
        bench.pc.machine.scheduler.Spawn([&, thread] {
            std::mt19937 random(thread);
            const auto word = [&] {
                return std::array<uint32_t, 6>{0, 1, 2, 0x80, MAXULONG, uint32_t(random())}[random() % 6];
            };
            for (int turn = 0; turn < 3000; ++turn) {
                Buffer input = Pack(word(), word(), word(), word(), word());
                input.resize(random() % 4 ? input.size() : random() % input.size());
                const ULONG function = random() % 44;
                const RequestPtr request = function < 38
                                               ? file.Control(SerialControlCode(function), input, random() % 70)
                                           : function < 41 ? file.Write(input)
                                           : function < 43 ? file.Read(random() % 70)
                                                           : file.Send({IRP_MJ_FLUSH_BUFFERS});
                if (random() % 2 && !request->Wait(random() % 2000 * 1us))
                    request->Cancel();
            }
            --running;
        });
    ASSERT_TRUE(bench.pc.RunUntil([&] { return running == 0; }, 100s));
    file.Close();
    EXPECT_THAT(ComPort("COM3").Command("AT"), EndsWith("OK\r\n"));
}

// The modem sends while reads copy out of the ring and the ring grows under them; now and then the byte pump stores
// bytes on the other processor between a copy and the step that takes the copied bytes out of the ring.
TEST_F(SerialRaces, TheRingIsReadAndGrownWhileBytesArriveWithoutLosingOrReorderingOne)
{
    // Each read returns with what the ring holds, or else with the first byte to come.
    Set(IOCTL_SERIAL_SET_TIMEOUTS, SERIAL_TIMEOUTS{MAXULONG, MAXULONG, 20});
    std::mt19937 random(3);
    const std::string sent = Letters(200000);
    std::string got;
    ULONG size = Get<SERIAL_COMMPROP>(IOCTL_SERIAL_GET_PROPERTIES).CurrentRxQueue;
    for (size_t done = 0; done < sent.size(); done += 20) {
        DrvPrint(RecordOf(modem).hw, sent.substr(done, 10).c_str());
        bench.pc.Run(random() % 600 * 1us);
        const RequestPtr request = done % 80 == 0 ? file.Control(IOCTL_SERIAL_SET_QUEUE_SIZE,
                                                                 Pack(SERIAL_QUEUE_SIZE{size += 1 + random() % 20}))
                                                  : file.Read(1 + random() % 120);
        // Bytes that reach the read it has handed to the byte pump are newer than any left in the ring.
        DrvPrint(RecordOf(modem).hw, sent.substr(done + 10, 10).c_str());
        request->Wait();
        EXPECT_THAT(request->status, AnyOf(STATUS_SUCCESS, STATUS_TIMEOUT));
        got += request->Text();
    }
    bench.pc.Run(20ms);
    got += ReadWaiting();
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(Get<SERIAL_COMMPROP>(IOCTL_SERIAL_GET_PROPERTIES).CurrentRxQueue, size);
}

// The port's requests end on the other processor while the handle closes; the simulated kernel stops the test at a
// request completed twice or left behind.
TEST_F(SerialRaces, AHandleClosesWhileItsReadsWritesAndWaitsArePending)
{
    file.Close();
    std::map<NTSTATUS, int> outcomes;
    // A block of samples, which moves the bytes, comes every 6 ms.
    for (Duration pause = 0us; pause < 40ms; pause += 730us) {
        ASSERT_EQ(file.Open("COM3"), STATUS_SUCCESS);
        Set(IOCTL_SERIAL_SET_WAIT_MASK, ULONG{SERIAL_EV_RXCHAR | SERIAL_EV_TXEMPTY});
        // More than the core takes at once, echoed back as it goes.
        const std::vector<RequestPtr> requests = {file.Control(IOCTL_SERIAL_WAIT_ON_MASK, {}, 4), file.Read(5000),
                                                  file.Write(Letters(20000)), file.Write(Letters(300)),
                                                  file.Read(5000)};
        bench.pc.Run(pause);
        file.Close();
        for (const RequestPtr& request : requests) {
            EXPECT_TRUE(request->Done());
            ++outcomes[request->status];
        }
    }
    EXPECT_THAT(outcomes, UnorderedElementsAre(Pair(STATUS_SUCCESS, Gt(0)), Pair(STATUS_CANCELLED, Gt(0))));
    EXPECT_THAT(ComPort("COM3").Command("AT"), EndsWith("OK\r\n"));
}
