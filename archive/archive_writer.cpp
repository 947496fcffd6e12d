#include "archive/archive_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "archive/format.h"
#include "archive/lzrw1kh.h"
#include "archive/texts.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// Decoded bytes per block; stored, such a block is one byte longer and still
// within the reader's buffer.
constexpr std::size_t kChunk = 32768;
// The volume marker "NEXT:DISKnnn" with its length, kept free in every volume.
constexpr int64_t kMarkerSize = 4 + 12;
// Smallest block worth starting before a volume break.
constexpr int64_t kMinBlockRoom = 64;
// A stream's remaining length is a signed 32-bit field: a stream that could
// pass it with its next block is ended, and the file goes on in a new
// volume, as when a volume is full.
constexpr int64_t kMaxStreamLength = std::numeric_limits<int32_t>::max();
constexpr int64_t kLargestStoredBlock = 4 + static_cast<int64_t>(kChunk) + 1;
constexpr std::size_t kFlushSize = 1 << 20;

}  // namespace

TArchiveWriter::TArchiveWriter(const std::string& FirstVolume, const std::string& Title, int64_t VolumeSize)
    : FFirstVolume(FirstVolume), FVolumeSize(VolumeSize) {
    OpenVolume(FirstVolume);
    PutInt32(static_cast<int32_t>(Title.size()));
    Put(Title.data(), Title.size());
    FTotalOffset = FVolumeBytes;
    PutInt32(0);  // total size, known at the end
    PutInt32(0);  // header info: the number of files, known at the end
    if (Room() < kMinBlockRoom) throw Exception(ArchiveText::VolumeTooSmall);
}

TArchiveWriter::~TArchiveWriter() = default;

void TArchiveWriter::OpenVolume(const std::string& Name) {
    FVolume = std::make_unique<TFileStream>(Name, fmCreate);
    FVolumes.push_back(Name);
    FVolumeBytes = 0;
    FOut.clear();
}

void TArchiveWriter::Flush() {
    if (FOut.empty()) return;
    FVolume->WriteBuffer(FOut.data(), FOut.size());
    FStoredSize += static_cast<int64_t>(FOut.size());
    FOut.clear();
}

void TArchiveWriter::CloseVolume() {
    Flush();
    FVolume.reset();
}

void TArchiveWriter::Put(const void* Data, std::size_t Count) {
    const auto* Bytes = static_cast<const uint8_t*>(Data);
    FOut.insert(FOut.end(), Bytes, Bytes + Count);
    FVolumeBytes += static_cast<int64_t>(Count);
    if (FOut.size() >= kFlushSize) Flush();
}

void TArchiveWriter::PutInt32(int32_t Value) {
    uint8_t Bytes[4];
    archive_format::PutInt32(Bytes, Value);
    Put(Bytes, sizeof Bytes);
}

int64_t TArchiveWriter::Room() const {
    if (FVolumeSize <= 0) return std::numeric_limits<int64_t>::max();
    return FVolumeSize - FVolumeBytes - kMarkerSize;
}

void TArchiveWriter::BeginStream() {
    Put(archive_format::kSignature, sizeof archive_format::kSignature);
    FStreamStart = FVolumeBytes;
    FStreamRemaining = 0;
    PutInt32(0);
}

void TArchiveWriter::EndStream() {
    // The remaining length is known only now: patch it where it stands.
    int64_t Offset = FStreamStart;
    FStreamStart = -1;
    int64_t Unflushed = FVolumeBytes - static_cast<int64_t>(FOut.size());
    if (Offset >= Unflushed) {
        archive_format::PutInt32(FOut.data() + (Offset - Unflushed), FStreamRemaining);
        return;
    }
    Flush();
    uint8_t Bytes[4];
    archive_format::PutInt32(Bytes, FStreamRemaining);
    FVolume->Seek(Offset, soBeginning);
    FVolume->WriteBuffer(Bytes, sizeof Bytes);
    FVolume->Seek(0, soEnd);
}

void TArchiveWriter::NextVolume() {
    bool InStream = FStreamStart >= 0;
    if (InStream) EndStream();
    int Disk = static_cast<int>(FVolumes.size()) + 1;
    if (Disk > 999) throw Exception(ArchiveText::TooManyVolumes);
    char Marker[24];
    std::snprintf(Marker, sizeof Marker, "%s%03d", archive_format::kMarkerPrefix, Disk);
    PutInt32(static_cast<int32_t>(std::strlen(Marker)));
    Put(Marker, std::strlen(Marker));
    CloseVolume();
    char Extension[16];
    std::snprintf(Extension, sizeof Extension, ".%03d", Disk);
    OpenVolume(ChangeFileExt(FFirstVolume, Extension));
    // Every further volume begins with the stream that continues the entry in
    // progress; between entries it is empty.
    BeginStream();
    if (!InStream) EndStream();
}

void TArchiveWriter::BeginFile(const std::string& StoredName, int32_t Stamp) {
    if (FFinished || FInFile) throw Exception(ArchiveText::VolumeTooSmall);
    // The entry's header, its stream header and a first block must share a volume.
    int64_t Header = 4 + static_cast<int64_t>(StoredName.size()) + 4 + 8;
    if (Room() < Header + kMinBlockRoom) {
        NextVolume();
        if (Room() < Header + kMinBlockRoom) throw Exception(ArchiveText::VolumeTooSmall);
    }
    PutInt32(static_cast<int32_t>(StoredName.size()));
    Put(StoredName.data(), StoredName.size());
    PutInt32(Stamp);
    BeginStream();
    FInFile = true;
    ++FFileCount;
}

void TArchiveWriter::EmitBlocks(bool Final) {
    static thread_local uint8_t Block[lzrw1kh::kBufferSize];
    std::size_t Used = 0;
    while (FPending.size() - Used >= kChunk || (Final && Used < FPending.size())) {
        if (Room() < kMinBlockRoom || FStreamRemaining > kMaxStreamLength - kLargestStoredBlock) NextVolume();
        // Stored, a block is one byte longer than its content: that is the most it can take.
        int64_t Fits = Room() - 4 - 1;
        std::size_t Take = std::min<std::size_t>({FPending.size() - Used, kChunk, static_cast<std::size_t>(Fits)});
        std::size_t Length = EncodeBlock(FPending.data() + Used, Take, Block);
        PutInt32(static_cast<int32_t>(Length));
        Put(Block, Length);
        FStreamRemaining += static_cast<int32_t>(Length + 4);
        Used += Take;
    }
    FPending.erase(FPending.begin(), FPending.begin() + static_cast<std::ptrdiff_t>(Used));
}

void TArchiveWriter::Write(const void* Data, std::size_t Count) {
    const auto* Bytes = static_cast<const uint8_t*>(Data);
    FTotalSize += static_cast<int64_t>(Count);
    while (Count > 0) {
        std::size_t Take = std::min(Count, kChunk * 8 - FPending.size());
        FPending.insert(FPending.end(), Bytes, Bytes + Take);
        Bytes += Take;
        Count -= Take;
        if (FPending.size() >= kChunk * 8) EmitBlocks(false);
    }
}

void TArchiveWriter::EndFile() {
    EmitBlocks(true);
    EndStream();
    FInFile = false;
}

void TArchiveWriter::AddFile(const std::string& StoredName, int32_t Stamp, const std::string& Content) {
    BeginFile(StoredName, Stamp);
    Write(Content.data(), Content.size());
    EndFile();
}

void TArchiveWriter::Finish() {
    if (FFinished) return;
    if (FInFile) EndFile();
    PutInt32(0);
    CloseVolume();
    FFinished = true;
    // The header holds 32 bits: a larger set records the largest total it can.
    int32_t Total = static_cast<int32_t>(std::min<int64_t>(FTotalSize, std::numeric_limits<int32_t>::max()));
    uint8_t Bytes[8];
    archive_format::PutInt32(Bytes, Total);
    archive_format::PutInt32(Bytes + 4, FFileCount);
    TFileStream First(FVolumes.front(), fmOpenWrite);
    First.Seek(FTotalOffset, soBeginning);
    First.WriteBuffer(Bytes, sizeof Bytes);
}
