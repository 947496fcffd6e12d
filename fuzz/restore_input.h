// How one fuzz input of fuzz_restore becomes an archive set: a byte of
// choices, the length of the first volume, then the bytes of the first volume
// followed by those of the one further volume. Shared by the target and by the
// program that makes its seed inputs, so both read it the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/backup.h"

namespace restore_input {

// Bits of the choice byte.
inline constexpr uint8_t kFullPath = 0x01;
// The component asks with its own message box (answered by a script) instead
// of calling OnNeedDisk.
inline constexpr uint8_t kOwnDialog = 0x02;
// Three bits, taken modulo the five restore modes.
inline constexpr int kModeShift = 2;
// Two bits: the progress handler clears Continue at its first, second or
// third call (0: never), as a window closed during the restore does.
inline constexpr int kStopShift = 5;
inline constexpr std::size_t kPrefix = 5;

struct TChoices {
    bool FullPath = false;
    bool OwnDialog = false;
    TRestoreMode Mode = rmAll;
    int StopAt = 0;
    std::string First, Second;
};

inline bool Split(const uint8_t* Data, std::size_t Size, TChoices& Out) {
    if (Size < kPrefix) return false;
    const uint8_t Flags = Data[0];
    const uint32_t Wanted = static_cast<uint32_t>(Data[1]) | static_cast<uint32_t>(Data[2]) << 8 |
                            static_cast<uint32_t>(Data[3]) << 16 | static_cast<uint32_t>(Data[4]) << 24;
    const std::size_t Rest = Size - kPrefix;
    const std::size_t FirstSize = Wanted % (Rest + 1);
    const auto* Bytes = reinterpret_cast<const char*>(Data + kPrefix);
    Out.FullPath = (Flags & kFullPath) != 0;
    Out.OwnDialog = (Flags & kOwnDialog) != 0;
    Out.Mode = static_cast<TRestoreMode>(((Flags >> kModeShift) & 7) % 5);
    Out.StopAt = (Flags >> kStopShift) & 3;
    Out.First.assign(Bytes, FirstSize);
    Out.Second.assign(Bytes + FirstSize, Rest - FirstSize);
    return true;
}

// The inverse of Split, for seeds.
inline std::string Join(uint8_t Flags, const std::string& First, const std::string& Second) {
    const auto Length = static_cast<uint32_t>(First.size());
    std::string Out;
    Out += static_cast<char>(Flags);
    for (int Shift = 0; Shift < 32; Shift += 8) Out += static_cast<char>(Length >> Shift);
    return Out + First + Second;
}

}  // namespace restore_input
