/*
 * Hashes a byte range of a volume, compares it with the manifest's line, and words the failures
 * that follow. CheckVolume settles name and size first, then streams the range through Feed;
 * RequireGoodVolume turns a verdict other than vvGood into an exception, and SumFile makes a line
 * for such checks to compare with. Read failures are recognised by their message text, so
 * NamingVolume has to compare the text before adding the volume to it.
 */
#include "archive/volume_check.h"

#include <algorithm>
#include <memory>

#include "archive/texts.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t kChunk = 1 << 16;

// Feeds Length bytes from Source's position into Sum (and CopyTo).
void Feed(TFileStream& Source, int64_t Length, TSha256& Sum, TFileStream* CopyTo) {
    std::unique_ptr<uint8_t[]> Buffer(new uint8_t[kChunk]);
    while (Length > 0) {
        // The last piece shrinks to what is left: 150000 bytes go as 65536, 65536 and 18928. A
        // Length of 0 reads nothing.
        std::size_t Want = static_cast<std::size_t>(std::min<int64_t>(Length, kChunk));
        Source.ReadBuffer(Buffer.get(), Want);
        Sum.Update(Buffer.get(), Want);
        if (CopyTo) CopyTo->WriteBuffer(Buffer.get(), Want);
        Length -= static_cast<int64_t>(Want);
    }
}

}  // namespace

TVolumeVerdict CheckVolume(const TManifest& Manifest, const std::string& VolumeName, TFileStream& Source,
                           int64_t Offset, int64_t Length, TFileStream* CopyTo) {
    const TVolumeSum* Line = Manifest.Find(VolumeName);
    if (!Line) return vvUnknown;
    int64_t Size = Source.Size();
    if (Offset < 0 || Offset > Size) return vvWrongSize;
    if (Length < 0) Length = Size - Offset;
    // Offset already lies in 0..Size, so this subtraction cannot overflow, as Offset + Length
    // could.
    if (Length > Size - Offset) return vvWrongSize;
    // A negative Size in the line skips this comparison and leaves the sum to decide.
    if (Line->Size >= 0 && Line->Size != Length) return vvWrongSize;
    Source.Seek(Offset, soBeginning);
    TSha256 Sum;
    Feed(Source, Length, Sum, CopyTo);
    Source.Seek(Offset, soBeginning);
    return Sum.Final() == Line->Digest ? vvGood : vvWrongSum;
}

std::string VolumeDamagedMessage(const std::string& DiskNumber, const std::string& VolumeName) {
    // The name is put in last: a "%s" of its own must stay as it is.
    std::string Text = ArchiveText::VolumeDamaged;
    std::size_t Disk = Text.find("%s");
    Text.replace(Disk, 2, DiskNumber);
    // The search starts just past the inserted number, so a "%s" inside DiskNumber is not taken
    // for the name's place.
    Text.replace(Text.find("%s", Disk + DiskNumber.size()), 2, ExtractFileName(VolumeName));
    return Text;
}

std::string VolumeReadMessage(const std::string& VolumePath) {
    return std::string(PlatformText::StreamReadError) + FormatMessage1(ArchiveText::InVolume, VolumePath);
}

Exception NamingVolume(const Exception& Failure, const std::string& VolumePath) {
    // The match is on the whole text, so a failure that already names its volume passes unchanged.
    if (VolumePath.empty() || Failure.Message() != PlatformText::StreamReadError) return Failure;
    return Exception(VolumeReadMessage(VolumePath), Failure.Cause());
}

Exception HeaderFailure(const Exception& Failure, const std::string& FirstVolume) {
    const Exception Named = NamingVolume(Failure, FirstVolume);
    // Equal texts mean that no volume was added, and the general message then stands alone.
    if (Named.Message() == Failure.Message()) return Exception(ArchiveText::CannotReadArchive);
    return Exception(std::string(ArchiveText::CannotReadArchive) + ArchiveText::FailureSeparator + Named.Message());
}

void RequireGoodVolume(const TManifest& Manifest, TFileStream& Volume, const std::string& DiskNumber) {
    TVolumeVerdict Verdict;
    try {
        Verdict = CheckVolume(Manifest, Volume.FileName(), Volume);
    } catch (const Exception& Failure) {
        throw NamingVolume(Failure, Volume.FileName());
    }
    if (Verdict != vvGood) throw Exception(VolumeDamagedMessage(DiskNumber, Volume.FileName()));
}

TVolumeSum SumFile(const std::string& FileName) {
    TFileStream Source(FileName, fmOpenReadShared);
    TVolumeSum Line;
    Line.Name = ExtractFileName(FileName);
    Line.Size = Source.Size();
    TSha256 Sum;
    Feed(Source, Line.Size, Sum, nullptr);
    Line.Digest = Sum.Final();
    return Line;
}
