// Worker threads whose synchronised calls run on the window thread, also while a modal
// message box or form is open there (the calls travel as posted messages).
#pragma once

#include "ui/Types.h"

#include <atomic>
#include <exception>

class TThread : public TObject {
public:
    // The thread waits for Start() (C++ constructs the derived part after this one).
    explicit TThread(bool createSuspended = true);
    ~TThread() override;

    void Start();
    void Resume() { Start(); }
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    // Waits for the end; on the window thread, synchronised calls still run meanwhile.
    int WaitFor();
    bool Finished() const { return FFinished; }

    bool FreeOnTerminate = false;
    // Runs on the window thread after Execute has returned, while the object still exists.
    TNotifyEvent OnTerminate;
    int ReturnValue = 0;
    std::exception_ptr FatalException;
    HANDLE Handle() const { return FHandle; }
    DWORD ThreadID() const { return FThreadId; }

    // Runs method on the window thread and waits for it; on the window thread, runs it at once.
    static void Synchronize(const std::function<void()>& method);
    static DWORD MainThreadID;

protected:
    virtual void Execute() = 0;
    void Synchronize(TThread*, const std::function<void()>& method) { Synchronize(method); }

private:
    static DWORD WINAPI ThreadProc(void* param);
    HANDLE FHandle = nullptr;
    DWORD FThreadId = 0;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    bool FStarted = false;
};
