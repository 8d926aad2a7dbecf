/*
 * Builds a self-extracting program as one file: the stub, a header with the user's settings and a
 * trailer, then the archive part. BuildSFX drives the work. It loads the stub and lays out the
 * header in memory, opens the source archive, and only then removes or opens the target and
 * appends the pieces in that order. ReadHeader goes the other way, backwards from the end of a
 * stream, so it and the constructor that lays the header out must agree on every offset and on the
 * order of the strings.
 */
#include "zip/ZipSFX.h"

#include "zip/ZMStructs.h"
#include "zip/ZMXcpt.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

// Read at each use: a later change reaches components constructed afterwards and the last fallback
// of the stub search, not the language already held by an existing component.
AnsiString DefaultSFXLanguage = "US";

const TStrings& SFXLanguageList()
{
    static const TStrings list = ZipSFXPlatform::BuildLanguageList();
    return list;
}

namespace {

bool FileExists(const AnsiString& name)
{
    const int32_t attr = Platform::FileGetAttr(name);
    return !name.empty() && attr != -1 && !(attr & Platform::faDirectory);
}

// The self-extractor as it is written: a write stopped short is taken up where it stopped, so that the
// system's refusal (a full disk) is seen, and its reason kept for the failure to give.
class TTargetStream : public TFileStream {
public:
    using TFileStream::TFileStream;
    // Returns fewer bytes than asked when the system stops taking them. A write of 0 bytes ends
    // the loop as well, but leaves FError at 0 because no error was reported.
    int32_t Write(const void* buffer, int32_t count) override
    {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        int32_t done = 0;
        while (done < count) {
            const int32_t put = Platform::FileWrite(FHandle, bytes + done, count - done);
            if (put <= 0) {
                if (put < 0)
                    FError = Platform::GetLastError();
                break;
            }
            done += put;
        }
        return done;
    }
    uint32_t Error() const { return FError; }

private:
    uint32_t FError = 0;
};

// For "German=DE" this gives "German" and ValueOf gives "DE". A line without '=' is all name and
// has an empty value.
AnsiString NameOf(const AnsiString& line) { return line.substr(0, line.find('=')); }
AnsiString ValueOf(const AnsiString& line)
{
    const size_t eq = line.find('=');
    return eq == AnsiString::npos ? AnsiString() : line.substr(eq + 1);
}

} // namespace

// ---- Stub ----

TSFXBinStream::TSFXBinStream(const AnsiString& sfxPath, const AnsiString& code)
{
    // A stub found in the resources leaves Path empty; the file search below runs only when there
    // is none.
    if (!ZipSFXPlatform::LoadStubResource(code, *this)) {
        // Drops whatever the failed load may have put into the stream.
        Clear();
        const AnsiString file = "DZSFX" + code + ".bin";
        Path = sfxPath;
        // An empty path or one ending in a backslash names a folder, so the standard file name is
        // added. Anything else is taken as the complete file name.
        if (Path.empty() || Path.back() == '\\')
            Path += file;
        if (!FileExists(Path)) {
            // The search uses the standard name for the language, even if sfxPath named another
            // file, and then the stub of the default language.
            Path = ZipSFXPlatform::SearchFile(file);
            if (Path.empty())
                Path = ZipSFXPlatform::SearchFile("DZSFX" + DefaultSFXLanguage + ".bin");
        }
        if (Path.empty())
            throw EZipMaster::CreateNumberArgs(10802, {"DZSFX" + code});
        TFileStream stub(Path, fmOpenRead | fmShareDenyWrite);
        LoadFromStream(stub);
    }
    SetPosition(0);
}

// ---- Header ----

TSFXHeaderStream::TSFXHeaderStream(TCustomZipSFX* c) : FComponent(c)
{
    using namespace SFXLayout;
    // Every length goes into a single byte further down, so the limit is checked before anything
    // is laid out. The entries refer to the component's own strings and are not copies.
    const struct {
        const AnsiString& text;
        int32_t number;
    } checks[] = {{c->Message, 10805}, {c->DefaultExtractPath, 10806}, {c->DialogTitle, 10807},
                  {c->CommandLine, 10808}, {c->FallbackExtractPath, 10809}};
    for (const auto& check : checks)
        if (check.text.size() > MaxStringLength)
            throw EZipMaster::CreateNumber(check.number, true);
    // This order governs both the length bytes and the text behind the fixed part. ReadHeader
    // repeats it, so change the two lists together.
    const AnsiString* texts[StringCount] = {&c->DialogTitle, &c->DefaultExtractPath, &c->CommandLine,
                                            &c->FallbackExtractPath, &c->Message};
    int lengths = 0;
    for (const AnsiString* t : texts)
        lengths += static_cast<int>(t->size());
    const int h = HeaderSize(lengths);
    // Zero-filled, so any byte that no field or string covers is written as 0.
    std::vector<uint8_t> bytes(static_cast<size_t>(h + TrailerSize), 0);
    uint8_t* p = bytes.data();
    Put32(p + OffSignature, HeaderSignature);
    Put16(p + OffSize, static_cast<uint16_t>(h));
    Put16(p + OffOptions, c->Options);
    p[OffOverwrite] = c->OverwriteMode;
    for (int i = 0; i < StringCount; ++i)
        p[OffTitleLen + i] = static_cast<uint8_t>(texts[i]->size());
    Put32(p + OffMessageFlags, c->MessageFlags);
    uint8_t* q = p + FixedSize;
    for (const AnsiString* t : texts) {
        std::memcpy(q, t->data(), t->size());
        q += t->size();
    }
    // The trailer repeats the header size because a reader coming from the end has no other way to
    // find where the header starts.
    Put32(p + h, TrailerSignature);
    Put32(p + h + 4, static_cast<uint32_t>(h));
    WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    SetPosition(0);
}

// The source is borrowed: it must outlive this object and is not freed here.
TSFXHeaderStream::TSFXHeaderStream(TCustomZipSFX* c, TStream* source) : FComponent(c), FSource(source) {}

bool TSFXHeaderStream::ReadHeader()
{
    using namespace SFXLayout;
    if (!FSource)
        return false;
    int64_t end = FSource->Position();
    uint8_t t[12];
    // Step over a detached record that ends here.
    if (end >= 12 && FSource->Seek(end - 12, soBeginning) >= 0 && FSource->Read(t, 12) == 12 &&
        Get32(t) == DetachedSignature2) {
        // The record ends with the same two lengths it begins with, so its start can be worked out
        // from its last 12 bytes. Both are bounded, and the total is checked against end, before
        // end moves back over the record.
        const int64_t n = Get32(t + 4), e = Get32(t + 8);
        if (n > 1024 || e > 1024 || end < DetachedFixedSize + n + e)
            return false;
        end -= DetachedFixedSize + n + e;
    }
    if (end < TrailerSize + FixedSize || FSource->Seek(end - TrailerSize, soBeginning) < 0 ||
        FSource->Read(t, TrailerSize) != TrailerSize || Get32(t) != TrailerSignature)
        return false;
    const uint32_t h = Get32(t + 4);
    // The size comes from the file, so it is held to the possible range and to the bytes in front
    // of the trailer before a buffer of that size is allocated.
    if (h < static_cast<uint32_t>(HeaderSize(0)) || h > MaxHeaderSize || end < TrailerSize + h)
        return false;
    std::vector<uint8_t> b(h);
    if (FSource->Seek(end - TrailerSize - h, soBeginning) < 0 || FSource->Read(b.data(), static_cast<int32_t>(h)) !=
                                                                       static_cast<int32_t>(h) ||
        Get32(b.data()) != HeaderSignature || Get16(b.data() + OffSize) != h)
        return false;
    // The five length bytes must add up to exactly the stated size. The string copies below rely
    // on this to stay inside the buffer.
    int lengths = 0;
    for (int i = 0; i < StringCount; ++i)
        lengths += b[OffTitleLen + i];
    if (HeaderSize(lengths) != static_cast<int>(h))
        return false;
    // The component is first touched here, after the last check, so a false return leaves its
    // settings as they were.
    TCustomZipSFX* c = FComponent;
    c->Options = Get16(b.data() + OffOptions);
    // A stored value beyond somAsk is read as somAsk.
    c->OverwriteMode = static_cast<TSFXOverwriteMode>(std::min<uint8_t>(b[OffOverwrite], somAsk));
    c->MessageFlags = Get32(b.data() + OffMessageFlags);
    AnsiString* texts[StringCount] = {&c->DialogTitle, &c->DefaultExtractPath, &c->CommandLine,
                                      &c->FallbackExtractPath, &c->Message};
    const char* p = reinterpret_cast<const char*>(b.data() + FixedSize);
    for (int i = 0; i < StringCount; ++i) {
        texts[i]->assign(p, b[OffTitleLen + i]);
        p += b[OffTitleLen + i];
    }
    return true;
}

bool TSFXHeaderStream::ReadOldHeader() { return false; }

void TSFXHeaderStream::WriteDetachedRecord(TStream& target, const AnsiString& archiveName)
{
    using namespace SFXLayout;
    // Folder and drive are cut off and the rest is split at its last dot: "C:\DATA\A.B.ZIP" gives
    // the name "A.B" and the extension "ZIP". Without a dot the extension stays empty.
    AnsiString name = archiveName.substr(archiveName.find_last_of("\\/:") == AnsiString::npos
                                             ? 0
                                             : archiveName.find_last_of("\\/:") + 1);
    AnsiString ext;
    const size_t dot = name.rfind('.');
    if (dot != AnsiString::npos) {
        ext = name.substr(dot + 1);
        name.resize(dot);
    }
    name = UpperCase(name);
    ext = UpperCase(ext);
    std::vector<uint8_t> r(DetachedFixedSize + name.size() + ext.size());
    uint8_t* p = r.data();
    Put32(p, DetachedSignature1);
    Put32(p + 4, static_cast<uint32_t>(name.size()));
    Put32(p + 8, static_cast<uint32_t>(ext.size()));
    std::memcpy(p + 12, name.data(), name.size());
    std::memcpy(p + 12 + name.size(), ext.data(), ext.size());
    uint8_t* q = p + 12 + name.size() + ext.size();
    // The second signature and lengths mirror the front of the record, for ReadHeader, which meets
    // the record from behind.
    Put32(q, DetachedSignature2);
    Put32(q + 4, static_cast<uint32_t>(name.size()));
    Put32(q + 8, static_cast<uint32_t>(ext.size()));
    target.WriteBuffer(r.data(), static_cast<int64_t>(r.size()));
}

// ---- Archive part ----

TZipArchiveStream::TZipArchiveStream()
{
    std::memset(FRecord, 0, sizeof FRecord);
    // With all other fields 0 this is a valid end record of an archive without entries;
    // AppendArchive fills in the directory offset.
    SFXLayout::Put32(FRecord, EndCentralDirSig);
}

TZipArchiveStream::TZipArchiveStream(const AnsiString& fileName) : FFileName(fileName)
{
    std::memset(FRecord, 0, sizeof FRecord);
    FFile = new TFileStream(fileName, fmOpenRead | fmShareDenyNone);
}

TZipArchiveStream::~TZipArchiveStream() { delete FFile; }

int32_t TZipArchiveStream::Read(void* buffer, int32_t count)
{
    // Over a file, reading does not change FPosition; only Seek records it. The append methods
    // take their starting point from FPosition.
    if (FFile)
        return FFile->Read(buffer, count);
    if (count <= 0 || FPosition >= 22)
        return 0;
    // Cut to what is left of the 22 bytes: at position 20 a request for 10 returns 2.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, 22 - FPosition));
    std::memcpy(buffer, FRecord + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int32_t TZipArchiveStream::Write(const void*, int32_t) { return 0; }

int64_t TZipArchiveStream::Seek(int64_t offset, TSeekOrigin origin)
{
    if (FFile)
        return FPosition = FFile->Seek(offset, origin);
    // An offset from the end is added to 22, so -5 gives 17. Results outside 0 to 22 are clamped,
    // not refused.
    int64_t pos = origin == soBeginning ? offset : origin == soCurrent ? FPosition + offset : 22 + offset;
    FPosition = std::clamp<int64_t>(pos, 0, 22);
    return FPosition;
}

void TZipArchiveStream::AppendArchive(TStream& target)
{
    // The size before anything is appended, which is where the archive part will begin in the
    // target.
    const int64_t t = target.Size();
    target.Seek(0, soEnd);
    const int64_t p = FPosition;
    if (!FFile) {
        // An empty directory would start where the end record itself stands, so the offset field
        // gets that position.
        SFXLayout::Put32(FRecord + 16, static_cast<uint32_t>(t));
        target.WriteBuffer(FRecord + p, 22 - p);
        FPosition = 22;
        return;
    }
    const int64_t e = FindEndRecord(*this, FRecord);
    // The search for the end record moves the file, so the starting position is restored before
    // copying.
    Seek(p, soBeginning);
    const int64_t s = SFXLayout::Get32(FRecord + 12), o = SFXLayout::Get32(FRecord + 16);
    // The number of bytes in front of the archive that its stored offsets do not count. With the
    // end record at 1000, a directory of 200 bytes and a stored offset of 700, d is 100.
    const int64_t d = e - (o + s);
    if (e - s - p > 0)
        target.CopyFrom(*this, e - s - p);
    // Copying has stopped at the central directory. Entry offsets are shifted by t + d - p: with t
    // = 5000, d = 100 and p = 0, an entry stored at offset 0 now lies at 5100.
    CopyCentralDirectory(*this, target, SFXLayout::Get16(FRecord + 8), SFXLayout::Get16(FRecord + 4), t + d - p);
}

void TZipArchiveStream::AppendDetachedDirectory(TStream& target)
{
    if (!FFile) {
        // An empty archive has no entry data to leave out, so both forms are the same lone end
        // record.
        AppendArchive(target);
        return;
    }
    target.Seek(0, soEnd);
    const int64_t p = FPosition;
    const int64_t e = FindEndRecord(*this, FRecord);
    Seek(p, soBeginning);
    const int64_t s = SFXLayout::Get32(FRecord + 12);
    // Skips the entry data, since only the directory goes into a detached self-extractor. The step
    // is relative to p and lands at e - s.
    Seek(e - s - p, soCurrent);
    CopyStrippedDirectory(*this, target, SFXLayout::Get16(FRecord + 8), 0xFFFF, 0);
}

// ---- The writer ----

TCustomZipSFX::TCustomZipSFX(void* owner)
    : FLanguage(DefaultSFXLanguage), SFXPath("DZSFX" + DefaultSFXLanguage + ".bin"),
      HowToDelete(static_cast<TDeleteOpts>(1)), FOwner(owner)
{
}

void TCustomZipSFX::BuildSFX(bool emptyArchive)
{
    const bool detached = SFXHas(Options, soDetached);
    // Only an empty build that is not detached can do without a source; a detached one also takes
    // the name in its record from SourceFile.
    if (!(FileExists(SourceFile) || (emptyArchive && !detached)))
        throw EZipMaster::CreateNumber(10102, true);
    TSFXBinStream stub(SFXPath, FLanguage);
    // Keeps the path where the stub was found; it becomes empty when the stub came from a
    // resource.
    SFXPath = stub.Path;
    // Everything that can fail on the settings fails before the target is touched.
    TSFXHeaderStream header(this);
    std::unique_ptr<TZipArchiveStream> archive;
    if (!emptyArchive) {
        // The target is removed or overwritten below, which would destroy the archive being read.
        if (!TargetFile.empty() && SameText(ZipSFXPlatform::FullFileName(SourceFile), ZipSFXPlatform::FullFileName(TargetFile)))
            throw EZipMaster::CreateNumber(10180, true);
        archive = std::make_unique<TZipArchiveStream>(SourceFile);
    } else {
        archive = std::make_unique<TZipArchiveStream>();
    }
    if (FileExists(TargetFile) && !TargetClaimed)
        ShellDeleteFile(TargetFile, HowToDelete);
    // The failure is carried out of the block so that the target is closed before it is deleted.
    std::exception_ptr failure;
    {
        // A claimed target is empty and held open by its claim, which lets it be written but deleted by
        // nobody else: it opens only beside that hold, sharing delete.
        TTargetStream target(TargetFile, TargetClaimed ? fmOpenReadWrite | fmShareDenyWrite | fmShareDelete
                                                       : fmCreate | fmShareExclusive);
        try {
            target.WriteBuffer(stub.Memory(), stub.Size());
            target.WriteBuffer(header.Memory(), header.Size());
            // The record goes directly behind the trailer, where ReadHeader expects to step over
            // it.
            if (detached)
                TSFXHeaderStream::WriteDetachedRecord(target, UpperCase(SourceFile));
            if (detached)
                archive->AppendDetachedDirectory(target);
            else
                archive->AppendArchive(target);
            // Done last, on the complete file, through the same open stream.
            if (!Icon.Empty())
                ReplaceStubIcon(target, Icon);
            // Success leaves here; everything behind the block runs only after a failure.
            return;
        } catch (const EWriteError&) {
            // The component's own write failure, with the system's reason where it gave one.
            failure = std::make_exception_ptr(
                EZipMaster::CreateNumberSysErr(CannotWriteMessage, TargetFile, static_cast<int32_t>(target.Error())));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // A half-written self-extractor would look whole to the engine, which would add to it.
    if (!TargetClaimed)
        Platform::FileDelete(TargetFile);
    std::rethrow_exception(failure);
}

AnsiString TCustomZipSFX::GetSFXLanguage() const
{
    const AnsiString code = UpperCase(FLanguage);
    for (const AnsiString& line : SFXLanguageList())
        if (ValueOf(line) == code)
            return NameOf(line);
    return code;
}

void TCustomZipSFX::SetSFXLanguage(const AnsiString& value)
{
    // Setting the current code again keeps a custom SFXPath; any other value resets it to the
    // standard file name.
    if (SameText(value, FLanguage))
        return;
    // The value may be a code or a listed name. It is first taken as a code, and a matching name
    // then replaces it: with "German=DE" listed, "german" gives "DE".
    FLanguage = UpperCase(value);
    for (const AnsiString& line : SFXLanguageList())
        if (SameText(NameOf(line), value)) {
            FLanguage = ValueOf(line);
            break;
        }
    SFXPath = "DZSFX" + FLanguage + ".bin";
}
