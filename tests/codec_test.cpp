// LZRW1-KH block codec: decoder results on hand-made blocks, its refusal of
// malformed ones, its buffer bounds, and encoder round trips checked against a
// slow reference decoder that also judges whether each block is well-formed.
#include "archive/lzrw1kh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using lzrw1kh::kBufferSize;
using lzrw1kh::kMalformed;

// A run stores its count less 16 in 12 bits, so the longest is 4095 + 16 = 4111 bytes.
constexpr std::size_t kLongestRun = 4095 + 16;

// Deterministic on every platform (unlike the standard distributions); the seed is
// printed so that a failure can be replayed.
class TRng {
 public:
  explicit TRng(unsigned Seed) : FEngine(Seed) { std::printf("seed %u\n", Seed); }
  // Values come from one sequence, so adding or removing a single draw changes everything
  // generated after it for that seed.
  unsigned operator()() { return static_cast<unsigned>(FEngine()); }

 private:
  std::mt19937 FEngine;
};

// ---------------------------------------------------------------------------
// Reference decoder: the decoding rules applied one step at a time, with every
// well-formedness rule checked where it applies. Slow and plain on purpose.

struct TItemCounts {
  std::size_t Literals = 0, Copies = 0, Runs = 0;
  // The largest distance a copy reached back, not its length; the window test reads it.
  std::size_t FarthestCopy = 0;
};

struct TReference {
  std::optional<Bytes> Output;  // empty when the block is not well-formed
  TItemCounts Items;
};

// Every refusal returns R with Output unset, while an accepted block that holds nothing returns an
// empty vector, so callers must test has_value() and not emptiness. On a refusal, Items keeps the
// counts reached so far.
TReference ReferenceDecode(const Bytes& Block) {
  TReference R;
  const std::size_t L = Block.size();
  if (L == 0 || L > kBufferSize) return R;
  Bytes Out;
  if (Block[0] == lzrw1kh::kStored) {
    R.Output = Bytes(Block.begin() + 1, Block.end());
    return R;
  }
  // Nothing follows the kind byte but at most one control word, whole or cut, so there are no
  // items. Such a block is valid and decodes to nothing, whatever its control bits say.
  if (L <= 3) {
    R.Output = Out;
    return R;
  }
  std::size_t X = 3;
  // Control words are stored high byte first.
  unsigned C = static_cast<unsigned>(Block[1]) * 256 + Block[2];
  int B = 16;
  auto Has = [&](std::size_t Count) { return X + Count <= L; };
  // The loop stops where the block ends, not when the control bits run out, so leftover bits in
  // the last word are ignored.
  while (X < L) {
    // Refilled only when bytes remain after the sixteenth item. A block may therefore end right
    // after a full group, but a new control word with no item behind it fails the length check of
    // the item it announces.
    if (B == 0) {
      if (!Has(2)) return R;
      C = static_cast<unsigned>(Block[X]) * 256 + Block[X + 1];
      B = 16;
      X += 2;
    }
    // Bits are used from the highest down: 0 is a literal, 1 a copy or a run.
    if ((C & 0x8000) == 0) {
      if (!Has(1)) return R;
      Out.push_back(Block[X]);
      X += 1;
      ++R.Items.Literals;
    } else {
      if (!Has(2)) return R;
      // The distance is 12 bits, the first byte and the high half of the second. Bytes 12 A1 (hex)
      // give distance 12A and, from the low half, length 1 + 3 = 4.
      const std::size_t P = Block[X] * 16u + (Block[X + 1] >> 4);
      // No copy can have distance 0, so that value marks a run, which takes four bytes in all.
      if (P == 0) {
        if (!Has(4)) return R;
        // The low half of the second byte and the whole third byte form the count less 16: 0F FF
        // gives 4095 + 16 = 4111.
        const std::size_t Count = (Block[X + 1] & 0x0Fu) * 256 + Block[X + 2] + 16;
        for (std::size_t k = 0; k < Count; ++k) Out.push_back(Block[X + 3]);
        X += 4;
        ++R.Items.Runs;
      } else {
        // A distance equal to the output size reaches the first byte and is allowed; one more
        // would read before the start.
        if (P > Out.size()) return R;
        const std::size_t Length = (Block[X + 1] & 0x0Fu) + 3;
        // The source is looked up again for each byte, so a copy may read bytes it has just
        // written. After "ab", distance 2 and length 10 continue the pattern to "abababababab".
        // Copying the range as one piece would break this.
        for (std::size_t k = 0; k < Length; ++k) Out.push_back(Out[Out.size() - P]);
        X += 2;
        ++R.Items.Copies;
        R.Items.FarthestCopy = std::max(R.Items.FarthestCopy, P);
      }
    }
    // Checked after each item, so Out can briefly exceed the limit by part of that item; a full
    // buffer of exactly kBufferSize is still accepted.
    if (Out.size() > kBufferSize) return R;
    C = (C << 1) & 0xFFFF;
    --B;
  }
  R.Output = Out;
  return R;
}

// ---------------------------------------------------------------------------
// Running the real decoder. The block sits in a heap allocation of exactly its
// length and the output in one of exactly kBufferSize bytes, so that the address
// sanitizer sees any stray access; a second run decodes into a larger buffer and
// checks that the bytes past kBufferSize are untouched.

struct TDecoded {
  int Result;
  Bytes Output;  // the first Result bytes, when Result >= 0
};

constexpr uint8_t kCanary = 0xA5;
// Longer than the longest run of 4111 bytes, so a run that starts on the last buffer byte and goes
// too far still ends inside the guarded zone.
constexpr std::size_t kCanaryZone = 4200;

// Runs DecodeBlock twice on the same source and requires the same result both times; the returned
// bytes come from the exactly sized buffer.
TDecoded Decode(const Bytes& Block) {
  std::unique_ptr<uint8_t[]> Source(new uint8_t[Block.size()]);
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!Block.empty()) std::memcpy(Source.get(), Block.data(), Block.size());
  std::unique_ptr<uint8_t[]> Dest(new uint8_t[kBufferSize]);
  const int Result = DecodeBlock(Source.get(), Dest.get(), Block.size());

  Bytes Guarded(kBufferSize + kCanaryZone, kCanary);
  EXPECT_EQ(DecodeBlock(Source.get(), Guarded.data(), Block.size()), Result);
  for (std::size_t k = kBufferSize; k < Guarded.size(); ++k) {
    if (Guarded[k] != kCanary) {
      ADD_FAILURE() << "decoder wrote output byte " << k;
      break;
    }
  }

  TDecoded D{Result, {}};
  // A refused block leaves Output empty, so tests compare Result first to tell it from a block
  // that decodes to nothing.
  if (Result > 0) D.Output.assign(Dest.get(), Dest.get() + Result);
  return D;
}

// ---------------------------------------------------------------------------
// Assembling compressed blocks item by item.

class TBlockBuilder {
 public:
  // Writes just the kind byte. Item expects a control word already in place at index 1, so
  // building starts from Compressed(), which adds it.
  explicit TBlockBuilder(uint8_t Kind = 0x00) { FBlock.push_back(Kind); }

  TBlockBuilder& Literal(uint8_t Byte) { return Item(false, {Byte}); }
  TBlockBuilder& Literals(const std::string& Text) {
    for (char Ch : Text) Literal(static_cast<uint8_t>(Ch));
    return *this;
  }
  // Takes distances 1 to 4095 and lengths 3 to 18 without checking them, and does not compare the
  // distance with the output so far; the malformed cases depend on that. Distance 0 would turn the
  // item into the start of a run.
  TBlockBuilder& Copy(unsigned Distance, unsigned Length) {
    return Item(true, {static_cast<uint8_t>(Distance >> 4),
                       static_cast<uint8_t>((Distance & 15) << 4 | (Length - 3))});
  }
  TBlockBuilder& Run(uint8_t Byte, std::size_t Count) {
    // Outside this range the count less 16 would not fit its 12 bits, and the bytes written would
    // mean another item.
    if (Count < 16 || Count > kLongestRun) throw std::logic_error("run count out of range");
    const std::size_t Extra = Count - 16;
    // The zero byte and the zero high half after it are the distance 0 that marks a run. A count
    // of 16 + 0x123 becomes 00 01 23 and the value.
    return Item(true, {0, static_cast<uint8_t>(Extra >> 8), static_cast<uint8_t>(Extra & 255), Byte});
  }
  // Count bytes of one value (at least 16) in as few runs as fit.
  TBlockBuilder& Runs(uint8_t Byte, std::size_t Count) {
    while (Count > kLongestRun) {
      // Leaves at least 16 bytes for the last run. With 4112 bytes, taking 4111 would leave 1, too
      // short for a run, so 4096 are taken and 16 remain.
      const std::size_t Take = Count - kLongestRun >= 16 ? kLongestRun : Count - 16;
      Run(Byte, Take);
      Count -= Take;
    }
    return Run(Byte, Count);
  }
  // Raw bytes after the items so far, outside any item.
  TBlockBuilder& Raw(const Bytes& Tail) {
    // Does not advance the item count, so items added afterwards still use the control bits they
    // would have had.
    FBlock.insert(FBlock.end(), Tail.begin(), Tail.end());
    return *this;
  }
  Bytes Build() const { return FBlock; }

 private:
  // Adds one item: sets its control bit if Flag is true, then appends its bytes.
  TBlockBuilder& Item(bool Flag, const Bytes& ItemBytes) {
    // The next control word is reserved when the seventeenth item arrives, not after the
    // sixteenth. Otherwise a block of sixteen items would end in a control word without an item,
    // which is malformed.
    if (FUsed == 16) {
      FControlAt = FBlock.size();
      FBlock.insert(FBlock.end(), {0, 0});
      FUsed = 0;
    }
    // Item 0 of a group is the top bit of the first control byte and item 8 the top bit of the
    // second, matching the decoder's highest-first order.
    if (Flag) FBlock[FControlAt + (FUsed < 8 ? 0 : 1)] |= static_cast<uint8_t>(0x80 >> (FUsed % 8));
    ++FUsed;
    FBlock.insert(FBlock.end(), ItemBytes.begin(), ItemBytes.end());
    return *this;
  }

  Bytes FBlock;
  // The first control word follows the kind byte.
  std::size_t FControlAt = 1;
  unsigned FUsed = 0;
};

TBlockBuilder Compressed(uint8_t Kind = 0x00) {
  TBlockBuilder B(Kind);
  B.Raw({0, 0});
  return B;
}

Bytes Repeat(uint8_t Byte, std::size_t Count) { return Bytes(Count, Byte); }
Bytes Text(const std::string& S) { return Bytes(S.begin(), S.end()); }
Bytes Concat(Bytes A, const Bytes& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// One valid block that leaves no room at all, so whatever item a case appends must be refused.
TBlockBuilder FullOutput() { return Compressed().Runs('z', kBufferSize); }

// 64 characters, exactly four groups of sixteen literals, so the next item opens the fifth control
// word. Tables below use it while they are initialised, so it must stay defined above them.
const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-";

// Long enough for the decoder's fast loop: the fifth control word's group fills the
// output with runs and ends with two copies on its last bytes; two literals follow.
Bytes CopiesAtBufferEndInLongBlock() {
  // The fifth group is 7 + 1 + 6 runs and 2 copies, sixteen items.
  auto B = Compressed().Literals(kAlphabet);
  for (int k = 0; k < 7; ++k) B.Run('z', kLongestRun);
  // What is left after the 64 literals, the seven longest runs, six runs of 16, two copies of 3
  // and two literals. If kBufferSize changes enough to put this outside 16 to 4111, Run throws.
  B.Run('y', kBufferSize - 64 - 7 * kLongestRun - 6 * 16 - 3 - 3 - 2);
  for (int k = 0; k < 6; ++k) B.Run(static_cast<uint8_t>(k), 16);
  return B.Copy(20, 3).Copy(20, 3).Literal('!').Literal('?').Build();
}

Bytes CopiesAtBufferEndInLongBlockOutput() {
  Bytes Out = Concat(Text(kAlphabet), Repeat('z', 7 * kLongestRun));
  Out = Concat(Out, Repeat('y', kBufferSize - 64 - 7 * kLongestRun - 6 * 16 - 3 - 3 - 2));
  for (uint8_t k = 0; k < 6; ++k) Out = Concat(Out, Repeat(k, 16));
  // Both copies use distance 20, so they read on as one stretch of six bytes. The last sixteen
  // bytes are 5 with 4 before them, which gives 4, 4, 4, 4, 5, 5.
  for (int k = 0; k < 6; ++k) Out.push_back(Out[Out.size() - 20]);
  return Concat(Out, Text("!?"));
}

// ---------------------------------------------------------------------------
// Well-formed blocks.

struct TGoodCase {
  const char* Name;
  Bytes Block;
  Bytes Expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name; without
// it, a failure would show the raw bytes of the struct.
void PrintTo(const TGoodCase& Case, std::ostream* Os) { *Os << Case.Name; }

class DecodeWellFormed : public testing::TestWithParam<TGoodCase> {};

// Expected is written by hand and both decoders are held to it, so these cases also vouch for the
// reference that the generated tests rely on.
TEST_P(DecodeWellFormed, YieldsExpectedBytesAndAgreesWithReference) {
  const TGoodCase& Case = GetParam();
  const TDecoded D = Decode(Case.Block);
  ASSERT_EQ(D.Result, static_cast<int>(Case.Expected.size()));
  EXPECT_EQ(D.Output, Case.Expected);
  const TReference R = ReferenceDecode(Case.Block);
  // Must stop the test here, since the next line dereferences the optional.
  ASSERT_TRUE(R.Output.has_value());
  EXPECT_EQ(*R.Output, Case.Expected);
}

// One 'b' and 4094 'a' make 4095 bytes, so a copy at distance 4095 starts on the 'b' and yields
// "baa".
Bytes FirstBytesAfterLongRun() {
  Bytes Out = Concat({'b'}, Repeat('a', 4094));
  return Concat(Out, {'b', 'a', 'a'});
}

// Rows given as raw bytes do not depend on the builder. In LiteralThenLongestCopyAtDistanceOne,
// control byte 40 (hex) means a literal, then a copy; 00 1F is distance 1 and length 15 + 3 = 18,
// which makes 19 'x' in all.
const TGoodCase kGoodCases[] = {
    {"StoredKindByteOnly", {0x80}, {}},
    {"StoredFourBytes", {0x80, 1, 2, 0x80, 0xFF}, {1, 2, 0x80, 0xFF}},
    {"CompressedKindByteOnly", {0x00}, {}},
    {"CompressedHalfControlWord", {0x00, 0xFF}, {}},
    {"CompressedControlWordOnly", {0x00, 0xFF, 0xFF}, {}},
    {"FiveLiterals", {0x00, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o'}, Text("hello")},
    {"AnyKindButStoredIsCompressed", {0x7F, 0x00, 0x00, 'o', 'k'}, Text("ok")},
    {"KindAboveStoredIsCompressed", {0x81, 0x00, 0x00, 'o', 'k'}, Text("ok")},
    {"ShortestRun", {0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x41}, Repeat(0x41, 16)},
    {"LongestRun", {0x00, 0x80, 0x00, 0x00, 0x0F, 0xFF, 0x41}, Repeat(0x41, kLongestRun)},
    {"RunCountUsesBothBytes", Compressed().Run('r', 16 + 0x123).Build(), Repeat('r', 16 + 0x123)},
    {"LiteralThenLongestCopyAtDistanceOne", {0x00, 0x40, 0x00, 'x', 0x00, 0x1F}, Repeat('x', 19)},
    {"SixteenLiteralsNeedOneControlWord", Compressed().Literals("0123456789abcdef").Build(),
     Text("0123456789abcdef")},
    {"SeventeenLiteralsNeedASecondControlWord",
     {0x00, 0x00, 0x00, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e',
      'f', 0x00, 0x00, 'g'},
     Text("0123456789abcdefg")},
    {"UnusedControlBitsAreIgnored", {0x00, 0x0F, 0xFF, 'a', 'b', 'c', 'd'}, Text("abcd")},
    {"CopyFromTheFirstByte", Compressed().Literals("abc").Copy(3, 6).Build(), Text("abcabcabc")},
    {"OverlappingCopyRepeatsPattern", Compressed().Literals("ab").Copy(2, 10).Build(),
     Text("abababababab")},
    {"NonOverlappingCopy", Compressed().Literals("abcdefgh").Copy(8, 5).Build(), Text("abcdefghabcde")},
    {"FarthestCopy", Compressed().Literal('b').Run('a', 4094).Copy(4095, 3).Build(),
     FirstBytesAfterLongRun()},
    {"CopyDistanceUsesBothBytes",
     Compressed().Literals("QRSTUVWXYZ").Run('.', 0x120).Copy(0x12A, 4).Build(),
     Concat(Concat(Text("QRSTUVWXYZ"), Repeat('.', 0x120)), Text("QRST"))},
    {"RunsAndCopiesInterleaved",
     Compressed().Literal('a').Run('b', 20).Copy(21, 18).Literal('c').Copy(1, 3).Build(),
     Concat(Concat(Concat(Text("a"), Repeat('b', 20)), Concat(Text("a"), Repeat('b', 17))),
            Text("cccc"))},
    {"OutputFillsBufferExactly", FullOutput().Build(), Repeat('z', kBufferSize)},
    {"CopyEndsExactlyAtBufferEnd",
     Compressed().Literal('q').Runs('z', kBufferSize - 1 - 18).Copy(1, 18).Build(),
     Concat({'q'}, Repeat('z', kBufferSize - 1))},
    {"GroupOfRunsThenLiteral",
     [] {
       auto B = Compressed();
       // Sixteen runs of different values and lengths use up a whole control word, so the literal
       // after them needs a refill.
       for (uint8_t k = 0; k < 16; ++k) B.Run(k, 16 + k);
       return B.Literal('!').Build();
     }(),
     [] {
       Bytes Out;
       for (uint8_t k = 0; k < 16; ++k) Out = Concat(Out, Repeat(k, 16 + k));
       return Concat(Out, Text("!"));
     }()},
    {"CopiesAtBufferEndInLongBlock", CopiesAtBufferEndInLongBlock(), CopiesAtBufferEndInLongBlockOutput()},
};

// The case names become part of the test names, so GoogleTest needs them unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeWellFormed, testing::ValuesIn(kGoodCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DecodeBlockTest, LongestStoredBlockIsCopied) {
  Bytes Block(kBufferSize);
  Block[0] = lzrw1kh::kStored;
  // 7 is odd, so the pattern goes through all 256 values before it repeats, and a copy shifted by
  // a byte would not match.
  for (std::size_t k = 1; k < Block.size(); ++k) Block[k] = static_cast<uint8_t>(k * 7);
  const TDecoded D = Decode(Block);
  ASSERT_EQ(D.Result, static_cast<int>(kBufferSize - 1));
  EXPECT_EQ(D.Output, Bytes(Block.begin() + 1, Block.end()));
}

// ---------------------------------------------------------------------------
// Malformed blocks.

struct TBadCase {
  const char* Name;
  Bytes Block;
};

void PrintTo(const TBadCase& Case, std::ostream* Os) { *Os << Case.Name; }

class DecodeMalformed : public testing::TestWithParam<TBadCase> {};

// A refusal must come from both decoders; otherwise the reference could not judge the damaged
// blocks of the generated tests.
TEST_P(DecodeMalformed, IsRefusedByBothDecoders) {
  const TBadCase& Case = GetParam();
  EXPECT_EQ(Decode(Case.Block).Result, kMalformed);
  EXPECT_FALSE(ReferenceDecode(Case.Block).Output.has_value());
}

// One byte over the longest block. As a stored block its contents would just fill the buffer, so
// the refusal has to come from the block length itself.
Bytes Oversized(uint8_t Kind) {
  Bytes Block(kBufferSize + 1, 0);
  Block[0] = Kind;
  return Block;
}

// Most rows sit one step past a valid one: distance 4 after three bytes of output, or 1 +
// (kBufferSize - 18) + 18 bytes for CopyOneBytePastBuffer.
const TBadCase kBadCases[] = {
    {"Empty", {}},
    {"StoredLongerThanBuffer", Oversized(lzrw1kh::kStored)},
    {"CompressedLongerThanBuffer", Oversized(0x00)},
    {"CopyAsFirstItem", {0x00, 0x80, 0x00, 0x00, 0x10}},
    {"CopyOneBeforeStart", Compressed().Literals("abc").Copy(4, 3).Build()},
    {"CopyFarBeforeStart", Compressed().Literals("abc").Copy(4095, 3).Build()},
    {"CopyMissingSecondByte", {0x00, 0x80, 0x00, 0x00}},
    {"CopyAfterLiteralMissingSecondByte", {0x00, 0x40, 0x00, 'a', 0x00}},
    {"RunMissingByte", {0x00, 0x80, 0x00, 0x00, 0x00, 0x00}},
    {"RunMissingCountAndByte", {0x00, 0x80, 0x00, 0x00, 0x05}},
    {"ControlRefillMissingSecondByte", Compressed().Literals("0123456789abcdef").Raw({0x00}).Build()},
    {"ControlRefillWithoutItem", Compressed().Literals("0123456789abcdef").Raw({0x00, 0x00}).Build()},
    {"EightLongestRuns",
     [] {
       auto B = Compressed();
       // 8 * 4111 = 32888 bytes; the row counts on this being more than kBufferSize.
       for (int k = 0; k < 8; ++k) B.Run('z', kLongestRun);
       return B.Build();
     }()},
    {"LiteralAfterFullBuffer", FullOutput().Literal('!').Build()},
    {"LiteralsAfterFullBufferInLongBlock",
     Compressed().Literals(kAlphabet.substr(0, 32)).Runs('z', kBufferSize - 32).Literals(kAlphabet).Build()},
    {"CopyAfterFullBuffer", FullOutput().Copy(1, 3).Build()},
    {"RunAfterFullBuffer", FullOutput().Run('!', 16).Build()},
    // A group of full-length copies that starts 294 bytes before the buffer's end,
    // in a block long enough that more items seem to follow.
    {"FullCopiesNearBufferEndThenOverflow",
     [] {
       auto B = Compressed().Literals(kAlphabet.substr(0, 22)).Runs('z', kBufferSize - 22 - 330);
       // 18 copies of 18 bytes fill 324 of the 330 left, so the copies themselves fit and the
       // seventh literal after them is the first byte too many. Distance 16 is shorter than the
       // length, so each copy overlaps its own output.
       for (int k = 0; k < 18; ++k) B.Copy(16, 18);
       return B.Literals(kAlphabet).Build();
     }()},
    {"CopyOneBytePastBuffer", Compressed().Literal('q').Runs('z', kBufferSize - 1 - 17).Copy(1, 18).Build()},
    {"RunOneBytePastBuffer", Compressed().Literal('q').Runs('z', kBufferSize - 1 - 15).Run('y', 16).Build()},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecodeMalformed, testing::ValuesIn(kBadCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A malformed item deep in a long block is met by the fast loop, not the careful one.
TEST(DecodeBlockTest, CopyBeforeStartIsRefusedAfterManyItems) {
  auto B = Compressed();
  // 200 * 17 = 3400 bytes of output, so the bad distance of 3401 still fits the 12-bit field.
  for (int k = 0; k < 200; ++k) B.Literals("abcdefghijklmnopq");
  // Reaches one byte before the output's start.
  B.Copy(200 * 17 + 1, 3);
  // 200 more literals keep the end of the block far from the bad copy.
  for (int k = 0; k < 50; ++k) B.Literals("abcd");
  EXPECT_EQ(Decode(B.Build()).Result, kMalformed);
}

// ---------------------------------------------------------------------------
// Fast decoder against the reference on generated blocks.

// A block of random items that is well-formed by construction, then, for some
// blocks, damaged by truncation, changed bytes or a stray byte at its end.
Bytes RandomBlock(TRng& Rng) {
  // Kinds 0 to 7F (hex) stay below the stored kind, so the block is always read as compressed.
  auto B = Compressed(static_cast<uint8_t>(Rng() % 0x80));
  std::size_t Out = 0;
  // Shares of literals and of literals plus copies; the rest are runs.
  static constexpr unsigned kMixes[][2] = {{45, 95}, {45, 80}, {70, 90}, {10, 30}, {5, 95}};
  // One draw below 100 picks the item type: with {45, 95}, 0 to 44 is a literal, 45 to 94 a copy
  // and the rest a run.
  const auto& Mix = kMixes[Rng() % std::size(kMixes)];
  // About a third of the blocks aim at a full buffer, where the bounds checks matter.
  const std::size_t Target = Rng() % 3 == 0 ? kBufferSize : Rng() % kBufferSize;
  while (Out < Target) {
    const unsigned Pick = Rng() % 100;
    // With no output yet there is nothing to copy, and Reach below would be 0, a division by zero
    // in the remainder.
    if (Pick < Mix[0] || Out == 0) {
      B.Literal(static_cast<uint8_t>(Rng()));
      Out += 1;
    } else if (Pick < Mix[1]) {
      const unsigned Length = 3 + Rng() % 16;
      const unsigned Reach = static_cast<unsigned>(std::min<std::size_t>(Out, 4095));
      // Half of the distances are at most 20, close to the copy lengths of 3 to 18, so overlapping
      // copies are frequent.
      const unsigned Distance = Rng() % 2 ? 1 + Rng() % std::min(Reach, 20u) : 1 + Rng() % Reach;
      // Stops short of the target instead of overflowing, which keeps the undamaged block valid.
      if (Out + Length > kBufferSize) break;
      B.Copy(Distance, Length);
      Out += Length;
    } else {
      // Three runs in four are 16 to 79 bytes long; the others span the whole range up to 4111.
      const unsigned Count = 16 + (Rng() % 4 ? Rng() % 64 : Rng() % 4096);
      if (Out + Count > kBufferSize) break;
      B.Run(static_cast<uint8_t>(Rng()), Count);
      Out += Count;
    }
  }
  Bytes Block = B.Build();
  // Half of the draws leave the block as built. Damage does not always make it malformed, since a
  // changed byte may just be another literal, so the reference decides what to expect.
  switch (Rng() % 6) {
    case 0:
      Block.resize(1 + Rng() % Block.size());
      break;
    case 1:
      // The index starts at 1, so the kind byte stays as it is. The block has at least three bytes
      // here, so the remainder is never taken by zero.
      for (unsigned k = Rng() % 4 + 1; k > 0; --k) Block[1 + Rng() % (Block.size() - 1)] = static_cast<uint8_t>(Rng());
      break;
    case 2:
      Block.push_back(static_cast<uint8_t>(Rng()));
      break;
    default:
      break;
  }
  return Block;
}

Bytes RandomNoiseBlock(TRng& Rng) {
  Bytes Block(1 + Rng() % 200);
  // Extra zeros matter to the format: a zero control byte announces eight literals, and a zero
  // distance starts a run.
  for (auto& Byte : Block) Byte = static_cast<uint8_t>(Rng() % 4 == 0 ? 0 : Rng());
  // A stored block of this size is accepted whatever it contains and would test nothing.
  if (Block[0] == lzrw1kh::kStored) Block[0] = 0;
  return Block;
}

void ExpectAgreement(const Bytes& Block) {
  const TDecoded D = Decode(Block);
  const TReference R = ReferenceDecode(Block);
  if (!R.Output) {
    EXPECT_EQ(D.Result, kMalformed);
    return;
  }
  ASSERT_EQ(D.Result, static_cast<int>(R.Output->size()));
  // Compared as a plain bool so that a mismatch gives the short message instead of printing both
  // vectors.
  EXPECT_TRUE(D.Output == *R.Output) << "decoded bytes differ from the reference";
}

TEST(DecodeBlockTest, GeneratedBlocksMatchReference) {
  TRng Rng(20240611);
  std::size_t WellFormed = 0;
  for (int k = 0; k < 600; ++k) {
    SCOPED_TRACE(k);
    const Bytes Block = RandomBlock(Rng);
    WellFormed += ReferenceDecode(Block).Output.has_value();
    ExpectAgreement(Block);
    // An ASSERT inside ExpectAgreement leaves only that helper, so the loop has to stop itself at
    // the first failing block.
    if (HasFatalFailure() || HasNonfatalFailure()) return;
  }
  // The mix must exercise both outcomes to mean anything.
  EXPECT_GT(WellFormed, 100u);
  EXPECT_LT(WellFormed, 550u);
}

TEST(DecodeBlockTest, RandomBytesMatchReference) {
  TRng Rng(77031);
  for (int k = 0; k < 20000; ++k) {
    SCOPED_TRACE(k);
    ExpectAgreement(RandomNoiseBlock(Rng));
    if (HasFatalFailure() || HasNonfatalFailure()) return;
  }
}

// ---------------------------------------------------------------------------
// Encoder.

Bytes EncodeChecked(const Bytes& Input) {
  Bytes Dest(kBufferSize + kCanaryZone, kCanary);
  std::unique_ptr<uint8_t[]> Source(new uint8_t[Input.size()]);
  if (!Input.empty()) std::memcpy(Source.get(), Input.data(), Input.size());
  const std::size_t Length = EncodeBlock(Source.get(), Input.size(), Dest.data());
  for (std::size_t k = kBufferSize; k < Dest.size(); ++k) {
    if (Dest[k] != kCanary) {
      ADD_FAILURE() << "encoder wrote block byte " << k;
      break;
    }
  }
  EXPECT_GE(Length, 1u);
  // The worst case is the stored form, the kind byte followed by the input.
  EXPECT_LE(Length, Input.size() + 1);
  // The limit keeps guard bytes out of the returned block if the length check above has failed.
  Dest.resize(std::min(Length, kBufferSize));
  return Dest;
}

Bytes RandomBytes(std::size_t Size, unsigned Seed) {
  TRng Rng(Seed);
  Bytes Data(Size);
  for (auto& Byte : Data) Byte = static_cast<uint8_t>(Rng());
  return Data;
}

Bytes ProseText(std::size_t Size, unsigned Seed) {
  static const char* const kWords[] = {
      "o", "servidor", "de", "arquivo", "the", "server", "restores", "each", "block", "into",
      "its", "folder", "and", "keeps", "data", "files", "as", "they", "were", "volume",
      "disk", "installation", "backup", "program", "log", "stream", "copies", "bytes", "with", "time"};
  TRng Rng(Seed);
  Bytes Data;
  while (Data.size() < Size) {
    const std::string Word = kWords[Rng() % std::size(kWords)];
    Data.insert(Data.end(), Word.begin(), Word.end());
    Data.push_back(Rng() % 12 == 0 ? '\n' : ' ');
  }
  Data.resize(Size);
  return Data;
}

Bytes LongRuns(std::size_t Size, unsigned Seed) {
  TRng Rng(Seed);
  Bytes Data;
  while (Data.size() < Size) {
    // Counts go up to 8999, above the longest run, so the encoder has to split them. Just three
    // values are used, so neighbouring stretches sometimes join.
    const std::size_t Count = Rng() % 3 == 0 ? Rng() % 40 : Rng() % 9000;
    Data.insert(Data.end(), Count, static_cast<uint8_t>(Rng() % 3));
  }
  Data.resize(Size);
  return Data;
}

// Fixed-width records: a counter, a name padded with spaces, a few flags.
Bytes Records(std::size_t Size) {
  Bytes Data;
  for (unsigned Id = 0; Data.size() < Size; ++Id) {
    char Record[65];
    std::snprintf(Record, sizeof Record, "%08u|cliente-%04u                    |%c|%c|%012u\n", Id,
                  Id % 97, Id % 3 ? 'S' : 'N', Id % 5 ? 'A' : 'I', Id * 1237);
    // Appends the length actually printed, so the terminating NUL stays out of the data.
    Data.insert(Data.end(), Record, Record + std::strlen(Record));
  }
  Data.resize(Size);
  return Data;
}

// Short periods force overlapping copies; lengths around the run threshold force
// the encoder to choose between runs and copies.
Bytes Periodic(std::size_t Size) {
  Bytes Data;
  // Periods go from 1 to 19 and start again, passing the longest copy length of 18 by one.
  for (std::size_t Period = 1; Data.size() < Size; Period = Period % 19 + 1) {
    for (std::size_t k = 0; k < Period * 7 + 13 && Data.size() < Size; ++k)
      Data.push_back(static_cast<uint8_t>('A' + k % Period + Period));
    // From 16 bytes for period 1, the shortest possible run, up to 52 for period 19.
    Data.insert(Data.end(), 14 + Period * 2, static_cast<uint8_t>(Period));
  }
  Data.resize(Size);
  return Data;
}

// Binary-like: small integers, zero padding and repeated structures.
Bytes BinaryTable(std::size_t Size, unsigned Seed) {
  TRng Rng(Seed);
  Bytes Data;
  while (Data.size() < Size) {
    const uint32_t Value = Rng() % 5000;
    // Values in a braced list are evaluated left to right, so the two draws inside it have a fixed
    // order and the data is the same on every platform.
    const uint8_t Entry[16] = {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8), 0, 0,
                               0x10, 0x00, static_cast<uint8_t>(Rng() % 4), 0,
                               0, 0, 0, 0, 0xFF, 0xFF, static_cast<uint8_t>(Rng()), 0};
    Data.insert(Data.end(), Entry, Entry + 16);
  }
  Data.resize(Size);
  return Data;
}

struct TRoundTrip {
  const char* Name;
  Bytes Input;
  // Largest block length accepted, as a fraction of the input length; proves
  // that the data is actually compressed where it should be.
  double MaxRatio;
};

void PrintTo(const TRoundTrip& Case, std::ostream* Os) { *Os << Case.Name; }

class EncodeRoundTrip : public testing::TestWithParam<TRoundTrip> {};

TEST_P(EncodeRoundTrip, DecodesToInputThroughWellFormedBlock) {
  const TRoundTrip& Case = GetParam();
  const Bytes Block = EncodeChecked(Case.Input);
  ASSERT_FALSE(Block.empty());

  // The reference comes first: a failure here points to the encoder, while one further down points
  // to the fast decoder.
  const TReference R = ReferenceDecode(Block);
  ASSERT_TRUE(R.Output.has_value()) << "encoder produced a malformed block";
  EXPECT_TRUE(*R.Output == Case.Input);
  const TDecoded D = Decode(Block);
  ASSERT_EQ(D.Result, static_cast<int>(Case.Input.size()));
  EXPECT_TRUE(D.Output == Case.Input);

  const bool Stored = Block[0] == lzrw1kh::kStored;
  // Stored exactly when compression does not pay.
  EXPECT_EQ(Stored, Block.size() == Case.Input.size() + 1);
  // The extra 1 is the kind byte, without which the empty input could not pass.
  EXPECT_LE(static_cast<double>(Block.size()), Case.MaxRatio * static_cast<double>(Case.Input.size()) + 1);
  std::printf("%s: %zu -> %zu bytes (%zu literals, %zu copies, %zu runs)\n", Case.Name,
              Case.Input.size(), Block.size(), R.Items.Literals, R.Items.Copies, R.Items.Runs);
}

// The stored form adds a kind byte and must itself fit in kBufferSize.
constexpr std::size_t kMaxInput = kBufferSize - 1;

// "abcdabcd" would take 1 + 2 + 4 + 2 = 9 bytes compressed, the same as stored, so it stays
// stored. "abcdeabcde" takes 1 + 2 + 5 + 2 = 10 against 11 and is compressed.
const TRoundTrip kRoundTrips[] = {
    {"Empty", {}, 1.0},
    {"OneByte", {0x80}, 2.0},
    {"ThreeEqualBytes", Repeat(7, 3), 2.0},
    {"FourEqualBytes", Repeat(7, 4), 1.0},
    {"ShortText", Text("abcabcabcabcabcabcabcabc"), 0.5},
    // Four literals and a copy take as many bytes as the stored form: kept stored.
    {"CompressionBreaksEven", Text("abcdabcd"), 1.0},
    {"CompressionSavesOneByte", Text("abcdeabcde"), 1.0},
    {"Prose", ProseText(32768, 1), 0.5},
    {"ProseLongest", ProseText(kMaxInput, 2), 0.5},
    {"ProseSmall", ProseText(700, 3), 0.9},
    {"Noise", RandomBytes(32768, 4), 1.0},
    {"NoiseLongest", RandomBytes(kMaxInput, 5), 1.0},
    {"NoiseSmall", RandomBytes(37, 6), 1.0},
    {"ZerosLongest", Repeat(0, kMaxInput), 0.002},
    {"LongRuns", LongRuns(32768, 7), 0.05},
    {"Records", Records(32768), 0.45},
    {"Periodic", Periodic(32768), 0.3},
    {"BinaryTable", BinaryTable(32768, 8), 0.7},
    {"NoiseThenZeros", Concat(RandomBytes(16000, 9), Repeat(0, 16000)), 0.6},
    {"TextWithRunsAroundThreshold",
     [] {
       Bytes Data;
       // Lengths 1 to 59 pass the run minimum of 16, and the repeated header gives the encoder
       // copies to find between them.
       for (std::size_t Count = 1; Count < 60; ++Count) {
         Data = Concat(Data, Text("header:"));
         Data.insert(Data.end(), Count, static_cast<uint8_t>('0' + Count % 10));
       }
       return Data;
     }(),
     0.5},
};

INSTANTIATE_TEST_SUITE_P(Inputs, EncodeRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(EncodeBlockTest, LongStretchOfOneByteBecomesRuns) {
  const Bytes Block = EncodeChecked(Concat(Text("start"), Repeat(' ', 20000)));
  const TReference R = ReferenceDecode(Block);
  ASSERT_TRUE(R.Output.has_value());
  // Five runs of up to 4111 cover 20000 bytes; four is the lower limit accepted. Few copies are
  // allowed, as the stretch could also be coded, much less compactly, as copies of 18.
  EXPECT_GE(R.Items.Runs, 4u);
  EXPECT_LE(R.Items.Copies, 2u);
}

// Copies reach 4095 bytes back and no further.
TEST(EncodeBlockTest, CopiesReachExactlyTheWindow) {
  // 4095 is the largest distance 12 bits can hold, 4096 the first that does not fit. The repeated
  // piece is 18 bytes, one copy of full length.
  for (const std::size_t Gap : {4095, 4096}) {
    SCOPED_TRACE(Gap);
    Bytes Input = RandomBytes(Gap, 11);
    Input.insert(Input.end(), Input.begin(), Input.begin() + 18);
    // The zeros make compression pay. Without them the random bytes would lead to a stored block,
    // which has no copies to measure.
    Input = Concat(Input, Repeat(0, 20000));
    const Bytes Block = EncodeChecked(Input);
    const TReference R = ReferenceDecode(Block);
    ASSERT_TRUE(R.Output.has_value());
    EXPECT_TRUE(*R.Output == Input);
    // For 4096 the round trip is the whole check: a repeat at that distance cannot be written as
    // one copy.
    if (Gap == 4095) {
      EXPECT_EQ(R.Items.FarthestCopy, 4095u);
    }
  }
}

TEST(EncodeBlockTest, IncompressibleInputIsStored) {
  const Bytes Input = RandomBytes(1000, 10);
  const Bytes Block = EncodeChecked(Input);
  ASSERT_EQ(Block.size(), Input.size() + 1);
  EXPECT_EQ(Block[0], lzrw1kh::kStored);
  EXPECT_TRUE(Bytes(Block.begin() + 1, Block.end()) == Input);
}

TEST(EncodeBlockTest, InputTooLargeForABlockGivesNoBlock) {
  // One byte more than kMaxInput, the smallest input that must be refused.
  const Bytes Input(kBufferSize, 'x');
  Bytes Dest(kBufferSize + kCanaryZone, kCanary);
  EXPECT_EQ(EncodeBlock(Input.data(), Input.size(), Dest.data()), 0u);
  for (std::size_t k = kBufferSize; k < Dest.size(); ++k) ASSERT_EQ(Dest[k], kCanary);
}

// Many sizes and mixtures, so that group boundaries, the stored fallback and the
// last control word fall everywhere.
TEST(EncodeBlockTest, MixedInputsRoundTrip) {
  TRng Rng(4242);
  for (int k = 0; k < 300; ++k) {
    SCOPED_TRACE(k);
    // About a third of the sizes are below 64, zero included, where the stored form and a partly
    // filled control word are common.
    const std::size_t Size = Rng() % 3 == 0 ? Rng() % 64 : Rng() % (kMaxInput + 1);
    Bytes Input;
    while (Input.size() < Size) {
      switch (Rng() % 4) {
        case 0:
          Input.insert(Input.end(), Rng() % 50, static_cast<uint8_t>(Rng()));
          break;
        case 1:
          for (unsigned n = Rng() % 40; n > 0; --n) Input.push_back(static_cast<uint8_t>(Rng()));
          break;
        default:
          // Half of the draws repeat an earlier piece, to give the encoder matches; with no data
          // yet, the loop simply draws again.
          if (!Input.empty()) {
            const std::size_t From = Rng() % Input.size();
            const std::size_t Count = std::min<std::size_t>(Rng() % 30, Input.size() - From);
            // Taken as a separate copy because vector::insert must not be given iterators into the
            // vector it is changing.
            const Bytes Piece(Input.begin() + static_cast<std::ptrdiff_t>(From),
                              Input.begin() + static_cast<std::ptrdiff_t>(From + Count));
            Input.insert(Input.end(), Piece.begin(), Piece.end());
          }
          break;
      }
    }
    // The last piece may go past Size, so the input is cut to the length the checks below expect.
    Input.resize(Size);
    const Bytes Block = EncodeChecked(Input);
    const TReference R = ReferenceDecode(Block);
    ASSERT_TRUE(R.Output.has_value());
    ASSERT_TRUE(*R.Output == Input);
    const TDecoded D = Decode(Block);
    ASSERT_EQ(D.Result, static_cast<int>(Size));
    ASSERT_TRUE(D.Output == Input);
  }
}

}  // namespace
