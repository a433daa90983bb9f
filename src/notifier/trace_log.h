// The companion's trace log. It is created, set up and destroyed only while no other thread traces.
#pragma once

#include "win/thread.h"

#include <optional>

class NtfTraceLog {
public:
    enum Output : unsigned { LOG_FILE = 1, DEBUGGER = 2 };

    static bool Exists() { return instance != nullptr; }
    static NtfTraceLog* Instance() { return instance; }
    /// Both answer whether things are as asked afterwards. A new log has all outputs off.
    static bool Create();
    static bool Destroy();

    void SetLogFile(const char* name);
    void SetOutputs(unsigned flags) { outputFlags = flags; }

    /// Writes one line: the time and the message. Any thread may call it.
    [[gnu::format(gnu_printf, 2, 3)]] void Trace(const char* format, ...);

private:
    NtfTraceLog();
    virtual ~NtfTraceLog();

    static std::string FormatTimestamp();
    static void WriteSecondOutput(const std::string& line);
    void AppendToFile(const std::string& line);

    static inline NtfTraceLog* instance;
    unsigned outputFlags = 0;
    std::optional<std::string> logFileName;
    WinLock traceLock;
};

/// Traces if there is a log. Text from elsewhere belongs among the values, never in the format.
template <typename... Values>
void NtfTrace(const char* format, Values... values)
{
    if (NtfTraceLog::Exists())
        NtfTraceLog::Instance()->Trace(format, values...);
}
