// Threads that free themselves: the program's end waits for their clean-up, which runs after their
// end handler, so the process never ends under a worker still tearing down (a library, its files).
#include "ui/Forms.h"
#include "ui/Threads.h"
#include "ui/tests/Pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(FreeingThreads, TheProgramsEndWaitsForTheirCleanUp)
{
    Application->Initialize();
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(gate);
    std::atomic<bool> endHandlerRan{false}, cleaning{false}, cleanedUp{false};
    struct TJob : TThread {
        HANDLE Gate;
        std::atomic<bool>&Cleaning, &CleanedUp;
        TJob(HANDLE gate, std::atomic<bool>& cleaning, std::atomic<bool>& cleanedUp)
            : Gate(gate), Cleaning(cleaning), CleanedUp(cleanedUp)
        {}
        ~TJob() override
        {
            Cleaning = true;
            WaitForSingleObject(Gate, INFINITE);
            CleanedUp = true;
        }
        void Execute() override {}
    };
    auto* job = new TJob(gate, cleaning, cleanedUp);
    job->FreeOnTerminate = true;
    job->OnTerminate = [&](TObject*) { endHandlerRan = true; };
    job->Start();
    // The end handler runs through the window thread's queue; then the clean-up starts and holds.
    ASSERT_TRUE(Pump::Until([&] { return cleaning.load(); }));
    ASSERT_TRUE(endHandlerRan);
    ASSERT_TRUE(cleaning);
    EXPECT_FALSE(cleanedUp);
    std::thread release([gate] { SetEvent(gate); });
    TThread::WaitForFreeingThreads();
    EXPECT_TRUE(cleanedUp) << "the wait ended before the clean-up";
    release.join();
    CloseHandle(gate);
}
