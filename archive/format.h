// Fixed facts of the archive layout that the reader and the writer share.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace archive_format {

inline constexpr char kSignature[4] = {'E', 'C', 'S', '\0'};
inline constexpr const char* kMarkerPrefix = "NEXT:DISK";
inline constexpr std::size_t kMarkerPrefixLength = 9;
// No Windows path is longer; a longer name length means the archive is damaged.
inline constexpr int32_t kMaxNameLength = 32767;

inline bool IsVolumeMarker(const std::string& Name) {
    return Name.compare(0, kMarkerPrefixLength, kMarkerPrefix) == 0;
}

inline int32_t GetInt32(const uint8_t* P) {
    return static_cast<int32_t>(static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 |
                                static_cast<uint32_t>(P[2]) << 16 | static_cast<uint32_t>(P[3]) << 24);
}

inline void PutInt32(uint8_t* P, int32_t Value) {
    uint32_t V = static_cast<uint32_t>(Value);
    P[0] = static_cast<uint8_t>(V);
    P[1] = static_cast<uint8_t>(V >> 8);
    P[2] = static_cast<uint8_t>(V >> 16);
    P[3] = static_cast<uint8_t>(V >> 24);
}

}  // namespace archive_format
