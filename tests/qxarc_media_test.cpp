// qxarc and checked media: the manifest pack writes beside a set, test and
// extract checking against it, and programs sealed with a set's manifest or
// with the whole set.
#include <sys/wait.h>

#include "archive/texts.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "program_file.h"
#include "test_support.h"

namespace {

struct TRun {
    int Status;
    std::string Out;
    std::string Err;
};

const std::string kDisk2Damaged =
    "O Disco n\xC2\xBA [ 2 ] (SERVER15.002) est\xC3\xA1 danificado ou n\xC3\xA3o \xC3\xA9 o disco certo !";

class QxarcMediaTest : public qxtest::TScratch {
protected:
    void SetUp() override {
        TScratch::SetUp();
        Big = qxtest::Noise(200000, 5);
        qxtest::WriteHostFile(Root / "tree/big.bin", Big);
        qxtest::WriteHostFile(Root / "tree/small.txt", "pequeno");
        qxtest::WriteHostFile(Root / "setup.exe", qxtest::MakeProgram());
        std::filesystem::create_directories(Root / "media");
        TRun Packed = Run("pack -o media/SERVER15.CAB --volume-size 80 tree");
        ASSERT_EQ(Packed.Status, 0) << Packed.Err;
        ASSERT_TRUE(std::filesystem::exists(Root / "media/SERVER15.003"));
    }
    // Runs a command in the scratch folder with no terminal attached.
    TRun Shell(const std::string& Command) {
        std::string Line = "cd '" + Root.string() + "' && (" + Command + ") >out.txt 2>err.txt </dev/null";
        int Raw = std::system(Line.c_str());
        return {WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1, qxtest::ReadHostFile(Root / "out.txt"),
                qxtest::ReadHostFile(Root / "err.txt")};
    }
    TRun Run(const std::string& Args) { return Shell(std::string("'" QXARC_PATH "' ") + Args); }
    void FlipByte(const std::filesystem::path& Path, std::size_t At) {
        std::string Bytes = qxtest::ReadHostFile(Path);
        Bytes[At] ^= 0x10;
        qxtest::WriteHostFile(Path, Bytes);
    }

    std::string Big;
};

TEST_F(QxarcMediaTest, PackWritesAManifestThatTheCommonToolAndTestBothCheck) {
    TRun ByHand = Shell("cd media && sha256sum -c SERVER15.SHA256");
    EXPECT_EQ(ByHand.Status, 0) << ByHand.Out << ByHand.Err;
    EXPECT_NE(ByHand.Out.find("SERVER15.003: OK"), std::string::npos) << ByHand.Out;
    TRun Tested = Run("test media/SERVER15.CAB");
    EXPECT_EQ(Tested.Status, 0) << Tested.Err;
    EXPECT_NE(Tested.Out.find("checked: 3 volume(s) against " + (Root / "media/SERVER15.SHA256").string()), std::string::npos) << Tested.Out;

    std::filesystem::remove(Root / "media/SERVER15.SHA256");
    Tested = Run("test media/SERVER15.CAB");
    EXPECT_EQ(Tested.Status, 0) << Tested.Err;
    EXPECT_NE(Tested.Out.find("not checked: no manifest " + (Root / "media/SERVER15.SHA256").string()), std::string::npos) << Tested.Out;
}

TEST_F(QxarcMediaTest, DamagedVolumeIsNamedAndNothingOfItIsUsed) {
    // A byte in the middle of stored data: decoding alone may not notice it.
    FlipByte(Root / "media/SERVER15.002", 40000);
    TRun ByHand = Shell("cd media && sha256sum -c SERVER15.SHA256");
    EXPECT_NE(ByHand.Status, 0);
    for (const char* Command : {"test media/SERVER15.CAB", "extract media/SERVER15.CAB out"}) {
        SCOPED_TRACE(Command);
        TRun Refused = Run(Command);
        EXPECT_EQ(Refused.Status, 1);
        EXPECT_NE(Refused.Err.find(kDisk2Damaged), std::string::npos) << Refused.Err;
    }
    EXPECT_FALSE(std::filesystem::exists(Root / "out/small.txt"));
    std::string Cut = qxtest::ReadHostFile(Root / "out/big.bin");
    EXPECT_LE(Cut.size(), 80u * 1024);
    EXPECT_TRUE(Cut == Big.substr(0, Cut.size())) << "bytes of the damaged volume were used";
}

TEST_F(QxarcMediaTest, ProgramSealedWithTheWholeSetIsTestedAndExtractedAlone) {
    TRun Sealed = Run("seal --embed -o one.exe setup.exe media/SERVER15.CAB");
    ASSERT_EQ(Sealed.Status, 0) << Sealed.Err;
    EXPECT_EQ(qxtest::ReadHostFile(Root / "setup.exe"), qxtest::MakeProgram());
    std::size_t Disk2 = 1024 + std::filesystem::file_size(Root / "media/SERVER15.CAB");
    std::filesystem::remove_all(Root / "media");

    TRun Tested = Run("test one.exe");
    EXPECT_EQ(Tested.Status, 0) << Tested.Err;
    EXPECT_NE(Tested.Out.find("checked: 3 volume(s) against " + (Root / "one.exe").string()), std::string::npos) << Tested.Out;
    TRun Extracted = Run("extract one.exe out");
    ASSERT_EQ(Extracted.Status, 0) << Extracted.Err;
    EXPECT_TRUE(qxtest::ReadHostFile(Root / "out/big.bin") == Big);
    std::filesystem::remove_all(Root / "out");

    // One byte of the second embedded volume changed: named, nothing extracted.
    FlipByte(Root / "one.exe", Disk2 + 100);
    for (const char* Command : {"test one.exe", "extract one.exe out"}) {
        SCOPED_TRACE(Command);
        TRun Refused = Run(Command);
        EXPECT_EQ(Refused.Status, 1);
        EXPECT_NE(Refused.Err.find(kDisk2Damaged), std::string::npos) << Refused.Err;
    }
    EXPECT_FALSE(std::filesystem::exists(Root / "out"));
}

TEST_F(QxarcMediaTest, ProgramSealedWithTheManifestChecksTheVolumesBesideIt) {
    TRun Sealed = Run("seal setup.exe media/SERVER15.CAB");
    ASSERT_EQ(Sealed.Status, 0) << Sealed.Err;
    std::filesystem::copy_file(Root / "setup.exe", Root / "media/setup.exe");
    // The side manifest plays no part: the program's own is what counts.
    std::filesystem::remove(Root / "media/SERVER15.SHA256");
    TRun Tested = Run("test media/setup.exe");
    EXPECT_EQ(Tested.Status, 0) << Tested.Err;
    EXPECT_NE(Tested.Out.find("checked: 3 volume(s) against " + (Root / "media/setup.exe").string()), std::string::npos) << Tested.Out;
    FlipByte(Root / "media/SERVER15.002", 10);
    TRun Refused = Run("test media/setup.exe");
    EXPECT_EQ(Refused.Status, 1);
    EXPECT_NE(Refused.Err.find(kDisk2Damaged), std::string::npos) << Refused.Err;
}

// A manifest written by the common tool has no size lines: the seal takes the
// sizes from the volumes, and what it writes is read back whole by test and
// by the installer's reader alike.
TEST_F(QxarcMediaTest, SealWithAManifestMadeByTheCommonToolWritesAProgramEveryReaderTakes) {
    TRun Made = Shell("cd media && sha256sum SERVER15.CAB SERVER15.002 SERVER15.003 >SERVER15.SHA256");
    ASSERT_EQ(Made.Status, 0) << Made.Err;
    ASSERT_EQ(qxtest::ReadHostFile(Root / "media/SERVER15.SHA256").find("# size"), std::string::npos);
    struct TCase {
        const char* Command;
        const char* Program;
    };
    for (const TCase& C : {TCase{"seal --embed -o one.exe setup.exe media/SERVER15.CAB", "one.exe"},
                           TCase{"seal -o media/loose.exe setup.exe media/SERVER15.CAB", "media/loose.exe"}}) {
        SCOPED_TRACE(C.Command);
        TRun Sealed = Run(C.Command);
        ASSERT_EQ(Sealed.Status, 0) << Sealed.Err;
        TRun Tested = Run(std::string("test ") + C.Program);
        EXPECT_EQ(Tested.Status, 0) << Tested.Err;
        EXPECT_NE(Tested.Out.find("checked: 3 volume(s)"), std::string::npos) << Tested.Out;
    }
}

// Whatever order a manifest lists the volumes in, the set is its own: the
// first volume, the name it is opened by, then .002, .003. Each manifest here
// is made the way a person makes one, with the common tool in the media
// folder, and sealed loose and embedded: either seal refuses it, naming the
// volume, and writes nothing, or what it writes is a program that test takes.
TEST_F(QxarcMediaTest, SealTakesTheSetsOrderFromAnyManifestOrRefusesOneThatIsNotTheSet) {
    auto Reason = [](const char* Text, const char* Volume) { return Cp1252ToUtf8(FormatMessage1(Text, Volume)); };
    struct TCase {
        const char* Label;
        const char* Made;     // in media/, makes SERVER15.SHA256
        std::string Refusal;  // empty: sealed and tested
    };
    const TCase kCases[] = {
        {"as pack wrote it: set order, upper case, sizes", "true", ""},
        {"set order, by hand", "sha256sum SERVER15.CAB SERVER15.002 SERVER15.003 >SERVER15.SHA256", ""},
        {"sha256sum SERVER15.* order", "rm SERVER15.SHA256 && sha256sum SERVER15.* >SERVER15.SHA256", ""},
        {"reversed", "sha256sum SERVER15.003 SERVER15.002 SERVER15.CAB >SERVER15.SHA256", ""},
        {"lower-case names",
         "rm SERVER15.SHA256 && sha256sum SERVER15.* >../sums && sed 's/  SERVER15/  server15/' ../sums "
         ">SERVER15.SHA256", ""},
        {"mixed-case names", "sha256sum SERVER15.003 SERVER15.CAB SERVER15.002 | sed 's/  SERVER15.CAB/  Server15.cab/'"
                             " >SERVER15.SHA256", ""},
        {"without the first volume", "sha256sum SERVER15.002 SERVER15.003 >SERVER15.SHA256",
         Reason(ArchiveText::ManifestLacksVolume, "SERVER15.CAB")},
        {"without the last volume", "sha256sum SERVER15.CAB SERVER15.002 >SERVER15.SHA256",
         Reason(ArchiveText::ManifestLacksVolume, "SERVER15.003")},
        {"a volume twice", "sha256sum SERVER15.CAB SERVER15.002 SERVER15.003 SERVER15.002 >SERVER15.SHA256",
         Reason(ArchiveText::ManifestVolumeTwice, "SERVER15.002")},
        {"a volume twice, in another case",
         "(sha256sum SERVER15.002 SERVER15.003 SERVER15.CAB; sha256sum SERVER15.003 | sed 's/SERVER/server/')"
         " >SERVER15.SHA256",
         Reason(ArchiveText::ManifestVolumeTwice, "server15.003")},
        {"a file that is no volume", "echo leia-me >README.TXT && sha256sum SERVER15.CAB README.TXT SERVER15.002 "
                                     "SERVER15.003 >SERVER15.SHA256",
         Reason(ArchiveText::ManifestForeignVolume, "README.TXT")},
        // The shell lists the files before it empties the manifest for the new list.
        {"its own manifest, listed by the glob", "sha256sum SERVER15.* >SERVER15.SHA256",
         Reason(ArchiveText::ManifestForeignVolume, "SERVER15.SHA256")},
        {"a volume past the set's end", "cp SERVER15.002 SERVER15.004 && sha256sum SERVER15.CAB SERVER15.00[2-4] "
                                        ">SERVER15.SHA256",
         Reason(ArchiveText::ManifestForeignVolume, "SERVER15.004")},
        {"a gap", "cp SERVER15.003 SERVER15.004 && sha256sum SERVER15.CAB SERVER15.002 SERVER15.004 >SERVER15.SHA256",
         Reason(ArchiveText::ManifestGap, "SERVER15.003")},
    };
    const std::string Packed = qxtest::ReadHostFile(Root / "media/SERVER15.SHA256");
    for (const TCase& Case : kCases) {
        for (bool Embed : {false, true}) {
            SCOPED_TRACE(std::string(Case.Label) + (Embed ? ", embedded" : ", loose"));
            for (const char* Extra : {"README.TXT", "SERVER15.004", "sealed.exe"}) std::filesystem::remove(Root / "media" / Extra);
            qxtest::WriteHostFile(Root / "media/SERVER15.SHA256", Packed);
            TRun Made = Shell(std::string("cd media && ") + Case.Made);
            ASSERT_EQ(Made.Status, 0) << Made.Err;
            TRun Sealed = Run(std::string("seal ") + (Embed ? "--embed " : "") + "-o media/sealed.exe setup.exe media/SERVER15.CAB");
            if (!Case.Refusal.empty()) {
                EXPECT_EQ(Sealed.Status, 1) << Sealed.Err;
                EXPECT_NE(Sealed.Err.find(Case.Refusal), std::string::npos) << Sealed.Err;
                EXPECT_FALSE(std::filesystem::exists(Root / "media/sealed.exe"));
                EXPECT_FALSE(std::filesystem::exists(Root / "media/sealed.exe.$$$"));
                continue;
            }
            ASSERT_EQ(Sealed.Status, 0) << Sealed.Err;
            // The embedded set is read from the program alone.
            std::filesystem::path Program = Root / (Embed ? "sealed.exe" : "media/sealed.exe");
            if (Embed) std::filesystem::rename(Root / "media/sealed.exe", Program);
            TRun Tested = Run("test " + Program.string());
            EXPECT_EQ(Tested.Status, 0) << Tested.Err;
            EXPECT_NE(Tested.Out.find("ok: 2 files, 200007 bytes"), std::string::npos) << Tested.Out;
            EXPECT_NE(Tested.Out.find("checked: 3 volume(s)"), std::string::npos) << Tested.Out;
        }
    }
    EXPECT_EQ(qxtest::ReadHostFile(Root / "setup.exe"), qxtest::MakeProgram());
}

// The forms the common tools write, made here by the common tool itself: the
// seal takes each, and what it seals is the one form the installer reads,
// byte for byte what it seals from the manifest pack wrote. Any other line is
// refused, by seal and by test alike, naming the manifest, the line and why.
TEST_F(QxarcMediaTest, SealTakesTheFormsTheCommonToolsWriteAndSealsTheOneFormTheInstallerReads) {
    ASSERT_EQ(Run("seal -o packed.exe setup.exe media/SERVER15.CAB").Status, 0);
    const std::string Packed = qxtest::ReadHostFile(Root / "packed.exe");
    const std::string Manifest = (Root / "media/SERVER15.SHA256").string();
    const std::string Damaged = Cp1252ToUtf8(ArchiveText::ManifestDamaged);
    struct TCase {
        const char* Label;
        const char* Made;     // in media/, makes SERVER15.SHA256
        std::string Refusal;  // the line and why; empty: sealed
    };
    const TCase kCases[] = {
        {"text mode, names in this folder", "sha256sum ./SERVER15.CAB ./SERVER15.002 ./SERVER15.003 >SERVER15.SHA256", ""},
        {"binary mode", "sha256sum -b SERVER15.CAB SERVER15.002 SERVER15.003 >SERVER15.SHA256", ""},
        {"tagged, in another order", "sha256sum --tag SERVER15.003 SERVER15.CAB SERVER15.002 >SERVER15.SHA256", ""},
        {"tagged, names in this folder", "sha256sum --tag ./SERVER15.CAB ./SERVER15.002 ./SERVER15.003 >SERVER15.SHA256",
         ""},
        {"saved on Windows: a byte-order mark, CRLF and .\\ names",
         "(printf '\\357\\273\\277'; sha256sum SERVER15.CAB SERVER15.002 SERVER15.003 | sed 's/  /  .\\\\/; s/$/\\r/')"
         " >SERVER15.SHA256", ""},
        {"a tab", "sha256sum SERVER15.CAB SERVER15.002 SERVER15.003 | sed '2s/  /\\t/' >SERVER15.SHA256",
         "linha 2: soma e nome separados por tabula\xC3\xA7\xC3\xA3o: o sha256sum os separa com dois espa\xC3\xA7os ou "
         "com espa\xC3\xA7o e asterisco"},
        {"a name in another folder", "sha256sum SERVER15.CAB SERVER15.002 ../media/SERVER15.003 >SERVER15.SHA256",
         "linha 3: o nome ../media/SERVER15.003 traz uma pasta ou uma unidade: a lista s\xC3\xB3 nomeia volumes que "
         "est\xC3\xA3o ao lado dela"},
        {"another sum", "sha1sum --tag SERVER15.CAB SERVER15.002 SERVER15.003 >SERVER15.SHA256",
         "linha 1: a soma \xC3\xA9 SHA1, e n\xC3\xA3o SHA256"},
        {"a note among the lines",
         "(sha256sum SERVER15.CAB SERVER15.002; echo 'conferido em 2026-12-01'; sha256sum SERVER15.003) >SERVER15.SHA256",
         "linha 3: " + Cp1252ToUtf8(ArchiveText::LineNotASum)},
    };
    for (const TCase& Case : kCases) {
        SCOPED_TRACE(Case.Label);
        std::filesystem::remove(Root / "sealed.exe");
        TRun Made = Shell(std::string("cd media && ") + Case.Made);
        ASSERT_EQ(Made.Status, 0) << Made.Err;
        TRun Sealed = Run("seal -o sealed.exe setup.exe media/SERVER15.CAB");
        TRun Tested = Run("test media/SERVER15.CAB");
        if (!Case.Refusal.empty()) {
            const std::string Said = "qxarc: manifest " + Manifest + ":\n" + Damaged + "\n" + Case.Refusal + "\n";
            EXPECT_EQ(Sealed.Status, 1);
            EXPECT_EQ(Sealed.Err, Said);
            EXPECT_FALSE(std::filesystem::exists(Root / "sealed.exe"));
            EXPECT_EQ(Tested.Status, 1);
            EXPECT_EQ(Tested.Err, Said);
            continue;
        }
        ASSERT_EQ(Sealed.Status, 0) << Sealed.Err;
        EXPECT_TRUE(qxtest::ReadHostFile(Root / "sealed.exe") == Packed) << "sealed in a form of its own";
        EXPECT_EQ(Tested.Status, 0) << Tested.Err;
        EXPECT_NE(Tested.Out.find("checked: 3 volume(s) against " + Manifest), std::string::npos) << Tested.Out;
    }
}

// A program sealed with the manifest alone reads the volumes beside it: when
// they are not there, the volume is named where it was looked for, as the
// user would type it, and --volumes says where they are.
TEST_F(QxarcMediaTest, AProgramWhoseVolumesAreNotBesideItNamesTheVolumeWhereItWasLookedFor) {
    std::filesystem::create_directories(Root / "away");
    ASSERT_EQ(Run("seal -o away/setup.exe setup.exe media/SERVER15.CAB").Status, 0);
    const std::string Missing = "qxarc: missing volume " + (Root / "away/SERVER15.CAB").string() + "\n";
    for (const char* Command : {"test away/setup.exe", "list away/setup.exe", "extract away/setup.exe out",
                                "cd away && '" QXARC_PATH "' test setup.exe", "test ./away/../away/setup.exe"}) {
        SCOPED_TRACE(Command);
        TRun Refused = std::string(Command).rfind("cd ", 0) == 0 ? Shell(Command) : Run(Command);
        EXPECT_EQ(Refused.Status, 1);
        EXPECT_EQ(Refused.Err, Command == std::string("test ./away/../away/setup.exe")
                                   ? "qxarc: missing volume " + Root.string() + "/./away/../away/SERVER15.CAB\n"
                                   : Missing);
    }
    EXPECT_FALSE(std::filesystem::exists(Root / "out"));
    TRun Found = Run("test --volumes media away/setup.exe");
    EXPECT_EQ(Found.Status, 0) << Found.Err;
    EXPECT_NE(Found.Out.find("checked: 3 volume(s) against " + (Root / "away/setup.exe").string()), std::string::npos)
        << Found.Out;
    TRun Extracted = Run("extract --volumes media away/setup.exe out");
    EXPECT_EQ(Extracted.Status, 0) << Extracted.Err;
    EXPECT_TRUE(qxtest::ReadHostFile(Root / "out/big.bin") == Big);
    // An archive given that is not there is named as typed.
    TRun None = Run("test media/SERVER15.XYZ");
    EXPECT_EQ(None.Status, 1);
    EXPECT_EQ(None.Err, "qxarc: no such archive: media/SERVER15.XYZ\n");
}

// A volume cut short is named, as the user would type it, wherever the cut
// falls; with the manifest beside the set it is refused before any of it is
// read.
TEST_F(QxarcMediaTest, ACutVolumeIsNamedWhereverItIsCut) {
    const std::string Side = qxtest::ReadHostFile(Root / "media/SERVER15.SHA256");
    struct TCase {
        const char* Volume;
        const char* Where;
        const char* Disk;
    };
    const TCase kCases[] = {
        {"SERVER15.002", "in its header", "2"},      {"SERVER15.002", "in a block", "2"},
        {"SERVER15.002", "at a block's end", "2"},   {"SERVER15.002", "in half", "2"},
        {"SERVER15.003", "in a block", "3"},         {"SERVER15.CAB", "in the set's header", "1"},
        {"SERVER15.CAB", "in a block", "1"},         {"SERVER15.CAB", "at a block's end", "1"},
    };
    for (const TCase& Case : kCases) {
        SCOPED_TRACE(std::string(Case.Volume) + " cut " + Case.Where);
        std::filesystem::remove_all(Root / "media");
        ASSERT_EQ(Run("pack -o media/SERVER15.CAB --volume-size 80 tree").Status, 0);
        const std::filesystem::path Path = Root / "media" / Case.Volume;
        const std::string Whole = qxtest::ReadHostFile(Path);
        const bool First = std::string(Case.Volume) == "SERVER15.CAB";
        const qxtest::TCutPoints Cut = qxtest::CutPoints(Whole, First);
        const std::string Where = Case.Where;
        const std::size_t At = Where.find("header") != std::string::npos ? Cut.InHeader
                               : Where == "in a block"                   ? Cut.InBlock
                               : Where == "at a block's end"             ? Cut.AtBoundary
                                                                         : Whole.size() / 2;
        ASSERT_LT(At, Whole.size());
        qxtest::WriteHostFile(Path, Whole.substr(0, At));

        const std::string Named = "Erro lendo um Stream: " + Path.string();
        const std::string Said = First && At == Cut.InHeader
                                     ? "N\xC3\xA3o foi poss\xC3\xADvel ler o arquivo !\n\n" + Named
                                     : Named;
        std::filesystem::remove(Root / "media/SERVER15.SHA256");
        for (const char* Command : {"test media/SERVER15.CAB", "extract media/SERVER15.CAB out"}) {
            SCOPED_TRACE(Command);
            TRun Refused = Run(Command);
            EXPECT_EQ(Refused.Status, 1);
            EXPECT_NE(Refused.Err.find(Said + "\n"), std::string::npos) << Refused.Err;
            // No path of the system's own (a drive of its own for each folder) is shown.
            EXPECT_EQ(Refused.Err.find(":\\"), std::string::npos) << Refused.Err;
        }
        std::filesystem::remove_all(Root / "out");
        qxtest::WriteHostFile(Root / "media/SERVER15.SHA256", Side);
        TRun Checked = Run("test media/SERVER15.CAB");
        EXPECT_EQ(Checked.Status, 1);
        const std::string Damaged = "O Disco n\xC2\xBA [ " + std::string(Case.Disk) + " ] (" + Case.Volume +
                                    ") est\xC3\xA1 danificado ou n\xC3\xA3o \xC3\xA9 o disco certo !";
        EXPECT_NE(Checked.Err.find(Damaged), std::string::npos) << Checked.Err;
    }
}

// The product version is given when sealing, and list shows it; a text that
// is no version is a usage failure.
TEST_F(QxarcMediaTest, TheVersionGivenWhenSealingIsListed) {
    TRun Sealed = Run("seal --embed --product-version 1.5.2 -o one.exe setup.exe media/SERVER15.CAB");
    ASSERT_EQ(Sealed.Status, 0) << Sealed.Err;
    TRun Listed = Run("list one.exe");
    EXPECT_EQ(Listed.Status, 0) << Listed.Err;
    EXPECT_EQ(Listed.Out.rfind("version 1.5.2\n", 0), 0u) << Listed.Out;
    // A program sealed without one lists its entries alone.
    ASSERT_EQ(Run("seal --embed -o plain.exe setup.exe media/SERVER15.CAB").Status, 0);
    Listed = Run("list plain.exe");
    EXPECT_EQ(Listed.Out.find("version"), std::string::npos) << Listed.Out;
    for (const char* Bad : {"'Servidor Quorvex'", "''", "'1.5\n2'"}) {
        SCOPED_TRACE(Bad);
        EXPECT_EQ(Run(std::string("seal --product-version ") + Bad + " -o bad.exe setup.exe media/SERVER15.CAB").Status, 2);
        EXPECT_FALSE(std::filesystem::exists(Root / "bad.exe"));
    }
}

TEST_F(QxarcMediaTest, SealRefusesASetThatDiffersFromItsManifestAndLeavesTheProgramAlone) {
    FlipByte(Root / "media/SERVER15.002", 10);
    for (const char* Command : {"seal setup.exe media/SERVER15.CAB", "seal --embed setup.exe media/SERVER15.CAB"}) {
        SCOPED_TRACE(Command);
        TRun Refused = Run(Command);
        EXPECT_EQ(Refused.Status, 1);
        EXPECT_NE(Refused.Err.find(kDisk2Damaged), std::string::npos) << Refused.Err;
        EXPECT_EQ(qxtest::ReadHostFile(Root / "setup.exe"), qxtest::MakeProgram());
    }
    std::filesystem::remove(Root / "media/SERVER15.SHA256");
    EXPECT_EQ(Run("seal setup.exe media/SERVER15.CAB").Status, 1);
    EXPECT_EQ(Run("seal setup.exe").Status, 2);
}

}  // namespace
