#include "Convert.h"

#include "FileIdentity.h"
#include "Locator.h"
#include "Res.h"

#include "rtl/Classes.h"
#include "rtl/Platform.h"
#include "rtl/TempName.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

namespace {

// Closes a handle on every road out.
class TFileHandle {
public:
    explicit TFileHandle(Platform::THandle h) : FHandle(h) {}
    ~TFileHandle() { Close(); }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    bool Valid() const { return FHandle != Platform::InvalidHandle; }
    Platform::THandle Get() const { return FHandle; }
    void Close()
    {
        if (Valid())
            Platform::FileClose(FHandle);
        FHandle = Platform::InvalidHandle;
    }

private:
    Platform::THandle FHandle;
};

bool CopyRange(Platform::THandle source, int64_t offset, int64_t size, Platform::THandle target)
{
    if (Platform::FileSeek(source, offset, 0) != offset)
        return false;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[ConvertBlockSize]);
    if (!buffer)
        return false;
    while (size > 0) {
        const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(size, ConvertBlockSize));
        // A short read means the source ended early: never pad the target.
        if (Platform::FileRead(source, buffer.get(), chunk) != chunk)
            return false;
        if (Platform::FileWrite(target, buffer.get(), chunk) != chunk)
            return false;
        size -= chunk;
    }
    return true;
}

} // namespace

TConvertResult RestoreMenuData(const WideString& sourceName, const WideString& targetName)
{
    TFileHandle source(Platform::FileOpen(sourceName, fmOpenRead | fmShareExclusive));
    if (!source.Valid())
        return TConvertResult::crCannotOpenSource;

    int64_t offset = 0, size = 0;
    try {
        THandleStream stream(source.Get());
        if (!FindEmbeddedData(stream, offset, size))
            return TConvertResult::crNotStandalone;
    } catch (const EStreamError&) {
        return TConvertResult::crCannotOpenSource;
    }

    // The target is replaced below: make sure that is not the file being read.
    if (IsSameFile(source.Get(), targetName))
        return TConvertResult::crSameFile;
    const int32_t attr = Platform::FileGetAttr(targetName);
    if (targetName.empty() || (attr != -1 && (attr & Platform::faDirectory)))
        return TConvertResult::crCannotCreateTarget;

    // Written under a name of its own beside the target, which is replaced only by a complete
    // copy: a failure half-way leaves the old file as it was.
    // Claimed by creating it: another program's file of that name is never taken over.
    WideString temp;
    TFileHandle target(CreateTempBeside(targetName, temp));
    if (!target.Valid())
        return TConvertResult::crCannotCreateTarget;
    const bool copied = CopyRange(source.Get(), offset, size, target.Get()) && Platform::FileFlush(target.Get());
    target.Close();
    if (!copied) {
        Platform::FileDelete(temp);
        return TConvertResult::crCopyFailed;
    }
    // The new file takes the old one's attributes and security (under Wine its mode).
    switch (Platform::FileReplaceKeeping(temp, targetName)) {
    case Platform::TReplaced::Done: return TConvertResult::crConverted;
    case Platform::TReplaced::OldGone:
        // The old file is gone: the new one, whole under its own name, is the only copy and stays.
        return TConvertResult::crCannotCreateTarget;
    case Platform::TReplaced::NotReplaced:
    case Platform::TReplaced::NotMoved: break;
    }
    // Held by another program, read-only, or no right to replace it.
    Platform::FileDelete(temp);
    return TConvertResult::crCannotCreateTarget;
}

WideString ConvertResultText(TConvertResult result, const WideString& sourceName, const WideString& targetName)
{
    switch (result) {
    case TConvertResult::crConverted: return SConverted;
    case TConvertResult::crCannotOpenSource: return FormatMessageText(SCannotOpenSource, sourceName);
    case TConvertResult::crNotStandalone: return FormatMessageText(SNotStandalone, sourceName);
    case TConvertResult::crSameFile:
    case TConvertResult::crCannotCreateTarget:
    case TConvertResult::crCopyFailed: return FormatMessageText(SCannotWrite, targetName);
    }
    return FormatMessageText(SCannotWrite, targetName);
}
