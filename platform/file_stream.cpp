// The part of TFileStream that both backends share: reading ahead on streams
// opened for reading, over the backend's unbuffered HostRead and HostSeek.
#include <algorithm>
#include <cstring>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/messages.h"

namespace {

// Enough to take a volume of 1,400 KB in a few dozen reads; small beside
// what a restore holds anyway.
constexpr std::size_t kReadAhead = 64 * 1024;

}  // namespace

void TFileStream::StartReadAhead(TFileMode Mode) {
    if (Mode == fmOpenReadShared || Mode == fmOpenReadExclusive || Mode == fmOpenReadHeld) FBuffer.reset(new uint8_t[kReadAhead]);
}

std::size_t TFileStream::Read(void* Buffer, std::size_t Count) {
    if (!FBuffer) return HostRead(Buffer, Count);
    auto* Out = static_cast<uint8_t*>(Buffer);
    std::size_t Done = 0;
    while (Done < Count) {
        if (FNext == FEnd) {
            // What is at least a buffer long goes to the caller directly.
            if (Count - Done >= kReadAhead) {
                // The buffer no longer holds what lies just before the host's position.
                FNext = FEnd = 0;
                std::size_t Got = HostRead(Out + Done, Count - Done);
                FHostPosition += static_cast<int64_t>(Got);
                Done += Got;
                break;
            }
            FNext = 0;
            FEnd = HostRead(FBuffer.get(), kReadAhead);
            FHostPosition += static_cast<int64_t>(FEnd);
            if (FEnd == 0) break;
        }
        std::size_t Take = std::min(Count - Done, FEnd - FNext);
        std::memcpy(Out + Done, FBuffer.get() + FNext, Take);
        FNext += Take;
        Done += Take;
    }
    return Done;
}

void TFileStream::ReadBuffer(void* Buffer, std::size_t Count) {
    if (Count != 0 && Read(Buffer, Count) != Count) throw Exception(PlatformText::StreamReadError);
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    if (!FBuffer) return HostSeek(Offset, Origin);
    const auto Held = static_cast<int64_t>(FEnd - FNext);
    if (Origin == soCurrent) {
        // A move within what is held costs no system call: the archive skips
        // titles and the rest of damaged streams this way.
        const int64_t Target = static_cast<int64_t>(FNext) + Offset;
        if (Target >= 0 && Target <= static_cast<int64_t>(FEnd)) {
            FNext = static_cast<std::size_t>(Target);
            return FHostPosition - static_cast<int64_t>(FEnd - FNext);
        }
        // The host stands past what is still held.
        Offset -= Held;
    }
    int64_t Position = HostSeek(Offset, Origin);
    if (Position < 0) {
        // A refused seek leaves the host where it was, and the reader where it was too.
        return -1;
    }
    FNext = FEnd = 0;
    FHostPosition = Position;
    return Position;
}

int64_t TFileStream::Position() { return Seek(0, soCurrent); }
