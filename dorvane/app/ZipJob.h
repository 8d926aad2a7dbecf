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
    AnsiString OutputFile;
    AnsiString Caption;
    AnsiString RunFile;
    // Left out of the archive, relative to the current folder ("*" and "?" match any characters).
    std::vector<AnsiString> Excludes;
};

class TZipJob {
public:
    // Configures the component in its fixed order; the file mask counts from the current folder.
    explicit TZipJob(const TZipJobSettings& settings);
    ~TZipJob();

    std::function<void(int32_t percent)> OnTotalProgress;
    std::function<bool()> OnCheckTerminate; // true: abort
    std::function<void(int32_t code)> OnMessage;

    // Switches the component on and adds the folder; 0 or the component's error code.
    int32_t Run();
    TZipMaster& Component() { return *FZipMaster; }

private:
    std::unique_ptr<TZipMaster> FZipMaster;
};
