// Whole fax calls between the class 1 commands and the independent library's T.30. The test plays the application: it
// takes a page from the library, and in a second call sends the same octets back.
#include "tests/interop/peer.h"

#include <filesystem>
#include <random>
#include <tiffio.h>
#include <unistd.h>

namespace {

constexpr int WIDTH = 1728, ROWS = 60;
using Image = std::vector<std::vector<uint8_t>>;
using Tiff = std::unique_ptr<TIFF, void (*)(TIFF*)>;

Image Scribbles()
{
    std::mt19937 random;
    Image image(ROWS, std::vector<uint8_t>(WIDTH / 8));
    for (auto& row : image)
        for (int i = 0; i < 12; ++i)
            row[random() % row.size()] = uint8_t(random());
    return image;
}

void WriteTiff(const std::string& path, Image image)
{
    const Tiff tiff(TIFFOpen(path.c_str(), "w"), TIFFClose);
    const std::pair<uint32_t, int> fields[] = {{TIFFTAG_IMAGEWIDTH, WIDTH},
                                               {TIFFTAG_IMAGELENGTH, ROWS},
                                               {TIFFTAG_BITSPERSAMPLE, 1},
                                               {TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3},
                                               {TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE},
                                               {TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH}};
    for (const auto& [tag, value] : fields)
        TIFFSetField(tiff.get(), tag, value);
    TIFFSetField(tiff.get(), TIFFTAG_XRESOLUTION, 204.0);
    TIFFSetField(tiff.get(), TIFFTAG_YRESOLUTION, 98.0);
    for (int y = 0; y < ROWS; ++y)
        TIFFWriteScanline(tiff.get(), image[y].data(), y);
}

Image ReadTiff(const std::string& path)
{
    const Tiff tiff(TIFFOpen(path.c_str(), "r"), TIFFClose);
    uint32_t rows = 0;
    if (tiff)
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &rows);
    Image image(rows, std::vector<uint8_t>(WIDTH / 8));
    for (uint32_t y = 0; y < rows; ++y)
        TIFFReadScanline(tiff.get(), image[y].data(), y);
    return image;
}

// T.30's control fields, first bit lowest; the calling terminal adds CALLER.
constexpr char DIS = '\x80', DCS = '\x82', CFR = '\x84', FTT = '\x44', EOP = '\x2E', MCF = '\x8C', DCN = '\xFA',
               CALLER = 1;
constexpr char RECEIVER = 0x02, RATE_BITS = 0x3C, ANY_LENGTH_NO_FILL = 0x78;
constexpr char FINAL_FRAME = 0x13;
const std::string END = "\x10\x03";

struct Speed {
    const char* name;
    int bps;
    int checkCode, pageCode;
    char offered, chosen; ///< the rate bits of DIS and of DCS
};

/// V.17 trains long for the check, then briefly for the page.
constexpr Speed SPEEDS[] = {{"V27ter_2400", 2400, 24, 24, 0x08, 0x00},  {"V27ter_4800", 4800, 48, 48, 0x08, 0x08},
                            {"V29_7200", 7200, 72, 72, 0x0C, 0x0C},     {"V29_9600", 9600, 96, 96, 0x0C, 0x04},
                            {"V17_7200", 7200, 73, 74, 0x2C, 0x2C},     {"V17_9600", 9600, 97, 98, 0x2C, 0x24},
                            {"V17_12000", 12000, 121, 122, 0x2C, 0x28}, {"V17_14400", 14400, 145, 146, 0x2C, 0x20}};

struct Session : PeerCall {
    explicit Session(Role role) : PeerCall({.snrDb = 35}), fax(fax_init(nullptr, role == Role::ANSWERING), fax_free)
    {
        t30_set_supported_modems(T30(), T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17);
        fax_set_transmit_on_idle(fax.get(), true);
        modem.Send("ATE0X3+FCLASS=1\r");
        Until("OK\r\n");
        modem.Send(role == Role::CALLING ? "ATDT1\r" : "ATA\r");
        if (role == Role::CALLING)
            clock.RunUntil([&] { return modem.Seen(Status::DIALLING, DialEvent::COMPLETED); }, 10);
        peer = [this](Samples rx, Samples tx) {
            fax_rx(fax.get(), rx.data(), Count(rx));
            fax_tx(fax.get(), tx.data(), Count(tx));
        };
    }

    t30_state_t* T30() { return fax_get_t30_state(fax.get()); }

    /// What came before the text.
    std::string Until(const std::string& text)
    {
        if (!Await(text, 15))
            throw std::runtime_error("no " + text + " in " + modem.received.substr(0, 200));
        const std::string before = modem.received.substr(0, modem.received.find(text));
        modem.received.erase(0, before.size() + text.size());
        return before;
    }

    void Command(const std::string& command, const char* result = "CONNECT\r\n")
    {
        if (!command.empty())
            modem.Send("AT" + command + "\r");
        Until(result);
    }

    /// Returns the last frame from its control field on. The first needs no command after a dial.
    std::string ReceiveFrames(std::string command = "+FRH=3")
    {
        for (;; command = "+FRH=3") {
            Command(command);
            const std::string frame = Until("\r\nOK\r\n");
            if (frame.at(1) == FINAL_FRAME)
                return frame.substr(2);
        }
    }

    void SendFrame(const std::string& frame, const std::string& command = "+FTH=3")
    {
        Command(command);
        modem.Send(std::string{'\xFF', FINAL_FRAME} + frame + END);
        Until("OK\r\n");
    }

    /// With its DLEs still doubled.
    std::string ReceiveData(int code)
    {
        Command("+FRM=" + std::to_string(code));
        return Until(END + "\r\nNO CARRIER\r\n");
    }

    void SendData(int code, const std::string& data)
    {
        Command("+FTS=7", "OK\r\n");
        Command("+FTM=" + std::to_string(code));
        modem.Send(data + END);
        Until("OK\r\n");
    }

    void ExpectSuccess(int bps)
    {
        clock.Run(2);
        t30_stats_t statistics;
        t30_get_transfer_statistics(T30(), &statistics);
        EXPECT_EQ(statistics.current_status, T30_ERR_OK);
        EXPECT_EQ(statistics.pages_tx + statistics.pages_rx, 1);
        EXPECT_EQ(statistics.bit_rate, bps);
    }

    Owned<fax_state_t> fax;
};

std::string ReceivePage(const Speed& speed, const std::string& path)
{
    Session call(Role::ANSWERING);
    t30_set_tx_file(call.T30(), path.c_str(), -1, -1);
    call.SendFrame({DIS, 0, char(RECEIVER | speed.offered), ANY_LENGTH_NO_FILL}, "");
    // The library begins at its fastest rate, and steps down at each failure to train until it reaches this one.
    for (;;) {
        const std::string dcs = call.ReceiveFrames();
        EXPECT_EQ(dcs.at(0), DCS | CALLER);
        const char chosen = dcs.at(2) & RATE_BITS;
        const auto proposed = std::ranges::find(SPEEDS, chosen, &Speed::chosen);
        if (proposed == std::end(SPEEDS) || proposed->bps < speed.bps) {
            ADD_FAILURE() << "DCS rate bits " << int(chosen);
            return {};
        }
        const std::string check = call.ReceiveData(proposed->checkCode);
        if (proposed->chosen == speed.chosen) {
            EXPECT_NE(check.find(std::string(speed.bps / 8 * 14 / 10, 0)), std::string::npos);
            break;
        }
        call.SendFrame({FTT});
    }
    call.SendFrame({CFR});
    const std::string page = call.ReceiveData(speed.pageCode);
    EXPECT_EQ(call.ReceiveFrames().at(0), EOP | CALLER);
    call.SendFrame({MCF});
    EXPECT_EQ(call.ReceiveFrames().at(0), DCN | CALLER);
    call.ExpectSuccess(speed.bps);
    return page;
}

void SendPage(const Speed& speed, const std::string& page, const std::string& path)
{
    Session call(Role::CALLING);
    t30_set_rx_file(call.T30(), path.c_str(), -1);
    EXPECT_EQ(call.ReceiveFrames("").at(0), DIS);
    call.SendFrame({DCS | CALLER, 0, char(RECEIVER | speed.chosen), ANY_LENGTH_NO_FILL});
    call.SendData(speed.checkCode, std::string(speed.bps / 8 * 3 / 2, 0));
    EXPECT_EQ(call.ReceiveFrames().at(0), CFR);
    call.SendData(speed.pageCode, page);
    call.Command("+FTS=7", "OK\r\n");
    call.SendFrame({EOP | CALLER});
    EXPECT_EQ(call.ReceiveFrames().at(0), MCF);
    call.SendFrame({DCN | CALLER});
    call.ExpectSuccess(speed.bps);
}

struct FaxCall : testing::TestWithParam<Speed> {};

TEST_P(FaxCall, APageGoesEachWay)
{
    const std::string stem = testing::TempDir() + "page" + std::to_string(getpid());
    const std::string original = stem + "-out.tif", returned = stem + "-back.tif";
    WriteTiff(original, Scribbles());
    SendPage(GetParam(), ReceivePage(GetParam(), original), returned);
    EXPECT_TRUE(ReadTiff(returned) == Scribbles());
    std::filesystem::remove(original);
    std::filesystem::remove(returned);
}

INSTANTIATE_TEST_SUITE_P(Peer, FaxCall, testing::ValuesIn(SPEEDS), [](auto& test) { return test.param.name; });

} // namespace
