#include "archive/sha256.h"

#include <algorithm>
#include <cstring>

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

constexpr uint32_t Rotr(uint32_t X, int N) { return (X >> N) | (X << (32 - N)); }

}  // namespace

TSha256::TSha256() { Reset(); }

void TSha256::Reset() {
    std::memcpy(FState, kInitial, sizeof FState);
    FFill = 0;
    FLength = 0;
}

void TSha256::Compress(const uint8_t* Block) {
    uint32_t W[64];
    for (int T = 0; T < 16; ++T)
        W[T] = static_cast<uint32_t>(Block[4 * T]) << 24 | static_cast<uint32_t>(Block[4 * T + 1]) << 16 |
               static_cast<uint32_t>(Block[4 * T + 2]) << 8 | static_cast<uint32_t>(Block[4 * T + 3]);
    for (int T = 16; T < 64; ++T) {
        uint32_t S0 = Rotr(W[T - 15], 7) ^ Rotr(W[T - 15], 18) ^ (W[T - 15] >> 3);
        uint32_t S1 = Rotr(W[T - 2], 17) ^ Rotr(W[T - 2], 19) ^ (W[T - 2] >> 10);
        W[T] = W[T - 16] + S0 + W[T - 7] + S1;
    }
    uint32_t A = FState[0], B = FState[1], C = FState[2], D = FState[3];
    uint32_t E = FState[4], F = FState[5], G = FState[6], H = FState[7];
    for (int T = 0; T < 64; ++T) {
        uint32_t T1 = H + (Rotr(E, 6) ^ Rotr(E, 11) ^ Rotr(E, 25)) + ((E & F) ^ (~E & G)) + kRound[T] + W[T];
        uint32_t T2 = (Rotr(A, 2) ^ Rotr(A, 13) ^ Rotr(A, 22)) + ((A & B) ^ (A & C) ^ (B & C));
        H = G;
        G = F;
        F = E;
        E = D + T1;
        D = C;
        C = B;
        B = A;
        A = T1 + T2;
    }
    FState[0] += A;
    FState[1] += B;
    FState[2] += C;
    FState[3] += D;
    FState[4] += E;
    FState[5] += F;
    FState[6] += G;
    FState[7] += H;
}

void TSha256::Update(const void* Data, std::size_t Count) {
    // An empty piece may come with no buffer at all.
    if (Count == 0) return;
    const uint8_t* In = static_cast<const uint8_t*>(Data);
    FLength += Count;
    if (FFill > 0) {
        std::size_t Take = std::min(Count, sizeof FBlock - FFill);
        std::memcpy(FBlock + FFill, In, Take);
        FFill += Take;
        In += Take;
        Count -= Take;
        if (FFill < sizeof FBlock) return;
        Compress(FBlock);
        FFill = 0;
    }
    for (; Count >= sizeof FBlock; In += sizeof FBlock, Count -= sizeof FBlock) Compress(In);
    std::memcpy(FBlock, In, Count);
    FFill = Count;
}

TSha256::TDigest TSha256::Final() {
    uint64_t Bits = FLength * 8;
    uint8_t Pad[72] = {0x80};
    // One 0x80, zeros up to 56 bytes into a block, then the length in bits.
    std::size_t PadLength = (FFill < 56 ? 56 : 120) - FFill;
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
