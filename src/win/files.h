// Paths, files and folders. Nothing here reports a failure other than by its result.
#pragma once

#include "win/handle.h"
#include "win/text.h"

#include <optional>

/// Folder and name with one backslash between them.
std::string WinJoin(const std::string& folder, const std::string& name);

/// The folder that holds the path; a drive's root keeps its backslash. Empty for a bare name.
std::string WinParent(const std::string& path);

/// "C:\" for any path on drive C.
std::string WinDriveOf(const std::string& path);

/// The 8.3 form, or the path itself if it has none.
std::string WinShortPath(const std::string& path);

/// Whether both name the same place, however they are spelled.
bool WinSamePath(const std::string& a, const std::string& b);

/// The folder of the running program. Empty if its path is too long to be had.
std::string WinOwnFolder();
std::string WinCurrentFolder();
std::string WinWindowsFolder();
std::string WinSystemFolder();

bool WinExists(const std::string& path);

/// The names of the files, not the folders, that match the pattern, in the system's order.
std::vector<std::string> WinFindFiles(const std::string& folder, const std::string& pattern);

/// Opened for reading, without keeping anyone else out.
WinHandle WinOpenFile(const std::string& path);

/// An empty file in place of any that was there, which others may read meanwhile.
WinHandle WinCreateFile(const std::string& path);

/// From the file's position to its end.
std::optional<std::string> WinReadAll(const WinHandle& file);
bool WinWrite(const WinHandle& file, std::string_view bytes);

/// Neither the old target nor the copy is left read-only.
bool WinCopyFile(const std::string& from, const std::string& to);

/// These three also take what is read-only.
bool WinDeleteFile(const std::string& path);
bool WinRemoveEmptyFolder(const std::string& path);
int WinDeleteFiles(const std::string& folder, Words patterns);

/// An initialisation file, by its full path: a bare name would be sought in the Windows folder.
struct WinIni {
    struct Entry {
        std::string key, value;
    };

    /// Empty if missing, and cut at `maxLength`.
    std::string Value(const std::string& section, const std::string& key, size_t maxLength = 255) const;

    /// In file order.
    std::vector<Entry> Section(const std::string& section) const;

    std::string path;
};
