// One packing job of Dorvane on a thread of its own: the zip component, configured on the window
// thread, packs the input folder into a self-extracting program on the worker thread.
#pragma once

#include "dorvane/app/ZipJob.h"

#include "rtl/TempName.h"
#include "ui/Threads.h"

#include <atomic>
#include <functional>
#include <memory>

// Why a job could not start, naming its files exactly as they were given.
class EJobNotStarted : public std::exception {
public:
    explicit EJobNotStarted(WideString text) : FText(std::move(text)) {}
    const WideString& Text() const { return FText; }
    const char* what() const noexcept override { return "the job could not start"; }

private:
    WideString FText;
};

class TSFXThread : public TThread {
public:
    // Runs on the window thread: makes the input folder the current folder, claims the temporary file
    // beside the output and configures the job; raises when any of it fails (EJobNotStarted when it
    // concerns a name). OutputFile must be absolute (the current folder changes here); RunFile is
    // relative to InputFolder. The names must survive the system code page.
    TSFXThread(int CompLevel, const WideString& InputFolder, const WideString& OutputFile, const WideString& RunFile);
    ~TSFXThread() override;

    // Called on the window thread with every total percentage, unchanged (also the end of batch's 101).
    std::function<void(int)> OnProgress;

    // The window thread's cancel question: the job waits at its next termination check meanwhile.
    void RequestHold();
    void ReleaseHold();
    // True while the job waits at a check for ReleaseHold.
    bool Held() const { return FHeld; }

    // Results, read by the end handler once Execute has returned.
    bool FCancelled = false;
    bool FFailed = false;
    WideString FReason; // why it failed, when the system said: shown after the failure message

protected:
    void Execute() override;

private:
    void ZipTotalProgress(int32_t PerCent);
    bool ZipCheckTerminate();
    void ZipMessage(int32_t ErrCode, const AnsiString& Text);
    void SyncProgress();

    std::unique_ptr<TZipJob> FZipMaster;
    std::atomic<int> FPercent{0};
    // Progress counts from the add on: the directory read when the component is switched on (the new,
    // empty self-extractor) reports an end of batch of its own, which is no part of the job's road.
    bool FAdding = false;
    std::atomic<bool> FHoldRequested{false};
    std::atomic<bool> FHeld{false};
    HANDLE FResumeEvent = nullptr;
    WideString FOutputFile;
    TTempClaim FTemp; // the new self-extractor until it is complete
};
