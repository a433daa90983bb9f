// A computer with an install package on it.
#include "tests/windows/computer/computer.h"

#include "tests/windows/computer/journal.h"
#include "tools/common/folders.h"

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr Words PROGRAMS = {"setup.exe",    "qnsetup1.dll", "qnsetup2.dll", "qrnset64.exe",
                            "quarndel.exe", "qrndel64.exe", "qrnsco64.dll"};
constexpr Words WATCHED_KEYS = {
    "Software\\Norva",
    "Software\\Ostrel",
    "Software\\Ostrel Technologies",
    "Software\\Vantrel",
    "Software\\Microsoft\\RAS",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Setup",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Unimodem",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    NT_MODEMS_KEY,
    NT_PORTS_KEY,
    "System\\CurrentControlSet\\Control\\MediaResources",
    "System\\CurrentControlSet\\Services",
    "Enum",
};

const std::string WOW64 = WINDOWS + "syswow64", HIDDEN_WOW64 = WINDOWS + "hidden";
constexpr DWORD PATIENCE_MS = 60000;

void AddKey(Snapshot& snapshot, const std::string& path)
{
    const WinKey key = WinKey::Open(path);
    if (key)
        snapshot.insert(path);
    for (const std::string& name : key.Values())
        snapshot.insert(path + ':' + name + '=' + key[name]);
    for (const std::string& name : key.Subkeys())
        AddKey(snapshot, path + '\\' + name);
}

void AddFolder(Snapshot& snapshot, const std::string& folder)
{
    WIN32_FIND_DATAA found;
    const WinOwned<HANDLE, FindClose> search(FindFirstFileA((folder + "\\*").c_str(), &found));
    do {
        const std::string name = found.cFileName, path = folder + '\\' + name;
        const bool ignored = IsOneOfIgnoringCase(path, {"C:\\users", "C:\\Modem Package", JOURNAL}) ||
                             IsOneOfIgnoringCase(name, {".", "..", "winsxs", "syswow64", "hidden", "temp"});
        if (!ignored && snapshot.insert(path).second && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            AddFolder(snapshot, path);
    } while (FindNextFileA(search.get(), &found));
}

void SetWindowsVersion(const char* version)
{
    for (const char* program : {"setup.exe", "quarndel.exe"})
        RegSetKeyValueA(HKEY_CURRENT_USER, WinJoin("Software\\Wine\\AppDefaults", program).c_str(), "Version", REG_SZ,
                        version, lstrlenA(version) + 1);
}

bool IsTestDevice(const WinDevice& device)
{
    return device.InstanceId().starts_with("ROOT\\") && !Contains(device.InstanceId(), "WINE");
}

void KillService(const char* name)
{
    const WinServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    SERVICE_STATUS_PROCESS status{};
    DWORD size;
    QueryServiceStatusEx(WinServiceHandle(OpenServiceA(manager.get(), name, SERVICE_ALL_ACCESS)).get(),
                         SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status, &size);
    if (status.dwCurrentState == SERVICE_RUNNING && !status.dwControlsAccepted) {
        TerminateProcess(WinHandle(OpenProcess(PROCESS_TERMINATE, FALSE, status.dwProcessId)).get(), 0);
        Eventually([&] { return !WinService(name).IsRunning(); });
    }
    WinService(name).Delete();
}

void Undo(const std::string& addition)
{
    if (addition.starts_with("C:\\"))
        WinDeleteFile(addition) || WinRemoveEmptyFolder(addition);
    else if (const size_t colon = addition.find(':'); colon == addition.npos)
        WinDeleteKeyTree(addition);
    else
        WinKey::Open(addition.substr(0, colon), KEY_ALL_ACCESS)
            .DeleteValues({Split(addition.substr(colon), ":=")[0].c_str()});
}

void CopyIntoPackage(const std::string& folder, Words names)
{
    for (const char* name : names)
        ASSERT_TRUE(WinCopyFile(Beside(folder + name), PACKAGE + name)) << name;
}

} // namespace

Snapshot TakeSnapshot()
{
    Snapshot snapshot;
    AddFolder(snapshot, "C:");
    for (const char* key : WATCHED_KEYS)
        AddKey(snapshot, key);
    return snapshot;
}

Lines ChangesSince(const Snapshot& before)
{
    const Snapshot now = TakeSnapshot();
    Lines changes;
    for (const std::string& item : now)
        if (!before.contains(item))
            changes.push_back('+' + item);
    for (const std::string& item : before)
        if (!now.contains(item))
            changes.push_back('-' + item);
    return changes;
}

void Write(const std::string& path, const std::string& text)
{
    SetupCreateFolderPath(WinParent(path));
    ASSERT_TRUE(WinWrite(WinCreateFile(path), text)) << path;
}

void SetValues(const std::string& key, const Values& values)
{
    const WinKey created = WinKey::Create(key);
    for (const auto& [name, text] : values)
        ASSERT_TRUE(created.Set(name.c_str(), text)) << key;
}

std::string InfText(const std::string& className, const std::string& maker, const std::string& more)
{
    return "[Version]\r\nSignature=\"$CHICAGO$\"\r\nClass=" + className + "\r\n[Strings]\r\nMfg=\"" + maker + "\"\r\n" +
           more + "\r\n";
}

void AddDevice(const std::string& name, const GUID& deviceClass, const std::string& id, const Values& driverKey)
{
    const WinDeviceSet set(SetupDiCreateDeviceInfoList(&deviceClass, nullptr));
    SP_DEVINFO_DATA device{sizeof device};
    const std::string ids = id + '\0' + id.substr(0, id.find("&SUBSYS")) + '\0';
    ASSERT_TRUE(
        SetupDiCreateDeviceInfoA(set.get(), name.c_str(), &deviceClass, nullptr, nullptr, DICD_GENERATE_ID, &device));
    ASSERT_TRUE(SetupDiRegisterDeviceInfo(set.get(), &device, 0, nullptr, nullptr, nullptr));
    const auto setProperty = [&](DWORD property, const std::string& text) {
        EXPECT_TRUE(SetupDiSetDeviceRegistryPropertyA(set.get(), &device, property,
                                                      reinterpret_cast<const BYTE*>(text.c_str()), text.size() + 1));
    };
    setProperty(SPDRP_HARDWAREID, ids);
    setProperty(SPDRP_CLASS, deviceClass == MODEM_CLASS ? "Modem" : deviceClass == OTHER_CLASS ? "Unknown" : "System");
    if (driverKey.empty())
        return;
    const WinKey key(SetupDiCreateDevRegKeyA(set.get(), &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, nullptr, nullptr));
    for (const auto& [value, text] : driverKey)
        ASSERT_TRUE(key.Set(value.c_str(), text));
}

void AddModem(const std::string& name, const std::string& id, const std::string& maker)
{
    AddDevice(name, MODEM_CLASS, id, {{"Manufacturer", maker}, {"DriverDesc", name}, {"MatchingDeviceId", id}});
}

Lines Devices()
{
    Lines names;
    for (const WinDevice& device : WinDevices::All())
        if (IsTestDevice(device))
            names.push_back(Split(device.InstanceId(), "\\")[1]);
    std::ranges::sort(names);
    return names;
}

void AddService(const char* name, const char* role)
{
    WinService service(name);
    ASSERT_TRUE(service.Create(name, WinQuoted(Beside("outside_program.exe")) + ' ' + role) && service.Start());
    ASSERT_TRUE(Eventually([&] { return service.IsRunning(); }));
}

// The tool would refuse a hostile name, so it packs a harmless one of the same length, which is then replaced.
void MakeCabinet(const std::string& name, const Lines& members)
{
    const auto harmless = [&](size_t i) { return std::string(members[i].size(), static_cast<char>('A' + i)); };
    std::string commandLine = "cabarc N " + WinQuoted(PACKAGE + name);
    for (size_t i = 0; i < members.size(); ++i) {
        Write("C:\\" + harmless(i), members[i]);
        commandLine += " C:\\" + harmless(i);
    }
    ASSERT_EQ(WinRunProgram(SYSTEM + "cabarc.exe", commandLine), 0u);
    std::string bytes = Contents(PACKAGE + name);
    for (size_t i = 0; i < members.size(); ++i) {
        bytes.replace(bytes.find(harmless(i) + '\0'), members[i].size(), members[i]);
        WinDeleteFile("C:\\" + harmless(i));
    }
    Write(PACKAGE + name, bytes);
}

Lines Journal()
{
    return Split(Contents(JOURNAL), "\n");
}

Lines Log()
{
    Lines lines = Split(Contents(PACKAGE + "modemsetup.log"), "\r\n");
    for (std::string& line : lines)
        line.erase(0, line.find(" - ") + 3);
    return lines;
}

testing::AssertionResult HasInOrder(const Lines& lines, const Lines& wanted)
{
    auto next = lines.begin();
    for (const std::string& line : wanted)
        if (next = std::find(next, lines.end(), line); next++ == lines.end())
            return testing::AssertionFailure()
                   << "no \"" << line << "\" at its place in " << testing::PrintToString(lines);
    return testing::AssertionSuccess();
}

Running::Running(const std::string& program, const std::string& arguments)
    : process(WinStartProgram(PACKAGE + program, program + ' ' + arguments))
{}

Running::~Running()
{
    TerminateProcess(process.get(), 0);
    WaitForSingleObject(process.get(), PATIENCE_MS);
}

int Running::ExitCode() const
{
    DWORD code = STILL_ACTIVE;
    WaitForSingleObject(process.get(), PATIENCE_MS);
    GetExitCodeProcess(process.get(), &code);
    return static_cast<int>(code);
}

std::string Running::Says(int control)
{
    const HWND previous = window;
    const auto appeared = [&] {
        for (window = nullptr; (window = FindWindowExA(nullptr, window, "#32770", nullptr));)
            if (window != previous && IsWindowVisible(window) && Control(control))
                return true;
        return false;
    };
    char text[256] = "";
    if (Eventually(appeared, PATIENCE_MS))
        SendMessageA(Control(control), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

void Running::Press(int button) const
{
    EXPECT_TRUE(IsWindowVisible(Control(button)));
    PostMessageA(window, WM_COMMAND, button, 0);
}

void Computer::SetUp()
{
    SetupCreateFolderPath(PACKAGE);
    CopyIntoPackage("", {"quarn.inf", "qnsetup.ini", "quarn.sys", "qrn64svc.exe"});
    CopyIntoPackage("rigged\\", PROGRAMS);
    for (const std::string& folder : {CABS, OLD_SOURCE, INF + "catalog", INF + "other", WINDOWS + "driver cache"})
        SetupCreateFolderPath(folder);
    SetValues(WINDOWS_SETUP_KEY, {{"SourcePath", OLD_SOURCE}});
    SetWindowsVersion("win7");
    untouched = TakeSnapshot();
}

void Computer::TearDown()
{
    SetCurrentDirectoryA("C:\\");
    for (const std::string& setting : settings)
        SetEnvironmentVariableA(setting.c_str(), nullptr);
    WinDevices::All().RemoveIf(IsTestDevice);
    for (const char* service : {AUDIO_SERVICE, DRIVER_SERVICE, "quarn", "zqmodem5", "vantreltarvelink"})
        KillService(service);
    MoveFileA(HIDDEN_WOW64.c_str(), WOW64.c_str());
    const Lines changes = ChangesSince(untouched);
    for (auto change = changes.rbegin(); change != changes.rend(); ++change)
        if (change->starts_with('+'))
            Undo(change->substr(1));
    // A program that was not waited for may still be ending.
    EXPECT_TRUE(Eventually([] {
        std::error_code busy;
        fs::remove_all(PACKAGE, busy);
        return !busy;
    }));
    WinDeleteFile(JOURNAL);
}

void Computer::UseShippedPrograms()
{
    CopyIntoPackage("", PROGRAMS);
}

void Computer::RunOn32Bit(const char* windows)
{
    SetWindowsVersion(windows);
    ASSERT_TRUE(MoveFileA(WOW64.c_str(), HIDDEN_WOW64.c_str()));
    // Wine still installs as the 64-bit system that it is, so the sections stay and only lose their platform's name.
    std::string inf = Contents(PACKAGE + "quarn.inf");
    for (size_t at; (at = inf.find("NTamd64")) != inf.npos;)
        inf.replace(at, std::size("NTamd64") - 1, "NT");
    Write(PACKAGE + "quarn.inf", inf);
}

void Computer::Configure(const std::string& section, const Values& values)
{
    for (const auto& [key, value] : values)
        ASSERT_TRUE(
            WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), (PACKAGE + "qnsetup.ini").c_str()));
}

void Computer::AddOutsidePrograms(const Lines& names)
{
    for (const std::string& name : names)
        ASSERT_TRUE(WinCopyFile(Beside("outside_program.exe"), PACKAGE + name));
}

void Computer::AddOlderDrivers()
{
    AddOutsidePrograms({"qnsetup3.exe", "zqmsg.exe"});
    for (const char* name : {"quarn.vxd", "quarnvcd.vxd", "quarnhom.exe", "quarn.cat", "xbmdmzq.cab"})
        Write(PACKAGE + name);
    Write(PACKAGE + "quarnwav.inf", InfText("Media", "Norva"));
    Write(PACKAGE + "quarnvxd.inf", InfText("Modem", "Norva", "; LowerFilter"));
    Write(PACKAGE + "quarnwdm.inf", InfText("Modem", "Norva", "; wdmmdmld"));
    Write(PACKAGE + "quarnbus.inf", InfText("WDM_MODEM", "Norva", "; wdmmdmld"));
    Write(PACKAGE + "quarnnt4.inf",
          InfText("Modem", "Norva",
                  "FullProductName=\"Norva NT Modem\"\r\n[Models]\r\n; UNIMODEM, as a comment\r\n"
                  "%FullProductName%=Install,UNIMODEM0A1B\r\n"
                  "%FullProductName%=Install,PCI\\VEN_11C1&DEV_048C&SUBSYS_044C11C1\r\n"
                  "[zqmodem_CommVars_AddReg]\r\nHKR,,DCB,1,00\r\nHKR,,PORTNAME,,COM12"));
}

void Computer::Rig(const char* setting, const std::string& value)
{
    settings.push_back(setting);
    SetEnvironmentVariableA(setting, value.c_str());
}
