#include "sim/devices/ac97/controller.h"

namespace sim {
namespace {

enum : uint32_t { PHONE_VOLUME = 0x0C, POWER_CONTROL = 0x26, MODEM_ID = 0x3C, VENDOR_1 = 0x7C };
constexpr uint16_t MUTED = 0x8008;
constexpr BitField CODEC_NUMBER{14, 2};

} // namespace

Ac97Controller::Ac97Controller(Board board, RegisterFile file, std::optional<PciAddress> address)
    : PciDevice(board.vendor, board.device, 1, address), codec(std::move(board.codec)), position(board.position),
      registers(std::move(file)), audioCodec{{PHONE_VOLUME, MUTED}, {POWER_CONTROL, 0}},
      converter(codec->jack, std::bind_front(&Ac97Controller::Step, this))
{
    AddInterrupt();
}

void Ac97Controller::AddRegisters(int bar, RegisterRange::Space space, uint32_t length)
{
    controllerRanges.push_back(&AddBar(bar, {space, length, std::bind_front(&Ac97Controller::Read, this),
                                             [this](uint32_t offset, int width, uint32_t value) {
                                                 Write(offset, width, value);
                                                 UpdateInterrupt();
                                             }}));
}

void Ac97Controller::HoldInReset(bool held)
{
    if (std::exchange(inReset, held) && !held)
        codec->Reset();
}

uint16_t Ac97Controller::ReadCodec(uint32_t number, uint32_t index)
{
    if (!Ready(number))
        return 0;
    if (number != position)
        return index == VENDOR_1 ? 0x4144 : audioCodec[index];
    if (index == PHONE_VOLUME || index == POWER_CONTROL)
        return 0;
    return uint16_t(codec->Read(index) | (index == MODEM_ID ? CODEC_NUMBER.Placed(position) : 0));
}

void Ac97Controller::WriteCodec(uint32_t number, uint32_t index, uint16_t value)
{
    if (!Ready(number))
        return;
    if (number != position)
        audioCodec[index] = value;
    else if (index != PHONE_VOLUME && index != POWER_CONTROL)
        codec->Write(index, value);
}

void Ac97Controller::Step(Samples rx, Samples tx)
{
    // Taken out, the board loses the auxiliary power too, and the codec lets the line go.
    if (!present) {
        codec->Reset();
        return UpdateInterrupt();
    }
    if (const bool before = std::exchange(alerting, codec->Alerting()); alerting && !before) {
        pinEvent = true;
        if (!powered)
            signalWake();
    }
    if (!powered || frozen)
        return;
    if (Ready(position) && codec->Converting()) {
        codec->Gate(rx, {});
        for (size_t i = 0; i < rx.size(); ++i) {
            Receive(rx[i]);
            if (txFramesMissed > 0)
                --txFramesMissed;
            else
                tx[i] = Transmit();
        }
        codec->Gate({}, tx);
    }
    Tick();
    UpdateInterrupt();
}

// The codec lives on auxiliary power until the controller's return resets the link.
void Ac97Controller::OnPower(DEVICE_POWER_STATE state)
{
    if (const bool before = std::exchange(powered, state == PowerDeviceD0); powered && !before) {
        registers.Clear();
        pinEvent = false;
        HoldInReset(true);
        Reset();
    }
    UpdateInterrupt();
}

} // namespace sim
