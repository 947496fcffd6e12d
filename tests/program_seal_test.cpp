// The sealed part of a program file: a manifest (and a whole set) appended
// after a Windows program's image, found again from the file's end or from
// the start of a signature, every length checked against the file.
#include "archive/program_overlay.h"
#include "archive/texts.h"
#include "archive/volume_check.h"
#include "platform/error.h"
#include "platform/files.h"
#include "program_file.h"
#include "test_support.h"

namespace {

using qxtest::MakeProgram;
using qxtest::Put;
using qxtest::Sign;

// Seals a made-up program, reads the seal back and checks the volumes it carries. SetUp leaves a
// program, three volumes and their manifest on a scratch drive C:. The tests then go through
// SealProgram, ReadProgramSeal and CheckVolume in that order, or write a file by hand where the
// reader must cope with something else. Errors are compared as code page 1252 bytes, one byte to
// each accented letter.
const std::string kDamaged = "A lista de verifica\xE7\xE3o dos discos est\xE1 danificada !";

class ProgramSealTest : public qxtest::TScratch {
protected:
    void SetUp() override {
        TScratch::SetUp();
        qxtest::WriteHostFile(OnC("SETUP.EXE"), MakeProgram());
        // The sizes fix the offsets used below: 3000 + 1000 + 4 is a set of 4004 bytes. Behind the
        // 1024-byte program the volumes start at 1024, 4024 and 5024.
        Volumes = {qxtest::Noise(3000, 1), qxtest::Noise(1000, 2), "last"};
        const char* Names[] = {"SERVER15.CAB", "SERVER15.002", "SERVER15.003"};
        for (std::size_t I = 0; I < Volumes.size(); ++I) {
            qxtest::WriteHostFile(OnC(std::string("MEDIA/") + Names[I]), Volumes[I]);
            Paths.push_back(std::string("C:\\MEDIA\\") + Names[I]);
            // The sum is taken from the file just written, so a test that changes a volume later
            // has a manifest that no longer fits it.
            Manifest.Volumes.push_back(SumFile(Paths.back()));
        }
    }
    // False means no sealed part was found; a damaged one throws instead. The stream is local, so
    // no test still holds it when it writes the file again.
    bool Read(const std::string& Name, TProgramSeal& Seal) {
        TFileStream Program(Name, fmOpenReadShared);
        return ReadProgramSeal(Program, Seal);
    }
    std::string Host(const std::string& Name) { return qxtest::ReadHostFile(OnC(Name)); }

    std::vector<std::string> Volumes;
    std::vector<std::string> Paths;
    TManifest Manifest;
};

TEST_F(ProgramSealTest, SealedManifestIsFoundAgainAndTheProgramKeepsItsBytes) {
    // With no paths given only the manifest is sealed, hence the set length of 0 below.
    SealProgram("C:\\SETUP.EXE", "C:\\SEALED.EXE", Manifest, {});
    std::string Sealed = Host("SEALED.EXE");
    EXPECT_EQ(Sealed.substr(0, 1024), MakeProgram());
    EXPECT_EQ(Sealed.size() % 8, 0u);
    TProgramSeal Seal;
    ASSERT_TRUE(Read("C:\\SEALED.EXE", Seal));
    EXPECT_EQ(Seal.SealOffset, 1024);
    EXPECT_EQ(Seal.SetLength, 0);
    EXPECT_EQ(Seal.Manifest.Text(), Manifest.Text());

    // Sealed again, the earlier sealed part is replaced, not kept.
    TManifest Other;
    // One line instead of three, so a manifest left over from the first seal would show in the
    // count.
    Other.Volumes = {Manifest.Volumes[0]};
    // Source and target are the same file here, so the program must be read before it is replaced.
    SealProgram("C:\\SEALED.EXE", "C:\\SEALED.EXE", Other, {});
    ASSERT_TRUE(Read("C:\\SEALED.EXE", Seal));
    EXPECT_EQ(Seal.SealOffset, 1024);
    EXPECT_EQ(Seal.Manifest.Volumes.size(), 1u);
}

TEST_F(ProgramSealTest, EmbeddedSetIsFoundByItsManifestAndEachVolumeChecks) {
    SealProgram("C:\\SETUP.EXE", "C:\\ONE.EXE", Manifest, Paths);
    for (const std::string& Name : {std::string("C:\\ONE.EXE"), std::string("C:\\SIGNED.EXE")}) {
        SCOPED_TRACE(Name);
        // The second round signs the file sealed above; the offsets must come out the same with a
        // signature behind the seal.
        if (Name == "C:\\SIGNED.EXE") qxtest::WriteHostFile(OnC("SIGNED.EXE"), Sign(Host("ONE.EXE")));
        TProgramSeal Seal;
        ASSERT_TRUE(Read(Name, Seal));
        EXPECT_EQ(Seal.SetOffset, 1024);
        EXPECT_EQ(Seal.SetLength, 4004);
        TFileStream Program(Name, fmOpenReadShared);
        // Walks the set by the manifest's sizes: 1024, 4024, 5024, ending at 5028.
        int64_t At = Seal.SetOffset;
        for (std::size_t I = 0; I < Volumes.size(); ++I) {
            const TVolumeSum& Line = Seal.Manifest.Volumes[I];
            EXPECT_EQ(CheckVolume(Seal.Manifest, Line.Name, Program, At, Line.Size), vvGood) << Line.Name;
            At += Line.Size;
        }
    }
    // One byte changed in the embedded set: that volume, and only it, differs.
    std::string Bytes = Host("ONE.EXE");
    // Byte 10 of the second volume, at 4034. Flipping one bit is sure to change the byte and keeps
    // every length as it was.
    Bytes[1024 + 3000 + 10] ^= 0x20;
    qxtest::WriteHostFile(OnC("ONE.EXE"), Bytes);
    TProgramSeal Seal;
    // Reading the seal still succeeds, because a volume's contents are compared only by
    // CheckVolume.
    ASSERT_TRUE(Read("C:\\ONE.EXE", Seal));
    TFileStream Program("C:\\ONE.EXE", fmOpenReadShared);
    EXPECT_EQ(CheckVolume(Seal.Manifest, "SERVER15.CAB", Program, 1024, 3000), vvGood);
    EXPECT_EQ(CheckVolume(Seal.Manifest, "SERVER15.002", Program, 4024, 1000), vvWrongSum);
}

// A program sealed with its lines in another order (as an earlier seal wrote
// one from a manifest made with `sha256sum SERVER15.*`, carrying the volumes
// in that order) is read in the set's order, each volume where it lies.
TEST_F(ProgramSealTest, LinesInAnotherOrderAreReadInTheSetsOrder) {
    TManifest Listed;
    std::string Carried;
    // Carried as .002, .003, .CAB, the volumes lie at 1024, 2024 and 2028. In the set's order the
    // offsets are therefore 2028, 1024, 2024, which a running total of sizes would get wrong.
    for (std::size_t I : {1, 2, 0}) {
        Listed.Volumes.push_back(Manifest.Volumes[I]);
        Carried += Volumes[I];
    }
    for (bool Carries : {false, true}) {
        SCOPED_TRACE(Carries ? "carried" : "manifest only");
        qxtest::WriteHostFile(OnC("OLD.EXE"), qxtest::AppendSeal(MakeProgram(), Carries ? Carried : "", Listed.Text()));
        TProgramSeal Seal;
        ASSERT_TRUE(Read("C:\\OLD.EXE", Seal));
        EXPECT_EQ(Seal.Manifest.Text(), Manifest.Text());
        // A manifest alone has no offsets, so the loop below does nothing in that round.
        ASSERT_EQ(Seal.VolumeOffsets.size(), Carries ? 3u : 0u);
        TFileStream Program("C:\\OLD.EXE", fmOpenReadShared);
        for (std::size_t I = 0; I < Seal.VolumeOffsets.size(); ++I) {
            const TVolumeSum& Line = Seal.Manifest.Volumes[I];
            EXPECT_EQ(CheckVolume(Seal.Manifest, Line.Name, Program, Seal.VolumeOffsets[I], Line.Size), vvGood)
                << Line.Name;
        }
    }
}

TEST_F(ProgramSealTest, ADamagedVolumeIsNotEmbedded) {
    // Replaces 1000 bytes with 7 after SetUp took the sum. The first volume still fits, so the
    // refusal comes at the second.
    qxtest::WriteHostFile(OnC("MEDIA/SERVER15.002"), "changed");
    try {
        SealProgram("C:\\SETUP.EXE", "C:\\ONE.EXE", Manifest, Paths);
        ADD_FAILURE() << "sealed";
    } catch (const Exception& E) {
        EXPECT_NE(E.Message().find("[ 2 ] (SERVER15.002)"), std::string::npos) << E.Message();
    }
    // Neither the program nor its work file may stay behind after a refusal.
    EXPECT_FALSE(FileExists("C:\\ONE.EXE"));
    EXPECT_FALSE(FileExists(std::string("C:\\ONE.EXE") + ArchiveText::WorkSuffix));
}

TEST_F(ProgramSealTest, OnlyAnUnsignedWindowsProgramIsSealed) {
    // Order matters: a sealed program may be signed, as ONE.EXE was above, but a signed one is not
    // sealed.
    qxtest::WriteHostFile(OnC("SIGNED.EXE"), Sign(MakeProgram()));
    qxtest::WriteHostFile(OnC("TEXT.EXE"), std::string(2048, 'x'));
    for (const char* Name : {"C:\\SIGNED.EXE", "C:\\TEXT.EXE"}) {
        SCOPED_TRACE(Name);
        EXPECT_THROW(SealProgram(Name, "C:\\OUT.EXE", Manifest, {}), Exception);
        EXPECT_FALSE(FileExists("C:\\OUT.EXE"));
    }
}

TEST_F(ProgramSealTest, FilesWithoutASealedPartCarryNone) {
    // Two bytes cannot hold the 32-byte trailer, and the 100 zero bytes of TAIL.EXE are long
    // enough but are no trailer. Both must give false, not an exception.
    qxtest::WriteHostFile(OnC("SHORT.EXE"), "MZ");
    qxtest::WriteHostFile(OnC("TAIL.EXE"), MakeProgram() + std::string(100, '\0'));
    for (const char* Name : {"C:\\SETUP.EXE", "C:\\SHORT.EXE", "C:\\TAIL.EXE", "C:\\MEDIA\\SERVER15.CAB"}) {
        TProgramSeal Seal;
        EXPECT_FALSE(Read(Name, Seal)) << Name;
    }
}

TEST_F(ProgramSealTest, TrailerThatDoesNotDescribeTheFileIsRefused) {
    SealProgram("C:\\SETUP.EXE", "C:\\ONE.EXE", Manifest, Paths);
    const std::string Good = Host("ONE.EXE");
    // The trailer is the last 32 bytes. The cases change the fields at 8, 16 and 24 and leave the
    // first eight bytes alone.
    const std::size_t Trailer = Good.size() - 32;
    const std::size_t ManifestLength = Good.size() - 32 - 1024 - 4004;  // with its padding
    struct TCase {
        const char* Label;
        std::size_t Field;  // 8: set length, 16: manifest length, 24: padding
        uint64_t Value;
    };
    // The set is located backwards from the manifest, so a length of 4005 would start it at 1023,
    // inside the image, and 4003 is one byte less than the volumes add up to. The largest 64-bit
    // value would pass a check that adds to it first: plus 32 it wraps to 31. Padding to a
    // multiple of eight needs at most 7 bytes.
    const TCase kCases[] = {
        {"set longer than the file", 8, 1u << 30},
        {"set reaching into the program's image", 8, 4004 + 1},
        {"set shorter than its volumes", 8, 4003},
        {"manifest longer than the file", 16, uint64_t(1) << 40},
        {"manifest length wrapping round", 16, ~uint64_t(0)},
        {"no manifest", 16, 0},
        {"padding of eight", 24, 8},
        {"padding into the manifest", 24, ManifestLength},
    };
    for (const TCase& Case : kCases) {
        SCOPED_TRACE(Case.Label);
        // Starts from the good bytes each time, so one field alone is wrong in each case.
        std::string Bytes = Good;
        Put(Bytes, Trailer + Case.Field, Case.Value, 8);
        qxtest::WriteHostFile(OnC("BAD.EXE"), Bytes);
        TProgramSeal Seal;
        try {
            // Returning false would fail here too: a damaged seal must not pass for a program
            // without one.
            Read("C:\\BAD.EXE", Seal);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), kDamaged);
        }
    }
}

}  // namespace
