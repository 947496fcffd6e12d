// Any bytes as a manifest's text. The properties: no crash, failures only as
// Exception; a manifest that is read names at least one volume, each by a
// plain file name of its own; and what it writes reads back as the same
// manifest, so that what the seal writes is what every reader sees; a
// refusal that names a line names one of the text's.
//
// The same bytes as a checksum list a person made, which may take the forms
// the common tools write: whatever the sealed part takes reads the same
// there, names are plain all the same, and what is read writes the one form
// the sealed part holds, which its reader takes as the same list.
//
// Then its lines permuted, dropped and doubled, for the set's order: the
// order is the names', never the lines' (every permutation gives the same
// set, or is refused as the lines were); a set in its order is its first
// volume and then .002, .003, ...; a line dropped from a set leaves one only
// when it was the last (the first refused as missing, any other as a gap);
// and a line doubled is refused, naming it, when read and when ordered.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/manifest.h"
#include "archive/texts.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace {

[[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "fuzz_manifest: %s\n", What.c_str());
    std::abort();
}

std::string Lower(std::string Name) {
    for (char& C : Name) C = Cp1252Lower(C);
    return Name;
}

std::string DiskName(const std::string& First, std::size_t Disk) {
    char Extension[8];
    std::snprintf(Extension, sizeof Extension, ".%03u", static_cast<unsigned>(Disk));
    return ChangeFileExt(First, Extension);
}

// The text of the refusal, or the ordered manifest's text after "=".
std::string Ordered(const TManifest& Manifest, const std::string& FirstVolume = std::string()) {
    try {
        return "=" + Manifest.InSetOrder(FirstVolume).Text();
    } catch (const Exception& Failure) {
        return Failure.Message();
    }
}

TManifest WithLines(const TManifest& Manifest, std::vector<TVolumeSum> Lines) {
    TManifest Changed = Manifest;
    Changed.Volumes = std::move(Lines);
    return Changed;
}

void CheckSetOrder(const TManifest& Read, const std::string& Text) {
    const std::string Outcome = Ordered(Read);
    const bool IsSet = Outcome[0] == '=';
    // Permutations from a generator seeded by the input: the same set, or refused.
    uint32_t Seed = 2166136261u;
    for (char C : Text) Seed = (Seed ^ static_cast<uint8_t>(C)) * 16777619u;
    std::vector<TVolumeSum> Lines = Read.Volumes;
    for (int Round = 0; Round < 3; ++Round) {
        if (Round == 0) {
            std::reverse(Lines.begin(), Lines.end());
        } else {
            for (std::size_t I = Lines.size(); I > 1; --I) {
                Seed = Seed * 1103515245u + 12345u;
                std::swap(Lines[I - 1], Lines[(Seed >> 8) % I]);
            }
        }
        const TManifest Permuted = WithLines(Read, Lines);
        const std::string Again = Ordered(Permuted);
        if (IsSet ? Again != Outcome : Again[0] == '=') Fail("the lines in another order are another set:\n" + Text);
        // And as text, the way a reader meets a manifest.
        if (Ordered(TManifest::Parse(Permuted.Text())) != Again) Fail("permuted lines read back as another set");
    }
    if (!IsSet) return;

    const TManifest Set = Read.InSetOrder();
    const std::vector<TVolumeSum>& V = Set.Volumes;
    const std::string& First = V.front().Name;
    if (V.size() != Read.Volumes.size()) Fail("the set's order lost or added a line");
    for (std::size_t I = 1; I < V.size(); ++I)
        if (Lower(V[I].Name) != Lower(DiskName(First, I + 1))) Fail("volume " + V[I].Name + " is not disk " + std::to_string(I + 1));
    // Named as the set is opened, in any case, the first volume gives the same order.
    if (Ordered(Read, "C:\\MEDIA\\" + Lower(First)) != Outcome) Fail("the first volume named gives another order");

    for (std::size_t Drop = 0; Drop < V.size(); ++Drop) {
        std::vector<TVolumeSum> Fewer = V;
        Fewer.erase(Fewer.begin() + static_cast<std::ptrdiff_t>(Drop));
        const std::string Got = Ordered(WithLines(Set, Fewer), First);
        const std::string Expected =
            Drop == 0                ? FormatMessage1(ArchiveText::ManifestLacksVolume, First)
            : Drop + 1 < V.size()    ? FormatMessage1(ArchiveText::ManifestGap, DiskName(First, Drop + 1))
                                     : "=" + WithLines(Set, Fewer).Text();
        if (Got != Expected) Fail("without " + V[Drop].Name + ": " + Got + "\ninstead of: " + Expected);
    }
    for (std::size_t Double = 0; Double < V.size(); ++Double) {
        std::vector<TVolumeSum> More = V;
        Seed = Seed * 1103515245u + 12345u;
        More.insert(More.begin() + static_cast<std::ptrdiff_t>((Seed >> 8) % (More.size() + 1)), V[Double]);
        const TManifest Doubled = WithLines(Set, More);
        const std::string Expected = FormatMessage1(ArchiveText::ManifestVolumeTwice, V[Double].Name);
        if (Ordered(Doubled) != Expected) Fail("a line doubled is not refused as such: " + V[Double].Name);
        try {
            TManifest::Parse(Doubled.Text());
            Fail("a doubled line was read: " + V[Double].Name);
        } catch (const Exception& Failure) {
            if (Failure.Message() != Expected) Fail("a doubled line is refused as: " + Failure.Message());
        }
    }
}

void CheckNames(const TManifest& Read) {
    if (Read.Volumes.empty()) Fail("a manifest without volumes was read");
    for (const TVolumeSum& Volume : Read.Volumes) {
        if (Volume.Name.empty()) Fail("a volume without a name");
        for (char C : Volume.Name)
            if (C == '\\' || C == '/' || C == ':' || static_cast<unsigned char>(C) < 0x20)
                Fail("a volume name that is not a plain file name: " + Volume.Name);
        if (Volume.Name.find_first_not_of('.') == std::string::npos) Fail("a volume name of dots alone: " + Volume.Name);
        if (Read.Find(Volume.Name) != &Volume) Fail("a volume not found by its own name: " + Volume.Name);
        if (Volume.Size < -1) Fail("a negative size");
    }
}

// A refusal that says where names a line of Text.
void CheckRefusal(const Exception& Failure, const std::string& Text) {
    const std::string& Message = Failure.Message();
    const std::string Where = std::string(ArchiveText::ManifestDamaged) + "\rlinha ";
    if (Message.compare(0, Where.size(), Where) != 0) return;
    const std::size_t Line = std::strtoul(Message.c_str() + Where.size(), nullptr, 10);
    std::size_t Lines = static_cast<std::size_t>(std::count(Text.begin(), Text.end(), '\n'));
    if (!Text.empty() && Text.back() != '\n') ++Lines;
    if (Line < 1 || Line > Lines) Fail("a refusal names line " + std::to_string(Line) + " of " + std::to_string(Lines));
}

void CheckChecksumList(const std::string& Text, const TManifest* Sealed) {
    TManifest Listed;
    try {
        Listed = TManifest::Parse(Text, mfChecksumList);
    } catch (const Exception& Failure) {
        if (Sealed) Fail("a manifest the sealed part takes is refused as a checksum list: " + Failure.Message());
        CheckRefusal(Failure, Text);
        return;
    }
    if (Sealed && Listed.Text() != Sealed->Text()) Fail("a checksum list reads other than the sealed part");
    CheckNames(Listed);
    try {
        if (TManifest::Parse(Listed.Text()).Text() != Listed.Text()) Fail("a checksum list sealed reads back different");
    } catch (const Exception& Failure) {
        Fail("a checksum list that was read is refused once sealed: " + Failure.Message());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    TManifest Read;
    try {
        Read = TManifest::Parse(Text);
    } catch (const Exception& Failure) {
        CheckRefusal(Failure, Text);
        CheckChecksumList(Text, nullptr);
        return 0;
    }
    CheckChecksumList(Text, &Read);
    if (!Read.Version.empty() && !TManifest::ValidVersion(Read.Version)) Fail("a version that is no version");
    CheckNames(Read);
    TManifest Again;
    try {
        Again = TManifest::Parse(Read.Text());
    } catch (const Exception&) {
        Fail("a manifest that was read is refused once written");
    }
    if (Again.Text() != Read.Text() || Again.Volumes.size() != Read.Volumes.size() || Again.Version != Read.Version)
        Fail("a manifest written reads back different");
    for (std::size_t I = 0; I < Read.Volumes.size(); ++I)
        if (Again.Volumes[I].Name != Read.Volumes[I].Name || Again.Volumes[I].Size != Read.Volumes[I].Size ||
            Again.Volumes[I].Digest != Read.Volumes[I].Digest)
            Fail("a volume's line reads back different: " + Read.Volumes[I].Name);
    CheckSetOrder(Read, Text);
    return 0;
}
