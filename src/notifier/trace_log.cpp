#include "notifier/trace_log.h"

#include <share.h>

#include <cstdarg>
#include <cstdio>

NtfTraceLog::NtfTraceLog()
{
    SetLogFile("notifier.log");
}

NtfTraceLog::~NtfTraceLog()
{
    const std::lock_guard lastAppend(traceLock);
}

bool NtfTraceLog::Create()
{
    if (!instance)
        instance = new NtfTraceLog;
    return Exists();
}

bool NtfTraceLog::Destroy()
{
    delete instance;
    instance = nullptr;
    return !Exists();
}

void NtfTraceLog::SetLogFile(const char* name)
try {
    logFileName.emplace(name);
} catch (const std::bad_alloc&) {
    OutputDebugStringA("NtfTraceLog: no memory for the name of the log file");
}

void NtfTraceLog::Trace(const char* format, ...)
{
    if (outputFlags == 0)
        return;
    std::va_list values, again;
    va_start(values, format);
    va_copy(again, values);
    std::string message(std::max(0, std::vsnprintf(nullptr, 0, format, values)), '\0');
    std::vsnprintf(message.data(), message.size() + 1, format, again);
    va_end(again);
    va_end(values);

    std::string line = FormatTimestamp() + message;
    line.erase(line.find_last_not_of('\n') + 1);
    line += '\n';
    if (outputFlags & DEBUGGER)
        WriteSecondOutput(line);
    if (outputFlags & LOG_FILE)
        AppendToFile(line);
}

std::string NtfTraceLog::FormatTimestamp()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d ", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return text;
}

void NtfTraceLog::WriteSecondOutput(const std::string& line)
{
    OutputDebugStringA(line.c_str());
}

/// A file that cannot be opened loses the line.
void NtfTraceLog::AppendToFile(const std::string& line)
{
    if (!logFileName)
        return;
    const std::lock_guard guard(traceLock);
    if (const WinOwned<FILE*, fclose> file{_fsopen(logFileName->c_str(), "at", _SH_DENYWR)})
        std::fputs(line.c_str(), file.get());
}
