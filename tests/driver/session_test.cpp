#include "sim/line/signalling.h"
#include "tests/support/pc_bench.h"

using namespace sim;
using namespace testing;
using namespace std::string_literals;

namespace {

constexpr size_t RING_BYTES = 1 << 20;

/// Counts the lines of each trace code. A block of samples must be whole; any line without a code counts under -1.
std::map<int, int> Census(const std::string& recording)
{
    std::map<int, int> counts;
    std::istringstream lines(recording);
    for (std::string line; std::getline(lines, line);) {
        int code = -1, bodyStart = 0;
        std::sscanf(line.c_str(), "%d:%n", &code, &bodyStart);
        const bool whole = bodyStart > 0 && line[size_t(bodyStart)] == '\t' && std::ranges::count(line, '\t') > 0 &&
                           (code != 18 || std::ranges::count(line, ' ') == BLOCK_SAMPLES);
        // A few status texts end with a line feed of their own.
        if (!line.empty())
            ++counts[whole ? code : -1];
    }
    return counts;
}

} // namespace

TEST(Session, TheFileIsWellFormedAcrossAWrapOfTheRing)
{
    PcBench bench({.timing = {.processors = 2}});
    bench.pc.productKey.Set("QUARNSetupGlobal", 9);
    bench.Plug();
    bench.Plug();
    ComPort caller("COM3"), answerer("COM4");
    const double start = bench.pc.Now();
    ASSERT_TRUE(PlaceCall(caller, answerer));
    caller.Send("AB");
    bench.pc.Run(5s);
    const double blocks = (bench.pc.Now() - start) * 1000 / BLOCK_MS;
    caller.Close();

    const std::string& file = bench.pc.machine.disk["\\??\\C:\\session.rec.COM3"];
    EXPECT_GT(file.size(), RING_BYTES);
    EXPECT_TRUE(file.ends_with('\n'));
    std::map<int, int> counts = Census(file);
    EXPECT_EQ(counts[-1], 0);
    EXPECT_GT(counts[18], blocks - 10);
    EXPECT_EQ(counts[93], 181);
    for (const std::string& line : {"\n49:\t65 66 \n"s, "\n19:\t\n"s, "\n45:\t20 66 108 1 0 "s})
        EXPECT_NE(file.find(line), std::string::npos) << line;
    EXPECT_EQ(bench.pc.machine.disk["\\??\\C:\\session.rec.COM4"], "") << "only the first device has a ring by itself";
}

TEST(Session, AClientThatFallsBehindLosesWholeLinesAndLongRecordsAreCut)
{
    PcBench bench;
    Modem& modem = bench.Plug();
    ComPort port("COM3");
    EXPECT_THAT(bench.Xface(XFACE_READ_SESSION, {}, 100)->output, IsEmpty());
    bench.Xface(XFACE_START_SESSION_CAPTURE);

    const std::vector<int32_t> words(1325, INT32_MIN);
    const auto record = [&](int count) {
        const CoreLock lock(RecordOf(modem).hw);
        for (int i = 0; i < count; ++i)
            RecTrace({Trace::V92_DATA, Count(words), words.data()});
    };
    record(1);
    EXPECT_EQ(bench.Xface(XFACE_READ_SESSION, {}, 10)->Text(), "99:\t1325 -");
    record(200);
    const std::string rest = bench.Xface(XFACE_READ_SESSION, {}, 2 * RING_BYTES)->Text();
    EXPECT_THAT(rest.size(), AllOf(Le(RING_BYTES), Gt(RING_BYTES - 8192)));
    EXPECT_THAT(rest.substr(0, 10), StartsWith("\n99:\t1325 "));
    EXPECT_EQ(rest.find('\n', 1), 8192u);
}

TEST(Session, TheSetupBitHoldsForOneOpen)
{
    PcBench bench;
    bench.pc.productKey.Set("QUARNSetup", Option::SESSION_RING | Option::CALL_AUDIO);
    bench.Plug();
    ComPort port("COM3");
    EXPECT_EQ(bench.pc.productKey.Number("QUARNSetup"), Option::CALL_AUDIO);
    EXPECT_THAT(bench.Xface(XFACE_READ_SESSION, {}, 100)->output, SizeIs(100));
}

TEST(Session, RecordsTheLongestNameThatACallerCanSend)
{
    PcBench bench;
    bench.pc.productKey.Set("QUARNSetupGlobal", 9);
    const std::string name(73, 'N');
    bench.exchange.tones.callerName.clear();
    Modem& modem = bench.Plug();
    bench.Plug();
    ComPort called("COM3"), caller("COM4");
    called.Command("AT+VCID=1");
    caller.Send("ATDT101\r");
    ASSERT_TRUE(called.Await("RING", 20s));
    bench.pc.Run(500ms);
    // It fits in a message only without a date and a number.
    modem.jack.Inject(CallerIdBurst(CallerIdMessage("", "", name), -18));
    EXPECT_TRUE(called.Await(name.substr(0, 15), 10s)) << called.received;
    called.Close();

    const std::string& file = bench.pc.machine.disk["\\??\\C:\\session.rec.COM3"];
    EXPECT_EQ(Census(file)[-1], 0);
    EXPECT_NE(file.find("\n51:\tCaller ID name " + name + " \n"), std::string::npos);
}

/// A port's session ring that the test reads itself. It holds the core lock, so the core adds nothing meanwhile.
class RecorderRing : public Test {
protected:
    static constexpr size_t LONGEST_LINE = 8192;

    RecorderRing()
    {
        bench.Xface(XFACE_START_SESSION_CAPTURE);
        lock.emplace(RecordOf(modem).hw);
        Read(RING_BYTES);
    }

    std::string Read(size_t most)
    {
        return {taken.begin(), taken.begin() + RecReadRing(ring, std::span(taken).first(most))};
    }

    std::string Peek()
    {
        const uint8_t* span;
        const size_t count = RecPeekRing(ring, span);
        return {span, span + count};
    }

    static void Status(const char* text) { RecTrace({Trace::STATUS_TEXT, static_cast<int>(std::strlen(text)), text}); }

    void LongLines(size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            RecTrace({Trace::V92_DATA, Count(words), words.data()});
    }

    PcBench bench;
    Modem& modem = bench.Plug();
    ComPort port{"COM3"};
    SessionRing& ring = RecordOf(modem).session.ring;
    std::optional<CoreLock> lock;
    std::vector<uint8_t> taken = std::vector<uint8_t>(RING_BYTES);
    const std::vector<int32_t> words = std::vector<int32_t>(1325, INT32_MIN);
};

// The recorder writes the file from the ring outside the core lock, while a client of the control device may take
// text too: neither may take what the other took, nor anything that was never written.
TEST_F(RecorderRing, IsSharedWithAClient)
{
    Status("first");
    EXPECT_EQ(Peek(), "51:\tfirst\n");
    EXPECT_EQ(Read(3), "51:");
    RecAdvanceRing(ring, 10);
    EXPECT_EQ(Read(100), "");

    Status("second");
    EXPECT_EQ(Peek(), "51:\tsecond\n");
    Status("third");
    EXPECT_EQ(Read(100), "51:\tsecond\n51:\tthird\n");
    RecAdvanceRing(ring, 11);
    EXPECT_EQ(Peek(), "");
    Status("fourth");
    EXPECT_EQ(Read(100), "51:\tfourth\n");
}

// The core may lap the ring while the recorder writes a span to a slow disk.
TEST_F(RecorderRing, GoesOnFromItsSpanAfterTheWriterLapsIt)
{
    // The span must not reach the ring's end.
    if (RING_BYTES - ring.writePos % RING_BYTES < LONGEST_LINE) {
        LongLines(1);
        Read(RING_BYTES);
    }
    LongLines(1);
    ASSERT_EQ(Peek().size(), LONGEST_LINE);
    // Overwrites the start of the span, and nothing after it.
    LongLines(RING_BYTES / LONGEST_LINE - 1);
    Status("lap");
    RecAdvanceRing(ring, LONGEST_LINE);
    const std::string rest = Read(RING_BYTES);
    EXPECT_EQ(rest.size(), RING_BYTES - LONGEST_LINE + std::strlen("51:\tlap\n"));
    EXPECT_THAT(rest, AllOf(StartsWith("99:\t1325 -2147483648 "), EndsWith("\n51:\tlap\n")));
}
