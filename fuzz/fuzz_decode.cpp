// Any bytes as one block. Three properties: the decoder stays inside its two
// buffers and returns kMalformed or a size that fits the output; it agrees
// byte for byte with the plain one-item-at-a-time decoding rules, so the fast
// loop can never drift from them; and whatever the encoder makes of the bytes
// decodes back to exactly those bytes.
//
// Every buffer is a heap allocation of exactly its size, so AddressSanitizer
// stops the run at the first byte read or written past its end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "archive/lzrw1kh.h"

namespace {

using lzrw1kh::kBufferSize;

[[noreturn]] void Fail(const char* What, long Got, long Wanted) {
  std::fprintf(stderr, "fuzz_decode: %s (got %ld, wanted %ld)\n", What, Got, Wanted);
  std::abort();
}

// The decoding rules applied one item at a time, with every well-formedness
// rule checked where it applies. Nothing is returned for a block that breaks one.
std::optional<std::vector<uint8_t>> Plain(const uint8_t* Block, std::size_t L) {
  if (L == 0 || L > kBufferSize) return std::nullopt;
  if (Block[0] == lzrw1kh::kStored) return std::vector<uint8_t>(Block + 1, Block + L);
  std::vector<uint8_t> Out;
  if (L <= 3) return Out;
  std::size_t X = 3;
  unsigned C = static_cast<unsigned>(Block[1]) << 8 | Block[2];
  unsigned B = 16;
  auto Has = [&](std::size_t Count) { return X + Count <= L; };
  while (X < L) {
    if (B == 0) {
      if (!Has(2)) return std::nullopt;
      C = static_cast<unsigned>(Block[X]) << 8 | Block[X + 1];
      B = 16;
      X += 2;
    }
    if ((C & 0x8000) == 0) {
      if (!Has(1)) return std::nullopt;
      Out.push_back(Block[X]);
      X += 1;
    } else {
      if (!Has(2)) return std::nullopt;
      const std::size_t P = Block[X] * 16u + (Block[X + 1] >> 4);
      if (P == 0) {
        if (!Has(4)) return std::nullopt;
        const std::size_t Count = (Block[X + 1] & 0x0Fu) * 256u + Block[X + 2] + 16u;
        Out.insert(Out.end(), Count, Block[X + 3]);
        X += 4;
      } else {
        if (P > Out.size()) return std::nullopt;
        const std::size_t Length = (Block[X + 1] & 0x0Fu) + 3u;
        for (std::size_t k = 0; k < Length; ++k) Out.push_back(Out[Out.size() - P]);
        X += 2;
      }
    }
    if (Out.size() > kBufferSize) return std::nullopt;
    C = (C << 1) & 0xFFFF;
    --B;
  }
  return Out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  // A copy of exactly the block's length: the fuzzer's own buffer may be longer.
  std::unique_ptr<uint8_t[]> Block(new uint8_t[Size]);
  if (Size != 0) std::memcpy(Block.get(), Data, Size);
  std::unique_ptr<uint8_t[]> Output(new uint8_t[kBufferSize]);

  const int Result = DecodeBlock(Block.get(), Output.get(), Size);
  if (Result != lzrw1kh::kMalformed && (Result < 0 || Result > static_cast<int>(kBufferSize)))
    Fail("result outside the output buffer", Result, static_cast<long>(kBufferSize));

  const auto Expected = Plain(Block.get(), Size);
  if (!Expected) {
    if (Result != lzrw1kh::kMalformed) Fail("a block that breaks a rule was accepted", Result, -1);
  } else {
    if (Result != static_cast<int>(Expected->size()))
      Fail("decoded size differs from the rules", Result, static_cast<long>(Expected->size()));
    if (!Expected->empty() && std::memcmp(Output.get(), Expected->data(), Expected->size()) != 0)
      Fail("decoded bytes differ from the rules", 0, 0);
  }

  // Round trip: any content a block can hold comes back exactly.
  if (Size <= kBufferSize - 1) {
    std::unique_ptr<uint8_t[]> Encoded(new uint8_t[kBufferSize]);
    const std::size_t Length = EncodeBlock(Block.get(), Size, Encoded.get());
    if (Length == 0 || Length > Size + 1) Fail("encoded length out of bounds", static_cast<long>(Length), static_cast<long>(Size + 1));
    std::unique_ptr<uint8_t[]> Exact(new uint8_t[Length]);
    std::memcpy(Exact.get(), Encoded.get(), Length);
    std::unique_ptr<uint8_t[]> Back(new uint8_t[kBufferSize]);
    const int Decoded = DecodeBlock(Exact.get(), Back.get(), Length);
    if (Decoded != static_cast<int>(Size)) Fail("round trip size", Decoded, static_cast<long>(Size));
    if (Size != 0 && std::memcmp(Back.get(), Data, Size) != 0) Fail("round trip bytes differ", 0, 0);
  }
  return 0;
}
