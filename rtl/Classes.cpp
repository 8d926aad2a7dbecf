/*
 * Moves bytes between callers and a file handle or a memory block through one Read, Write and Seek
 * interface. The whole-transfer calls loop over the virtual Read and Write, and size and position
 * come from Seek unless a class overrides them. File streams hand the work to Platform and turn a
 * negative count into 0, so a failed read or write looks like a short one. Memory streams share a
 * pointer, a size and a position, and the growing kind must refresh the first two whenever its
 * vector changes.
 */
#include "Classes.h"

#include <algorithm>
#include <cstring>
#include <limits>

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        // Read takes a 32-bit count, so a large request goes in pieces of at most 1 GiB: 3 GiB
        // takes three calls.
        int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
        int32_t got = Read(p, chunk);
        // The pieces read before a short one stay in the buffer, and the stream stays advanced
        // past them.
        if (got != chunk)
            throw EReadError("Stream read error");
        p += got;
        count -= got;
    }
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    auto* p = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
        int32_t put = Write(p, chunk);
        if (put != chunk)
            throw EWriteError("Stream write error");
        p += put;
        count -= put;
    }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    // The real size replaces 0 here, so the return value is the number of bytes copied.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    const int64_t total = count;
    // At most 1 MiB is held at a time: 2.5 MiB goes as 1, 1 and 0.5. The lower bound of 1 keeps a
    // negative count from becoming a huge size_t.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(count, 1), 1 << 20)));
    while (count > 0) {
        int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(buffer.size())));
        source.ReadBuffer(buffer.data(), chunk);
        WriteBuffer(buffer.data(), chunk);
        count -= chunk;
    }
    return total;
}

int64_t TStream::Size()
{
    // Finding the end moves the position, so it is saved first and put back afterwards.
    int64_t pos = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::SetSize(int64_t)
{
    throw EStreamError("Stream size cannot be changed");
}

int32_t THandleStream::Read(void* buffer, int32_t count)
{
    int32_t got = Platform::FileRead(FHandle, buffer, count);
    return got < 0 ? 0 : got;
}

int32_t THandleStream::Write(const void* buffer, int32_t count)
{
    int32_t put = Platform::FileWrite(FHandle, buffer, count);
    return put < 0 ? 0 : put;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin)
{
    return Platform::FileSeek(FHandle, offset, origin);
}

void THandleStream::SetSize(int64_t size)
{
    int64_t pos = Position();
    // FileTruncate is given no size: the file is cut at the current position, so the Seek must
    // come first.
    if (Seek(size, soBeginning) != size || !Platform::FileTruncate(FHandle))
        throw EStreamError("Stream size cannot be changed");
    // A position beyond the new end is not restored: cutting to 40 bytes from position 100 leaves
    // it at 40.
    if (pos < size)
        Seek(pos, soBeginning);
}

namespace {

AnsiString Shown(const AnsiString& name) { return name; }
AnsiString Shown(const WideString& name) { return WideToAnsi(name); }

template <typename S>
Platform::THandle OpenForStream(const S& name, uint16_t mode)
{
    // fmCreate fills the whole high byte; the share mode sits in bits 4 to 7 and is all that
    // FileCreate gets.
    const bool create = (mode & 0xFF00) == fmCreate;
    Platform::THandle h = create ? Platform::FileCreate(name, static_cast<uint16_t>(mode & 0x00F0))
                                 : Platform::FileOpen(name, mode);
    if (h == Platform::InvalidHandle) {
        AnsiString text = (create ? "Cannot create file \"" : "Cannot open file \"") + Shown(name) + "\". " +
                          Platform::SysErrorMessage(Platform::GetLastError());
        if (create)
            throw EFCreateError(text);
        throw EFOpenError(text);
    }
    return h;
}

} // namespace

TFileStream::TFileStream(const AnsiString& fileName, uint16_t mode) : THandleStream(OpenForStream(fileName, mode)) {}
TFileStream::TFileStream(const WideString& fileName, uint16_t mode) : THandleStream(OpenForStream(fileName, mode)) {}

TFileStream::~TFileStream()
{
    if (FHandle != Platform::InvalidHandle)
        Platform::FileClose(FHandle);
}

int32_t TCustomMemoryStream::Read(void* buffer, int32_t count)
{
    if (count <= 0 || FPosition >= FSize)
        return 0;
    int64_t n = std::min<int64_t>(count, FSize - FPosition);
    std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return static_cast<int32_t>(n);
}

int32_t TCustomMemoryStream::Write(const void*, int32_t)
{
    return 0;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : FSize;
    int64_t pos = base + offset;
    // A refused seek leaves the position alone, while one past the end is accepted and Read then
    // returns 0.
    if (pos < 0)
        return -1;
    FPosition = pos;
    return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream& target)
{
    target.WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const WideString& fileName)
{
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    // With size 4 and position 10, writing 2 bytes grows the size to 12, and resize fills bytes 4
    // to 9 with zeros.
    int64_t end = FPosition + count;
    if (end > FSize)
        SetSize(end);
    std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

void TMemoryStream::SetSize(int64_t size)
{
    if (size < 0 || static_cast<uint64_t>(size) > std::numeric_limits<size_t>::max() / 2)
        throw EOutOfMemory("Out of memory");
    // Growing by at least half keeps many small writes from reallocating each time: at capacity
    // 1000, a request for 1001 reserves 1500.
    if (static_cast<size_t>(size) > FData.capacity())
        FData.reserve(std::max<size_t>(static_cast<size_t>(size), FData.capacity() + FData.capacity() / 2));
    FData.resize(static_cast<size_t>(size));
    // The vector may have moved its storage, so pointers taken from Memory() earlier may no longer
    // hold.
    FMemory = FData.data();
    FSize = size;
    if (FPosition > FSize)
        FPosition = FSize;
}

void TMemoryStream::Clear()
{
    FData.clear();
    FData.shrink_to_fit();
    FMemory = nullptr;
    FSize = 0;
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source)
{
    source.SetPosition(0);
    int64_t n = source.Size();
    SetSize(n);
    // The bytes go straight into FMemory, so the position stays at 0, ready for reading from the
    // start.
    FPosition = 0;
    if (n)
        source.ReadBuffer(FMemory, n);
}

void TMemoryStream::LoadFromFile(const WideString& fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}
