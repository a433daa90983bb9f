// In-band sequences in the data: commands from the DTE, and the transparency that lets data hold EM.
#include "controller/call/connection_info.h"
#include "controller/call/hang_up.h"
#include "controller/dte/command_line.h"
#include "controller/dte/port.h"
#include "controller/settings/modulations.h"
#include "controller/v80/state.h"
#include "link/data_link.h"

namespace {

using ByteRole = InBandScanner::ByteRole;

// The commands behind InBand::EXTENDED_0.
constexpr uint8_t SEND_BREAK = 0x40;
constexpr uint8_t COMMAND_LINE = 0x42;

// What stands for EM, and for EM with its eighth bit, on the way to the DTE.
constexpr uint8_t SHIELDED_EM = 0x7C;
constexpr uint8_t SHIELDED_EM_HIGH = 0x76;

constexpr int RATE_PARAMETERS = 2;

bool IsExtended(InBand code)
{
    return code == InBand::EXTENDED_MANUFACTURER || code == InBand::EXTENDED_0 || code == InBand::EXTENDED_1;
}

/// The synchronous-access framer does its own shielding.
bool ShieldsData()
{
    return V80().Mode() != InBandMode::OFF && !V80IsSyncAccessActive();
}

/// The byte as the scanners are to see it.
uint8_t Significant(uint8_t byte)
{
    return V80().Mode() == InBandMode::SEVEN_BIT && !V80IsSyncAccessActive() ? WithoutParity(byte) : byte;
}

/// A command that outgrows the buffer is dropped.
void Collect(V80State& v80, uint8_t byte)
{
    const ByteRole role = v80.commandScanner.Take(byte);
    if (role == ByteRole::DATA || role == ByteRole::ESCAPE) {
        v80.commandLength = 0;
        return;
    }
    if (v80.commandLength++ >= Count(v80.command))
        return;
    v80.command[v80.commandLength - 1] = byte;
    if (v80.commandScanner.BetweenSequences())
        v80.inbandRing.Write(ConstBytes(v80.command).first(v80.commandLength));
}

void RunCommandLine(ConstBytes characters)
{
    std::array<char, INBAND_RING_BYTES> text{};
    std::ranges::transform(characters, text.begin(), [](uint8_t byte) { return UpperCase(WithoutParity(byte)); });
    uint8_t position = 0;
    CommandLine line{text.data() + AtMatchKeyword(text.data(), "AT"), position};
    V80().replyCapture = true;
    CtlExecuteCommandLine(line);
    V80SendPendingCodeAndReset();
    V80().replyCapture = false;
}

/// `body` is the command byte and its parameters.
void RunExtended(ConstBytes body)
{
    constexpr int BREAK_UNIT_MS = 10;
    if (body.size() >= 4 && body[0] == SEND_BREAK)
        Dispatch(Message::SEND_BREAK, BreakType::IN_SEQUENCE,
                 ((body[3] * 16 + body[2]) * 16 + body[1]) * BREAK_UNIT_MS);
    else if (!body.empty() && body[0] == COMMAND_LINE)
        RunCommandLine(body.subspan(1));
}

void RunSyncAccessCommand(InBand code)
{
    switch (code) {
    case InBand::END_OF_CALL:
        CtlCall().pendingResult = ResultCode::OK;
        CtlSetCause(Cause::HANGUP_COMMAND);
        CtlBeginHangup();
        break;
    case InBand::COMMAND_MODE:
        CtlEnterCommandMode();
        V80SendCode(Raw(code));
        break;
    case InBand::RENEGOTIATE: Dispatch(Message::RENEGOTIATE); break;
    case InBand::RETRAIN: Dispatch(Message::RETRAIN); break;
    default: break;
    }
}

void Run(ConstBytes command)
{
    const InBand code{command[0]};
    if (code == InBand::EXTENDED_0)
        RunExtended(command.subspan(2));
    else if (code == InBand::INDICATIONS_OFF || code == InBand::INDICATIONS_ON)
        V80().indicationsOff = code == InBand::INDICATIONS_OFF;
    else if (code == InBand::POLL)
        V80AnswerPoll();
    else if (!V80TakeCircuitCommand(command[0]) && V80IsSyncAccessActive())
        RunSyncAccessCommand(code);
}

void Decode(V80State& v80, uint8_t byte)
{
    const ByteRole role = v80.dataScanner.Take(Significant(byte));
    if (role == ByteRole::DATA)
        v80.decodedAhead.Push(byte);
    if (role != ByteRole::CODE)
        return;
    // Without synchronous access only EM itself is shielded.
    const Unshielded data = Unshield(Significant(byte));
    const ConstBytes octets = ConstBytes(data.octets).first(data.count);
    if (std::ranges::all_of(octets, IsEm))
        v80.decodedAhead.Write(octets);
}

} // namespace

InBandScanner::ByteRole InBandScanner::Take(uint8_t byte)
{
    const ByteRole role = expected;
    if (role == ByteRole::DATA) {
        expected = byte == EM ? ByteRole::CODE : ByteRole::DATA;
        return byte == EM ? ByteRole::ESCAPE : ByteRole::DATA;
    }
    if (role == ByteRole::CODE && IsExtended(InBand{byte})) {
        expected = ByteRole::LENGTH;
        return role;
    }
    if (role == ByteRole::CODE)
        parametersLeft = InBand{byte} == InBand::RATE ? RATE_PARAMETERS : 0;
    else
        parametersLeft = role == ByteRole::LENGTH ? byte - EXTENDED_LENGTH_BIAS : parametersLeft - 1;
    expected = parametersLeft > 0 ? ByteRole::PARAMETER : ByteRole::DATA;
    return role;
}

int V80ScanDteInput(ConstBytes bytes)
{
    V80State& v80 = V80();
    if (v80.Mode() == InBandMode::OFF && !V80IsSyncAccessActive())
        return Count(bytes);
    int scanned = 0;
    for (; scanned < Count(bytes) && std::min(v80.commandLength, Count(v80.command)) < v80.inbandRing.Space();
         ++scanned)
        Collect(v80, Significant(bytes[scanned]));
    return scanned;
}

void V80ScanInbandCommands()
{
    for (auto& waiting = V80().inbandRing; !waiting.Empty();) {
        std::array<uint8_t, INBAND_RING_BYTES> command;
        InBandScanner scanner{InBandScanner::ByteRole::CODE};
        size_t length = 0;
        while (!scanner.BetweenSequences())
            scanner.Take(command[length++] = waiting.Pop());
        Run(ConstBytes(command).first(length));
    }
}

int V80DecodeDteTransparency(Bytes buffer, int count)
{
    if (!ShieldsData())
        return count;
    // A pair code whose EM ended the last call gives more than it takes, and must not overwrite unread bytes.
    V80State& v80 = V80();
    int given = 0;
    for (int read = 1; read <= count; ++read) {
        Decode(v80, buffer[read - 1]);
        given += v80.decodedAhead.Read(buffer.subspan(given, read - given));
    }
    return given + v80.decodedAhead.Read(buffer.subspan(given));
}

int V80WriteDteTransparent(ConstBytes bytes)
{
    if (!ShieldsData())
        return CtlOutputToDte(bytes);
    int taken = 0;
    for (const uint8_t byte : bytes) {
        const uint8_t shielded[] = {EM, byte == EM ? SHIELDED_EM : SHIELDED_EM_HIGH};
        const ConstBytes form = IsEm(byte) ? ConstBytes(shielded) : ConstBytes(&byte, 1);
        if (CtlDteOutputSpace() < Count(form))
            break;
        CtlOutputToDte(form);
        ++taken;
    }
    return taken;
}

bool V80IsSyncAccessActive()
{
    return CtlCall().state == CtlState::ONLINE && CtlSyncAccessSelected();
}

bool V80StartSyncAccessData()
{
    return Dispatch(Message::START_DATA_LINK, LinkMode::SYNC_ACCESS, V80().esaWord, 0, 0, 0, 0, CtlPumpDeliverRxBytes,
                    CtlPumpFetchTxBytes);
}
