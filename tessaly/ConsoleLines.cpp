/*
 * Cuts a program's raw output into lines, guards the slot for its process handle and fills the
 * path into system error texts. Output passes from Feed to FlushLine, which updates the list
 * before it calls the callback. The slot's functions take its lock for each access.
 */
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
                // Set before the flush, so this piece is added and the next flush replaces it: 300
                // characters and a line end add an item of 256, which the remaining 44 then
                // overwrite. The callback gets both.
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

std::optional<uint32_t> TProcessSlot::Set(TProcessHandle handle)
{
    std::lock_guard<std::mutex> lock(FLock);
    // Check and store share one lock, so no stop can slip in between them.
    if (!FStop)
        FHandle = handle;
    return FStop;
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

std::optional<uint32_t> TProcessSlot::Stop() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FStop;
}

WideString FillPathInsert(std::u16string_view text, std::u16string_view value)
{
    WideString out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char16_t next = text[i + 1];
        // "%10" is a different insert from "%1".
        const bool digitAfter = i + 2 < text.size() && text[i + 2] >= u'0' && text[i + 2] <= u'9';
        if (next != u'1' || digitAfter) {
            // "%%", another insert or escape: kept whole, so that its second character is not read again.
            out += text.substr(i, 2);
            ++i;
            continue;
        }
        out += value;
        i += 1;
        // A format of the insert ("%1!s!") goes with it.
        if (i + 1 < text.size() && text[i + 1] == u'!') {
            // In "%1!s! bad" the search finds index 4 and copying resumes at the blank. Without a
            // closing mark the "!" stays as text.
            const size_t end = text.find(u'!', i + 2);
            if (end != std::u16string_view::npos)
                i = end;
        }
    }
    return out;
}
