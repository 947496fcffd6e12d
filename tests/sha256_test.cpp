// SHA-256 against the published test vectors, fed whole and in pieces of
// sizes that straddle its 64-byte blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/sha256.h"

namespace {

struct TVector {
    const char* Label;
    std::string Message;
    const char* Digest;
};

const TVector kVectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    // 448 bits: the length no longer fits in the block that ends the message.
    {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"896 bits",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

// Runs Check with the portable code, then with the processor's SHA
// instructions where it has them; the choice made at start-up is back afterwards.
template <typename TCheck>
void EachWay(TCheck Check) {
    const bool Started = TSha256::UsesShaInstructions();
    for (bool Instructions : {false, true}) {
        if (TSha256::PreferShaInstructions(Instructions) != Instructions) continue;
        SCOPED_TRACE(Instructions ? "SHA instructions" : "portable code");
        Check();
    }
    TSha256::PreferShaInstructions(Started);
}

TEST(Sha256, StandardVectorsWhateverPiecesTheyAreFedIn) {
    EachWay([] {
    const std::size_t kPieces[] = {0, 1, 3, 55, 56, 63, 64, 65, 127, 1000, 65537};
    for (const TVector& Vector : kVectors) {
        for (std::size_t Piece : kPieces) {
            SCOPED_TRACE(std::string(Vector.Label) + ", pieces of " + std::to_string(Piece) + " (0: whole)");
            TSha256 Sum;
            const std::string& M = Vector.Message;
            std::size_t Step = Piece == 0 ? M.size() + 1 : Piece;
            for (std::size_t At = 0; At < M.size(); At += Step) Sum.Update(M.data() + At, std::min(Step, M.size() - At));
            EXPECT_EQ(TSha256::Hex(Sum.Final()), Vector.Digest);
        }
    }
    });
}

// Many blocks at once, from addresses of every alignment, agree between the
// two ways of summing (the standard vectors give the instructions few blocks
// in one call but the million "a"s).
TEST(Sha256, BothWaysAgreeOnLongUnalignedRuns) {
    std::string Data(300000, '\0');
    uint32_t Seed = 12345;
    for (char& C : Data) C = static_cast<char>((Seed = Seed * 1103515245 + 12345) >> 24);
    std::vector<std::string> Sums[2];
    EachWay([&] {
        std::vector<std::string>& Mine = Sums[TSha256::UsesShaInstructions() ? 1 : 0];
        for (std::size_t Offset : {0, 1, 7, 13}) {
            TSha256 Sum;
            Sum.Update(Data.data() + Offset, Data.size() - Offset);
            Mine.push_back(TSha256::Hex(Sum.Final()));
        }
    });
    if (Sums[1].empty()) GTEST_SKIP() << "this processor has no SHA instructions";
    EXPECT_EQ(Sums[0], Sums[1]);
}

TEST(Sha256, StartsOverAfterItsDigestAndTakesEmptyPieces) {
    TSha256 Sum;
    Sum.Update("junk", 4);
    Sum.Final();
    Sum.Update("", 0);
    Sum.Update("ab", 2);
    Sum.Update(nullptr, 0);
    Sum.Update("c", 1);
    EXPECT_EQ(TSha256::Hex(Sum.Final()), kVectors[1].Digest);
}

TEST(Sha256, HexDigestsReadBackAndAnythingElseIsRefused) {
    TSha256::TDigest Digest;
    ASSERT_TRUE(TSha256::FromHex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", Digest));
    EXPECT_EQ(TSha256::Hex(Digest), kVectors[1].Digest);
    const std::string Good = kVectors[1].Digest;
    for (const std::string& Bad : {Good.substr(1), Good + "0", "g" + Good.substr(1), " " + Good.substr(1),
                                   Good.substr(0, 63) + "-"})
        EXPECT_FALSE(TSha256::FromHex(Bad, Digest)) << Bad;
}

}  // namespace
