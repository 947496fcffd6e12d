/*
 * Walks an archive set from its first volume to the zero name length that ends it, decoding every
 * block into a scratch buffer and keeping only the byte counts. Scan reads the header, then loops
 * over items: a name opens a new entry, while a volume marker switches files and carries on the
 * entry in progress. Both paths share one stream reader, which adds to the current entry's size
 * and to the running total.
 */
#include "archive/archive_scanner.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "archive/format.h"
#include "archive/lzrw1kh.h"
#include "archive/texts.h"
#include "archive/volume_check.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace {

int32_t ReadInt32(TFileStream& Stream) {
    uint8_t Bytes[4];
    Stream.ReadBuffer(Bytes, sizeof Bytes);
    return archive_format::GetInt32(Bytes);
}

}  // namespace

// Results of an earlier scan are replaced as this one proceeds. When a volume is given up, the
// entry in progress is not passed to OnEntry, since its size would be partial.
bool TArchiveScanner::Scan(const std::string& FirstVolume) {
    uint8_t Block[lzrw1kh::kBufferSize];
    uint8_t Output[lzrw1kh::kBufferSize];
    std::string VolumeName = FirstVolume;
    auto Volume = std::make_unique<TFileStream>(VolumeName, fmOpenReadShared);
    FVolumes.assign(1, VolumeName);
    if (Manifest) RequireGoodVolume(*Manifest, *Volume, "1");
    // Opening and the manifest check stay outside this block, so their exceptions reach the caller
    // unchanged.
    try {
        int32_t TitleLength = ReadInt32(*Volume);
        if (TitleLength < 0) throw Exception(ArchiveText::CannotReadArchive);
        Volume->Seek(TitleLength, soCurrent);
        FTotalSize = ReadInt32(*Volume);
        ReadInt32(*Volume);
    } catch (const Exception& Failure) {
        throw HeaderFailure(Failure, VolumeName);
    }
    FBytesDone = 0;

    TScanEntry Entry;
    bool InEntry = false;
    auto ReadStream = [&] {
        char Signature[4];
        Volume->ReadBuffer(Signature, sizeof Signature);
        if (std::string(Signature, strnlen(Signature, 4)) != archive_format::kSignature)
            throw Exception(ArchiveText::BadCompression);
        int32_t Remaining = ReadInt32(*Volume);
        while (Remaining > 0) {
            int32_t Length = ReadInt32(*Volume);
            if (Length <= 0 || Length > static_cast<int32_t>(lzrw1kh::kBufferSize))
                throw Exception(ArchiveText::MalformedBlock);
            Volume->ReadBuffer(Block, static_cast<std::size_t>(Length));
            int Decoded = DecodeBlock(Block, Output, static_cast<std::size_t>(Length));
            if (Decoded < 0) throw Exception(ArchiveText::MalformedBlock);
            // Remaining counts stored bytes including each block's 4-byte length field: a stream
            // of 104 holding one block of 100 reaches 0 here.
            Remaining -= Length + 4;
            Entry.Size += Decoded;
            FBytesDone += Decoded;
            if (OnProgress) OnProgress(Entry.Name, FBytesDone, FTotalSize);
        }
    };
    // An entry may go on in the next volume, so its end is known only when another name or the end
    // of the set is read.
    auto EndEntry = [&] {
        if (InEntry && OnEntry) OnEntry(Entry);
        InEntry = false;
    };

    // A set whose markers lead back to a volume already read would never end.
    std::set<std::string> Seen{FirstVolume};
    try {
        while (true) {
            int32_t NameLength = ReadInt32(*Volume);
            if (NameLength == 0) break;
            if (NameLength < 0) continue;
            // Checked before the string is allocated, so a damaged length cannot demand a huge
            // buffer.
            if (NameLength > archive_format::kMaxNameLength) throw Exception(PlatformText::StreamReadError);
            std::string Name(static_cast<std::size_t>(NameLength), '\0');
            Volume->ReadBuffer(Name.data(), Name.size());
            if (archive_format::IsVolumeMarker(Name)) {
                std::string DiskText = Name.substr(archive_format::kMarkerPrefixLength, 3);
                // The finished volume is closed before the handler runs, so its disk can be
                // exchanged.
                Volume.reset();
                // With "data.arc" and the marker "NEXT:DISK002", Next is "data.002" and Disk is 2.
                std::string Next = ChangeFileExt(VolumeName, "." + DiskText);
                unsigned long Disk = std::strtoul(DiskText.c_str(), nullptr, 10);
                if (!OnNeedVolume || !OnNeedVolume(VolumeName, static_cast<uint16_t>(Disk), Next)) return false;
                // Tested after the handler, which may have changed Next.
                if (!Seen.insert(Next).second) throw Exception(FormatMessage1(ArchiveText::VolumeLoop, Next));
                // Set before opening, so that a failure to open names the new volume.
                VolumeName = Next;
                Volume = std::make_unique<TFileStream>(VolumeName, fmOpenReadShared);
                FVolumes.push_back(VolumeName);
                if (Manifest) RequireGoodVolume(*Manifest, *Volume, std::to_string(Disk));
                ReadStream();  // the continuation of the entry that was cut, if any
                continue;
            }
            EndEntry();
            Entry = TScanEntry{Name, ReadInt32(*Volume), 0};
            InEntry = true;
            ReadStream();
        }
    } catch (const Exception& Failure) {
        // A read that came short names the volume it was reading.
        throw NamingVolume(Failure, VolumeName);
    }
    EndEntry();
    return true;
}
