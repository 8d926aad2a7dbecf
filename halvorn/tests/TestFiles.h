// Scratch files for the conversion tests: a folder of its own per test, removed afterwards.
#pragma once

#include "ImageStream.h"

#include "rtl/Classes.h"
#include "rtl/Platform.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
constexpr char16_t PathDelim = u'\\';
#else
constexpr char16_t PathDelim = u'/';
#endif

// A stand-alone executable: stub, menu data of dataSize bytes (signature + random bytes), trailer, tail.
struct TStandalone {
    std::string Image;
    // The bytes a restore of Image is expected to give, signature included.
    std::string Data;
};

// With stub 500000, data 99986 and no tail, the marker lands at 599990 and the image is 600000
// bytes long. The length field then holds 100000 in the new form and 500000 in the old one.
inline TStandalone MakeStandalone(int64_t stubSize, int64_t dataSize, int64_t tailSize, bool newForm, uint32_t seed)
{
    std::mt19937 rng(seed);
    TStandalone s;
    s.Data = "QNTDataFile";
    s.Data.reserve(static_cast<size_t>(dataSize));
    // The signature already fills 11 bytes, so a dataSize of 11 adds no random ones.
    while (static_cast<int64_t>(s.Data.size()) < dataSize)
        s.Data += static_cast<char>(rng());
    // The 4 bytes between data and marker are the length field.
    const int64_t marker = stubSize + dataSize + 4;
    TImageStream image(marker + 10 + tailSize, 'M');
    image.Put(stubSize, s.Data);
    PutTrailer(image, stubSize, marker, newForm);
    s.Image = image.Bytes();
    return s;
}

class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        FDir = Platform::GetTempDir() + AsciiToWide("halvorn-test-" + std::to_string(rd()));
        ASSERT_TRUE(Platform::CreateDir(FDir));
    }
    void TearDown() override
    {
        // Newest first, so that what was made inside a folder goes before the folder. A name that
        // was never created simply fails both calls.
        for (auto it = FMade.rbegin(); it != FMade.rend(); ++it)
            if (!Platform::FileDelete(*it))
                Platform::RemoveDir(*it);
        Platform::RemoveDir(FDir);
    }

    WideString Path(const char* name) { return Path(AsciiToWide(name)); }
    WideString Path(const WideString& name)
    {
        WideString p = FDir + PathDelim + name;
        // Noted whether or not anything gets created, since the code under test may make the file
        // itself.
        FMade.push_back(p);
        return p;
    }
    WideString SubDir(const char* name)
    {
        WideString p = Path(name);
        EXPECT_TRUE(Platform::CreateDir(p));
        return p;
    }

    static void WriteFile(const WideString& name, const std::string& bytes)
    {
        TFileStream f(name, fmCreate);
        f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    static std::string ReadFile(const WideString& name)
    {
        TFileStream f(name, fmOpenRead | fmShareDenyNone);
        std::string bytes(static_cast<size_t>(f.Size()), '\0');
        f.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return bytes;
    }
    // True for folders too, as the attributes only have to be readable.
    static bool Exists(const WideString& name) { return Platform::FileGetAttr(name) != -1; }

    WideString FDir;
    std::vector<WideString> FMade;
};
