#include "ui/Threads.h"

#include "ui/win/FrameworkWindows.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

DWORD TThread::MainThreadID = 0;

namespace {
struct TSyncCall {
    const std::function<void()>* method;
    HANDLE done;
    std::exception_ptr error;
    DWORD from; // the thread waiting for the call
};

std::mutex gSyncLock;
std::deque<TSyncCall*> gSyncQueue;
// Finished calls' events, kept for the next call: a worker handing over a line at a time would
// otherwise make and free one for every line.
std::vector<HANDLE> gFreeDoneEvents;
// Threads created to run without Start(), waiting for the window thread's next message pass.
std::vector<TThread*> gPendingStarts;
// Threads started to free themselves when done, as duplicated handles: the program waits for them
// to end before it does.
std::vector<HANDLE> gFreeingThreads;
// Drops the handles of threads that have ended; under gSyncLock.
void PruneFreeingThreads()
{
    std::erase_if(gFreeingThreads, [](HANDLE h) {
        if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0)
            return false;
        CloseHandle(h);
        return true;
    });
}
// The threads whose synchronised calls the window thread is running now, innermost last (a call may
// pump messages, and a handler run by them may be inside another call). Window thread only.
std::vector<DWORD> gRunningCallsFrom;
// Set whenever a call is queued, so a window thread waiting for a worker wakes up for it.
HANDLE SyncEvent()
{
    static HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}
} // namespace

// Declared in ui/Forms.h as a member of TApplication; defined here beside the queue.
#include "ui/Forms.h"

bool TApplication::CheckSynchronize()
{
    if (GetCurrentThreadId() != TThread::MainThreadID)
        return false;
    bool ran = false;
    std::vector<TThread*> starts;
    {
        std::lock_guard<std::mutex> lock(gSyncLock);
        starts.swap(gPendingStarts);
    }
    for (TThread* thread : starts) {
        thread->Start();
        ran = true;
    }
    while (true) {
        TSyncCall* call;
        {
            std::lock_guard<std::mutex> lock(gSyncLock);
            if (gSyncQueue.empty())
                break;
            call = gSyncQueue.front();
            gSyncQueue.pop_front();
        }
        ran = true;
        gRunningCallsFrom.push_back(call->from);
        try {
            (*call->method)();
        } catch (...) {
            call->error = std::current_exception();
        }
        gRunningCallsFrom.pop_back();
        SetEvent(call->done);
    }
    return ran;
}

void TThread::Synchronize(const std::function<void()>& method)
{
    if (GetCurrentThreadId() == MainThreadID) {
        method();
        return;
    }
    TSyncCall call{&method, nullptr, nullptr, GetCurrentThreadId()};
    {
        std::lock_guard<std::mutex> lock(gSyncLock);
        if (!gFreeDoneEvents.empty()) {
            call.done = gFreeDoneEvents.back();
            gFreeDoneEvents.pop_back();
        }
    }
    // Auto-reset: the wait below takes the signal, so the event goes back unsignalled.
    if (!call.done && !(call.done = CreateEventW(nullptr, FALSE, FALSE, nullptr)))
        throw Exception("Thread synchronization error");
    {
        std::lock_guard<std::mutex> lock(gSyncLock);
        gSyncQueue.push_back(&call);
    }
    SetEvent(SyncEvent());
    // A posted message reaches the window thread in every message loop, a modal box's too.
    if (HWND wnd = ApplicationWindowForThreads())
        PostMessageW(wnd, WM_QT_SYNC, 0, 0);
    else
        PostThreadMessageW(MainThreadID, WM_NULL, 0, 0);
    WaitForSingleObject(call.done, INFINITE);
    {
        std::lock_guard<std::mutex> lock(gSyncLock);
        gFreeDoneEvents.push_back(call.done);
    }
    if (call.error)
        std::rethrow_exception(call.error);
}

TThread::TThread(bool createSuspended)
{
    FHandle = CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &FThreadId);
    if (!FHandle)
        throw Exception("Thread creation error");
    if (!createSuspended) {
        // Starting here would race the derived constructor: the window thread starts it.
        {
            std::lock_guard<std::mutex> lock(gSyncLock);
            gPendingStarts.push_back(this);
        }
        SetEvent(SyncEvent());
        if (HWND wnd = ApplicationWindowForThreads())
            PostMessageW(wnd, WM_QT_SYNC, 0, 0);
        else
            PostThreadMessageW(MainThreadID, WM_NULL, 0, 0);
    }
}

TThread::~TThread()
{
    {
        std::lock_guard<std::mutex> lock(gSyncLock);
        std::erase(gPendingStarts, this);
    }
    if (FStarted && !FFinished && GetCurrentThreadId() != FThreadId) {
        Terminate();
        WaitFor();
    }
    if (!FStarted && FHandle) {
        // Never started: let the thread end without running the body.
        FFinished = true;
        ResumeThread(FHandle);
        WaitForSingleObject(FHandle, INFINITE);
    }
    if (FHandle)
        CloseHandle(FHandle);
}

void TThread::Start()
{
    if (FStarted)
        return;
    FStarted = true;
    if (FreeOnTerminate) {
        HANDLE copy = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), FHandle, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0)) {
            std::lock_guard<std::mutex> lock(gSyncLock);
            PruneFreeingThreads();
            gFreeingThreads.push_back(copy);
        }
    }
    ResumeThread(FHandle);
}

void TThread::WaitForFreeingThreads()
{
    if (GetCurrentThreadId() != MainThreadID)
        return;
    while (true) {
        std::vector<HANDLE> handles;
        {
            std::lock_guard<std::mutex> lock(gSyncLock);
            PruneFreeingThreads();
            if (gFreeingThreads.empty())
                return;
            const size_t n = std::min<size_t>(gFreeingThreads.size(), MAXIMUM_WAIT_OBJECTS - 1);
            handles.assign(gFreeingThreads.begin(), gFreeingThreads.begin() + n);
        }
        handles.push_back(SyncEvent());
        TApplication::CheckSynchronize();
        // Any one of them ending, or a call to run for one, ends this round.
        MsgWaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE, INFINITE, QS_SENDMESSAGE);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // lets sent messages through
    }
}

namespace {
// On the window thread: waits for the handle, running synchronised calls and sent messages meanwhile.
void WaitRunningCalls(HANDLE handle)
{
    HANDLE handles[2] = {handle, SyncEvent()};
    while (true) {
        TApplication::CheckSynchronize();
        DWORD r = MsgWaitForMultipleObjects(2, handles, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0)
            break;
        if (r == WAIT_OBJECT_0 + 2) {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // lets sent messages through
        }
    }
    TApplication::CheckSynchronize();
}
} // namespace

bool TThread::InSynchronizedCallOf(DWORD threadId)
{
    return GetCurrentThreadId() == MainThreadID && std::find(gRunningCallsFrom.begin(), gRunningCallsFrom.end(),
                                                             threadId) != gRunningCallsFrom.end();
}

HANDLE TThread::DuplicateEndHandle() const
{
    HANDLE copy = nullptr;
    if (!FHandle ||
        !DuplicateHandle(GetCurrentProcess(), FHandle, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0))
        return nullptr;
    return copy;
}

bool TThread::WaitForEnd(HANDLE thread, DWORD threadId)
{
    if (!thread)
        return false;
    if (GetCurrentThreadId() != MainThreadID) {
        WaitForSingleObject(thread, INFINITE);
        return true;
    }
    if (InSynchronizedCallOf(threadId))
        return false;
    WaitRunningCalls(thread);
    return true;
}

int TThread::WaitFor()
{
    if (GetCurrentThreadId() == MainThreadID) {
        WaitRunningCalls(FHandle);
    } else {
        WaitForSingleObject(FHandle, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeThread(FHandle, &code);
    return static_cast<int>(code);
}

DWORD WINAPI TThread::ThreadProc(void* param)
{
    auto* self = static_cast<TThread*>(param);
    if (self->FFinished)
        return 0;
    try {
        self->Execute();
    } catch (...) {
        self->FatalException = std::current_exception();
    }
    int result = self->ReturnValue;
    bool freeIt = self->FreeOnTerminate;
    try {
        if (self->OnTerminate)
            Synchronize([self] { self->OnTerminate(self); });
    } catch (...) {
    }
    self->FFinished = true;
    if (freeIt)
        delete self;
    return static_cast<DWORD>(result);
}
