// A file larger than one data stream can describe (its remaining length is a
// signed 32-bit field): the set made of it must read back whole. Slow: it
// writes and reads a little over 2 GiB, so it runs as a test of its own.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "archive/archive_scanner.h"
#include "archive/archive_writer.h"
#include "platform/posix/posix_io.h"
#include "test_support.h"

namespace {

class BigStream : public qxtest::TScratch {};

TEST_F(BigStream, AFileOverTwoGigabytesIsCutIntoStreamsThatReadBack) {
    // Bytes that do not compress, so that what is stored passes 2 GiB too.
    constexpr std::size_t kPiece = 1 << 20;
    constexpr int64_t kTotal = (int64_t{1} << 31) + 48 * kPiece;
    std::vector<uint64_t> Piece(kPiece / sizeof(uint64_t));
    uint64_t State = 0x9E3779B97F4A7C15u;
    {
        TArchiveWriter Writer("C:\\BIG.CAB", "Grande", 0);
        Writer.BeginFile("C:\\S\\big.bin", qxtest::Stamp(2024, 1, 2, 3, 4, 6));
        for (int64_t Done = 0; Done < kTotal; Done += kPiece) {
            for (auto& Word : Piece) {
                State ^= State << 13;
                State ^= State >> 7;
                State ^= State << 17;
                Word = State;
            }
            Writer.Write(Piece.data(), kPiece);
        }
        Writer.EndFile();
        Writer.Finish();
        EXPECT_GE(Writer.StoredSize(), kTotal);
        // No size limit was asked for: the second volume is the stream's doing.
        EXPECT_EQ(Writer.Volumes().size(), 2u);
    }

    TArchiveScanner Scanner;
    Scanner.OnNeedVolume = [](const std::string&, uint16_t, std::string&) { return true; };
    std::vector<TScanEntry> Entries;
    Scanner.OnEntry = [&](const TScanEntry& Entry) { Entries.push_back(Entry); };
    EXPECT_TRUE(Scanner.Scan("C:\\BIG.CAB"));
    ASSERT_EQ(Entries.size(), 1u);
    EXPECT_EQ(Entries[0].Size, kTotal);
    EXPECT_EQ(Scanner.BytesDone(), kTotal);
    // The header keeps the largest total it can hold.
    EXPECT_EQ(Scanner.TotalSize(), INT32_MAX);
}

}  // namespace
