// qnsetup2: extracting a cabinet.
#include "tools/setup/exports.h"

#include <setupapi.h>

#include <algorithm>

namespace {

constexpr int ENOUGH_FILES = 15;
constexpr UINT ENOUGH_MS = 10000;

int extractedFiles;

/// Calls an extraction finished after a while. It must not outlive the library, in which its routine lies.
class Deadline {
public:
    ~Deadline() { Cancel(); }

    void Start()
    {
        Cancel();
        timer = SetTimer(nullptr, 0, ENOUGH_MS, Expire);
    }

private:
    static void CALLBACK Expire(HWND, UINT, UINT_PTR, DWORD)
    {
        Cancel();
        extractedFiles = ENOUGH_FILES;
    }

    static void Cancel()
    {
        if (timer)
            KillTimer(nullptr, timer);
        timer = 0;
    }

    static inline UINT_PTR timer;
} deadline;

struct Extraction {
    std::string target;
    bool failed = false;
};

/// The system drops dots and blanks from the end of a name, so a part made of nothing else may well mean "up".
bool StaysInside(const std::string& name)
{
    const auto onlyDots = [](const std::string& part) { return part.find_first_not_of(". ") == part.npos; };
    return !name.empty() && name.find_first_of("\\/") != 0 && !Contains(name, ":") &&
           std::ranges::none_of(Split(name, "\\/"), onlyDots);
}

UINT NameTarget(Extraction& extraction, FILE_IN_CABINET_INFO_A& member)
{
    const std::string path = WinJoin(extraction.target, member.NameInCabinet);
    if (!StaysInside(member.NameInCabinet) || path.size() >= std::size(member.FullTargetName)) {
        extraction.failed = true;
        return FILEOP_SKIP;
    }
    CopyOut(path, member.FullTargetName);
    return FILEOP_DOIT;
}

UINT CALLBACK OnCabinetEvent(void* context, UINT event, UINT_PTR details, UINT_PTR)
{
    Extraction& extraction = *static_cast<Extraction*>(context);
    if (event == SPFILENOTIFY_FILEINCABINET)
        return NameTarget(extraction, *reinterpret_cast<FILE_IN_CABINET_INFO_A*>(details));
    if (event == SPFILENOTIFY_FILEEXTRACTED) {
        ++extractedFiles;
        extraction.failed |= reinterpret_cast<FILEPATHS_A*>(details)->Win32Error != NO_ERROR;
    }
    return NO_ERROR;
}

} // namespace

int IterateCabinet(const char* sourceFolder, const char* targetFolder, const char* cabinet)
{
    extractedFiles = 0;
    deadline.Start();
    Extraction extraction{targetFolder};
    return SetupIterateCabinetA(WinJoin(sourceFolder, cabinet).c_str(), 0, OnCabinetEvent, &extraction) &&
           !extraction.failed;
}

int CAB_files_extracted()
{
    return extractedFiles >= ENOUGH_FILES;
}
