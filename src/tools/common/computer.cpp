// What setup and removal ask of the computer that they run on.
#include "tools/common/computer.h"

#include "win/files.h"

#include <algorithm>
#include <vector>

bool SetupIsWow64()
{
    return WinExists(WinJoin(WinWindowsFolder(), "SysWOW64"));
}

// This is CheckTokenMembership, which NT 4 lacks. Without elevation the group is there, but is not enabled.
bool SetupIsAdministrator()
{
    HANDLE opened;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened))
        return false;
    const WinHandle token(opened);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &size);
    std::vector<TOKEN_GROUPS> groups(size / sizeof(TOKEN_GROUPS) + 1);
    SID_IDENTIFIER_AUTHORITY authority = {SECURITY_NT_AUTHORITY};
    PSID administrators;
    if (!GetTokenInformation(token.get(), TokenGroups, groups.data(), size, &size) ||
        !AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators))
        return false;
    const WinOwned<PSID, FreeSid> owner(administrators);
    return std::ranges::any_of(std::span(&groups[0].Groups[0], groups[0].GroupCount), [&](const auto& group) {
        return (group.Attributes & SE_GROUP_ENABLED) && EqualSid(group.Sid, administrators);
    });
}
