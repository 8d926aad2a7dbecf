// The self-extractor writer: stub (from the program's resources or a file), header with trailer,
// and an archive part (empty, converted from an archive, or a detached directory).
#pragma once

#include "rtl/Classes.h"
#include "zip/DZUtils.h"
#include "zipformat/SFXInterface.h"

#include <cstdint>
#include <vector>

using TStrings = std::vector<AnsiString>;

extern AnsiString DefaultSFXLanguage; // "US"
// "Name=CODE" for every DZSFX<CODE>_BIN_LANG resource of the program, built once.
const TStrings& SFXLanguageList();

class TCustomZipSFX;

// The stub image; Path is the file it came from, empty for a resource.
class TSFXBinStream : public TMemoryStream {
public:
    TSFXBinStream(const AnsiString& sfxPath, const AnsiString& code);
    AnsiString Path;
};

// Header and trailer as they are written behind the stub (built and checked on construction).
class TSFXHeaderStream : public TMemoryStream {
public:
    explicit TSFXHeaderStream(TCustomZipSFX* component);
    TSFXHeaderStream(TCustomZipSFX* component, TStream* source); // for the readers
    // Reads backwards from source's position: trailer, header, into the component's fields.
    virtual bool ReadHeader();
    // The older header form is not supported: recognised and refused.
    virtual bool ReadOldHeader();
    static void WriteDetachedRecord(TStream& target, const AnsiString& archiveName);

private:
    TCustomZipSFX* FComponent;
    TStream* FSource = nullptr;
};

// Read-only view of the archive part: a file, or an empty archive's lone end record.
class TZipArchiveStream : public TStream {
public:
    TZipArchiveStream();                              // empty archive
    explicit TZipArchiveStream(const AnsiString& fileName); // over a file
    ~TZipArchiveStream() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void AppendArchive(TStream& target);
    void AppendDetachedDirectory(TStream& target);

private:
    uint8_t FRecord[22];
    TFileStream* FFile = nullptr;
    int64_t FPosition = 0;
    AnsiString FFileName;
};

class TCustomZipSFX {
public:
    explicit TCustomZipSFX(void* owner = nullptr);
    virtual ~TCustomZipSFX() = default;
    TCustomZipSFX(const TCustomZipSFX&) = delete;
    TCustomZipSFX& operator=(const TCustomZipSFX&) = delete;

    void BuildSFX(bool emptyArchive);
    void CreateNewSFX() { BuildSFX(true); }
    AnsiString GetSFXLanguage() const;
    void SetSFXLanguage(const AnsiString& value);
    AnsiString Version() const { return "09-19-2005"; }
    void SetVersion(const AnsiString&) {}

    void* Owner() const { return FOwner; }

protected:
    friend class TSFXHeaderStream;
    uint32_t MessageFlags = 0;
    AnsiString FLanguage;
    AnsiString CommandLine;
    AnsiString DialogTitle;
    AnsiString Message;
    AnsiString FallbackExtractPath;
    AnsiString DefaultExtractPath;
    AnsiString SourceFile;
    AnsiString TargetFile;
    AnsiString SFXPath;
    TSFXOptions Options = 0;
    TSFXOverwriteMode OverwriteMode = somAsk;
    TZMIcon Icon;
    TDeleteOpts HowToDelete;
    // The target is a file its caller has claimed for it: written over in place, never deleted or
    // replaced by another file (not even when writing fails; the caller owns what is left).
    bool TargetClaimed = false;

private:
    void* FOwner;
};

class TZipSFX : public TCustomZipSFX {
public:
    using TCustomZipSFX::TCustomZipSFX;
    using TCustomZipSFX::SFXPath;
    using TCustomZipSFX::Options;
    using TCustomZipSFX::OverwriteMode;
    using TCustomZipSFX::Message;
    using TCustomZipSFX::MessageFlags;
    using TCustomZipSFX::DefaultExtractPath;
    using TCustomZipSFX::DialogTitle;
    using TCustomZipSFX::CommandLine;
    using TCustomZipSFX::FallbackExtractPath;
    using TCustomZipSFX::SourceFile;
    using TCustomZipSFX::TargetFile;
    using TCustomZipSFX::HowToDelete;
    using TCustomZipSFX::TargetClaimed;
    const TZMIcon& GetIcon() const { return Icon; }
    void SetIcon(const TZMIcon& icon) { Icon.Assign(icon); }
};

// What the platform gives the writer (zip/win: the program's resources, SearchPathA; native: none, PATH).
namespace ZipSFXPlatform {
bool LoadStubResource(const AnsiString& code, TMemoryStream& stub);
AnsiString SearchFile(const AnsiString& name); // "" when not found
TStrings BuildLanguageList();
AnsiString FullFileName(const AnsiString& name);
} // namespace ZipSFXPlatform
