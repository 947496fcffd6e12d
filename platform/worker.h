// A second line of work beside the calling one, and the counting semaphore
// that the two hand work over with. Windows XP has no condition variables,
// so the hand-over is built on semaphores alone, which every host has.
#pragma once

#include <functional>
#include <memory>

class TSemaphore {
public:
    explicit TSemaphore(int Initial = 0);
    ~TSemaphore();
    TSemaphore(const TSemaphore&) = delete;
    TSemaphore& operator=(const TSemaphore&) = delete;

    // Waits until the count is above zero, then takes one.
    void Acquire();
    // Gives one back, waking one waiter.
    void Release();

private:
    struct THost;
    std::unique_ptr<THost> FHost;
};

class TWorkerThread {
public:
    // Starts Body on a thread of its own; fails with Exception when the host
    // gives no thread. Body must not throw.
    explicit TWorkerThread(std::function<void()> Body);
    // Waits for Body to end.
    ~TWorkerThread();
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;

    // Waits for Body to end; later calls return at once.
    void Join();

private:
    struct THost;
    std::unique_ptr<THost> FHost;
};
