/*
 * Sets up one zip component for a packing job and passes its events to handlers the owner assigns.
 * The constructor leaves the component inactive; WriteSelfExtractor then builds the self-extractor
 * in the output file itself, and Run adds the current folder's files to that same file.
 */
#include "dorvane/app/ZipJob.h"

#include "zip/ZMXcpt.h"
#include "zip/ZipMstr.h"
#include "zip/ZipSFX.h"

namespace {
// Files of every listed suffix are stored as they are; programs are compressed.
constexpr AddStoreExts kStoredSuffixes = AllStoreSuffixes & ~AddStoreExt(assEXE) & ~AddStoreExt(assEXT);
// Pins the set: a changed suffix list stops the build instead of silently changing which files are
// stored.
static_assert(kStoredSuffixes == 0x7F9FFFF);
constexpr TSFXOptions kSFXOptions = SFXOpt(soHideOverWriteBox) | SFXOpt(soAutoRun) | SFXOpt(soNoSuccessMsg) |
                                    SFXOpt(soInitiallyHideFiles) | SFXOpt(soForceHideFiles) |
                                    SFXOpt(soCanBeCancelled) | SFXOpt(soCreateEmptyDirs);
static_assert(kSFXOptions == 2780);
} // namespace

TZipJob::TZipJob(const TZipJobSettings& s) : FZipMaster(std::make_unique<TZipMaster>())
{
    TZipMaster& z = *FZipMaster;
    z.DLLDirectory = s.EngineFolder;
    z.SetActive(false);
    z.AddCompLevel = s.CompLevel;
    z.FSpecArgs.push_back("*.*");
    z.FSpecArgsExcl = s.Excludes;
    z.SetZipFileName(s.OutputFile);
    z.AddOptions = AddOpt(AddDirNames) | AddOpt(AddRecurseDirs) | AddOpt(AddHiddenFiles);
    z.AddStoreSuffixes = kStoredSuffixes;
    z.OutsideMainThread = true;
    z.Unattended = true;
    // Each lambda looks its handler up when the event fires, so TSFXThread can assign handlers
    // after construction; an unset one is skipped.
    z.SetOnTotalProgress([this](TCustomZipMaster*, int64_t, int32_t pc) {
        if (OnTotalProgress)
            OnTotalProgress(pc);
    });
    z.SetOnCheckTerminate([this](TCustomZipMaster*, bool& abort) {
        if (OnCheckTerminate)
            abort = OnCheckTerminate();
    });
    z.SetOnMessage([this](TCustomZipMaster*, int32_t code, const AnsiString& text) {
        if (OnMessage)
            OnMessage(code, text);
    });
    z.SetSFXCaption(s.Caption);
    z.SetSFXCommandLine(s.RunFile);
    z.SetSFXDefaultDir("<VOLATILE>");
    z.SetSFXOptions(kSFXOptions);
    z.SetSFXOverWriteMode(OvrAlways);
}

// Defined here because unique_ptr needs the complete TZipMaster to delete it, and the header only
// declares that type.
TZipJob::~TZipJob() = default;

int32_t TZipJob::WriteSelfExtractor()
{
    TZipSFX& sfx = *FZipMaster->SFX;
    sfx.SourceFile = FZipMaster->ZipFileName();
    sfx.TargetFile = sfx.SourceFile;
    sfx.TargetClaimed = true;
    int32_t code = 0;
    AnsiString text;
    try {
        sfx.CreateNewSFX();
        return 0;
    } catch (const EZipMaster& e) {
        code = e.MessageNumber();
        text = e.Message();
    } catch (const std::exception& e) {
        code = 10125; // as the component reports a writer's other exceptions
        text = e.what();
    }
    // Both catches end here, so a failure is reported once; in TSFXThread the nonzero code sets
    // FFailed.
    if (OnMessage)
        OnMessage(code, text);
    return code;
}

void TZipJob::Activate() { FZipMaster->SetActive(true); }

void TZipJob::Exclude(const AnsiString& fileName) { FZipMaster->FSpecArgsExcl.push_back(fileName); }

int32_t TZipJob::Run()
{
    // Covers callers that never call Activate, such as the bench.
    FZipMaster->SetActive(true);
    return FZipMaster->AddFiles();
}
