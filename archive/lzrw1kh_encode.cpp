// LZRW1-KH block encoder.
//
// Matches come from hash chains over the last 4095 bytes (the reach of a copy),
// with one step of lazy evaluation: a match is put off by a literal when the next
// position has a longer one. Stretches of one byte go out as runs when a run costs
// fewer bits than the copies that would cover them. The block is kept stored when
// the compressed form would not be shorter than the stored one; the compressor
// gives up as soon as it reaches that size, so it never writes past it.
#include "archive/lzrw1kh.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

using lzrw1kh::kBufferSize;

constexpr std::size_t kGroupItems = 16;
constexpr std::size_t kCopyMin = 3;
constexpr std::size_t kCopyMax = 18;
constexpr std::size_t kMaxDistance = 4095;
constexpr std::size_t kRunMin = 16;
constexpr std::size_t kRunMax = 4095 + kRunMin;

constexpr unsigned kHashBits = 13;
constexpr std::size_t kHashSize = std::size_t{1} << kHashBits;
// A power of two above kMaxDistance, so that a position's chain link is not
// overwritten while the position is still within reach.
constexpr std::size_t kWindow = 4096;
// How many earlier positions are tried per match; beyond this the ratio gains
// little and the time grows with every repetitive input.
constexpr unsigned kMaxChain = 16;

// Item costs in bits, control bit included, for choosing a run over copies.
constexpr std::size_t kLiteralBits = 9;
constexpr std::size_t kCopyBits = 17;
constexpr std::size_t kRunBits = 33;

struct TMatch {
  std::size_t Length = 0;
  std::size_t Distance = 0;
};

class TBlockWriter {
 public:
  // Limit is one past the last byte the compressed block may use.
  TBlockWriter(uint8_t* Dest, uint8_t* Limit)
      : FOut(Dest + 3), FLimit(Limit), FControlAt(Dest + 1) {
    Dest[0] = 0x00;  // anything but the stored kind
  }

  bool Literal(uint8_t Byte) {
    if (!Begin(1, 0)) return false;
    *FOut++ = Byte;
    return true;
  }

  bool Copy(std::size_t Distance, std::size_t Length) {
    if (!Begin(2, 1)) return false;
    FOut[0] = static_cast<uint8_t>(Distance >> 4);
    FOut[1] = static_cast<uint8_t>((Distance & 0x0F) << 4 | (Length - kCopyMin));
    FOut += 2;
    return true;
  }

  bool Run(uint8_t Byte, std::size_t Count) {
    if (!Begin(4, 1)) return false;
    const std::size_t Extra = Count - kRunMin;
    FOut[0] = 0;
    FOut[1] = static_cast<uint8_t>(Extra >> 8);
    FOut[2] = static_cast<uint8_t>(Extra & 0xFF);
    FOut[3] = Byte;
    FOut += 4;
    return true;
  }

  // Closes the last control word; its unused bits stay zero. Returns the end.
  uint8_t* Finish() {
    StoreControl();
    return FOut;
  }

 private:
  // The next control word is placed only when an item follows it, as the
  // decoder reads it only then.
  bool Begin(std::size_t ItemBytes, unsigned Bit) {
    const bool NewWord = FUsed == kGroupItems;
    if (static_cast<std::size_t>(FLimit - FOut) < ItemBytes + (NewWord ? 2 : 0)) return false;
    if (NewWord) {
      StoreControl();
      FControlAt = FOut;
      FOut += 2;
      FControl = 0;
      FUsed = 0;
    }
    FControl = FControl << 1 | Bit;
    ++FUsed;
    return true;
  }

  void StoreControl() {
    const unsigned Word = FControl << (kGroupItems - FUsed);
    FControlAt[0] = static_cast<uint8_t>(Word >> 8);
    FControlAt[1] = static_cast<uint8_t>(Word & 0xFF);
  }

  uint8_t* FOut;
  uint8_t* const FLimit;
  uint8_t* FControlAt;
  unsigned FControl = 0;
  std::size_t FUsed = 0;
};

class TMatchFinder {
 public:
  TMatchFinder(const uint8_t* Source, std::size_t Size) : FSource(Source), FSize(Size) {
    std::fill(std::begin(FHead), std::end(FHead), kNone);
  }

  // Records Pos as a match candidate for later positions.
  void Insert(std::size_t Pos) {
    if (Pos + kCopyMin > FSize) return;
    const std::size_t Hash = HashAt(Pos);
    FPrev[Pos & (kWindow - 1)] = FHead[Hash];
    FHead[Hash] = static_cast<int32_t>(Pos);
  }

  // The longest earlier match for Pos within reach (the nearest among equals).
  TMatch Find(std::size_t Pos) const {
    TMatch Best;
    if (Pos + kCopyMin > FSize) return Best;
    const std::size_t MaxLength = std::min(kCopyMax, FSize - Pos);
    const uint8_t* const Here = FSource + Pos;
    int32_t Candidate = FHead[HashAt(Pos)];
    for (unsigned Tries = 0; Tries < kMaxChain && Candidate != kNone; ++Tries) {
      const std::size_t From = static_cast<std::size_t>(Candidate);
      if (From >= Pos || Pos - From > kMaxDistance) break;
      const uint8_t* const There = FSource + From;
      // The byte that would make this candidate better is the cheapest reject.
      if (Best.Length == 0 || There[Best.Length] == Here[Best.Length]) {
        std::size_t Length = 0;
        while (Length < MaxLength && There[Length] == Here[Length]) ++Length;
        if (Length > Best.Length) {
          Best = {Length, Pos - From};
          if (Length == MaxLength) break;
        }
      }
      Candidate = FPrev[From & (kWindow - 1)];
    }
    if (Best.Length < kCopyMin) Best = {};
    return Best;
  }

 private:
  static constexpr int32_t kNone = -1;

  std::size_t HashAt(std::size_t Pos) const {
    const uint32_t Bytes = static_cast<uint32_t>(FSource[Pos]) << 16 |
                           static_cast<uint32_t>(FSource[Pos + 1]) << 8 | FSource[Pos + 2];
    return (Bytes * 2654435761u) >> (32 - kHashBits);
  }

  const uint8_t* const FSource;
  const std::size_t FSize;
  int32_t FHead[kHashSize];
  int32_t FPrev[kWindow];
};

// Bits that copies (and a literal to start from, when the byte before differs)
// would spend on Count bytes of one value.
std::size_t CopiesBits(std::size_t Count, bool Continues) {
  std::size_t Bits = 0;
  if (!Continues) {
    Bits += kLiteralBits;
    --Count;
  }
  return Bits + (Count + kCopyMax - 1) / kCopyMax * kCopyBits;
}

// Returns the compressed length, or 0 when it would take more than Limit bytes.
std::size_t Compress(const uint8_t* Source, std::size_t Size, uint8_t* Dest, std::size_t Limit) {
  // The header and one item take four bytes.
  if (Limit < 4 || Size == 0) return 0;
  TBlockWriter Writer(Dest, Dest + Limit);
  TMatchFinder Finder(Source, Size);
  std::size_t Pos = 0;
  while (Pos < Size) {
    const uint8_t Byte = Source[Pos];
    if (Size - Pos >= kRunMin && Source[Pos + 1] == Byte && Source[Pos + 2] == Byte) {
      const std::size_t End = Pos + std::min(kRunMax, Size - Pos);
      std::size_t RunEnd = Pos + 3;
      while (RunEnd < End && Source[RunEnd] == Byte) ++RunEnd;
      const std::size_t Count = RunEnd - Pos;
      const bool Continues = Pos > 0 && Source[Pos - 1] == Byte;
      if (Count >= kRunMin && kRunBits < CopiesBits(Count, Continues)) {
        if (!Writer.Run(Byte, Count)) return 0;
        // Only the run's tail can serve later matches; its head would just crowd
        // the chain with equal candidates.
        for (std::size_t P = RunEnd - std::min(Count, kCopyMax); P < RunEnd; ++P) Finder.Insert(P);
        Pos = RunEnd;
        continue;
      }
    }

    TMatch Match = Finder.Find(Pos);
    Finder.Insert(Pos);
    while (Match.Length != 0 && Match.Length < kCopyMax) {
      const TMatch Next = Finder.Find(Pos + 1);
      if (Next.Length <= Match.Length) break;
      if (!Writer.Literal(Source[Pos])) return 0;
      ++Pos;
      Finder.Insert(Pos);
      Match = Next;
    }
    if (Match.Length == 0) {
      if (!Writer.Literal(Source[Pos])) return 0;
      ++Pos;
      continue;
    }
    if (!Writer.Copy(Match.Distance, Match.Length)) return 0;
    for (std::size_t P = Pos + 1; P < Pos + Match.Length; ++P) Finder.Insert(P);
    Pos += Match.Length;
  }
  return static_cast<std::size_t>(Writer.Finish() - Dest);
}

}  // namespace

std::size_t EncodeBlock(const uint8_t* Source, std::size_t SourceSize, uint8_t* Dest) {
  // A larger input fits no block; length 0 is never a valid block.
  if (SourceSize > kBufferSize - 1) return 0;
  // The compressed form is used only when it is shorter than the stored one.
  if (const std::size_t Length = Compress(Source, SourceSize, Dest, SourceSize); Length != 0)
    return Length;
  Dest[0] = lzrw1kh::kStored;
  std::memcpy(Dest + 1, Source, SourceSize);
  return SourceSize + 1;
}
