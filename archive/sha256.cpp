/*
 * Computes SHA-256 over data fed in pieces, and turns digests into hexadecimal text and back.
 * Update gathers odd bytes in FBlock and hands whole 64-byte blocks to a compression function,
 * reached through one atomic pointer that the TSha256 objects share. That pointer leads either to
 * the portable rounds or to the x86 instructions; both take and leave the eight state words in the
 * same form. Final pads by way of Update, writes the state out and resets the object for the next
 * message.
 */
#include "archive/sha256.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// N must lie between 1 and 31: with 0 the left shift would be by 32, which the language leaves
// undefined.
constexpr uint32_t Rotr(uint32_t X, int N) { return (X >> N) | (X << (32 - N)); }

// Builds the word from its bytes, so the host's byte order and the alignment of P do not matter:
// 01 02 03 04 gives 0x01020304. Each byte is widened to unsigned first, as a shift by 24 could
// otherwise reach the sign bit of an int.
uint32_t LoadBig(const uint8_t* P) {
    return static_cast<uint32_t>(P[0]) << 24 | static_cast<uint32_t>(P[1]) << 16 | static_cast<uint32_t>(P[2]) << 8 |
           static_cast<uint32_t>(P[3]);
}

// The portable compression of Blocks blocks of 64 bytes: the rounds written
// out eight at a time, so that the eight working words stay in registers and
// nothing is moved from one name to another.
void CompressPortable(uint32_t State[8], const uint8_t* Data, std::size_t Blocks) {
    for (; Blocks > 0; --Blocks, Data += 64) {
        // The message schedule in a ring of sixteen words, each made just
        // before the round that takes it.
        uint32_t W[16];
        uint32_t A = State[0], B = State[1], C = State[2], D = State[3];
        uint32_t E = State[4], F = State[5], G = State[6], H = State[7];
// Changes d and h alone; the caller renames the words instead of moving them. Word must appear
// just once in the body, since the schedule macros passed there write to W as they are evaluated.
#define QX_SHA_ROUND(a, b, c, d, e, f, g, h, T, Word)                                                         \
    do {                                                                                                      \
        uint32_t T1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + (g ^ (e & (f ^ g))) + kRound[T] + (Word); \
        uint32_t T2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) | (c & (a | b)));                   \
        d += T1;                                                                                              \
        h = T1 + T2;                                                                                          \
    } while (0)
#define QX_SHA_LOAD(I) (W[I] = LoadBig(Data + 4 * (I)))
// The slot still holds the word from sixteen rounds before, so += supplies that term. The offsets
// 1, 9 and 14 reach the words 15, 7 and 2 rounds back: round 16 adds to W[0] what comes from W[1],
// W[9] and W[14]. Rounds must therefore run strictly in order.
#define QX_SHA_NEXT(I)                                                                                       \
    (W[(I) & 15] += (Rotr(W[((I) + 1) & 15], 7) ^ Rotr(W[((I) + 1) & 15], 18) ^ (W[((I) + 1) & 15] >> 3)) +  \
                    W[((I) + 9) & 15] +                                                                      \
                    (Rotr(W[((I) + 14) & 15], 17) ^ Rotr(W[((I) + 14) & 15], 19) ^ (W[((I) + 14) & 15] >> 10)))
// Each line shifts the names by one place, so after eight rounds every word is back under its own
// name and the next eight can start with A again.
#define QX_SHA_EIGHT(T, WORD)                             \
    QX_SHA_ROUND(A, B, C, D, E, F, G, H, (T), WORD((T) & 15));       \
    QX_SHA_ROUND(H, A, B, C, D, E, F, G, (T) + 1, WORD(((T) + 1) & 15)); \
    QX_SHA_ROUND(G, H, A, B, C, D, E, F, (T) + 2, WORD(((T) + 2) & 15)); \
    QX_SHA_ROUND(F, G, H, A, B, C, D, E, (T) + 3, WORD(((T) + 3) & 15)); \
    QX_SHA_ROUND(E, F, G, H, A, B, C, D, (T) + 4, WORD(((T) + 4) & 15)); \
    QX_SHA_ROUND(D, E, F, G, H, A, B, C, (T) + 5, WORD(((T) + 5) & 15)); \
    QX_SHA_ROUND(C, D, E, F, G, H, A, B, (T) + 6, WORD(((T) + 6) & 15)); \
    QX_SHA_ROUND(B, C, D, E, F, G, H, A, (T) + 7, WORD(((T) + 7) & 15))
        QX_SHA_EIGHT(0, QX_SHA_LOAD);
        QX_SHA_EIGHT(8, QX_SHA_LOAD);
        QX_SHA_EIGHT(16, QX_SHA_NEXT);
        QX_SHA_EIGHT(24, QX_SHA_NEXT);
        QX_SHA_EIGHT(32, QX_SHA_NEXT);
        QX_SHA_EIGHT(40, QX_SHA_NEXT);
        QX_SHA_EIGHT(48, QX_SHA_NEXT);
        QX_SHA_EIGHT(56, QX_SHA_NEXT);
#undef QX_SHA_EIGHT
#undef QX_SHA_NEXT
#undef QX_SHA_LOAD
#undef QX_SHA_ROUND
        State[0] += A;
        State[1] += B;
        State[2] += C;
        State[3] += D;
        State[4] += E;
        State[5] += F;
        State[6] += G;
        State[7] += H;
    }
}

#if defined(__i386__) || defined(__x86_64__)
#define QX_SHA_X86 1

// The x86 SHA extensions: two rounds per instruction, the message schedule
// in two more. The state is kept as the instructions want it, ABEF and CDGH.
__attribute__((target("sha,sse4.1,ssse3"))) void CompressShaX86(uint32_t State[8], const uint8_t* Data,
                                                                std::size_t Blocks) {
    // Reverses the bytes within each 32-bit lane, as the message words are big-endian and the
    // processor loads them little-endian.
    const __m128i ByteOrder = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The register names list the lanes from highest to lowest: State[0], loaded into the lowest
    // lane, is the last letter of Dcba. The shuffles give CDAB and EFGH, from which the two halves
    // are joined into ABEF and CDGH.
    __m128i Dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&State[0]));
    __m128i Hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&State[4]));
    __m128i Cdab = _mm_shuffle_epi32(Dcba, 0xB1);
    __m128i Efgh = _mm_shuffle_epi32(Hgfe, 0x1B);
    __m128i Abef = _mm_alignr_epi8(Cdab, Efgh, 8);
    __m128i Cdgh = _mm_blend_epi16(Efgh, Cdab, 0xF0);
    for (; Blocks > 0; --Blocks, Data += 64) {
        const __m128i AbefBefore = Abef, CdghBefore = Cdgh;
        __m128i M[4];
        for (int I = 0; I < 16; ++I) {
            __m128i& Words = M[I & 3];
            if (I < 4) {
                Words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * I)), ByteOrder);
            } else {
                // Words holds W[t-16..t-13]; the three others the words since.
                const __m128i& W12 = M[(I + 1) & 3];
                const __m128i& W8 = M[(I + 2) & 3];
                const __m128i& W4 = M[(I + 3) & 3];
                // The alignr picks the words seven back from each new one. In pass 4, which makes
                // words 16 to 19, W8 holds 8 to 11 and W4 holds 12 to 15, so it yields 9 to 12.
                // The msg2 step comes last because words 18 and 19 depend on 16 and 17, made in
                // the same instruction.
                Words = _mm_sha256msg2_epu32(
                    _mm_add_epi32(_mm_sha256msg1_epu32(Words, W12), _mm_alignr_epi8(W4, W8, 4)), W4);
            }
            __m128i Sum = _mm_add_epi32(Words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * I])));
            // Two rounds turn the old ABEF into the new CDGH, so only the new ABEF is computed,
            // and it lands in the variable Cdgh. The second call swaps the roles back; its shuffle
            // brings the upper two sums down to the lanes the instruction reads.
            Cdgh = _mm_sha256rnds2_epu32(Cdgh, Abef, Sum);
            Abef = _mm_sha256rnds2_epu32(Abef, Cdgh, _mm_shuffle_epi32(Sum, 0x0E));
        }
        Abef = _mm_add_epi32(Abef, AbefBefore);
        Cdgh = _mm_add_epi32(Cdgh, CdghBefore);
    }
    // Undoes the rearrangement made before the loop, giving DCBA and HGFE for the two stores.
    __m128i Feba = _mm_shuffle_epi32(Abef, 0x1B);
    __m128i Dchg = _mm_shuffle_epi32(Cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&State[0]), _mm_blend_epi16(Feba, Dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&State[4]), _mm_alignr_epi8(Dchg, Feba, 8));
}

// Leaf 1 reports SSSE3 and SSE4.1, leaf 7 the SHA extensions. The highest leaf is asked for first
// because __cpuid_count does not check that leaf 7 exists.
bool ProcessorHasSha() {
    unsigned A, B, C, D;
    if (!__get_cpuid(1, &A, &B, &C, &D)) return false;
    const bool Ssse3 = C & (1u << 9), Sse41 = C & (1u << 19);
    if (!Ssse3 || !Sse41 || __get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, A, B, C, D);
    return B & (1u << 29);
}
#endif

using TCompress = void (*)(uint32_t State[8], const uint8_t* Data, std::size_t Blocks);

TCompress Chosen(bool Use) {
#ifdef QX_SHA_X86
    static const bool Has = ProcessorHasSha();
    if (Use && Has) return CompressShaX86;
#else
    (void)Use;
#endif
    return CompressPortable;
}

// Chosen once; a test may choose again before it sums anything.
std::atomic<TCompress>& Compress() {
    // Made at the first call, so it is ready even for a sum taken during static initialisation.
    // Relaxed order is enough, as the pointer publishes no other data.
    static std::atomic<TCompress> Function{Chosen(true)};
    return Function;
}

}  // namespace

bool TSha256::UsesShaInstructions() { return Compress().load(std::memory_order_relaxed) != CompressPortable; }

// Returns what is now in force, not what was asked: true requested on a processor without the
// instructions gives false.
bool TSha256::PreferShaInstructions(bool Use) {
    Compress().store(Chosen(Use), std::memory_order_relaxed);
    return UsesShaInstructions();
}

TSha256::TSha256() { Reset(); }

void TSha256::Reset() {
    std::memcpy(FState, kInitial, sizeof FState);
    FFill = 0;
    FLength = 0;
}

void TSha256::Update(const void* Data, std::size_t Count) {
    // An empty piece may come with no buffer at all.
    if (Count == 0) return;
    const uint8_t* In = static_cast<const uint8_t*>(Data);
    FLength += Count;
    if (FFill > 0) {
        // With 10 bytes waiting and 200 coming, 54 complete the block, two whole blocks are then
        // compressed straight from the caller's buffer, and 18 bytes stay for later.
        std::size_t Take = std::min(Count, sizeof FBlock - FFill);
        std::memcpy(FBlock + FFill, In, Take);
        FFill += Take;
        In += Take;
        Count -= Take;
        // Must leave here: the code below would set FFill to the remaining Count, now 0, and lose
        // the bytes gathered so far.
        if (FFill < sizeof FBlock) return;
        Compress().load(std::memory_order_relaxed)(FState, FBlock, 1);
        FFill = 0;
    }
    const std::size_t Blocks = Count / sizeof FBlock;
    if (Blocks > 0) Compress().load(std::memory_order_relaxed)(FState, In, Blocks);
    In += Blocks * sizeof FBlock;
    Count -= Blocks * sizeof FBlock;
    std::memcpy(FBlock, In, Count);
    FFill = Count;
}

TSha256::TDigest TSha256::Final() {
    // Taken before the padding goes through Update, which adds to FLength.
    uint64_t Bits = FLength * 8;
    uint8_t Pad[72] = {0x80};
    // One 0x80, zeros up to 56 bytes into a block, then the length in bits.
    std::size_t PadLength = (FFill < 56 ? 56 : 120) - FFill;
    // PadLength runs from 1, at 55 waiting bytes, to 64, at 56, so the 0x80 always fits and the 72
    // bytes of Pad suffice. The padded message ends on a block boundary, leaving nothing waiting
    // in FBlock.
    for (int I = 0; I < 8; ++I) Pad[PadLength + static_cast<std::size_t>(I)] = static_cast<uint8_t>(Bits >> (56 - 8 * I));
    Update(Pad, PadLength + 8);
    TDigest Digest;
    for (std::size_t I = 0; I < 8; ++I)
        for (std::size_t J = 0; J < 4; ++J) Digest[4 * I + J] = static_cast<uint8_t>(FState[I] >> (24 - 8 * J));
    Reset();
    return Digest;
}

std::string TSha256::Hex(const TDigest& Digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string Text;
    for (uint8_t B : Digest) {
        Text += kDigits[B >> 4];
        Text += kDigits[B & 15];
    }
    return Text;
}

// Takes either case of letter, though Hex writes small ones. A wrong length leaves Digest
// untouched, but a bad digit is met only after the bytes before it were stored, so Digest counts
// only when the result is true.
bool TSha256::FromHex(const std::string& Text, TDigest& Digest) {
    if (Text.size() != 2 * Digest.size()) return false;
    auto Value = [](char C) -> int {
        if (C >= '0' && C <= '9') return C - '0';
        if (C >= 'a' && C <= 'f') return C - 'a' + 10;
        if (C >= 'A' && C <= 'F') return C - 'A' + 10;
        return -1;
    };
    for (std::size_t I = 0; I < Digest.size(); ++I) {
        int High = Value(Text[2 * I]), Low = Value(Text[2 * I + 1]);
        if (High < 0 || Low < 0) return false;
        Digest[I] = static_cast<uint8_t>(High << 4 | Low);
    }
    return true;
}
