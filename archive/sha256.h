// SHA-256 (FIPS 180-4), fed in pieces of any size: what a volume's manifest
// line holds, so that anyone can check a disk with a common tool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class TSha256 {
public:
    using TDigest = std::array<uint8_t, 32>;

    TSha256();
    void Update(const void* Data, std::size_t Count);
    // The digest of everything fed so far; the object starts over afterwards.
    TDigest Final();

    static std::string Hex(const TDigest& Digest);
    // Whether the processor's SHA instructions do the work (looked up once,
    // at the first use). Prefer(false) makes every sum use the portable code
    // from then on, and Prefer(true) goes back to the instructions where the
    // processor has them; returns whether they are used afterwards.
    static bool UsesShaInstructions();
    static bool PreferShaInstructions(bool Use);
    // Reads 64 hex digits (either case); false for anything else.
    static bool FromHex(const std::string& Text, TDigest& Digest);

private:
    void Reset();

    uint32_t FState[8];
    uint8_t FBlock[64];
    std::size_t FFill = 0;
    uint64_t FLength = 0;  // bytes fed
};
