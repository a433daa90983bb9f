// The OEM hardware-control device and the processor notice.
#include "kernel/requests.h"
#include "tests/support/pc_bench.h"

using namespace sim;
using namespace testing;

namespace {

/// Logs its requests as "read 4B", "write 4C=1" and the like.
struct OemDevice {
    OemDevice(Machine& machine, const char* name)
        : device(machine.io.CreateForeignDevice(name, std::bind_front(&OemDevice::Serve, this)))
    {}
    ~OemDevice() { IoDeleteDevice(&device); }

    NTSTATUS Serve(IRP* irp)
    {
        constexpr uint32_t READ = 0x44FE, HANDLE_REGISTER = 0x4B, GRANTED = 0x1234;
        auto& [function, number, value, handle] =
            *static_cast<std::array<uint32_t, 4>*>(irp->AssociatedIrp.SystemBuffer);
        log.push_back(ShortText<16>(function == READ ? "read %X" : "write %X=%d", number, value).Text());
        if (function == READ && number == HANDLE_REGISTER)
            handle = GRANTED;
        EXPECT_EQ(handle, GRANTED);
        function = 0;
        return CompleteRequest(irp, STATUS_SUCCESS);
    }

    StackDevice& device;
    std::vector<std::string> log;
};

const auto ONE_USE = ElementsAre("read 4B", "read 4C", "write 4C=1", "write 4C=0", "write 4B=0");

} // namespace

TEST(OemDevice, IsSwitchedFromTheFirstOpenToTheLastClose)
{
    PcBench bench;
    OemDevice oem(bench.pc.machine, "\\Device\\HXCTL");
    bench.pc.productKey.Set("QUARNSetup", Option::OEM_DEVICE);
    for (int i = 0; i < 3; ++i)
        bench.Plug();
    ComPort first("COM3"), second("COM4");
    // A port opened without the option must not make the others forget what they hold.
    bench.pc.productKey.Set("QUARNSetup", 0);
    ComPort("COM5").Close();
    first.Close();
    EXPECT_THAT(oem.log, SizeIs(3));
    second.Close();
    EXPECT_THAT(oem.log, ONE_USE);
}

TEST(OemDevice, AnAddressFromTheRegistryIsBelievedOnlyIfTheAcpiDriverOwnsIt)
{
    PcBench bench;
    Machine& machine = bench.pc.machine;
    OemDevice physical(machine, ""), oem(machine, "");
    IoAttachDeviceToDeviceStack(&oem.device, &physical.device);
    machine.io.foreignDrivers["\\Driver\\ACPI"].DeviceObject = &physical.device;
    machine.registry["SYSTEM\\CurrentControlSet\\Services\\HXCTL\\Enum"].Set("Count", 1);
    sim::Key& control = machine.registry["SYSTEM\\CurrentControlSet\\Enum\\ACPI\\VTR6200\\4&2c\\Control"];
    bench.pc.productKey.Set("QUARNSetup", Option::OEM_DEVICE);
    bench.Plug();

    control.Set("DeviceReference", 0xDEAD'BEE0);
    ComPort("COM3").Close();
    EXPECT_THAT(oem.log, IsEmpty());
    control.Set("DeviceReference", uint32_t(uintptr_t(&physical.device)));
    ComPort("COM3").Close();
    EXPECT_THAT(oem.log, ONE_USE);
    IoDetachDevice(&physical.device);
}

TEST(CpuNotice, IsGivenOnceAndWithdrawnOnceAcrossADeferredClose)
{
    PcBench bench;
    Machine& machine = bench.pc.machine;
    machine.cpuIdentity[0] = {.ebx = 0x756E6547, .ecx = 0x3638784D, .edx = 0x54656E69};
    machine.cpuIdentity[0x8086'0001].edx = 4;
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    machine.modelSpecificRegisters = [&](uint32_t number, uint32_t eax, uintptr_t edx) -> uint32_t {
        calls.emplace_back(number & 0xFF, eax);
        if (number != 0x8086'8020)
            return number == 0x8086'8021 && eax == 0;
        EXPECT_STREQ(reinterpret_cast<const char*>(edx) + 8, "K2W \1");
        EXPECT_STREQ(reinterpret_cast<const char*>(edx) + 20, "quarn ");
        return 7;
    };
    bench.pc.productKey.Set("DeferCloseTime", 100);
    bench.Plug();
    ComPort("COM3").Close();
    ComPort("COM3").Close();
    bench.pc.Run(1s);
    EXPECT_THAT(calls, ElementsAre(Pair(0x20, 0x2057324B), Pair(0x21, 0), Pair(0x21, 1), Pair(0x22, 7), Pair(0x23, 7)));
}
