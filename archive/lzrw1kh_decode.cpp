// LZRW1-KH block decoder.
//
// One pass over the block, no allocation. A fast loop decodes whole control-word
// groups while the block and the output buffer both have room for the widest group,
// so its items need no bounds checks of their own and may move whole 8- or 16-byte
// pieces past their end. The careful loop then finishes the block item by item and
// checks every byte it reads or writes; both loops share one state, so the fast
// loop can hand over in the middle of a group.
#include "archive/lzrw1kh.h"

#include <bit>
#include <cstring>

namespace {

using lzrw1kh::kBufferSize;
using lzrw1kh::kMalformed;

constexpr unsigned kGroupItems = 16;
constexpr std::size_t kRunMin = 16;
constexpr std::size_t kCopyMin = 3;
constexpr std::size_t kCopyMax = 18;
// Literals move as one 16-byte piece, however many of them there are.
constexpr std::size_t kLiteralPiece = 16;
// Control word plus sixteen runs (the widest item), plus the literal piece read
// after the group's last item.
constexpr std::size_t kFastGroupIn = 2 + kGroupItems * 4 + kLiteralPiece;
// Sixteen copies plus the slack the last one may write past its end (copies move
// 16- or 8-byte pieces, at most 32 bytes in all). Runs are not counted: a run is
// taken in the fast loop only when it leaves this much room behind it.
constexpr std::size_t kWideCopy = 32;
constexpr std::size_t kFastGroupOut = kGroupItems * kCopyMax + kWideCopy;

// For a distance below 8, the smallest multiple of it that is at least 8. Output
// repeats with the distance as its period, so once 8 bytes are written a copy can
// go on from this farther distance in 8-byte pieces.
constexpr uint8_t kPeriodStride[8] = {0, 8, 8, 9, 8, 10, 12, 14};

inline unsigned Load16(const uint8_t* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }

// Bytes with their bits in reverse order, built at compile time.
struct TReverseTable {
  uint8_t Byte[256];
  constexpr TReverseTable() : Byte{} {
    for (unsigned k = 0; k < 256; ++k) {
      unsigned R = 0;
      for (unsigned b = 0; b < 8; ++b) R |= ((k >> b) & 1u) << (7 - b);
      Byte[k] = static_cast<uint8_t>(R);
    }
  }
};
constexpr TReverseTable kReverse;

// A control word with the first item's bit lowest.
inline uint32_t Reversed16(unsigned Word) {
  return static_cast<uint32_t>(kReverse.Byte[Word >> 8]) | static_cast<uint32_t>(kReverse.Byte[Word & 0xFF]) << 8;
}

// Copies a back-reference of 3..18 bytes from Distance bytes back, with the result
// of a byte-by-byte forward copy. Writes kWideCopy bytes or fewer from Out; every
// piece reads only bytes that are already final.
inline void WideCopy(uint8_t* Out, std::size_t Distance) {
  const uint8_t* From = Out - Distance;
  if (Distance >= 16) {
    std::memcpy(Out, From, 16);
    std::memcpy(Out + 16, From + 16, 16);
    return;
  }
  if (Distance < 8) {
    for (std::size_t k = 0; k < 8; ++k) Out[k] = From[k];
    From = Out + 8 - kPeriodStride[Distance];
  } else {
    std::memcpy(Out, From, 8);
    From += 8;
  }
  std::memcpy(Out + 8, From, 8);
  std::memcpy(Out + 16, From + 8, 8);
}

int DecodeCompressed(const uint8_t* Source, uint8_t* Dest, std::size_t SourceSize) {
  // Nothing follows the first control word, so there is no item to read it for.
  if (SourceSize <= 3) return 0;

  const uint8_t* In = Source + 1;
  const uint8_t* const InEnd = Source + SourceSize;
  uint8_t* Out = Dest;
  uint8_t* const OutEnd = Dest + kBufferSize;
  unsigned Control = 0;  // next item's bit at 0x8000
  unsigned Bits = 0;     // items left in the current control word

  // The first control word is read like any refill: there is an item after it.
  while (static_cast<std::size_t>(InEnd - In) >= kFastGroupIn &&
         static_cast<std::size_t>(OutEnd - Out) >= kFastGroupOut) {
    // Bit k of Pending stands for item k of the group and is set for a copy or a
    // run; bit 16 marks the group's end. Taking the lowest set bit each time keeps
    // the bit search off the chain of dependent steps from one item to the next,
    // which is what bounds the speed on literal-heavy data.
    const unsigned Word = Load16(In);
    In += 2;
    uint32_t Pending = Reversed16(Word) | 1u << kGroupItems;
    unsigned Next = 0;  // the group's next item
    for (;;) {
      const unsigned At = static_cast<unsigned>(std::countr_zero(Pending));
      const unsigned Literals = At - Next;
      std::memcpy(Out, In, kLiteralPiece);
      Out += Literals;
      In += Literals;
      if (At == kGroupItems) break;
      Pending &= Pending - 1;
      Next = At + 1;

      const std::size_t Distance = static_cast<std::size_t>(In[0]) << 4 | In[1] >> 4;
      if (Distance != 0) {
        if (Distance > static_cast<std::size_t>(Out - Dest)) return kMalformed;
        WideCopy(Out, Distance);
        Out += (In[1] & 0x0Fu) + kCopyMin;
        In += 2;
      } else {
        const std::size_t Count = ((In[1] & 0x0Fu) << 8 | In[2]) + kRunMin;
        // A run that would leave too little room for the rest of the group goes to
        // the careful loop, which knows the exact limit.
        if (Count + kFastGroupOut > static_cast<std::size_t>(OutEnd - Out)) {
          Control = (Word << At) & 0xFFFFu;
          Bits = kGroupItems - At;
          goto Careful;
        }
        std::memset(Out, In[3], Count);
        Out += Count;
        In += 4;
      }
    }
  }

Careful:
  while (In < InEnd) {
    if (Bits == 0) {
      if (InEnd - In < 2) return kMalformed;
      Control = Load16(In);
      In += 2;
      Bits = kGroupItems;
      if (In == InEnd) return kMalformed;
    }
    const std::size_t InLeft = static_cast<std::size_t>(InEnd - In);
    const std::size_t OutLeft = static_cast<std::size_t>(OutEnd - Out);
    if ((Control & 0x8000) == 0) {
      if (OutLeft == 0) return kMalformed;
      *Out++ = *In++;
    } else {
      if (InLeft < 2) return kMalformed;
      const std::size_t Distance = static_cast<std::size_t>(In[0]) << 4 | In[1] >> 4;
      if (Distance != 0) {
        const std::size_t Length = (In[1] & 0x0Fu) + kCopyMin;
        if (Distance > static_cast<std::size_t>(Out - Dest) || Length > OutLeft) return kMalformed;
        const uint8_t* From = Out - Distance;
        for (std::size_t k = 0; k < Length; ++k) Out[k] = From[k];
        Out += Length;
        In += 2;
      } else {
        if (InLeft < 4) return kMalformed;
        const std::size_t Count = ((In[1] & 0x0Fu) << 8 | In[2]) + kRunMin;
        if (Count > OutLeft) return kMalformed;
        std::memset(Out, In[3], Count);
        Out += Count;
        In += 4;
      }
    }
    Control <<= 1;
    --Bits;
  }
  return static_cast<int>(Out - Dest);
}

}  // namespace

int DecodeBlock(const uint8_t* Source, uint8_t* Dest, std::size_t SourceSize) {
  if (SourceSize == 0 || SourceSize > kBufferSize) return kMalformed;
  if (Source[0] == lzrw1kh::kStored) {
    std::memcpy(Dest, Source + 1, SourceSize - 1);
    return static_cast<int>(SourceSize - 1);
  }
  return DecodeCompressed(Source, Dest, SourceSize);
}
