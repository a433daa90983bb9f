// Chooses and builds the next LAPM frame whenever the framer is ready for one.
#include "link/lapm/link_state.h"

#include <utility>

namespace {

/// Octet times below this belong to the PCM rates.
constexpr int32_t PCM_OCTET_TIME = 6;
constexpr int SMALL_WINDOW = 9;

uint8_t Numbered(int number, bool pollOrFinal = false)
{
    return static_cast<uint8_t>(number << 1 | pollOrFinal);
}

int Compose(Bytes buffer, std::initializer_list<uint8_t> header, ConstBytes field = {})
{
    std::ranges::copy(field, std::ranges::copy(header, buffer.begin()).out);
    return Count(header) + Count(field);
}

uint8_t Unnumbered(LapmControl control, bool pollOrFinal)
{
    return Raw(control) | (pollOrFinal ? LAPM_POLL_FINAL : 0);
}

int BuildXid(Bytes buffer, uint8_t address, const LapmXidParams& parameters, XidRole role)
{
    const int header = Compose(buffer, {address, Raw(LapmControl::XID)});
    return header + LapmBuildXid(parameters, role, buffer.subspan(header).first<XID_MAX_OCTETS>());
}

int BuildSupervisory(LapmState& l, Bytes buffer, uint8_t address, bool pollOrFinal)
{
    LapmSequence& s = l.sequence;
    LapmControl control = s.ownBusy ? LapmControl::RNR : LapmControl::RR;
    if (!s.ownBusy && std::exchange(s.rejPending, false)) {
        control = LapmControl::REJ;
        ++l.framesRejected;
    }
    l.timers[ACK_DELAY] = 0;
    return Compose(buffer, {address, Raw(control), Numbered(s.receiveState, pollOrFinal)});
}

int BuildCommand(LapmState& l, uint16_t command, Bytes buffer)
{
    const uint8_t address = l.ownCommandAddress;
    l.commandSendMask &= ~command;
    switch (command) {
    case LapmFrame::XID: return BuildXid(buffer, address, l.proposed, XidRole::INITIATOR);
    case LapmFrame::SABME: return Compose(buffer, {address, Unnumbered(LapmControl::SABME, true)});
    case LapmFrame::DISC: return Compose(buffer, {address, Unnumbered(LapmControl::DISC, true)});
    case LapmFrame::BREAK: return Compose(buffer, {address, Raw(LapmControl::UI)}, l.breakField.Contents());
    case LapmFrame::TEST: return Compose(buffer, {address, Raw(LapmControl::TEST)}, l.testCommand.Contents());
    default: return BuildSupervisory(l, buffer, address, true);
    }
}

int BuildResponse(LapmState& l, uint16_t response, Bytes buffer)
{
    const uint8_t address = l.peerCommandAddress;
    l.responseEvents &= ~response;
    switch (response) {
    case LapmFrame::XID: return BuildXid(buffer, address, l.negotiated, XidRole::RESPONDER);
    case LapmFrame::DM: return Compose(buffer, {address, Unnumbered(LapmControl::DM, l.unnumberedFinalOwed)});
    case LapmFrame::UA: return Compose(buffer, {address, Unnumbered(LapmControl::UA, l.unnumberedFinalOwed)});
    case LapmFrame::BREAK:
        return Compose(buffer, {address, Raw(LapmControl::UI), static_cast<uint8_t>(LAPM_BRKACK | l.rxBreakToggle)});
    case LapmFrame::TEST: return Compose(buffer, {address, Raw(LapmControl::TEST)}, l.testResponse.Contents());
    default: return BuildSupervisory(l, buffer, address, std::exchange(l.finalOwed, false));
    }
}

int LapmBuildControlFrame(LapmState& l, Bytes buffer)
{
    if (l.commandSendMask)
        return BuildCommand(l, std::bit_floor(l.commandSendMask), buffer);
    using namespace LapmFrame;
    for (const uint16_t response : {XID, DM, UA, BREAK, TEST, SUPERVISORY})
        if (l.responseEvents & response)
            return BuildResponse(l, response, buffer);
    return 0;
}

/// Asks for the first missing frame that has not been asked for and that has a later one waiting behind it.
int LapmBuildSrej(LapmState& l, Bytes buffer)
{
    LapmSequence& s = l.sequence;
    if (!l.negotiated.selectiveReject || s.ownBusy)
        return 0;
    int missing = -1;
    for (int offset = 0; offset < s.rx.size; ++offset) {
        const LapmWindow::Slot& slot = s.rx.At(offset);
        if (missing < 0 && !slot.held && !slot.marked) {
            missing = offset;
        } else if (missing >= 0 && slot.held) {
            s.rx.At(missing).marked = true;
            ++l.framesRejected;
            LapmStartTimerIfIdle(l, SREJ_REPEAT);
            return Compose(buffer, {l.peerCommandAddress, Raw(LapmControl::SREJ), Numbered(s.receiveState + missing)});
        }
    }
    return 0;
}

/// With a fast receiver and a slow transmitter, a small window drains while an acknowledgement waits behind our data.
bool AcknowledgementsAreUrgent(const LapmState& l)
{
    return l.negotiated.kRx < SMALL_WINDOW && l.rxOctetTime < PCM_OCTET_TIME && l.txOctetTime >= PCM_OCTET_TIME;
}

int Acknowledge(LapmState& l, Bytes buffer)
{
    return l.timers[ACK_DELAY] > 0 ? BuildResponse(l, LapmFrame::SUPERVISORY, buffer) : 0;
}

int SendSlot(LapmState& l, int offset, Bytes buffer)
{
    LapmSequence& s = l.sequence;
    s.tx.At(offset).marked = false;
    l.timers[ACK_DELAY] = l.timers[T403] = 0;
    LapmStartTimerIfIdle(l, T401);
    return Compose(buffer, {l.ownCommandAddress, Numbered(s.ackState + offset), Numbered(s.receiveState)},
                   l.Field(s.tx, offset).first(s.tx.At(offset).length));
}

/// Half frames after a pause or an error get the first characters to the far DTE sooner.
int InformationOctets(const LapmState& l)
{
    const bool worthHalving = l.rxOctetTime < PCM_OCTET_TIME || l.txOctetTime >= PCM_OCTET_TIME;
    const bool halved = worthHalving && (l.timers[SHORT_FRAMES_TIMER] > 0 || AcknowledgementsAreUrgent(l));
    return halved ? (l.negotiated.n401Tx + 1) / 2 : l.negotiated.n401Tx;
}

int LapmBuildIFrame(LapmState& l, Bytes buffer)
{
    LapmSequence& s = l.sequence;
    if (!l.linkUp || s.peerBusy || l.commandEvents)
        return 0;
    const int outstanding = s.Outstanding();
    for (int offset = 0; offset < outstanding; ++offset) {
        if (s.tx.At(offset).marked) {
            ++l.framesRetransmitted;
            return SendSlot(l, offset, buffer);
        }
    }
    if (outstanding == s.tx.size || l.breakWaiting)
        return 0;

    const int length = LapmFetchTxData(l, l.Field(s.tx, outstanding).first(InformationOctets(l)));
    if (length == 0) {
        LapmStartTimer(l, SHORT_FRAMES_TIMER);
        return 0;
    }
    s.tx.At(outstanding).length = static_cast<uint16_t>(length);
    s.sendState = (s.sendState + 1) % LAPM_MODULUS;
    ++l.framesSent;
    return SendSlot(l, outstanding, buffer);
}

} // namespace

int LapmTxFrameSource(Bytes buffer)
{
    LapmState& l = Lapm();
    int length = LapmBuildControlFrame(l, buffer);
    if (length == 0)
        length = LapmBuildSrej(l, buffer);
    if (length == 0 && AcknowledgementsAreUrgent(l))
        length = Acknowledge(l, buffer);
    if (length == 0)
        length = LapmBuildIFrame(l, buffer);
    return length > 0 ? length : Acknowledge(l, buffer);
}
