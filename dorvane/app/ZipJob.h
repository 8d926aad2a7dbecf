// The zip component as one packing job sees it, kept apart from the window framework (both name an
// event type alike): configured when made, run once, reporting through three plain handlers.
#pragma once

#include "rtl/SysUtils.h"

#include <functional>
#include <memory>
#include <vector>

class TZipMaster;

struct TZipJobSettings {
    AnsiString EngineFolder; // without a trailing backslash
    int CompLevel = 5;
    AnsiString OutputFile; // an empty file claimed for the job: the self-extractor is written into it
    AnsiString Caption;
    AnsiString RunFile;
    // Left out of the archive: full names of files (known by identity, however the walk spells them).
    std::vector<AnsiString> Excludes;
};

class TZipJob {
public:
    // Configures the component in its fixed order; the file mask counts from the current folder.
    explicit TZipJob(const TZipJobSettings& settings);
    ~TZipJob();

    std::function<void(int32_t percent)> OnTotalProgress;
    std::function<bool()> OnCheckTerminate; // true: abort
    // A report: 0 or the error's code (the engine's, or the component's own), and its text.
    std::function<void(int32_t code, const AnsiString& text)> OnMessage;

    // Writes stub, header and an empty archive into the output file; 0 or the component's error code
    // (also given to OnMessage).
    int32_t WriteSelfExtractor();
    // Switches the component on, which reads the directory of what the output holds.
    void Activate();
    // Leaves one more file out of the archive (a full name), before Run.
    void Exclude(const AnsiString& fileName);
    // Switches the component on and adds the folder to the self-extractor; 0 or the component's error code.
    int32_t Run();
    TZipMaster& Component() { return *FZipMaster; }

private:
    std::unique_ptr<TZipMaster> FZipMaster;
};
