/*
 * Wraps Windows semaphore and thread handles in heap-held host structs; the thread runs its body
 * out of that struct, so it must be joined before the struct is freed.
 */
#include "platform/worker.h"

#include <windows.h>
#include <process.h>

#include "platform/error.h"

struct TSemaphore::THost {
    HANDLE Handle;
};

TSemaphore::TSemaphore(int Initial) : FHost(new THost) {
    FHost->Handle = CreateSemaphoreW(nullptr, Initial, 0x7fffffff, nullptr);
    // A throw here skips the destructor, so CloseHandle is not reached with a null handle.
    if (!FHost->Handle) throw Exception("no semaphore");
}

TSemaphore::~TSemaphore() { CloseHandle(FHost->Handle); }

void TSemaphore::Acquire() { WaitForSingleObject(FHost->Handle, INFINITE); }

void TSemaphore::Release() { ReleaseSemaphore(FHost->Handle, 1, nullptr); }

struct TWorkerThread::THost {
    std::function<void()> Body;
    HANDLE Handle = nullptr;
};

namespace {

unsigned __stdcall RunBody(void* Argument) {
    static_cast<std::function<void()>*>(Argument)->operator()();
    return 0;
}

}  // namespace

TWorkerThread::TWorkerThread(std::function<void()> Body) : FHost(new THost) {
    // Stored before the start, because the new thread may call it at once.
    FHost->Body = std::move(Body);
    // Through the C runtime, so that the runtime's own per-thread state is
    // made and freed with the thread.
    uintptr_t Handle = _beginthreadex(nullptr, 0, RunBody, &FHost->Body, 0, nullptr);
    // _beginthreadex reports failure as 0, unlike _beginthread, which gives -1.
    if (Handle == 0) throw Exception("no thread");
    FHost->Handle = reinterpret_cast<HANDLE>(Handle);
}

TWorkerThread::~TWorkerThread() { Join(); }

void TWorkerThread::Join() {
    if (!FHost->Handle) return;
    WaitForSingleObject(FHost->Handle, INFINITE);
    CloseHandle(FHost->Handle);
    // Makes the destructor's Join a no-op after an explicit one, so the handle is closed once.
    FHost->Handle = nullptr;
}
