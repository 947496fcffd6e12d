/*
 * Builds a counting semaphore from a mutex and a condition variable, and a thread that starts on
 * construction and is joined by its destruction at the latest.
 */
#include "platform/worker.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/error.h"

struct TSemaphore::THost {
    std::mutex Lock;
    std::condition_variable Changed;
    int Count;
};

TSemaphore::TSemaphore(int Initial) : FHost(new THost) { FHost->Count = Initial; }

TSemaphore::~TSemaphore() = default;

void TSemaphore::Acquire() {
    std::unique_lock<std::mutex> Guard(FHost->Lock);
    // A wake may be spurious, or another thread may have taken the count first, so the test
    // repeats under the lock.
    FHost->Changed.wait(Guard, [this] { return FHost->Count > 0; });
    --FHost->Count;
}

void TSemaphore::Release() {
    {
        std::lock_guard<std::mutex> Guard(FHost->Lock);
        ++FHost->Count;
    }
    FHost->Changed.notify_one();
}

struct TWorkerThread::THost {
    std::thread Thread;
};

TWorkerThread::TWorkerThread(std::function<void()> Body) : FHost(new THost) {
    try {
        // An exception that leaves Body is not caught below; it ends the process.
        FHost->Thread = std::thread(std::move(Body));
    } catch (const std::system_error& Failure) {
        throw Exception("no thread", Failure.what());
    }
}

TWorkerThread::~TWorkerThread() { Join(); }

void TWorkerThread::Join() {
    // A joined thread is no longer joinable, so the destructor may call this again.
    if (FHost->Thread.joinable()) FHost->Thread.join();
}
