#include "sim/devices/usb_modem.h"

#include "sim/devices/codecs/codec.h"

namespace sim {
namespace {

enum : uint8_t {
    READ_CHIP_ID = 1,
    READ_MEMORY = 2,
    WRITE_MEMORY = 3,
    WRITE_PATCH = 9,
    READ_CODEC = 10,
    WRITE_CODEC = 11,
    START_ISOCHRONOUS = 12,
    STOP_ISOCHRONOUS = 13,
    COMMAND = 16,
    /// What the driver sends instead of the next to a chip whose id asks for the start patch.
    RUN_PATCHED_SEQUENCE = 17,
    RUN_SEQUENCE = 18,
};
enum : uint16_t { START_BULK = 1, STOP_BULK = 2 };

// In memory, by the request's value and index.
constexpr uint32_t CONTROL = 0x3000'0008, VECTORS = 0x7000'0A64, CONTROL_OFF_HOOK = Bit(4);
const std::vector<RegisterFile::Entry> MEMORY = {
    {0xCD00'0008, 2}, {0xCD00'000C, 2}, {0xCD00'0014, 2}, {0xCD00'0030, 2}, {0xCD00'0034, 2},
    {0xCD00'003C, 2}, {0xCD00'0044, 2}, {0x3000'0000, 2}, {0x3000'0004, 2}, {CONTROL, 2},
    {0x7000'10F0, 2}, {0x7000'1020, 8}, {VECTORS, 32},
};

enum : uint16_t { PAGE = 72, HOOK = 192, PULSE_CONTROL = 236, PULSE_TIMING = 240, CALIBRATED = 732, CODEC_END = 1024 };
constexpr uint16_t CHIP_ID = 0x0102, IS_BRISELL = Bit(15), HOOK_CLOSED = 1, PULSE_START = Bit(4), PULSE_COUNT = 0xF;
constexpr uint16_t IMAGE_SLOT = 4, VECTOR_SLOT = 7;

using Role = LineSideModel::Role;
const std::map<uint32_t, Role> QUILLON_REGISTERS = {
    {196, Role::STATUS},
    {200, Role::ACCESS},
    {204, Role::RESULT},
    {208, Role::TRIM},
    {220, Role::GAUGE},
    {PULSE_CONTROL, Role::PULSE_CONTROL},
    {PULSE_TIMING, Role::PULSE_TIMING},
};

struct PacketHead {
    uint16_t count, status;
};

constexpr int FRAMES_PER_TRANSFER = 6, SAMPLES_PER_FRAME = CODEC_RATE_HZ / 1000;
/// From the first isochronous transfers to the first frame that the host gives them.
constexpr int START_FRAMES = 2;
/// The stream to the host begins this much after the other, which makes the loop as short as the core expects.
constexpr int IN_DELAY_FRAMES = 5;
constexpr size_t FIFO_SAMPLES = 96;

} // namespace

UsbModem::UsbModem(Jack& socket, Chip kind)
    : UsbDevice("USB\\VID_11C1&PID_0001"), chip(kind), jack(socket), memory("USB modem", MEMORY),
      codec("USB modem's codec", {}), quillon(socket), converter(socket, std::bind_front(&UsbModem::Step, this))
{
    for (uint32_t number = PAGE; number < CODEC_END; number += 4)
        codec.Add(number, 2);
}

// Registers.

void UsbModem::Serve(const VendorRequest& request)
{
    const auto answer = [&](uint16_t word) {
        Verify(request.data.size() == sizeof word, "a word was read from the USB modem with another length");
        std::memcpy(request.data.data(), &word, sizeof word);
    };
    const uint8_t code = request.request;
    Verify(request.toHost == (code == READ_CHIP_ID || code == READ_MEMORY || code == READ_CODEC),
           "a vendor request in the wrong direction");
    switch (code) {
    case READ_CHIP_ID: return answer(CHIP_ID);
    case READ_MEMORY:
    case WRITE_MEMORY: return AccessMemory(request);
    case WRITE_PATCH: return patchSlots[request.index].assign(request.data.begin(), request.data.end());
    case READ_CODEC: return answer(ReadCodec(request.index));
    case WRITE_CODEC: return WriteCodec(request.index, request.value);
    case START_ISOCHRONOUS:
        Verify(request.data.size() == 8 && request.data[0] == (highSpeed ? 2 : 8), "a packet size for the other speed");
        commanded = true;
        return;
    case STOP_ISOCHRONOUS: commanded = false; return;
    case COMMAND:
        if (request.index == START_BULK || request.index == STOP_BULK)
            commanded = request.index == START_BULK;
        return;
    case RUN_PATCHED_SEQUENCE:
    case RUN_SEQUENCE: return;
    default: BugCheck("a vendor request that the USB modem does not know", code);
    }
}

void UsbModem::ShowVectors(Bytes data) const
{
    std::array<uint32_t, 8> vectors{};
    if (patched || patchSlots.contains(IMAGE_SLOT))
        vectors[IMAGE_SLOT] = Bulk() ? 0x7000'1588 : 0x7000'1280;
    if (patched || patchSlots.contains(VECTOR_SLOT))
        vectors[VECTOR_SLOT] = Bulk() ? 0x7000'1598 : 0x7000'1290;
    std::memcpy(data.data(), vectors.data(), sizeof vectors);
}

void UsbModem::AccessMemory(const VendorRequest& request)
{
    const uint32_t address = uint32_t{request.value} << 16 | request.index;
    uint32_t& stored = memory.At(address, Count(request.data));
    if (address == VECTORS)
        ShowVectors(request.data);
    else if (request.toHost)
        std::memcpy(request.data.data(), &stored, sizeof(uint16_t));
    else
        std::memcpy(&stored, request.data.data(), sizeof(uint16_t));
    UpdateLoop();
}

uint16_t UsbModem::ReadCodec(uint16_t number)
{
    const auto stored = uint16_t(codec.At(number, 2));
    if (chip == Chip::PLAIN)
        return number == CALIBRATED ? 1 : stored;
    if (const auto role = QUILLON_REGISTERS.find(number); role != QUILLON_REGISTERS.end())
        return quillon.Read(role->second);
    return number == HOOK ? stored | IS_BRISELL : stored;
}

void UsbModem::WriteCodec(uint16_t number, uint16_t value)
{
    codec.At(number, 2) = value;
    if (const auto role = QUILLON_REGISTERS.find(number); chip == Chip::BRISELL && role != QUILLON_REGISTERS.end())
        quillon.Write(role->second, value);
    else if (number == PULSE_CONTROL && value & PULSE_START)
        dial.Send(value & PULSE_COUNT, 1ms * (codec[PULSE_TIMING] >> 8), 1ms * (codec[PULSE_TIMING] & 0xFF));
    UpdateLoop();
}

// The modem lives on the bus's power.
void UsbModem::UpdateLoop()
{
    const bool closed = present && codec[HOOK] & HOOK_CLOSED;
    if (chip == Chip::BRISELL)
        quillon.SetHook(closed && memory[CONTROL] & CONTROL_OFF_HOOK);
    else
        jack.SetOffHook(closed && !dial.Breaking());
}

// The streams.

void UsbModem::OnFirstTransfer(Pipe& pipe)
{
    frame.reset();
    if (&pipe == &out && !Bulk() && hastyStarts > 0) {
        --hastyStarts;
        Finish(in);
    }
}

void UsbModem::OnFrame()
{
    if (!present)
        UpdateLoop();
    if (!commanded || in.queue.empty() || out.queue.empty() || !(patched || patchSlots.contains(VECTOR_SLOT)))
        return frame.reset();
    frame = frame ? *frame + 1 : -START_FRAMES;
    if (*frame < 0) {
        toLine.clear();
        return;
    }
    ServeFrame(out, *frame);
    if (*frame > IN_DELAY_FRAMES)
        return ServeFrame(in, *frame - IN_DELAY_FRAMES - 1);
    // One step of the converter is kept in hand, since its clock is not the host's.
    toHost.assign(SAMPLES_PER_FRAME, 0);
    samplesSent = 0;
}

void UsbModem::ServeFrame(Pipe& pipe, int64_t number)
{
    const int within = int(number % FRAMES_PER_TRANSFER);
    const bool last = within == FRAMES_PER_TRANSFER - 1;
    if (Bulk()) {
        auto& transfer = pipe.Front().UrbBulkOrInterruptTransfer;
        const Bytes slot(static_cast<uint8_t*>(transfer.TransferBuffer), transfer.TransferBufferLength);
        if (&pipe == &out && within == 0)
            TakePacket(slot);
        else if (&pipe == &in && last)
            transfer.TransferBufferLength = SendPacket(slot, double(number + 1));
    } else {
        auto& transfer = pipe.Front().UrbIsochronousTransfer;
        const int perFrame = highSpeed ? 4 : 1;
        Verify(int(transfer.NumberOfPackets) == FRAMES_PER_TRANSFER * perFrame, "a transfer for the other speed");
        USBD_ISO_PACKET_DESCRIPTOR* packet = &transfer.IsoPacket[0] + within * perFrame;
        for (int i = 1; i <= perFrame; ++i, ++packet) {
            const Bytes slot(static_cast<uint8_t*>(transfer.TransferBuffer) + packet->Offset,
                             transfer.TransferBufferLength / transfer.NumberOfPackets);
            if (&pipe == &out)
                TakePacket(slot.first(packet->Length));
            else
                packet->Length = SendPacket(slot, double(number) + double(i) / perFrame);
        }
    }
    if (last)
        Finish(pipe);
}

uint16_t UsbModem::NextStatus()
{
    constexpr uint16_t LOOP_VOLTAGE = 21 << 8 | 160, IDLE_VOLTAGE = 22 << 8 | 200;
    const std::array<uint16_t, 3> statuses{jack.Ringing(), LOOP_VOLTAGE, IDLE_VOLTAGE};
    return statuses[chip == Chip::BRISELL ? statusTurn++ % statuses.size() : 0];
}

/// With the samples that the device's own clock has taken up to that time of the host's. Answers the length.
uint32_t UsbModem::SendPacket(Bytes slot, double untilMs)
{
    PacketHead head{0, NextStatus()};
    const Bytes body = slot.subspan(sizeof head);
    const auto due = size_t(int64_t(untilMs * jack.SampleRate() / 1000) - samplesSent);
    const size_t count = falseCounts.empty() ? std::min({due, toHost.size(), body.size() / sizeof(Sample)}) : 0;
    for (size_t i = 0; i < count; ++i, toHost.pop_front())
        std::memcpy(&body[i * sizeof(Sample)], &toHost.front(), sizeof(Sample));
    samplesSent += int64_t(count);
    head.count = falseCounts.empty() ? uint16_t(count) : falseCounts.front();
    if (!falseCounts.empty())
        falseCounts.pop_front();
    std::memcpy(slot.data(), &head, sizeof head);
    return uint32_t(sizeof head + count * sizeof(Sample));
}

void UsbModem::TakePacket(Bytes slot)
{
    PacketHead head;
    std::memcpy(&head, slot.data(), sizeof head);
    if (sizeof head + head.count * sizeof(Sample) > slot.size())
        BugCheck("a packet with more samples than it has room for", head.count);
    if (toLine.empty() && head.count > 0)
        toLine.resize(size_t((IN_DELAY_FRAMES - 1) * SAMPLES_PER_FRAME - Converter::Prefetch(ChipKind())));
    for (size_t i = 0; i < head.count; ++i)
        std::memcpy(&toLine.emplace_back(), &slot[sizeof head + i * sizeof(Sample)], sizeof(Sample));
}

void UsbModem::Step(Samples rx, Samples tx)
{
    if (!frame)
        return;
    slips += !toLine.empty() && toLine.size() < tx.size();
    for (size_t i = 0; i < tx.size() && !toLine.empty(); ++i, toLine.pop_front())
        tx[i] = toLine.front();
    chip == Chip::BRISELL ? quillon.Gate(rx, tx) : GateByHook(jack, true, rx, tx);
    toHost.insert(toHost.end(), rx.begin(), rx.end());
    for (std::deque<Sample>* fifo : {&toHost, &toLine}) {
        if (fifo->size() > FIFO_SAMPLES) {
            fifo->erase(fifo->begin(), fifo->end() - FIFO_SAMPLES);
            ++slips;
        }
    }
}

} // namespace sim
