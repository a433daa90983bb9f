// Loading and saving a port's settings.
#include "driver/config/settings.h"

#include "controller/call/originate.h"
#include "controller/core/entry_points.h"
#include "controller/settings/profile.h"
#include "driver/config/countries.h"
#include "driver/device_extension.h"
#include "driver/globals.h"
#include "hardware/status_handler.h"
#include "kernel/pool.h"
#include "kernel/registry.h"

#include <algorithm>

namespace {

constexpr char DIRECTORY_KEY[] = "SOFTWARE\\Norva\\Tarvelink\\PhoneDirectory\\";

template <typename T>
Bytes BytesOf(T& record)
{
    return {reinterpret_cast<uint8_t*>(&record), sizeof record};
}

/// A value that is not exactly four bytes long counts as 0. One that could not be read at all is left as it is stored:
/// writing it from nothing would wipe the bits that others keep there.
void ChangeProductBits(const char* name, uint32_t set, uint32_t clear)
{
    const Mutex::Guard guard(globals.mutex);
    if (const auto bits = CfgQueryNumber(PRODUCT_KEY, name); bits.answered)
        CfgWriteNumber(PRODUCT_KEY, name, (bits.value.value_or(0) & ~clear) | set);
}

uint32_t ActiveModemBit(const HwContext& hw)
{
    return hw.deviceNumber <= 32 ? Bit(hw.deviceNumber - 1) : 0;
}

/// The driver alone writes the value, so it is kept here and written whole: a read that failed cannot lose the bits
/// of the other ports, nor can two ports that open at once.
void ChangeActiveModems(uint32_t set, uint32_t clear)
{
    const Mutex::Guard guard(globals.mutex);
    globals.activeModems = (globals.activeModems & ~clear) | set;
    CfgWriteNumber(PRODUCT_KEY, "ActiveModems", globals.activeModems);
}

// A record that could not be read is dropped as if there had been no memory for it, so that the close does not store
// what this open began with in place of what is stored.

void LoadV92Data(HwContext& hw)
{
    const size_t count = globals.wdm110Available ? 10 : 3;
    hw.v92 = {};
    if (uint8_t* image = PoolAllocate(count * V92_STORE_BYTES_PER_SLOT)) {
        hw.v92.slots = {reinterpret_cast<V92Slot*>(image), count};
        if (!CfgQueryValue(hw.driverKey, "V92Data", hw.v92.Image()).answered) {
            hw.v92 = {};
            PoolFree(image);
        }
    }
}

/// Answers whether there was a profile to load. A new approval stamp discards the old one.
bool LoadProfile(Port& port)
{
    StoredProfileRecord*& profile = port.settings.storedProfile = PoolAllocate<StoredProfileRecord>();
    if (!profile)
        return true;
    const HANDLE key = port.hw.driverKey;
    const auto read = CfgQueryValue(key, "ModemProfile", BytesOf(*profile));
    const auto stamp = CfgQueryNumber(PRODUCT_KEY, "HomolTimeStamp");
    const auto ownStamp = CfgQueryNumber(key, "HomolTimeStamp");
    if (!read.answered || !stamp.answered || !ownStamp.answered) {
        PoolFree(profile);
        return true;
    }
    bool valid = read.value == sizeof *profile;
    if (stamp.value && stamp.value != ownStamp.value) {
        valid = false;
        CfgWriteNumber(key, "HomolTimeStamp", *stamp.value);
    }
    if (!valid)
        Zero(*profile);
    return valid;
}

void LoadLineLibrary(Port& port)
{
    constexpr int ADDRESS_WORD = 18, SIZE_WORD = 19;
    CoreMessage request{Message::GET_CORE_BUFFER};
    DrvPostCoreMessage(port.hw, request);
    const Bytes area =
        port.settings.lineLibArea = {request.Get<uint8_t*>(ADDRESS_WORD), request.Get<size_t>(SIZE_WORD)};
    if (area.empty())
        return;
    const ScratchBuffer copy(area.size());
    const auto read = copy ? CfgQueryValue(port.hw.driverKey, "KORDLSave", {copy.As<uint8_t>(), area.size()})
                           : CfgReading<size_t>{false, 0};
    if (!read.answered)
        port.settings.lineLibArea = {};
    else if (read.value == area.size())
        std::copy_n(copy.As<uint8_t>(), area.size(), area.begin());
}

void LoadHardwareId(HANDLE key)
{
    char id[512];
    if (CfgReadText(key, "MatchingDeviceid", id))
        StatSetHardwareId(id);
}

void CfgLoadAtiResponses(Port& port)
{
    constexpr size_t TEXT_BYTES = 1900;
    constexpr int CONFIGURABLE_SLOTS = 10;
    constexpr const char* MANUFACTURER_VALUES[] = {"GMI", "GMM", "GMR", "GSN", "GOI"};
    constexpr const char* FAX_VALUES[] = {"FMI", "FMM", "FMR"};

    if (!(port.settings.identTexts = PoolAllocate<char>(TEXT_BYTES)))
        return;
    std::span<char> room(port.settings.identTexts, TEXT_BYTES);
    const auto load = [&](const ShortText<16>& name, Message type, int slot) {
        if (const size_t used = CfgReadText(PRODUCT_KEY, name.Text(), room)) {
            DrvPost(port.hw, type, slot, room.data());
            room = room.subspan(used);
        }
    };
    for (int slot = 0; slot < CONFIGURABLE_SLOTS; ++slot)
        load(ShortText<16>("ATI%dResponse", slot), Message::SET_IDENTIFICATION, slot);
    for (int i = 0; i < Count(MANUFACTURER_VALUES); ++i)
        load(ShortText<16>("%sResponse", MANUFACTURER_VALUES[i]), Message::SET_MANUFACTURER_TEXT, i + 1);
    for (int i = 0; i < Count(FAX_VALUES); ++i)
        load(ShortText<16>("%sResponse", FAX_VALUES[i]), Message::SET_FAX_TEXT, i + 1);
    if (room.size() == TEXT_BYTES)
        PoolFree(port.settings.identTexts);
}

void RestoreBlacklist(HwContext& hw)
{
    if (const auto closed = CfgReadNumber(hw.driverKey, "LastCloseTime"))
        DrvPost(hw, Message::LOAD_BLACKLIST, DrvQuerySystemTime() - *closed);
    if (CfgReadNumber(hw.driverKey, "WasReboot").value_or(0) != 0) {
        DrvPost(hw, Message::CLEAR_BLACKLIST);
        CfgWriteNumber(hw.driverKey, "WasReboot", 0);
    }
}

void LoadPhoneDirectory(HwContext& hw)
{
    if (!CfgOpenKey(DIRECTORY_KEY))
        return;
    for (int i = 0; i < DIRECTORY_ENTRIES; ++i) {
        char number[MAX_DIRECTORY_ENTRY];
        const size_t size = CfgReadText(DIRECTORY_KEY, ShortText<8>("Phone%d", i + 1).Text(), number);
        const CoreLock lock(hw);
        std::copy_n(number, size, CtlOriginate().directory[i].begin());
    }
}

/// Setup can ask for one change to the modem class's record of default settings.
void ApplyOneShotRequest(HANDLE key, const char* request, size_t offset, uint8_t value)
{
    uint8_t requested = 0;
    if (!CfgReadValue(key, request, BytesOf(requested)) || !std::exchange(requested, 0))
        return;
    CfgWriteValue(key, request, BytesOf(requested));
    if (uint8_t defaults[20]{}; CfgReadValue(key, "Default", defaults)) {
        defaults[offset] = value;
        CfgWriteValue(key, "Default", defaults);
    }
}

void ApplyOneShotRequests(HANDLE key)
{
    constexpr size_t SPEAKER_VOLUME = 8, PREFERRED_OPTIONS_HIGH = 17;
    constexpr uint8_t LOUD = 2, TONE_AND_BLIND_DIALLING = 3;
    ApplyOneShotRequest(key, "DisableWaitForDialTone", PREFERRED_OPTIONS_HIGH, TONE_AND_BLIND_DIALLING);
    ApplyOneShotRequest(key, "SetSpeakerVolumeMax", SPEAKER_VOLUME, LOUD);
}

void StartController(Port& port)
{
    HwContext& hw = port.hw;
    const bool noRejects = CfgReadNumber(PRODUCT_KEY, "QUARNSetup").value_or(0) & Option::NO_REJECT_FRAMES;
    const CoreLock lock(hw);
    DrvPost(hw, Message::CONTROLLER_ON, port.settings.storedProfile);
    DrvPost(hw, Message::TRACE_COUNTRY_TABLE, port.settings.countryTable);
    Core().rejControl = noRejects;
}

} // namespace

void CfgInitDriverStatus()
{
    constexpr uint32_t DRIVER_STARTED = Bit(0);
    ChangeProductBits("Status", DRIVER_STARTED, 0);
    ChangeActiveModems(0, UINT32_MAX);
}

// The instance is fresh from zeroed memory and no samples flow yet, so nothing in it needs clearing or guarding.
void CfgLoadSettings(Port& port)
{
    constexpr uint32_t DEFAULT_PLAY_THRESHOLD = 4000;
    constexpr size_t WORK_BUFFER_BYTES = 0x10000;
    HwContext& hw = port.hw;
    if ((port.settings.oemAcquired = globals.oem.enabled))
        OemDeviceAcquire();
    if (hw.hwOptions & Option::SESSION_RING && hw.deviceNumber == 1)
        RecAllocRing(port);
    hw.disableWakeOnRing = CfgReadNumber(hw.driverKey, "DisableWOR").value_or(0) != 0;
    hw.noticeMask = CfgReadNumber(PRODUCT_KEY, "MsgAppletDisable").value_or(0);
    port.callAudioRing.minimumFillSetting =
        CfgReadNumber(PRODUCT_KEY, "CallProgressPlayThreshold").value_or(DEFAULT_PLAY_THRESHOLD);

    port.settings.countryTable = CfgBuildCountryTable();
    DrvPost(hw, Message::SET_COUNTRY_TABLE, port.settings.countryTable);
    HwStopSampleStream(hw);
    LoadV92Data(hw);
    DrvPost(hw, Message::SET_WORK_BUFFER, port.settings.coreWorkBuffer = PoolAllocate(WORK_BUFFER_BYTES));
    const bool profileValid = LoadProfile(port);
    LoadLineLibrary(port);
    StartController(port);

    LoadHardwareId(hw.driverKey);
    CfgChooseCountry(hw, profileValid);
    CfgLoadAtiResponses(port);
    RestoreBlacklist(hw);
    DrvPost(hw, Message::SET_CODEC_DELAY, hw.chipKind);
    LoadPhoneDirectory(hw);
    ApplyOneShotRequests(hw.driverKey);

    ChangeActiveModems(ActiveModemBit(hw), 0);
    hw.resultSeen = false;
    hw.powerState = PowerLevel::D0;
    hw.watchdogStopped = false;
}

void CfgSaveSettings(Port& port)
{
    HwContext& hw = port.hw;
    PortSettings& settings = port.settings;
    hw.powerState = PowerLevel::D3;
    // A digit that is being pulsed would keep the hook from being touched.
    if (std::exchange(hw.pulseRelay, 0))
        hw.ops.setRelays(hw, 0);
    hw.ops.hookSwitchOn(hw);
    DrvPost(hw, Message::SAVE_BLACKLIST);

    CfgWriteNumber(hw.driverKey, "LastCloseTime", DrvQuerySystemTime());
    ChangeActiveModems(0, ActiveModemBit(hw));
    if (hw.v92.changed && !hw.v92.slots.empty())
        CfgWriteValue(hw.driverKey, "V92Data", hw.v92.Image());
    if (std::exchange(hw.profileChanged, false) && settings.storedProfile)
        CfgWriteValue(hw.driverKey, "ModemProfile", BytesOf(*settings.storedProfile));
    if (!settings.lineLibArea.empty())
        CfgWriteValue(hw.driverKey, "KORDLSave", settings.lineLibArea);
    if (settings.oemAcquired)
        OemDeviceRelease();
}

void CfgFreeSettings(Port& port)
{
    PortSettings& settings = port.settings;
    V92Slot* slots = std::exchange(port.hw.v92, {}).slots.data();
    PoolFree(slots);
    PoolFree(settings.storedProfile);
    PoolFree(settings.coreWorkBuffer);
    PoolFree(settings.identTexts);
    CfgFreeCountryTable(settings.countryTable);
    settings = {};
}
