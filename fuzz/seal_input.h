// How one fuzz input of fuzz_seal asks for a set to be sealed instead of
// being a program file itself: the byte 'S' (a program file begins with 'M'),
// a byte of choices, then a byte for each line of the set's manifest. The
// lines name the volumes of a small real set (SERVER15.CAB, .002 and .003)
// and two files beside it that are no volume of it: README.TXT, and
// SERVER15.004, a copy of the last volume, past the set's end. So the
// manifest may list the set in any order, leave a volume out, list one twice
// or list a stranger. Shared by the target and by the program that makes its
// seed inputs, so both read it the same way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace seal_input {

inline constexpr uint8_t kSelector = 'S';
// Bits of the choice byte.
inline constexpr uint8_t kEmbed = 0x01;  // seal --embed
inline constexpr uint8_t kSizes = 0x02;  // size lines, as pack writes them; none, as the common tool writes it
// The forms of line the common tools may write, whatever the lines mean.
inline constexpr uint8_t kTagged = 0x04;    // "SHA256 (NAME) = SUM", as sha256sum --tag writes it
inline constexpr uint8_t kThisFolder = 0x08;  // names given as ./NAME
inline constexpr uint8_t kWindows = 0x10;   // a byte-order mark and CRLF line ends, as an editor saves it
// A line's byte: the file, from its low six bits modulo kFiles, and two flags.
inline constexpr unsigned kFiles = 5;
inline const char* const kNames[kFiles] = {"SERVER15.CAB", "SERVER15.002", "SERVER15.003", "README.TXT",
                                           "SERVER15.004"};
inline constexpr unsigned kSetVolumes = 3;     // the first three files
inline constexpr uint8_t kLowerCase = 0x80;    // the name in lower case
inline constexpr uint8_t kWrongSize = 0x40;    // its size line one byte off (with kSizes)
inline constexpr std::size_t kMaxLines = 16;

struct TChoices {
    bool Embed = false;
    bool Sizes = false;
    bool Tagged = false;
    bool ThisFolder = false;
    bool Windows = false;
    std::vector<uint8_t> Lines;
};

inline unsigned FileOf(uint8_t Line) { return (Line & 0x3Fu) % kFiles; }

inline bool Split(const uint8_t* Data, std::size_t Size, TChoices& Out) {
    if (Size < 2 || Data[0] != kSelector) return false;
    Out.Embed = (Data[1] & kEmbed) != 0;
    Out.Sizes = (Data[1] & kSizes) != 0;
    Out.Tagged = (Data[1] & kTagged) != 0;
    Out.ThisFolder = (Data[1] & kThisFolder) != 0;
    Out.Windows = (Data[1] & kWindows) != 0;
    Out.Lines.assign(Data + 2, Data + 2 + std::min(Size - 2, kMaxLines));
    return true;
}

// The inverse of Split, for seeds.
inline std::string Join(uint8_t Flags, std::initializer_list<uint8_t> Lines) {
    std::string Out;
    Out += static_cast<char>(kSelector);
    Out += static_cast<char>(Flags);
    for (uint8_t Line : Lines) Out += static_cast<char>(Line);
    return Out;
}

}  // namespace seal_input
