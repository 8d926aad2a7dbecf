// Worker threads whose synchronised calls run on the window thread, also while a modal
// message box or form is open there (the calls travel as posted messages).
#pragma once

#include "ui/Types.h"

#include <atomic>
#include <exception>

class TThread : public TObject {
public:
    // createSuspended: the thread waits for Start(), so its owner can configure it first.
    // Otherwise it starts by itself as soon as the window thread handles messages again, when the
    // derived part is certainly built (C++ constructs it after this one); create such a thread on
    // the window thread.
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

    // On the window thread: waits until every thread that frees itself has ended, its clean-up
    // included; synchronised calls still run meanwhile. The program block's end waits here, so the
    // process never ends under a worker still tearing down.
    static void WaitForFreeingThreads();

    // A handle to wait on for this thread's end, valid after the object has freed itself; the caller
    // closes it. nullptr when the system refuses one.
    HANDLE DuplicateEndHandle() const;
    // On the window thread: waits until the thread behind `thread` (whose id is `threadId`) has ended,
    // running synchronised calls meanwhile. Returns false at once, without waiting, while the window
    // thread is inside a synchronised call of that thread (its end handler included): that thread waits
    // for the call to return, so the wait could never end.
    static bool WaitForEnd(HANDLE thread, DWORD threadId);
    // True while the window thread runs a synchronised call of the thread threadId, also when that call
    // has pumped messages and the caller is a handler further up the stack.
    static bool InSynchronizedCallOf(DWORD threadId);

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
