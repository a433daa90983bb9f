// The notice to a Transmeta processor, given through model-specific registers that act as calls.
#include "driver/cpu_notice.h"

#include "driver/globals.h"
#include "kernel/pool.h"
#include "kernel/processor.h"

namespace {

constexpr uint32_t VENDOR_LEAF = 0;
constexpr uint32_t FEATURE_LEAF = 0x8086'0001;
constexpr uint32_t NOTICE_FEATURE = Bit(2);

constexpr uint32_t CALL_REGISTER = 0x8086'8020;
constexpr uint32_t CALL_ENUMERATE = 0x8086'8021;
constexpr uint32_t CALL_QUERY_RELEASE = 0x8086'8022;
constexpr uint32_t CALL_RELEASE = 0x8086'8023;

/// "K2W ".
constexpr uint32_t MAGIC = 0x2057'324B;

struct Registration {
    uint32_t header[2];
    uint32_t magic;
    uint32_t version;
    uint32_t reserved;
    char name[64];
    uint32_t imageBase;
    uint32_t imageSize;
    uint32_t options[3];
    uint32_t size;
    uint32_t unused[10];
};
static_assert(sizeof(Registration) == 148 && offsetof(Registration, size) == 104);

void DrvBuildCpuRecord(Registration& record, const DRIVER_OBJECT& driver)
{
    record = {
        .header = {0, 1},
        .magic = MAGIC,
        .version = 1,
        .imageBase = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(driver.DriverStart)),
        .imageSize = driver.DriverSize,
        .options = {1, 1, 0},
        .size = sizeof record,
    };
    constexpr size_t PREFIX = std::string_view("\\Driver\\").size();
    const std::span<const WCHAR> name(driver.DriverName.Buffer, driver.DriverName.Length / sizeof(WCHAR));
    size_t length = 0;
    for (; length < sizeof record.name && PREFIX + length < name.size() && name[PREFIX + length] != '.'; ++length)
        record.name[length] = static_cast<char>(name[PREFIX + length]);
    if (length < sizeof record.name)
        record.name[length] = ' ';
}

} // namespace

void DrvDetectCpuFeature(CpuNotice& notice)
{
    // "GenuineTMx86"
    const CpuIdentity vendor = CpuIdentify(VENDOR_LEAF);
    notice.enabled = vendor.ebx == 0x756E'6547 && vendor.edx == 0x5465'6E69 && vendor.ecx == 0x3638'784D &&
                     CpuIdentify(FEATURE_LEAF).edx & NOTICE_FEATURE;
}

void DrvCpuNotifyOpen(CpuNotice& notice)
{
    constexpr uint32_t MOST_ENUMERATED = 0x10000;
    if (!notice.enabled || notice.handle)
        return;
    const ScratchBuffer record(sizeof(Registration), NonPagedPool);
    if (!record)
        return;
    DrvBuildCpuRecord(*record.As<Registration>(), *globals.driver);
    const uint32_t handle = CpuCallRegister(CALL_REGISTER, MAGIC, reinterpret_cast<uintptr_t>(record.As<void>()));
    if (static_cast<int32_t>(handle) < 0)
        return;
    notice.handle = handle;
    for (uint32_t index = 0; index < MOST_ENUMERATED && CpuCallRegister(CALL_ENUMERATE, index, handle) != 0;)
        ++index;
}

void DrvCpuNotifyClose(CpuNotice& notice)
{
    constexpr uint32_t DEFAULT_RELEASE_BYTES = 100;
    if (!notice.handle)
        return;
    const uint32_t size = CpuCallRegister(CALL_QUERY_RELEASE, *notice.handle, 0);
    if (const ScratchBuffer buffer(size != 0 ? size : DEFAULT_RELEASE_BYTES, NonPagedPool); buffer) {
        CpuCallRegister(CALL_RELEASE, *notice.handle, reinterpret_cast<uintptr_t>(buffer.As<void>()));
        notice.handle.reset();
    }
}
