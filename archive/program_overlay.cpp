#include "archive/program_overlay.h"

#include <algorithm>
#include <memory>

#include "archive/texts.h"
#include "archive/volume_check.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/messages.h"

namespace {

constexpr uint8_t kMagic[8] = {'Q', 'X', 'S', 'E', 'A', 'L', 'D', '1'};
constexpr int64_t kTrailerSize = 32;
// A manifest of 999 volumes is some 100 KB; anything far larger is not ours.
constexpr uint64_t kMaxManifest = 1 << 20;
constexpr uint32_t kMaxSections = 96;
constexpr std::size_t kCopyChunk = 1 << 16;

uint64_t Get(const uint8_t* P, int Bytes) {
    uint64_t V = 0;
    for (int I = Bytes - 1; I >= 0; --I) V = V << 8 | P[I];
    return V;
}

void Put64(uint8_t* P, uint64_t V) {
    for (int I = 0; I < 8; ++I) P[I] = static_cast<uint8_t>(V >> (8 * I));
}

// Reads Count bytes at Offset, or fails when the file does not hold them.
bool ReadAt(TFileStream& File, int64_t Offset, void* Buffer, std::size_t Count) {
    if (Offset < 0 || Offset > File.Size() || static_cast<int64_t>(Count) > File.Size() - Offset) return false;
    File.Seek(Offset, soBeginning);
    File.ReadBuffer(Buffer, Count);
    return true;
}

// What the sealed part must stay clear of: where the program's own image
// (headers and sections) ends, and the signature's place, if it has one.
struct TPeLayout {
    int64_t ImageEnd = 0;
    int64_t SignatureOffset = 0;
    int64_t SignatureSize = 0;
};

bool ReadPeLayout(TFileStream& File, TPeLayout& Layout) {
    uint8_t Dos[64];
    if (!ReadAt(File, 0, Dos, sizeof Dos) || Dos[0] != 'M' || Dos[1] != 'Z') return false;
    int64_t PeOffset = static_cast<int64_t>(Get(Dos + 0x3C, 4));
    uint8_t Head[24];
    if (!ReadAt(File, PeOffset, Head, sizeof Head) || Get(Head, 4) != 0x00004550) return false;
    uint32_t Sections = static_cast<uint32_t>(Get(Head + 6, 2));
    uint32_t OptionalSize = static_cast<uint32_t>(Get(Head + 20, 2));
    if (Sections == 0 || Sections > kMaxSections || OptionalSize < 96) return false;
    std::unique_ptr<uint8_t[]> Optional(new uint8_t[OptionalSize]);
    if (!ReadAt(File, PeOffset + 24, Optional.get(), OptionalSize)) return false;
    uint32_t Magic = static_cast<uint32_t>(Get(Optional.get(), 2));
    // The data directories begin after the fields whose width differs
    // between 32- and 64-bit programs.
    uint32_t Directories = Magic == 0x10B ? 96 : Magic == 0x20B ? 112 : 0;
    if (Directories == 0 || Directories > OptionalSize) return false;
    uint64_t DirectoryCount = Get(Optional.get() + Directories - 4, 4);
    const uint32_t kSecurity = 4;
    if (DirectoryCount > kSecurity && Directories + (kSecurity + 1) * 8 <= OptionalSize) {
        const uint8_t* Entry = Optional.get() + Directories + kSecurity * 8;
        // Unlike the other directories, the signature's is a file offset.
        Layout.SignatureOffset = static_cast<int64_t>(Get(Entry, 4));
        Layout.SignatureSize = static_cast<int64_t>(Get(Entry + 4, 4));
    }
    Layout.ImageEnd = static_cast<int64_t>(Get(Optional.get() + 60, 4));  // SizeOfHeaders
    std::unique_ptr<uint8_t[]> Table(new uint8_t[Sections * 40]);
    if (!ReadAt(File, PeOffset + 24 + OptionalSize, Table.get(), Sections * 40)) return false;
    for (uint32_t I = 0; I < Sections; ++I) {
        const uint8_t* Section = Table.get() + I * 40;
        int64_t RawSize = static_cast<int64_t>(Get(Section + 16, 4));
        int64_t RawOffset = static_cast<int64_t>(Get(Section + 20, 4));
        if (RawSize > 0) Layout.ImageEnd = std::max(Layout.ImageEnd, RawOffset + RawSize);
    }
    return Layout.ImageEnd <= File.Size();
}

[[noreturn]] void Damaged() { throw Exception(ArchiveText::ManifestDamaged); }

// Finds the trailer before End; a signing tool may have padded the file to
// a multiple of eight with zeros before its signature.
bool FindTrailer(TFileStream& File, int64_t End, int64_t& TrailerOffset, uint8_t* Trailer) {
    for (int64_t Padding = 0; Padding < 8; ++Padding) {
        int64_t At = End - Padding - kTrailerSize;
        if (At < 0) return false;
        uint8_t Bytes[kTrailerSize + 8];
        if (!ReadAt(File, At, Bytes, static_cast<std::size_t>(kTrailerSize + Padding))) return false;
        if (std::equal(kMagic, kMagic + 8, Bytes)) {
            std::copy(Bytes, Bytes + kTrailerSize, Trailer);
            TrailerOffset = At;
            return true;
        }
        if (Bytes[kTrailerSize + Padding - 1] != 0) return false;
    }
    return false;
}

// Where a sealed part would end: the end of the file, or the start of a
// signature that closes it.
int64_t SealEnd(TFileStream& File, const TPeLayout& Layout) {
    int64_t Size = File.Size();
    if (Layout.SignatureSize > 0 && Layout.SignatureOffset >= Layout.ImageEnd && Layout.SignatureOffset <= Size &&
        Layout.SignatureSize <= Size - Layout.SignatureOffset)
        return Layout.SignatureOffset;
    return Size;
}

bool Locate(TFileStream& File, const TPeLayout& Layout, TProgramSeal& Seal, std::string& ManifestText) {
    int64_t End = SealEnd(File, Layout);
    int64_t TrailerOffset = 0;
    uint8_t Trailer[kTrailerSize];
    if (!FindTrailer(File, End, TrailerOffset, Trailer)) return false;
    uint64_t SetLength = Get(Trailer + 8, 8);
    uint64_t ManifestLength = Get(Trailer + 16, 8);
    uint64_t Padding = Get(Trailer + 24, 8);
    uint64_t Room = static_cast<uint64_t>(TrailerOffset - Layout.ImageEnd);
    if (TrailerOffset < Layout.ImageEnd || Padding >= 8 || ManifestLength == 0 || ManifestLength > kMaxManifest ||
        Padding + ManifestLength > Room || SetLength > Room - Padding - ManifestLength)
        Damaged();
    int64_t ManifestOffset = TrailerOffset - static_cast<int64_t>(Padding + ManifestLength);
    ManifestText.resize(static_cast<std::size_t>(ManifestLength));
    if (!ReadAt(File, ManifestOffset, ManifestText.data(), ManifestText.size())) Damaged();
    Seal.Manifest = TManifest::Parse(ManifestText);
    Seal.SetLength = static_cast<int64_t>(SetLength);
    Seal.SetOffset = ManifestOffset - Seal.SetLength;
    Seal.SealOffset = Seal.SetOffset;
    Seal.VolumeOffsets.clear();
    if (Seal.SetLength > 0) {
        // The embedded volumes are found by their sizes alone, one after the
        // other as the lines list them: each must be known, and together they
        // must fill the set's place exactly.
        int64_t Sum = 0;
        for (const TVolumeSum& Volume : Seal.Manifest.Volumes) {
            if (Volume.Size < 0 || Volume.Size > Seal.SetLength - Sum) Damaged();
            Seal.VolumeOffsets.push_back(Seal.SetOffset + Sum);
            Sum += Volume.Size;
        }
        if (Sum != Seal.SetLength) Damaged();
    }
    return true;
}

// The sealed part as written, its lines in the order they come.
bool ReadAsWritten(TFileStream& Program, TProgramSeal& Seal) {
    TPeLayout Layout;
    if (!ReadPeLayout(Program, Layout)) return false;
    std::string Text;
    return Locate(Program, Layout, Seal, Text);
}

void Copy(TFileStream& From, int64_t Length, TFileStream& To) {
    std::unique_ptr<uint8_t[]> Buffer(new uint8_t[kCopyChunk]);
    while (Length > 0) {
        std::size_t Want = static_cast<std::size_t>(std::min<int64_t>(Length, kCopyChunk));
        From.ReadBuffer(Buffer.get(), Want);
        To.WriteBuffer(Buffer.get(), Want);
        Length -= static_cast<int64_t>(Want);
    }
}

}  // namespace

bool ReadProgramSeal(TFileStream& Program, TProgramSeal& Seal) {
    if (!ReadAsWritten(Program, Seal)) return false;
    // Whatever order the lines come in (a program sealed from a manifest in
    // another order), the set is read from its first volume on.
    std::vector<std::size_t> Order = Seal.Manifest.SetOrder();
    TManifest Ordered;
    Ordered.Version = Seal.Manifest.Version;
    std::vector<int64_t> Offsets;
    for (std::size_t Line : Order) {
        Ordered.Volumes.push_back(Seal.Manifest.Volumes[Line]);
        if (!Seal.VolumeOffsets.empty()) Offsets.push_back(Seal.VolumeOffsets[Line]);
    }
    Seal.Manifest = std::move(Ordered);
    Seal.VolumeOffsets = std::move(Offsets);
    return true;
}

void SealProgram(const std::string& Program, const std::string& Output, const TManifest& Manifest,
                 const std::vector<std::string>& Volumes, const TSealProof& Prove) {
    auto Opened = std::make_unique<TFileStream>(Program, fmOpenReadShared);
    TFileStream& Source = *Opened;
    TPeLayout Layout;
    if (!ReadPeLayout(Source, Layout)) throw Exception(FormatMessage1(ArchiveText::NotAProgram, Program));
    if (Layout.SignatureSize > 0) throw Exception(FormatMessage1(ArchiveText::SignedAlready, Program));
    // A program sealed before is sealed anew; whatever else follows its image
    // (a symbol table) stays.
    TProgramSeal Earlier;
    std::string Ignored;
    int64_t Keep = Locate(Source, Layout, Earlier, Ignored) ? Earlier.SealOffset : Source.Size();

    // A manifest made by the common tool gives no sizes; the carried volumes
    // are found by their sizes, so those come from the volumes themselves.
    TManifest Sealed = Manifest;
    for (const std::string& Volume : Volumes) {
        const TVolumeSum* Line = Manifest.Find(Volume);
        if (Line && Line->Size < 0) Sealed.Volumes[static_cast<std::size_t>(Line - Manifest.Volumes.data())].Size =
                                        TFileStream(Volume, fmOpenReadShared).Size();
    }

    std::string Temporary = Output + ArchiveText::WorkSuffix;
    try {
        {
            TFileStream Target(Temporary, fmCreate);
            Source.Seek(0, soBeginning);
            Copy(Source, Keep, Target);
            int64_t SetLength = 0;
            for (std::size_t I = 0; I < Volumes.size(); ++I) {
                // What is embedded is what was checked, in the manifest's order:
                // a damaged volume is not sealed.
                TFileStream Volume(Volumes[I], fmOpenReadShared);
                if (I >= Sealed.Volumes.size() || Sealed.Find(Volumes[I]) != &Sealed.Volumes[I] ||
                    CheckVolume(Sealed, Volumes[I], Volume, 0, -1, &Target) != vvGood)
                    throw Exception(VolumeDamagedMessage(std::to_string(I + 1), Volumes[I]));
                SetLength += Volume.Size();
            }
            std::string Text = Sealed.Text();
            // The sealed part ends on a multiple of eight, where a signature begins.
            int64_t Padding = (8 - (Target.Position() + static_cast<int64_t>(Text.size())) % 8) % 8;
            Text.append(static_cast<std::size_t>(Padding), '\0');
            Target.WriteBuffer(Text.data(), Text.size());
            uint8_t Trailer[kTrailerSize];
            std::copy(kMagic, kMagic + 8, Trailer);
            Put64(Trailer + 8, static_cast<uint64_t>(SetLength));
            Put64(Trailer + 16, static_cast<uint64_t>(Text.size()) - static_cast<uint64_t>(Padding));
            Put64(Trailer + 24, static_cast<uint64_t>(Padding));
            Target.WriteBuffer(Trailer, sizeof Trailer);
        }
        {
            // Read back: the manifest as written, and each carried volume
            // where the seal says it is, with its sum.
            TFileStream Written(Temporary, fmOpenReadShared);
            TProgramSeal Back;
            if (!ReadAsWritten(Written, Back) || Back.Manifest.Text() != Sealed.Text() ||
                Volumes.empty() != (Back.SetLength == 0))
                throw Exception(ArchiveText::ManifestDamaged);
            for (std::size_t I = 0; I < Volumes.size(); ++I) {
                const TVolumeSum& Line = Back.Manifest.Volumes[I];
                if (CheckVolume(Back.Manifest, Line.Name, Written, Back.VolumeOffsets[I], Line.Size) != vvGood)
                    throw Exception(VolumeDamagedMessage(std::to_string(I + 1), Line.Name));
            }
        }
        if (Prove) Prove(Temporary);
    } catch (const Exception&) {
        RemoveFile(Temporary);
        throw;
    }
    // Program may be Output itself: Windows renames nothing onto an open file.
    Opened.reset();
    if (!RenameFile(Temporary, Output)) {
        RemoveFile(Temporary);
        throw Exception(FormatMessage1(PlatformText::CannotCreateFile, Output));
    }
}
