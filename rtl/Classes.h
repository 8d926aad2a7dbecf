// The stream family: Read/Write/Seek return counts; ReadBuffer/WriteBuffer raise on a short transfer.
#pragma once

#include "Platform.h"
#include "SysUtils.h"

#include <cstdint>
#include <vector>

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

using Platform::fmOpenRead;
using Platform::fmOpenReadWrite;
using Platform::fmOpenWrite;
using Platform::fmShareCompat;
using Platform::fmShareDelete;
using Platform::fmShareDenyNone;
using Platform::fmShareDenyRead;
using Platform::fmShareDenyWrite;
using Platform::fmShareExclusive;
constexpr uint16_t fmCreate = 0xFF00; // create or truncate; or'ed with a share mode

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    void ReadBuffer(void* buffer, int64_t count);        // EReadError on a short read
    void WriteBuffer(const void* buffer, int64_t count); // EWriteError on a short write
    // Copies count bytes from source's position; count 0 copies all of source from its start.
    int64_t CopyFrom(TStream& source, int64_t count);

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
    virtual int64_t Size();
    virtual void SetSize(int64_t size);
};

class THandleStream : public TStream {
public:
    explicit THandleStream(Platform::THandle handle) : FHandle(handle) {}
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;
    Platform::THandle Handle() const { return FHandle; }

protected:
    Platform::THandle FHandle;
};

class TFileStream : public THandleStream {
public:
    // mode: fmCreate or an fmOpen* value, or'ed with an fmShare* value. EFCreateError/EFOpenError on failure.
    TFileStream(const AnsiString& fileName, uint16_t mode);
    TFileStream(const WideString& fileName, uint16_t mode);
    ~TFileStream() override;
};

// A stream over memory. TMemoryStream owns and grows its buffer; a TCustomMemoryStream
// may also look at memory it does not own (read-only, fixed size).
class TCustomMemoryStream : public TStream {
public:
    TCustomMemoryStream() = default;
    TCustomMemoryStream(const void* data, int64_t size) { SetPointer(data, size); }
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override; // 0: fixed memory
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return FSize; }
    const uint8_t* Memory() const { return FMemory; }
    void SaveToStream(TStream& target);
    void SaveToFile(const WideString& fileName);

protected:
    void SetPointer(const void* data, int64_t size)
    {
        FMemory = static_cast<uint8_t*>(const_cast<void*>(data));
        FSize = size;
    }
    uint8_t* FMemory = nullptr;
    int64_t FSize = 0;
    int64_t FPosition = 0;
};

class TMemoryStream : public TCustomMemoryStream {
public:
    int32_t Write(const void* buffer, int32_t count) override;
    void SetSize(int64_t size) override;
    void Clear();
    void LoadFromStream(TStream& source);
    void LoadFromFile(const WideString& fileName);
    uint8_t* Memory() { return FMemory; }

private:
    std::vector<uint8_t> FData;
};
