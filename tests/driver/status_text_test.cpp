#include "base/message.h"
#include "driver/diagnostics/status_fields.h"
#include "driver/diagnostics/status_text.h"

#include <gmock/gmock.h>

namespace {

std::string LineOf(const StatusRecord& record)
{
    ShortText<STATUS_LINE_LENGTH> line;
    StatFormatStatusRecord(record, line);
    return line.Text();
}

/// By the numbers of its codes, so that these tests also pin the numbering.
template <typename... Values>
std::string Line(int code, Values... values)
{
    return LineOf({static_cast<Status>(code), values...});
}

} // namespace

TEST(StatusText, GivesEachKindOfRecordItsLine)
{
    const uint8_t supervisory[] = {3, 9, 11}, unnumbered[] = {1, 0x7F}, information[] = {3, 4, 7, 0xAB};
    const uint8_t mp[] = {0x02, 0x80, 0x34, 0x12, 0, 0, 1, 0}, suv[] = {0x01, 0x00}, cp[16] = {0x02, 0x90};
    const uint8_t linkRequest[] = {1, 2, 0x1F};
    const MnpFrameReport request{2, 5, linkRequest};
    const std::pair<std::string, const char*> lines[] = {
        {Line(2, 0x80), "Modulation: v.32/v.32bis/v.32terbo "},
        {Line(3, 5), "Rx symbol rate:\t\t\t  3429 Hz\t"},
        {Line(4, -1), "Tx symbol rate:\t\t\t     0 Hz\t"},
        {Line(8, -17), "Tx power adjustment:\t\t    -2 dB\t"},
        {Line(11, 0x100), "RxRate:   9600 bps "},
        {Line(15) + Line(16, 0x100) + Line(18, 0) + Line(21, 106, 1) + Line(45, 203) + Line(65, 5) +
             Line(65537, 0x40001),
         ""},
        {Line(17, 0x30), "v.22 signal "},
        {Line(21, 109, 1) + Line(21, 108, 0), "V.24 circuit 109  ON V.24 circuit 108  OFF"},
        {Line(22, 1) + Line(22, 0), "Hook switch  ON Hook switch OFF "},
        {Line(45, 202) + Line(2002, 1), "Status code 45, value 202 Status code 2002, value 1 "},
        {Line(64, 134), "Training progress code 134 "},
        {Line(64, 27, 2), "V34 Phase 2 detected INFO2 sequence "},
        {Line(64, 42, 0x040A0010), "Projected data rate for 3200 symbol rate, is 24000 bps (in-band SNR =  1.0 dB) "},
        {Line(64, 10, mp), "MP' detected\t8002 1234    0    1 "},
        {Line(64, 79, cp).substr(0, 19), "CPs' detected\t9002 "},
        {Line(64, 129, suv), "SUVu  sent\t   1 "},
        {Line(64, 119, 3), "unknown MH signal 3 detected "},
        {Line(64, 123, 9), "V34 phase 2: return to V8, unknown code 9 "},
        {Line(65, 2, 0x28), "Rx Signal Level:\t -2.5000 dBm\t"},
        {Line(65, 30, 3, linkRequest), "V8 call menu signal CM data:01021f\t"},
        {Line(68, 3, -1), "Break received (expedited/destructive) default length \t"},
        {Line(69, 10, 3, supervisory), "LAPM TxFRAME l=  3 SUPW(REJ, nr=5) -  3  9  b "},
        {Line(69, 11, 2, unnumbered), "LAPM RxFRAME l=  2 UNM(SABME) -  1 7f "},
        {Line(69, 11, 4, information), "LAPM RxFRAME l=  4 INFO (ns=2, nr=3) -  3  4  7 ab "},
        {Line(69, 8, 9), "LAPM Error: unknown\t"},
        {Line(70, 8, 3), "LAPM compression enabled       \t"},
        {Line(72, 0, 9), "Caller ID error    9 "},
        {Line(72, 3, 8, "01021345"), "Caller ID: IDtime: 01/02, 13:45 "},
        {Line(72, 5, 3, "AB"), "Caller ID: name: AB "},
        {Line(79, 15, 4), "V8bis status 15, value 4 "},
        {Line(80, 8, "Tx", &request), "MNP Tx LR LI=5 FrLen=2, Data[1-X]= 2,1F,\n"},
        {Line(80, 9, "Rx", nullptr), "MNP Rx NULL\t"},
        {Line(89, 13, 0x2A, nullptr, 7), "V80RxFrame(Time=7) L= 42 V80 SAM status: 0x2A "},
        {Line(95, 1, nullptr, -1, nullptr, 0), "V8bis +A8R:1,"},
        {Line(103, 5, 1001, 0), "Codec Status: Watchdog timer fired. Codec restarted ( 1001 ms elapsed)\t"},
        {Line(103, 7, 10, 11), "Codec Status 7, Argument 1: 0xA, Argument 2: 0xB"},
        {Line(106, 16, 0x10) + Line(106, 21),
         "Connection Status Info 16 :  Protocol: LAPMConnection Status Info 21 :  Unknown code 21\t"},
        {Line(128, 1000, 50, 5, 3),
         "Modem : 1000 bits / 50 blocks received; 5 bit / 3 block errors;\tBER: 0.50e-2 ;\tBLER: ****\t"},
        {Line(65537, 0x20005), "AT Command FRH = 5, FRH0 state\t"},
    };
    for (const auto& [line, expected] : lines)
        EXPECT_EQ(line, expected);
}

TEST(StatusText, ShowsFixedPointNumbersAndRatios)
{
    const auto text = [](auto format, auto... values) {
        NumberText number;
        format(values..., number);
        return std::string(number);
    };
    EXPECT_EQ(text(StatFormatQ4, 0x25) + text(StatFormatQ4, 0x21) + text(StatFormatQ4, 0x20), " 2.3125 2.0625 2.0");
    EXPECT_EQ(text(StatFormatQ4, INT32_MIN), "-134217728.0");
    EXPECT_EQ(text(StatFormatQ8, 0x101) + text(StatFormatQ8, 0x10A) + text(StatFormatQ8, -0x180) +
                  text(StatFormatQ8, 0x100),
              " 1.0039 1.039-1.50 1.000");
    EXPECT_EQ(text(StatFormatErrorRatio, 6u, 5u) + text(StatFormatErrorRatio, 0u, 50u) +
                  text(StatFormatErrorRatio, 5u, 100000u),
              "NaN0.000.5000e-4");
}

TEST(StatusText, CutsWhatACallerOnTheLineMakesTooLong)
{
    const std::string text(255, 'W');
    EXPECT_EQ(Line(72, 5, 73, text.data()), "Caller ID: name: " + text.substr(0, 73) + " ");
    EXPECT_EQ(Line(72, 8, 255, text.data()).size(), STATUS_LINE_LENGTH);
    EXPECT_EQ(Line(69, 10, 60, text.data()).size(), std::string("LAPM TxFRAME l= 60 UNM(????"
                                                                ") - ")
                                                            .size() +
                                                        48 * 3);
}
