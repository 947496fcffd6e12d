// Two kinds of input (seal_input.h tells them apart).
//
// Any bytes as a program file that may carry a sealed part. The properties:
// no crash, no unbounded allocation, failures only as Exception; a sealed
// part that is read lies wholly inside the file, after the program's own
// bytes, its manifest in the set's own order, its carried volumes filling
// the set's place exactly, each where the seal says and checkable there.
//
// A real small set sealed with a manifest whose lines list its volumes in
// any order, leave one out, list one twice or list a stranger, in any of the
// forms the common tools write, read as qxarc reads the list beside a set. The
// properties: the seal succeeds exactly when the lines are the set's volumes,
// each once, with sizes that are right; a refusal leaves nothing under the
// output's name or its work name; and what a seal writes is read by a reader
// in the set's order, in the one form of line the seal writes, each carried
// volume checks where it lies, and the whole set decodes from those volumes
// to exactly what was packed.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_scanner.h"
#include "archive/archive_writer.h"
#include "archive/program_overlay.h"
#include "archive/set_seal.h"
#include "archive/texts.h"
#include "archive/volume_check.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/posix/posix_io.h"
#include "seal_input.h"
#include "tests/program_file.h"

namespace fs = std::filesystem;

namespace {

const char* const kProgram = "C:\\setup.exe";
const char* const kPlain = "C:\\plain.exe";
const char* const kSealed = "C:\\sealed.exe";
const char* const kFirst = "C:\\SET\\SERVER15.CAB";

[[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "fuzz_seal: %s\n", What.c_str());
    std::abort();
}

void Save(const fs::path& Path, const std::string& Bytes) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

std::string Lower(std::string Name) {
    for (char& C : Name) C = Cp1252Lower(C);
    return Name;
}

// The set every sealing input seals, written once: its volumes, the two
// strangers beside them, each file's manifest line, and what was packed.
struct TSet {
    fs::path Drive;
    std::vector<TVolumeSum> Files;  // seal_input::kNames, in that order
    std::vector<TScanEntry> Entries;
};

const TSet& Set() {
    static const TSet Made = [] {
        TSet S;
        // Kept apart from the set itself, which is gone when the exit handler runs.
        static char Folder[] = "/tmp/qxseal-XXXXXX";
        static char InMemory[] = "/dev/shm/qxseal-XXXXXX";
        char* Template = fs::is_directory("/dev/shm") ? InMemory : Folder;
        if (mkdtemp(Template) == nullptr) Fail("no temporary folder");
        S.Drive = Template;
        posix::ClearDriveRoots();
        posix::SetDriveRoot('C', Template);
        static char* Where = Template;
        std::atexit([] {
            std::error_code Ignored;
            fs::remove_all(Where, Ignored);
        });
        fs::create_directories(S.Drive / "SET");
        Save(S.Drive / "plain.exe", qxtest::MakeProgram());
        std::string Text;
        for (int I = 0; Text.size() < 2500; ++I) Text += "linha " + std::to_string(I) + " do registro; ";
        std::string Noise(2500, '\0');
        unsigned Seed = 7;
        for (char& C : Noise) C = static_cast<char>((Seed = Seed * 1103515245u + 12345u) >> 24);
        try {
            TArchiveWriter Writer(kFirst, "Servidor", 1536);
            S.Entries = {{"C:\\VELDARIM\\qxsuser.qxd", 0, static_cast<int64_t>(Text.size())},
                         {"C:\\VELDARIM\\qxserv32.exe", 0, static_cast<int64_t>(Noise.size())}};
            Writer.AddFile(S.Entries[0].Name, 0, Text);
            Writer.AddFile(S.Entries[1].Name, 0, Noise);
            Writer.Finish();
            if (Writer.Volumes().size() != seal_input::kSetVolumes) Fail("the set does not take three volumes");
            Save(S.Drive / "SET/README.TXT", "leia-me\n");
            fs::copy_file(S.Drive / "SET/SERVER15.003", S.Drive / "SET/SERVER15.004");
            for (const char* Name : seal_input::kNames) S.Files.push_back(SumFile(std::string("C:\\SET\\") + Name));
        } catch (const Exception& Failure) {
            Fail("the set could not be made: " + Failure.Message());
        }
        return S;
    }();
    return Made;
}

// Reads the set whose first volume is FirstVolume as a restore does, each
// volume checked against Manifest: every volume of it, and exactly what was packed.
void ExpectPacked(const TManifest& Manifest, const std::string& FirstVolume) {
    TArchiveScanner Scanner;
    Scanner.Manifest = Manifest;
    Scanner.OnNeedVolume = [](const std::string&, uint16_t, std::string& Next) { return FileExists(Next); };
    std::vector<TScanEntry> Read;
    Scanner.OnEntry = [&](const TScanEntry& Entry) { Read.push_back(Entry); };
    try {
        if (!Scanner.Scan(FirstVolume)) Fail("a volume of a sealed set is missing");
    } catch (const Exception& Failure) {
        Fail("a sealed set does not decode: " + Failure.Message());
    }
    if (Scanner.Volumes().size() != seal_input::kSetVolumes) Fail("a sealed set is read from another volume on");
    if (Read.size() != Set().Entries.size()) Fail("a sealed set holds other entries");
    for (std::size_t I = 0; I < Read.size(); ++I)
        if (Read[I].Name != Set().Entries[I].Name || Read[I].Size != Set().Entries[I].Size)
            Fail("a sealed set's entry differs: " + Read[I].Name);
}

void SealAndTest(const seal_input::TChoices& In) {
    const TSet& S = Set();
    std::string Text;
    std::vector<unsigned> Count(seal_input::kFiles, 0);
    bool WrongSize = false;
    for (uint8_t Line : In.Lines) {
        const TVolumeSum& File = S.Files[seal_input::FileOf(Line)];
        const std::string Name = (Line & seal_input::kLowerCase) ? Lower(File.Name) : File.Name;
        ++Count[seal_input::FileOf(Line)];
        if (In.Sizes) {
            const bool Off = (Line & seal_input::kWrongSize) != 0;
            WrongSize = WrongSize || Off;
            Text = "# size " + std::to_string(File.Size + (Off ? 1 : 0)) + " " + Name + "\n" + Text;
        }
        const std::string Given = (In.ThisFolder ? "./" : "") + Name;
        Text += In.Tagged ? "SHA256 (" + Given + ") = " + TSha256::Hex(File.Digest) + "\n"
                          : TSha256::Hex(File.Digest) + "  " + Given + "\n";
    }
    if (In.Windows) {
        std::string Saved = "\xEF\xBB\xBF";
        for (char C : Text) Saved += C == '\n' ? std::string("\r\n") : std::string(1, C);
        Text = Saved;
    }
    const bool TheSet = Count[0] == 1 && Count[1] == 1 && Count[2] == 1 && Count[3] == 0 && Count[4] == 0;

    RemoveFile(kSealed);
    bool Sealed = false;
    std::string Refusal;
    try {
        // Read as qxarc seal reads the list beside the set.
        SealSet(kPlain, kSealed, TManifest::Parse(Text, mfChecksumList), kFirst, In.Embed);
        Sealed = true;
    } catch (const Exception& Failure) {
        Refusal = Failure.Message();
    }
    if (Sealed != (TheSet && !WrongSize))
        Fail(std::string(Sealed ? "sealed" : "refused (" + Refusal + ")") + " a manifest of lines:\n" + Text);
    if (!Sealed) {
        if (FileExists(kSealed) || FileExists(std::string(kSealed) + ArchiveText::WorkSuffix))
            Fail("a refused seal left a program behind");
        return;
    }

    TFileStream Program(kSealed, fmOpenReadShared);
    TProgramSeal Seal;
    try {
        if (!ReadProgramSeal(Program, Seal)) Fail("a sealed program carries no seal");
    } catch (const Exception& Failure) {
        Fail("a sealed program is refused by its reader: " + Failure.Message());
    }
    if (Seal.Manifest.Volumes.size() != seal_input::kSetVolumes) Fail("a sealed manifest lists other volumes");
    for (unsigned I = 0; I < seal_input::kSetVolumes; ++I)
        if (Lower(Seal.Manifest.Volumes[I].Name) != Lower(seal_input::kNames[I]))
            Fail("a sealed manifest is not in the set's order: " + Seal.Manifest.Text());
    if ((Seal.SetLength > 0) != In.Embed) Fail("the set is carried when not asked, or not when asked");
    // Whatever form the lines came in, the seal holds the one its readers
    // know: each volume's size and "<hex>  NAME", byte for byte.
    TManifest Canonical;
    for (unsigned I = 0; I < seal_input::kSetVolumes; ++I)
        Canonical.Volumes.push_back({Seal.Manifest.Volumes[I].Name, S.Files[I].Size, S.Files[I].Digest});
    const std::string Held = Canonical.Text();
    std::string Stored(Held.size(), '\0');
    Program.Seek(Seal.SetOffset + Seal.SetLength, soBeginning);
    if (Program.Read(Stored.data(), Stored.size()) != Stored.size() || Stored != Held)
        Fail("a seal holds the lines in a form of their own:\n" + Stored);
    if (!In.Embed) {
        ExpectPacked(Seal.Manifest, std::string("C:\\SET\\") + Seal.Manifest.Volumes.front().Name);
        return;
    }
    // The carried volumes, copied out as a reader copies them.
    fs::remove_all(S.Drive / "COPY");
    fs::create_directories(S.Drive / "COPY");
    for (std::size_t I = 0; I < Seal.Manifest.Volumes.size(); ++I) {
        const TVolumeSum& Line = Seal.Manifest.Volumes[I];
        TFileStream Copy("C:\\COPY\\" + Line.Name, fmCreate);
        if (CheckVolume(Seal.Manifest, Line.Name, Program, Seal.VolumeOffsets[I], Line.Size, &Copy) != vvGood)
            Fail("a carried volume does not check where the seal puts it: " + Line.Name);
    }
    ExpectPacked(Seal.Manifest, "C:\\COPY\\" + Seal.Manifest.Volumes.front().Name);
}

void ReadProgram(const uint8_t* Data, std::size_t Size) {
    Save(Set().Drive / "setup.exe", std::string(reinterpret_cast<const char*>(Data), Size));
    TFileStream Program(kProgram, fmOpenReadShared);
    TProgramSeal Seal;
    try {
        if (!ReadProgramSeal(Program, Seal)) return;
    } catch (const Exception&) {
        return;
    }
    const int64_t FileSize = static_cast<int64_t>(Size);
    if (Seal.SetLength < 0 || Seal.SetOffset < 0 || Seal.SealOffset != Seal.SetOffset)
        Fail("the sealed part's place is not one");
    if (Seal.SetOffset > FileSize - Seal.SetLength) Fail("the carried set runs past the end of the file");
    if (Seal.Manifest.Volumes.empty()) Fail("a seal without volumes was read");
    try {
        if (Seal.Manifest.InSetOrder().Text() != Seal.Manifest.Text()) Fail("a seal read in another order than the set's");
    } catch (const Exception& Failure) {
        Fail("a seal read whose lines are no set: " + Failure.Message());
    }
    if (Seal.SetLength == 0) {
        if (!Seal.VolumeOffsets.empty()) Fail("places of volumes that are not carried");
        return;
    }
    if (Seal.VolumeOffsets.size() != Seal.Manifest.Volumes.size()) Fail("a carried volume without its place");
    // Together the volumes fill the set's place, each byte once.
    std::vector<std::pair<int64_t, int64_t>> Places;
    for (std::size_t I = 0; I < Seal.Manifest.Volumes.size(); ++I) {
        const TVolumeSum& Line = Seal.Manifest.Volumes[I];
        if (Line.Size < 0) Fail("a carried volume without a size");
        Places.emplace_back(Seal.VolumeOffsets[I], Line.Size);
        try {
            CheckVolume(Seal.Manifest, Line.Name, Program, Seal.VolumeOffsets[I], Line.Size);
        } catch (const Exception& Failure) {
            Fail("a carried volume could not be read where the seal puts it: " + Failure.Message());
        }
    }
    std::sort(Places.begin(), Places.end());
    int64_t At = Seal.SetOffset;
    for (const auto& [Offset, Length] : Places) {
        if (Offset != At) Fail("the carried volumes overlap or leave a hole");
        At += Length;
    }
    if (At != Seal.SetOffset + Seal.SetLength) Fail("the carried volumes do not fill the set's place");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
    seal_input::TChoices Choices;
    if (seal_input::Split(Data, Size, Choices))
        SealAndTest(Choices);
    else
        ReadProgram(Data, Size);
    return 0;
}
