// LZRW1-KH block codec. Every block of a data stream decodes on its own into
// the caller's output buffer; nothing carries over between blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lzrw1kh {

// Both buffers of the restore are this large; no block and no decoded block exceeds it.
inline constexpr std::size_t kBufferSize = 32783;
// Kind byte of a block kept uncompressed.
inline constexpr uint8_t kStored = 0x80;
// What DecodeBlock returns for a block that is not well-formed.
inline constexpr int kMalformed = -1;

}  // namespace lzrw1kh

// Decodes the block Source[0 .. SourceSize) into Dest, which holds
// lzrw1kh::kBufferSize bytes. Returns the decoded size, or lzrw1kh::kMalformed
// when the block is empty or longer than the buffer, copies from before the start
// of its output, has an item that runs past its end, or decodes to more than the
// buffer holds. It never reads outside the block nor writes outside Dest.
int DecodeBlock(const uint8_t* Source, uint8_t* Dest, std::size_t SourceSize);

// Encodes Source[0 .. SourceSize) (SourceSize <= kBufferSize - 1) as one
// well-formed block into Dest, which holds lzrw1kh::kBufferSize bytes, choosing
// the stored form when compression does not pay. Returns the block length
// (at most SourceSize + 1), or 0, which is no block, for a larger SourceSize.
std::size_t EncodeBlock(const uint8_t* Source, std::size_t SourceSize, uint8_t* Dest);
