// INF files: telling by their class and their lines which Windows they serve, and deleting those that are installed.
#include "tools/common/inf_files.h"

#include "tools/common/computer.h"
#include "win/system.h"

namespace {

constexpr size_t MAX_LINE = 1023;
constexpr size_t EXTENSION_LENGTH = 3;

} // namespace

std::optional<std::vector<SetupInfLine>> SetupReadInfLines(const std::string& path)
{
    std::optional<std::string> text = WinReadAll(WinOpenFile(path));
    if (!text)
        return std::nullopt;
    text->erase(text->rfind('\n') + 1);
    std::vector<SetupInfLine> lines;
    for (const std::string& line : Split(*text, "\r\n"))
        lines.push_back({line.substr(0, MAX_LINE)});
    return lines;
}

SetupOpenInf SetupOpenInfOfClass(const std::string& path, const char* className)
{
    const HINF handle = SetupOpenInfFileA(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
    SetupOpenInf inf(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
    char found[LINE_LEN];
    if (!inf || !SetupGetLineTextA(nullptr, handle, "Version", "Class", found, sizeof found, nullptr) ||
        !EqualsIgnoringCase(found, className))
        return nullptr;
    return inf;
}

std::vector<SetupInf> SetupPackageInfs(const SetupPackage& package, const char* className)
{
    std::vector<SetupInf> infs;
    for (const std::string& name : WinFindFiles(package.folder, "*.inf"))
        if (SetupOpenInfOfClass(package.File(name), className))
            if (auto lines = SetupReadInfLines(package.File(name)))
                infs.push_back({name, std::move(*lines)});
    return infs;
}

std::string SetupFindNt5Inf(const SetupPackage& package, const std::string& hardwareId)
{
    const bool system64 = SetupIsWow64();
    for (const SetupInf& inf : SetupPackageInfs(package)) {
        bool id = false, filter = false, amd64 = false;
        for (const SetupInfLine& written : inf.lines) {
            const SetupInfLine line{Upper(written.text)};
            id |= line.Says(hardwareId);
            filter |= line.Says("LOWERFILTER");
            amd64 |= line.Says("NTAMD64");
            if (id && filter && amd64 == system64)
                return inf.name;
        }
    }
    return "";
}

bool SetupIsInfOf(const std::string& path, Words classes, const Makers& makers, const char* makerName)
{
    const WinIni inf{path};
    return IsOneOfIgnoringCase(inf.Value("Version", "Class"), classes) &&
           makers.Include(inf.Value("Strings", makerName));
}

void SetupDeleteInf(const std::string& path)
{
    WinDeleteFile(path);
    WinDeleteFile(path.substr(0, path.size() - EXTENSION_LENGTH) + "PNF");
}

bool SetupDeleteInfOf(const std::string& path, Words classes, const Makers& makers)
{
    const bool doomed = SetupIsInfOf(path, classes, makers);
    if (doomed)
        SetupDeleteInf(path);
    return doomed;
}
