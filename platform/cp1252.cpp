#include "platform/cp1252.h"

#include <cstdint>

namespace {

// Unicode code points of 0x80..0x9F. The five bytes the code page leaves
// undefined become the control characters of the same number, as Windows
// converts them: each byte keeps a character of its own, so no two stored
// names become one on the host.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf8(std::string& Out, uint32_t Cp) {
    if (Cp < 0x80) {
        Out += static_cast<char>(Cp);
    } else if (Cp < 0x800) {
        Out += static_cast<char>(0xC0 | (Cp >> 6));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    } else {
        Out += static_cast<char>(0xE0 | (Cp >> 12));
        Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    }
}

bool FromCodePoint(uint32_t Cp, char& C) {
    if (Cp < 0x80 || (Cp >= 0xA0 && Cp <= 0xFF)) {
        C = static_cast<char>(Cp);
        return true;
    }
    for (int I = 0; I < 32; ++I)
        if (kHigh[I] != 0 && kHigh[I] == Cp) {
            C = static_cast<char>(0x80 + I);
            return true;
        }
    return false;
}

}  // namespace

std::string Cp1252ToUtf8(const std::string& Text) {
    std::string Out;
    Out.reserve(Text.size() + Text.size() / 4);
    for (unsigned char C : Text) {
        if (C < 0x80)
            Out += static_cast<char>(C);
        else if (C < 0xA0)
            AppendUtf8(Out, kHigh[C - 0x80]);
        else
            AppendUtf8(Out, C);
    }
    return Out;
}

bool Utf8ToCp1252(const std::string& Text, std::string& Result) {
    Result.clear();
    std::size_t I = 0;
    while (I < Text.size()) {
        unsigned char B = static_cast<unsigned char>(Text[I]);
        uint32_t Cp;
        int More;
        if (B < 0x80) { Cp = B; More = 0; }
        else if ((B & 0xE0) == 0xC0) { Cp = B & 0x1F; More = 1; }
        else if ((B & 0xF0) == 0xE0) { Cp = B & 0x0F; More = 2; }
        else if ((B & 0xF8) == 0xF0) { Cp = B & 0x07; More = 3; }
        else return false;
        if (I + More >= Text.size()) return false;
        for (int K = 1; K <= More; ++K) {
            unsigned char N = static_cast<unsigned char>(Text[I + K]);
            if ((N & 0xC0) != 0x80) return false;
            Cp = (Cp << 6) | (N & 0x3F);
        }
        // Only the shortest form of a character is UTF-8: a longer one
        // (C0 AE for ".") would pass checks made on the text and then name
        // something else.
        static constexpr uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
        if (Cp < kLeast[More] || (Cp >= 0xD800 && Cp <= 0xDFFF) || Cp > 0x10FFFF) return false;
        I += 1 + More;
        char C;
        if (!FromCodePoint(Cp, C)) return false;
        Result += C;
    }
    return true;
}

std::u16string Cp1252ToUtf16(const std::string& Text) {
    std::u16string Out;
    Out.reserve(Text.size());
    for (unsigned char C : Text) Out += static_cast<char16_t>(C >= 0x80 && C < 0xA0 ? kHigh[C - 0x80] : C);
    return Out;
}

bool Utf16ToCp1252(const std::u16string& Text, std::string& Result) {
    Result.clear();
    Result.reserve(Text.size());
    for (char16_t U : Text) {
        // Every character the code page holds is one unit; a surrogate is none of them.
        char C;
        if (!FromCodePoint(U, C)) return false;
        Result += C;
    }
    return true;
}

char Cp1252Lower(char C) {
    unsigned char U = static_cast<unsigned char>(C);
    if (U >= 'A' && U <= 'Z') return static_cast<char>(U + 32);
    if (U >= 0xC0 && U <= 0xDE && U != 0xD7) return static_cast<char>(U + 32);
    if (U == 0x8A || U == 0x8C || U == 0x8E) return static_cast<char>(U + 16);
    if (U == 0x9F) return static_cast<char>(0xFF);
    return C;
}
