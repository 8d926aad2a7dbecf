#include "tessaly/ConsoleApp.h"

#include <cstring>

void TLineCutter::Feed(const char* data, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            FlushLine();
            FNewLine = true;
        } else {
            FBuffer[FLength++] = c;
            if (FLength == MaxLine) {
                FNewLine = true;
                FlushLine();
            }
        }
    }
}

void TLineCutter::FlushLine()
{
    FBuffer[FLength] = '\0';
    AnsiString line(FBuffer, strnlen(FBuffer, static_cast<size_t>(FLength)));
    if (FLines) {
        if (FNewLine || FLines->empty())
            FLines->push_back(line);
        else
            FLines->back() = line;
    }
    FNewLine = false;
    FLength = 0;
    if (FOnLine)
        FOnLine(FProcess, line);
}

void TProcessSlot::Set(TProcessHandle handle)
{
    std::lock_guard<std::mutex> lock(FLock);
    FHandle = handle;
}

TProcessHandle TProcessSlot::Take()
{
    std::lock_guard<std::mutex> lock(FLock);
    TProcessHandle handle = FHandle;
    FHandle = nullptr;
    return handle;
}

TProcessHandle TProcessSlot::Current() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FHandle;
}
