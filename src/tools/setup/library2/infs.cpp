// qnsetup2: choosing, reading and copying the package's INF files.
#include "tools/common/computer.h"
#include "tools/common/inf_files.h"
#include "tools/setup/library2/library.h"
#include "win/system.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD COPY_CATALOG_ONLY = 0x40000;

auto FirstSaying(std::span<const SetupInfLine> lines, std::string_view word)
{
    return std::ranges::find_if(lines, [&](const SetupInfLine& line) { return line.Says(word); });
}

/// Whether the INF names a filter driver, and by then has said "NTamd64" exactly if the system is 64-bit.
bool IsForThisNt5(std::span<const SetupInfLine> lines)
{
    const auto filter = FirstSaying(lines, "LowerFilter");
    return filter != lines.end() && (FirstSaying(lines, "NTamd64") <= filter) == SetupIsWow64();
}

bool IsAfterTamber(ModemType type)
{
    return type == ModemType::MDC || type == ModemType::MDC_VTR || type == ModemType::KELVANE;
}

/// The first line that tells decides.
InfKind KindOf(const SetupInf& inf, ModemType type)
{
    for (const SetupInfLine& line : inf.lines) {
        if (line.Says("LowerFilter"))
            return InfKind::NT5;
        if (type == ModemType::TAMBER ? line.Mentions("OSTRELWDM") : IsAfterTamber(type) && line.Mentions("wdmmdmld"))
            return InfKind::WDM;
        if (IsAfterTamber(type) && line.Mentions("DCB"))
            return InfKind::NT4;
    }
    return InfKind::VXD;
}

bool Serves(const SetupInf& inf, InfKind wanted, ModemType type)
{
    switch (const InfKind kind = KindOf(inf, type)) {
    case InfKind::NT5: return wanted == kind && IsForThisNt5(inf.lines);
    // The first generation has one INF for NT 4 and for the VxD.
    case InfKind::VXD:
        return type == ModemType::TAMBER ? wanted == kind || wanted == InfKind::NT4
                                         : wanted == kind && IsAfterTamber(type);
    default: return wanted == kind;
    }
}

std::string SetupFindInfByHardwareId(const std::string& id)
{
    for (const SetupInf& inf : SetupPackageInfs(SetupLibraryPackage())) {
        const std::span<const SetupInfLine> lines = inf.lines, fromId(FirstSaying(lines, id), lines.end());
        if (!fromId.empty() && FirstSaying(fromId, "LowerFilter") == fromId.end())
            return inf.name;
    }
    return "";
}

std::string ModemDeviceName(const SetupInf& inf)
{
    const std::span<const SetupInfLine> lines = inf.lines;
    const auto line = FirstSaying(lines, "UNIMODEM");
    return line == lines.end() ? "" : line->text.substr(line->text.find("UNIMODEM"));
}

std::string LineText(INFCONTEXT* line, HINF inf = nullptr, const char* section = nullptr, const char* key = nullptr)
{
    char text[MAX_INF_STRING_LENGTH];
    return SetupGetLineTextA(line, inf, section, key, text, sizeof text, nullptr) ? text : "";
}

} // namespace

int NTGetINF(InfClass infClass, char* deviceName, char* description, const char* infName)
{
    const SetupPackage package = SetupLibraryPackage();
    const bool modem = infClass == InfClass::MODEM;
    const char* className = modem ? "Modem" : "Ports";
    const char* key = !modem ? "Port1" : package.modemType == ModemType::TAMBER ? "Modem1" : "FullProductName";
    for (const SetupInf& inf : SetupPackageInfs(package, className)) {
        if (*infName && !EqualsIgnoringCase(inf.name, infName))
            continue;
        const SetupOpenInf file = SetupOpenInfOfClass(package.File(inf.name), className);
        const bool described = SetupAnswer(LineText(nullptr, file.get(), "Strings", key), description, NAME_SIZE);
        const bool named = SetupAnswer(modem ? ModemDeviceName(inf) : "ZQPORT", deviceName, NAME_SIZE);
        return described && named;
    }
    return false;
}

void GetInfByPci(char* infName, int* notFound)
{
    const std::optional<std::string> id = SetupScanPciBusesNt4();
    if (id == "")
        *notFound = true;
    else if (id)
        SetupAnswer(SetupFindInfByHardwareId(*id), infName, NAME_SIZE);
}

int GetNT5Inf(const char* hardwareId, char* infName)
{
    return SetupAnswer(SetupFindNt5Inf(SetupLibraryPackage(), hardwareId), infName, NAME_SIZE);
}

int CopyInfFiles(InfKind kind)
{
    const SetupPackage package = SetupLibraryPackage();
    const auto copy = [&](const SetupInf& inf) {
        WinCopyFile(package.File(inf.name), WinJoin(WinWindowsFolder(), "INF\\" + inf.name));
    };
    for (const SetupInf& inf : SetupPackageInfs(package))
        if (Serves(inf, kind, package.modemType))
            copy(inf);
    if (kind == InfKind::WDM)
        std::ranges::for_each(SetupPackageInfs(package, "WDM_MODEM"), copy);
    return !WinFindFiles(package.folder, "*.inf").empty();
}

void CopyNT5Inf()
{
    const SetupPackage package = SetupLibraryPackage();
    const WinLibrary library = WinLoadSystemLibrary("SETUPAPI.DLL");
    const auto copy = WinExport<decltype(SetupCopyOEMInfA)>(library, "SetupCopyOEMInfA");
    for (const SetupInf& inf : SetupPackageInfs(package))
        if (!copy || (IsForThisNt5(inf.lines) && !copy(package.File(inf.name).c_str(), nullptr, SPOST_NONE,
                                                       COPY_CATALOG_ONLY, nullptr, 0, nullptr, nullptr)))
            return;
}

int FindComFromInfFile(const char* infName, char* portName)
{
    const SetupOpenInf inf = SetupOpenInfOfClass(SetupLibraryPackage().File(infName), "Modem");
    if (!inf)
        return -1;
    INFCONTEXT line;
    for (BOOL more = SetupFindFirstLineA(inf.get(), "zqmodem_CommVars_AddReg", nullptr, &line); more;
         more = SetupFindNextLine(&line, &line)) {
        const std::string text = LineText(&line);
        if (!Contains(text, "HKR,,PORTNAME,,"))
            continue;
        const size_t start = text.find("COM");
        if (start == text.npos)
            return false;
        const size_t end = text.find_first_not_of("0123456789", start + std::strlen("COM"));
        return SetupAnswer(text.substr(start, end - start), portName, PORT_NAME_SIZE);
    }
    return false;
}
