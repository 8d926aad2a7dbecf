// Threads that free themselves: the program's end waits for their clean-up, which runs after their
// end handler, so the process never ends under a worker still tearing down (a library, its files).
// A wait for one thread's end runs the synchronised calls meanwhile, and is refused from inside a call
// that thread waits for, where it could never end.
#include "ui/Forms.h"
#include "ui/Threads.h"
#include "ui/tests/Pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// A thread that frees itself; its clean-up (the destructor) holds until the gate opens.
struct TJob : TThread {
    HANDLE Gate;
    std::atomic<bool>&Cleaning, &CleanedUp;
    std::function<void()> Body;
    TJob(HANDLE gate, std::atomic<bool>& cleaning, std::atomic<bool>& cleanedUp)
        : Gate(gate), Cleaning(cleaning), CleanedUp(cleanedUp)
    {}
    ~TJob() override
    {
        Cleaning = true;
        WaitForSingleObject(Gate, INFINITE);
        CleanedUp = true;
    }
    void Execute() override
    {
        if (Body)
            Body();
    }
};

// Opens the gate from a call that runs on the window thread: only a wait that runs synchronised
// calls gets there, so a wait that returned without waiting finds the clean-up unfinished.
std::thread OpenGateFromInsideTheWait(HANDLE gate)
{
    return std::thread([gate] {
        TThread::Synchronize([] {});
        SetEvent(gate);
    });
}

struct Gate {
    HANDLE Handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Gate() { CloseHandle(Handle); }
};

} // namespace

TEST(FreeingThreads, TheProgramsEndWaitsForTheirCleanUp)
{
    Application->Initialize();
    Gate gate;
    ASSERT_TRUE(gate.Handle);
    std::atomic<bool> endHandlerRan{false}, cleaning{false}, cleanedUp{false};
    auto* job = new TJob(gate.Handle, cleaning, cleanedUp);
    job->FreeOnTerminate = true;
    job->OnTerminate = [&](TObject*) { endHandlerRan = true; };
    job->Start();
    // The end handler runs through the window thread's queue; then the clean-up starts and holds.
    ASSERT_TRUE(Pump::Until([&] { return cleaning.load(); }));
    ASSERT_TRUE(endHandlerRan);
    EXPECT_FALSE(cleanedUp);
    std::thread release = OpenGateFromInsideTheWait(gate.Handle);
    TThread::WaitForFreeingThreads();
    EXPECT_TRUE(cleanedUp) << "the wait ended before the clean-up";
    release.join();
}

// The wait for one job's end: it returns once that thread is gone (its end handler run by the wait
// itself), whatever other threads still do.
TEST(FreeingThreads, TheWaitForOneJobEndsWithThatJob)
{
    Application->Initialize();
    Gate gate, otherGate;
    std::atomic<bool> endHandlerRan{false}, cleaning{false}, cleanedUp{false};
    std::atomic<bool> otherCleaning{false}, otherCleanedUp{false};
    // Another thread that frees itself and stays in its clean-up until the test's end.
    auto* other = new TJob(otherGate.Handle, otherCleaning, otherCleanedUp);
    other->FreeOnTerminate = true;
    other->Start();
    ASSERT_TRUE(Pump::Until([&] { return otherCleaning.load(); }));

    auto* job = new TJob(gate.Handle, cleaning, cleanedUp);
    job->FreeOnTerminate = true;
    job->OnTerminate = [&](TObject*) { endHandlerRan = true; };
    HANDLE end = job->DuplicateEndHandle();
    ASSERT_TRUE(end);
    const DWORD id = job->ThreadID();
    job->Start();
    std::thread release = OpenGateFromInsideTheWait(gate.Handle);
    EXPECT_TRUE(TThread::WaitForEnd(end, id));
    EXPECT_TRUE(endHandlerRan);
    EXPECT_TRUE(cleanedUp) << "the wait ended before the job";
    EXPECT_FALSE(otherCleanedUp);
    release.join();
    CloseHandle(end);

    SetEvent(otherGate.Handle);
    TThread::WaitForFreeingThreads();
    EXPECT_TRUE(otherCleanedUp);
}

// Inside a synchronised call of the job (a progress call, or its end handler) the job waits for the
// window thread: a wait for its end is refused at once instead of never ending, also from a handler
// that such a call's message pump runs.
TEST(FreeingThreads, NoWaitForAJobFromInsideACallItWaitsFor)
{
    Application->Initialize();
    Gate gate;
    SetEvent(gate.Handle);
    std::atomic<bool> cleaning{false}, cleanedUp{false};
    auto* job = new TJob(gate.Handle, cleaning, cleanedUp);
    job->FreeOnTerminate = true;
    HANDLE end = job->DuplicateEndHandle();
    ASSERT_TRUE(end);
    const DWORD id = job->ThreadID();
    struct TSeen {
        bool InCall = false, WaitRefused = false;
    } inProgress, inEndHandler, nested;
    auto tryWait = [&](TSeen& seen) {
        seen.InCall = TThread::InSynchronizedCallOf(id);
        seen.WaitRefused = !TThread::WaitForEnd(end, id);
    };
    // A message handled while the progress call pumps: the wait comes from further up the stack.
    static const UINT probe = RegisterWindowMessageW(L"QuentaraThreadsNestedProbe");
    job->Body = [&] {
        TThread::Synchronize([&] {
            tryWait(inProgress);
            PostThreadMessageW(GetCurrentThreadId(), probe, 0, 0);
            Pump::Until([&] { return nested.InCall; }, Pump::Patience, [&](const MSG& m) {
                if (m.message == probe)
                    tryWait(nested);
            });
        });
    };
    job->OnTerminate = [&](TObject*) { tryWait(inEndHandler); };
    job->Start();
    EXPECT_TRUE(TThread::WaitForEnd(end, id));
    CloseHandle(end);
    for (const TSeen* seen : {&inProgress, &nested, &inEndHandler}) {
        EXPECT_TRUE(seen->InCall);
        EXPECT_TRUE(seen->WaitRefused);
    }
    EXPECT_TRUE(cleanedUp);
    EXPECT_FALSE(TThread::InSynchronizedCallOf(id));
}
