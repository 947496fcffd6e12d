// Writes archive sets that any correct restore reads: a header, file entries
// with DOS stamps, data streams of well-formed blocks and, when a volume size
// is set, volume markers with continuation streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TFileStream;

class TArchiveWriter {
public:
    // FirstVolume is a system path; further volumes take its name with the
    // extensions .002, .003, ... VolumeSize 0 keeps the whole set in one volume.
    TArchiveWriter(const std::string& FirstVolume, const std::string& Title, int64_t VolumeSize = 0);
    ~TArchiveWriter();
    TArchiveWriter(const TArchiveWriter&) = delete;
    TArchiveWriter& operator=(const TArchiveWriter&) = delete;

    void BeginFile(const std::string& StoredName, int32_t Stamp);
    void Write(const void* Data, std::size_t Count);
    void EndFile();
    // BeginFile, Write and EndFile in one.
    void AddFile(const std::string& StoredName, int32_t Stamp, const std::string& Content);

    // Ends the set and records the total decoded size in its header. Nothing
    // may be added afterwards.
    void Finish();

    const std::vector<std::string>& Volumes() const { return FVolumes; }
    int64_t TotalSize() const { return FTotalSize; }
    int64_t StoredSize() const { return FStoredSize; }

private:
    void OpenVolume(const std::string& Name);
    void CloseVolume();
    void Put(const void* Data, std::size_t Count);
    void PutInt32(int32_t Value);
    void Flush();
    void BeginStream();
    void EndStream();
    void NextVolume();
    int64_t Room() const;
    void EmitBlocks(bool Final);

    std::string FFirstVolume;
    int64_t FVolumeSize;
    std::vector<std::string> FVolumes;
    std::unique_ptr<TFileStream> FVolume;
    std::vector<uint8_t> FOut;   // bytes not yet written to the volume
    int64_t FVolumeBytes = 0;    // bytes of the current volume, written or pending
    int64_t FTotalOffset = 0;    // where the header keeps the total size
    int64_t FStreamStart = -1;   // offset of the open stream's remaining length, -1 when none
    int32_t FStreamRemaining = 0;
    std::vector<uint8_t> FPending;  // file bytes waiting to fill a block
    bool FInFile = false;
    bool FFinished = false;
    int64_t FTotalSize = 0;
    int64_t FStoredSize = 0;
    int32_t FFileCount = 0;
};
