// The texts and numbers of the results.
#include "controller/dte/results.h"

#include "base/format.h"
#include "controller/call/call.h"
#include "controller/call/line.h"
#include "controller/dte/port.h"
#include "controller/dte/response.h"
#include "controller/settings/fields.h"
#include "controller/settings/modulations.h"
#include "controller/v80/v80.h"
#include "link/compression/transparency.h"

namespace {

struct ResultText {
    const char* numeric;
    const char* verbose;
};

struct ResultRow {
    ResultText text;
    uint8_t minimumLevel; ///< below this X level the substitute is sent
    ResultCode substitute;
};

/// By ResultCode.
constexpr ResultRow RESULTS[] = {
    {{"0", "OK"}},
    {{"1", "CONNECT"}},
    {{"2", "RING"}},
    {{"3", "NO CARRIER"}},
    {{"4", "ERROR"}},
    {{"6", "NO DIALTONE"}, 2, ResultCode::NO_CARRIER},
    {{"7", "BUSY"}, 3, ResultCode::NO_CARRIER},
    {{"200", "RRING"}},
    {{"201", "NO BONGTONE"}, 5, ResultCode::NO_CARRIER},
    {{"202", "REORDER"}, 3, ResultCode::NO_CARRIER},
    {{"203", "WARBLE"}, 3, ResultCode::NO_CARRIER},
    {{"89", "BLACKLISTED"}, 3, ResultCode::COMMAND_ERROR},
    {{"88", "DELAYED"}, 3, ResultCode::COMMAND_ERROR},
    {{"33", "FAX"}},
    {{"35", "DATA"}},
    {{"204", "CALL WAITING DETECTED"}, 3, ResultCode::NO_CARRIER},
    {{"205", "NO LINE CURRENT"}, 3, ResultCode::NO_CARRIER},
    {{"+F4", "+FCERROR"}},
    {{"8", "NO ANSWER"}},
    {{"170", "RING A"}},
    {{"171", "RING B"}},
    {{"172", "RING C"}},
    {{"173", "RING D"}},
};

/// By ErrorControl and by Compression.
constexpr ResultText PROTOCOLS[4] = {{"206", "NONE"}, {"207", "LAPM"}, {"208", "ALT"}, {"206", "NONE"}};
constexpr ResultText COMPRESSORS[4] = {{"209", "NONE"}, {"210", "V.42bis"}, {"211", "CLASS 5"}, {"212", "V.44"}};

constexpr const char* UNLISTED_RATE_CODE = "12";

/// Numeric CONNECT and CARRIER codes, by the position of the rate's bit; null for an unlisted rate.
constexpr const char* LINE_RATE_CODES[RATE_BITS] = {
    nullptr, "22", "40", "9",  "5",  "10", "11",    "24", nullptr, "25", "13", "86", "14",
    "55",    "56", "57", "58", "59", "60", nullptr, "28", "18",    "87", "90", "91", "92",
};
constexpr const char* PCM_RATE_CODES[RATE_BITS] = {
    "56",  "98",  "99", "100", "101", "102", "70",  "103", "104", "72",  "105", "106", "74",
    "107", "108", "76", "109", "110", "78",  "111", "112", "80",  "113", "114", "82",  "115",
};

/// The X levels at which CONNECT stands alone.
constexpr uint32_t BASIC_LEVEL = 0;
constexpr uint32_t BASIC_CONNECT_LEVEL = 7;

const char* RateCode(RateMask rate)
{
    const auto& codes = rate & RATE_PCM ? PCM_RATE_CODES : LINE_RATE_CODES;
    for (int position = 0; position < RATE_BITS; ++position) {
        if ((rate & ~RATE_PCM) == Bit(position) && codes[position])
            return codes[position];
    }
    return UNLISTED_RATE_CODE;
}

/// A rate as a text, which the status log then shows whole.
struct RateText {
    char digits[11];

    explicit RateText(RateMask rate) { CoreFormatDecimal(CtlRateBitToBps(rate), digits, 0); }
};

void Send(const char* verboseFormat, const ResultText& text)
{
    if (setting::VERBOSE.IsOn())
        CtlPrintf(verboseFormat, text.verbose);
    else
        CtlPrintf("%s\r", text.numeric);
}

const char* ConnectSuffix(const ConnectionInfo& info)
{
    if (!setting::CONNECT_SUFFIX.IsOn())
        return setting::CONNECT_ARQ.IsOn() && info.Protocol() != ErrorControl::NONE ? "/ARQ" : "";
    switch (info.Compressor()) {
    case Compression::V42BIS: return " V42bis";
    case Compression::V44: return " V44";
    case Compression::MNP5: return " MNP5";
    case Compression::NONE: break;
    }
    return info.Protocol() == ErrorControl::LAPM ? " V42" : info.Protocol() == ErrorControl::MNP ? " MNP4" : " NoEC";
}

void SendDataConnect()
{
    const ConnectionInfo& info = CtlConnection();
    if (setting::PROTOCOL_RESULT.IsOn())
        Send("\r\nPROTOCOL: %s\r\n", PROTOCOLS[Raw(info.Protocol())]);
    if (setting::COMPRESSION_RESULT.IsOn())
        Send("\r\nCOMPRESSION: %s\r\n", COMPRESSORS[Raw(info.Compressor())]);
    CtlReportIlrr();

    const RateMask rate = setting::CONNECT_LINE_RATE.IsOn() ? info.rxRate : CtlDte().rate;
    const bool fixedRate = setting::FIXED_PCM_CONNECT_RATE.IsOn() && (rate & RATE_PCM);
    if (setting::VERBOSE.IsOn())
        CtlPrintf("\r\nCONNECT %s%s\r\n", fixedRate ? "52000" : RateText(rate).digits, ConnectSuffix(info));
    else
        CtlPrintf("%s\r", RateCode(rate));
}

} // namespace

void CtlSendResultCode(ResultCode code)
{
    CoreTraceValues(Trace::RESULT_CODE, code);
    CtlReport(Status::RESULT_CODE, code);

    const bool connect = code == ResultCode::CONNECT;
    if (code == ResultCode::NO_CARRIER && CtlSyncAccessSelected())
        V80SendIndication(V80Indication::CARRIER_LOST);
    if (connect && !setting::SPEAKER_MODE.Is(SpeakerMode::ALWAYS) && !CtlIsClass(ServiceClass::VOICE))
        CtlSetSpeaker(false);
    if (setting::QUIET.IsOn())
        return;

    const uint32_t level = setting::RESULT_LEVEL.Get();
    if (connect && CtlIsClass(ServiceClass::DATA) && level != BASIC_LEVEL && level != BASIC_CONNECT_LEVEL)
        return SendDataConnect();
    if (connect)
        CtlReportIlrr();
    const ResultRow& row = RESULTS[Raw(code)];
    Send("\r\n%s\r\n", level < row.minimumLevel ? RESULTS[Raw(row.substitute)].text : row.text);
}

void CtlCarrierReport()
{
    CtlModulationReport();
    if (setting::QUIET.IsOn() || !setting::CARRIER_RESULT.IsOn())
        return;

    const ConnectionInfo& info = CtlConnection();
    const RateText rxRate(info.rxRate);
    if (setting::VERBOSE.IsOn() && setting::CARRIER_BOTH_RATES.IsOn())
        CtlPrintf("\r\nCARRIER %s/%s \r\n", rxRate.digits, RateText(info.txRate).digits);
    else
        Send("\r\nCARRIER %s\r\n", {RateCode(info.rxRate), rxRate.digits});
}

void CtlModulationReport()
{
    const ConnectionInfo& info = CtlConnection();
    if (!setting::MODULATION_REPORT.IsOn())
        return;
    for (const ModulationRow& row : MODULATION_ROWS) {
        if ((row.modulations & info.rxModulation) && (row.rates & (info.rxRate | info.txRate))) {
            CtlPrintf("\r\n+MCR:%s\r\n", row.name);
            CtlPrintf("\r\n+MRR:%L,%L\r\n", CtlRateBitToBps(info.txRate), CtlRateBitToBps(info.rxRate));
            CtlPrintf("\r\n+MSC:%D\r\n", info.seamlessRateChange != 0);
            return;
        }
    }
}

void CtlErrorControlReport()
{
    if (setting::ERROR_CONTROL_REPORT.IsOn())
        CtlPrintf("\r\n+ER:%s\r\n", PROTOCOLS[Raw(CtlConnection().Protocol())].verbose);
}

void CtlCompressionReport(uint32_t directions)
{
    if (!setting::COMPRESSION_REPORT.IsOn())
        return;
    const Compression compressor = directions ? CtlConnection().Compressor() : Compression::NONE;
    const char* type = compressor == Compression::V42BIS ? "V42B" : compressor == Compression::V44 ? "V44" : "NONE";
    const char* suffix = directions == COMPRESS_TX ? "TD" : directions == COMPRESS_RX ? "RD" : "";
    CtlPrintf("\r\n+DR: %s %s\r\n", type, suffix);
}

void CtlReportIlrr()
{
    if (setting::DTE_RATE_REPORT.IsOn())
        CtlPrintf("\r\n+ILRR:%L\r\n", CtlRateBitToBps(CtlDte().rate));
}
