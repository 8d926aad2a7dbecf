#include "Convert.h"

#include "FileIdentity.h"
#include "Locator.h"
#include "Res.h"

#include "rtl/Classes.h"
#include "rtl/Platform.h"

#include <algorithm>
#include <memory>
#include <new>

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

    // Creating the target truncates it: make sure that is not the file being read.
    if (IsSameFile(source.Get(), targetName))
        return TConvertResult::crSameFile;

    TFileHandle target(Platform::FileCreate(targetName, fmShareExclusive));
    if (!target.Valid())
        return TConvertResult::crCannotCreateTarget;

    if (!CopyRange(source.Get(), offset, size, target.Get())) {
        // A cut-off menu data file would look like a good one: empty it, then remove it.
        Platform::FileSeek(target.Get(), 0, 0);
        Platform::FileTruncate(target.Get());
        target.Close();
        Platform::FileDelete(targetName);
        return TConvertResult::crCopyFailed;
    }
    return TConvertResult::crConverted;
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
