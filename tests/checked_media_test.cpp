// Checked media: the manifest of a set, the check of a volume against it, and
// the restore and the scanner refusing a volume that differs before any of
// its bytes are used.
#include <cctype>
#include <functional>

#include "archive/archive_scanner.h"
#include "archive/archive_writer.h"
#include "archive/backup.h"
#include "archive/manifest.h"
#include "archive/texts.h"
#include "archive/volume_check.h"
#include "platform/error.h"
#include "platform/files.h"
#include "test_support.h"

using qxtest::Stamp;

namespace {

const int32_t kWhen = Stamp(2015, 5, 20, 8, 0, 0);
const std::string kDamaged = "A lista de verifica\xE7\xE3o dos discos est\xE1 danificada !";

std::string Damaged(const std::string& Disk, const std::string& Volume) {
    return "O Disco n\xBA [ " + Disk + " ] (" + Volume + ") est\xE1 danificado ou n\xE3o \xE9 o disco certo !";
}

TVolumeSum Line(const std::string& Name, const std::string& Content) {
    TSha256 Sum;
    Sum.Update(Content.data(), Content.size());
    return {Name, static_cast<int64_t>(Content.size()), Sum.Final()};
}

TEST(Manifest, TextReadsBackAndIsTheChecksumListForm) {
    TManifest Written;
    Written.Volumes = {Line("SERVER15.CAB", "abc"), Line("SERVER15.002", "")};
    std::string Text = Written.Text();
    EXPECT_NE(Text.find("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  SERVER15.CAB\n"),
              std::string::npos);
    EXPECT_NE(Text.find("# size 3 SERVER15.CAB\n"), std::string::npos);
    TManifest Read = TManifest::Parse(Text);
    ASSERT_EQ(Read.Volumes.size(), 2u);
    for (std::size_t I = 0; I < 2; ++I) {
        EXPECT_EQ(Read.Volumes[I].Name, Written.Volumes[I].Name);
        EXPECT_EQ(Read.Volumes[I].Size, Written.Volumes[I].Size);
        EXPECT_EQ(Read.Volumes[I].Digest, Written.Volumes[I].Digest);
    }
    EXPECT_EQ(Read.Find("C:\\MEDIA\\server15.002"), &Read.Volumes[1]);
    EXPECT_EQ(Read.Find("C:\\MEDIA\\SERVER15.003"), nullptr);
}

// The product version rides on a comment line: it reads back, and a manifest
// written before it was kept (or by the common tool) reads as one without.
TEST(Manifest, TheVersionReadsBackAndAManifestWithoutOneStillReads) {
    TManifest Written;
    Written.Volumes = {Line("SERVER15.CAB", "abc")};
    const std::string Old = Written.Text();
    Written.Version = "1.5.3-rc1";
    const std::string Text = Written.Text();
    EXPECT_NE(Text.find("# version 1.5.3-rc1\n"), std::string::npos);
    EXPECT_EQ(TManifest::Parse(Text).Version, "1.5.3-rc1");
    EXPECT_EQ(TManifest::Parse(Old).Version, "");
    EXPECT_EQ(TManifest::Parse(Old).Volumes.size(), 1u);
    for (const char* Good : {"1.5.2", "2026.12", "1.5.3-rc1+b7", "R2"}) EXPECT_TRUE(TManifest::ValidVersion(Good)) << Good;
    for (const char* Bad : {"", ".1", "1 5", "Quorvex\"", "1.5/2", "123456789012345678901234567890123"})
        EXPECT_FALSE(TManifest::ValidVersion(Bad)) << Bad;
}

TEST(Manifest, ALineWithoutSizeAsTheCommonToolWritesItComparesTheSumAlone) {
    std::string Hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    TManifest M = TManifest::Parse(Hex + " *SERVER15.CAB\r\n\n");
    ASSERT_EQ(M.Volumes.size(), 1u);
    EXPECT_EQ(M.Volumes[0].Name, "SERVER15.CAB");
    EXPECT_EQ(M.Volumes[0].Size, -1);
}

// Every refusal says where and why after the one sentence the installer
// and the people who read it know: the line, counted over every line of the
// text, and the reason.
std::string Refused(std::size_t Line, const std::string& Reason) {
    return kDamaged + "\rlinha " + std::to_string(Line) + ": " + Reason;
}

std::string Named(const char* Reason, const std::string& Name) { return FormatMessage1(Reason, Name); }

TEST(Manifest, TextThatIsNotAManifestIsRefused) {
    std::string Hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::string kEmpty = kDamaged + "\ra lista n\xE3o traz a soma de nenhum volume";
    struct TCase {
        const char* Label;
        std::string Text;
        std::string Refusal;
        bool ListTakes = false;  // a checksum list may hold it, the sealed part never does
    };
    const TCase kCases[] = {
        {"nothing", "", kEmpty},
        {"comments only", "# size 3 A.CAB\n", kEmpty},
        {"short sum", Hex.substr(1) + "  A.CAB\n", Refused(1, "a soma tem 63 d\xEDgitos hexadecimais, e n\xE3o 64")},
        {"a longer sum (SHA-512)", Hex + Hex + "  A.CAB\n", Refused(1, Named(ArchiveText::LineSumLength, "128"))},
        {"not hex", "x" + Hex.substr(1) + "  A.CAB\n", Refused(1, ArchiveText::LineNotASum)},
        {"one space", Hex + " A.CAB\n", Refused(1, ArchiveText::LineSeparator)},
        {"a colon", Hex + ": A.CAB\n", Refused(1, ArchiveText::LineSeparator)},
        // Neither sha256sum nor shasum writes a tab there (and shasum's check refuses one).
        {"a tab between sum and name", Hex + "\tA.CAB\n",
         Refused(1, "soma e nome separados por tabula\xE7\xE3o: o sha256sum os separa com dois espa\xE7os ou com "
                    "espa\xE7o e asterisco")},
        {"a tab after the space", Hex + " \tA.CAB\n", Refused(1, ArchiveText::LineTab)},
        {"no name", Hex + "  \n", Refused(1, "falta o nome do volume")},
        {"no separator", Hex + "\n", Refused(1, ArchiveText::LineNoName)},
        {"a folder in the name", Hex + "  ..\\A.CAB\n", Refused(1, Named(ArchiveText::LineFolder, "..\\A.CAB"))},
        {"a drive in the name", Hex + "  C:A.CAB\n", Refused(1, Named(ArchiveText::LineFolder, "C:A.CAB"))},
        {"a name of dots alone", Hex + "  ..\n", Refused(1, Named(ArchiveText::LineNotAFile, ".."))},
        {"a carriage return inside the name", Hex + "  A.C\rB\r\n", Refused(1, ArchiveText::LineControl)},
        {"a control character in the name", Hex + "  A.CAB\x1b\n", Refused(1, ArchiveText::LineControl)},
        {"a size for no volume", "# size 3 B.CAB\n" + Hex + "  A.CAB\n",
         Refused(1, Named(ArchiveText::LineSizeOfNone, "B.CAB"))},
        {"a size twice", "# size 3 A.CAB\n# size 3 A.CAB\n" + Hex + "  A.CAB\n",
         Refused(2, Named(ArchiveText::LineSizeTwice, "A.CAB"))},
        {"a size that is no number", "# size 3x A.CAB\n" + Hex + "  A.CAB\n", Refused(1, ArchiveText::LineBadSize)},
        {"a negative size", "# size -3 A.CAB\n" + Hex + "  A.CAB\n", Refused(1, ArchiveText::LineBadSize)},
        {"a size for a name with a control character", "# size 3 A.CAB\x1b\n" + Hex + "  A.CAB\n",
         Refused(1, ArchiveText::LineControl)},
        {"a version twice", "# version 1.5\n# version 1.5\n" + Hex + "  A.CAB\n",
         Refused(2, ArchiveText::LineVersionTwice)},
        {"an empty version", "# version \n" + Hex + "  A.CAB\n", Refused(1, ArchiveText::LineBadVersion)},
        {"a version with a control character", "# version 1.5\x1b[2J\n" + Hex + "  A.CAB\n",
         Refused(1, ArchiveText::LineBadVersion)},
        {"a version with spaces", "# version Servidor Quorvex\n" + Hex + "  A.CAB\n",
         Refused(1, ArchiveText::LineBadVersion)},
        // Blank lines, comments and line ends of either kind all count.
        {"the line is counted over every line", "# lista\r\n\r\n" + Hex + "  A.CAB\r\nleia-me\r\n",
         Refused(4, "n\xE3o \xE9 uma linha de soma: \"<soma>  NOME\", \"<soma> *NOME\" ou \"SHA256 (NOME) = <soma>\", "
                    "a soma com 64 d\xEDgitos hexadecimais")},
        // What only a list a person made may hold: the sealed part never does.
        {"a byte-order mark", "\xEF\xBB\xBF" + Hex + "  A.CAB\n", Refused(1, ArchiveText::LineNotASum), true},
        {"a name in this folder", Hex + "  ./A.CAB\n", Refused(1, Named(ArchiveText::LineFolder, "./A.CAB")), true},
        {"the tagged form", "SHA256 (A.CAB) = " + Hex + "\n", Refused(1, ArchiveText::LineNotASum), true},
    };
    for (const TCase& Case : kCases) {
        SCOPED_TRACE(Case.Label);
        try {
            TManifest::Parse(Case.Text);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), Case.Refusal);
        }
        // A list a person made is held to the same, but for the forms it may take.
        if (Case.ListTakes) {
            EXPECT_EQ(TManifest::Parse(Case.Text, mfChecksumList).Volumes.size(), 1u);
            continue;
        }
        try {
            TManifest::Parse(Case.Text, mfChecksumList);
            ADD_FAILURE() << "accepted as a checksum list";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), Case.Refusal);
        }
    }
    // A name twice, in any case, is named.
    try {
        TManifest::Parse(Hex + "  A.CAB\n" + Hex + "  a.cab\n");
        ADD_FAILURE() << "accepted";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), FormatMessage1(ArchiveText::ManifestVolumeTwice, "a.cab"));
    }
}

// The forms the common tools write: sha256sum and shasum in text and binary
// mode, with --tag, on names given as ./NAME (or .\NAME on Windows), saved
// with a byte-order mark and CRLF line ends by an editor. Each reads as the
// same list, and writes the one form that the sealed part holds.
TEST(Manifest, AChecksumListInAnyFormTheCommonToolsWriteReadsAsTheSameList) {
    const std::string A = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::string B = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    std::string UpperB = B;
    for (char& C : UpperB) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    TManifest Expected;
    Expected.Volumes = {Line("SERVER15.CAB", "abc"), Line("SERVER15.002", "")};
    for (TVolumeSum& Volume : Expected.Volumes) Volume.Size = -1;
    const std::pair<const char*, std::string> kForms[] = {
        {"text mode", A + "  SERVER15.CAB\n" + B + "  SERVER15.002\n"},
        {"binary mode", A + " *SERVER15.CAB\n" + B + " *SERVER15.002\n"},
        {"names in this folder", A + "  ./SERVER15.CAB\n" + B + " *./SERVER15.002\n"},
        {"names in this folder, Windows", A + "  .\\SERVER15.CAB\n" + B + "  .\\SERVER15.002\n"},
        {"tagged", "SHA256 (SERVER15.CAB) = " + A + "\nSHA256 (SERVER15.002) = " + UpperB + "\n"},
        {"tagged, in this folder", "SHA256 (./SERVER15.CAB) = " + A + "\nSHA256 (./SERVER15.002) = " + B + "\n"},
        {"byte-order mark and CRLF", "\xEF\xBB\xBF" + A + "  SERVER15.CAB\r\n" + B + "  SERVER15.002\r\n"},
        {"byte-order mark before a comment", "\xEF\xBB\xBF# somas\r\nSHA256 (SERVER15.CAB) = " + A + "\r\n" + B +
                                                 " *./SERVER15.002"},
    };
    for (const auto& [Label, Text] : kForms) {
        SCOPED_TRACE(Label);
        TManifest Read = TManifest::Parse(Text, mfChecksumList);
        EXPECT_EQ(Read.Text(), Expected.Text());
        // What is written is what the sealed part's reader takes, unchanged.
        EXPECT_EQ(TManifest::Parse(Read.Text()).Text(), Expected.Text());
    }
    // With a byte-order mark the names are UTF-8, written back in the system's code page.
    TManifest Accented = TManifest::Parse("\xEF\xBB\xBF" + A + "  INSTALA\xC3\x87\xC3\x83O.CAB\n", mfChecksumList);
    EXPECT_EQ(Accented.Volumes[0].Name, "INSTALA\xC7\xC3O.CAB");
}

// A list a person made may name this folder and no other, and only the sum
// the seal checks.
TEST(Manifest, AChecksumListNamesOnlyVolumesBesideItWithTheirSha256) {
    const std::string Hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::pair<std::string, std::string> kCases[] = {
        {Hex + "  ././A.CAB\n", Refused(1, Named(ArchiveText::LineFolder, "./A.CAB"))},
        {Hex + "  ./../A.CAB\n", Refused(1, Named(ArchiveText::LineFolder, "../A.CAB"))},
        {Hex + "  ../A.CAB\n", Refused(1, Named(ArchiveText::LineFolder, "../A.CAB"))},
        {Hex + "  ./sub/A.CAB\n", Refused(1, Named(ArchiveText::LineFolder, "sub/A.CAB"))},
        {Hex + "  .\\..\\A.CAB\n", Refused(1, Named(ArchiveText::LineFolder, "..\\A.CAB"))},
        {Hex + "  /media/A.CAB\n", Refused(1, Named(ArchiveText::LineFolder, "/media/A.CAB"))},
        {Hex + "  ./\n", Refused(1, ArchiveText::LineNoName)},
        {Hex + "  ./..\n", Refused(1, Named(ArchiveText::LineNotAFile, ".."))},
        {"SHA256 (../A.CAB) = " + Hex + "\n", Refused(1, Named(ArchiveText::LineFolder, "../A.CAB"))},
        {"SHA256 () = " + Hex + "\n", Refused(1, ArchiveText::LineNoName)},
        {"SHA256 (A.CAB) = " + Hex.substr(2) + "\n", Refused(1, Named(ArchiveText::LineSumLength, "62"))},
        {"SHA256 (A.CAB) = \n", Refused(1, ArchiveText::LineNotASum)},
        {"SHA256 (A.CAB)= " + Hex + "\n", Refused(1, ArchiveText::LineNotASum)},
        {"MD5 (A.CAB) = 900150983cd24fb0d6963f7d28e17f72\n", Refused(1, "a soma \xE9 MD5, e n\xE3o SHA256")},
        {"SHA1 (A.CAB) = a9993e364706816aba3e25717850c26c9cd0d89d\n", Refused(1, Named(ArchiveText::LineOtherSum, "SHA1"))},
        {"900150983cd24fb0d6963f7d28e17f72  A.CAB\n", Refused(1, Named(ArchiveText::LineSumLength, "32"))},
        // sha256sum's escaped line, for a name with a backslash or a line break.
        {"\\" + Hex + "  back\\\\slash\n", Refused(1, ArchiveText::LineNotASum)},
        {Hex + "  A.CAB\n\xEF\xBB\xBF" + Hex + "  B.CAB\n", Refused(2, ArchiveText::LineNotASum)},
        {"\xEF\xBB\xBF" + Hex + "  \xE9.CAB\n", Refused(1, ArchiveText::LineNotCp1252)},
        {"\xEF\xBB\xBF" + Hex + "  \xE2\x82\xAC\xF0\x9F\x98\x80.CAB\n", Refused(1, ArchiveText::LineNotCp1252)},
    };
    for (const auto& [Text, Refusal] : kCases) {
        SCOPED_TRACE(Text);
        try {
            TManifest::Parse(Text, mfChecksumList);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), Refusal);
        }
    }
    // A name given once in this folder and once bare is one name given twice.
    try {
        TManifest::Parse(Hex + "  ./A.CAB\n" + "SHA256 (a.cab) = " + Hex + "\n", mfChecksumList);
        ADD_FAILURE() << "accepted";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), FormatMessage1(ArchiveText::ManifestVolumeTwice, "a.cab"));
    }
}

// The set's order comes from the names, never from the order of the lines:
// the name the set is opened by, then .002, .003, ... A reader of a sealed
// program, which is given no name, takes the line whose extension is no disk
// number for the first. (What seal makes of each kind of manifest is in
// qxarc_media_test.cpp.)
TEST(Manifest, TheSetsOrderComesFromTheNames) {
    auto Lines = [](std::initializer_list<const char*> Names) {
        TManifest M;
        for (const char* Name : Names) M.Volumes.push_back(Line(Name, Name));
        return M;
    };
    auto Names = [](const TManifest& M) {
        std::string Joined;
        for (const TVolumeSum& V : M.Volumes) Joined += (Joined.empty() ? "" : " ") + V.Name;
        return Joined;
    };
    struct TCase {
        const char* Label;
        TManifest Manifest;
        const char* FirstVolume;
        std::string Expected;  // the names in order, or the refusal
    };
    const TCase kCases[] = {
        {"the common tool's order", Lines({"SERVER15.002", "SERVER15.003", "SERVER15.CAB"}), "",
         "SERVER15.CAB SERVER15.002 SERVER15.003"},
        {"the first volume named by a path, in another case",
         Lines({"server15.003", "SERVER15.CAB", "Server15.002"}), "C:\\MEDIA\\Server15.cab",
         "SERVER15.CAB Server15.002 server15.003"},
        {"a first volume without an extension", Lines({"SET.002", "SET"}), "", "SET SET.002"},
        {"a first volume numbered 001", Lines({"SET.002", "SET.001"}), "", "SET.001 SET.002"},
        {"only further volumes", Lines({"SERVER15.002", "SERVER15.003"}), "", kDamaged},
        {"only further volumes, the first named",
         Lines({"SERVER15.002", "SERVER15.003"}), "SERVER15.CAB",
         FormatMessage1(ArchiveText::ManifestLacksVolume, "SERVER15.CAB")},
        {"two volumes that could be first", Lines({"SERVER15.CAB", "SERVER15.002", "OTHER.CAB"}), "",
         FormatMessage1(ArchiveText::ManifestForeignVolume, "OTHER.CAB")},
        {"another set's further volume", Lines({"SERVER15.CAB", "OTHER.002"}), "",
         FormatMessage1(ArchiveText::ManifestForeignVolume, "OTHER.002")},
        {"a further volume twice, in another case", Lines({"SERVER15.CAB", "SERVER15.002", "server15.002"}), "",
         FormatMessage1(ArchiveText::ManifestVolumeTwice, "server15.002")},
        {"a gap", Lines({"SERVER15.004", "SERVER15.CAB", "SERVER15.002"}), "",
         FormatMessage1(ArchiveText::ManifestGap, "SERVER15.003")},
        {"a number past the last disk", Lines({"SERVER15.CAB", "SERVER15.1000"}), "",
         FormatMessage1(ArchiveText::ManifestForeignVolume, "SERVER15.1000")},
    };
    for (const TCase& Case : kCases) {
        SCOPED_TRACE(Case.Label);
        std::string Got;
        try {
            TManifest Ordered = Case.Manifest.InSetOrder(Case.FirstVolume);
            Got = Names(Ordered);
            // Each line keeps its own sum and size.
            for (const TVolumeSum& V : Ordered.Volumes) EXPECT_EQ(V.Digest, Line(V.Name, V.Name).Digest) << V.Name;
        } catch (const Exception& E) {
            Got = E.Message();
        }
        EXPECT_EQ(Got, Case.Expected);
    }
}

class CheckedMediaTest : public qxtest::TScratch {
protected:
    void SetUp() override { Fresh(); }
    // An empty drive C: with the set in C:\MEDIA and its manifest; what each
    // case of a table starts from.
    void Fresh() {
        TScratch::SetUp();
        posix::SetDialogScript(&Dialogs);
        Volumes = Pack(OnC("MEDIA"), 1);
        Manifest = {};
        for (const auto& V : Volumes) Manifest.Volumes.push_back(SumFile(V));
    }
    // A set of three volumes; Seed makes another set of the same shape.
    std::vector<std::string> Pack(const std::filesystem::path& Folder, unsigned Seed) {
        std::filesystem::create_directories(Folder);
        std::string First = "C:\\" + Folder.filename().string() + "\\SERVER15.CAB";
        TArchiveWriter Writer(First, "Servidor", 24 * 1024);
        Big = qxtest::Noise(50000, Seed);
        Writer.AddFile("C:\\S\\big.bin", kWhen, Big);
        Writer.AddFile("C:\\S\\small.txt", kWhen, "tail");
        Writer.Finish();
        return Writer.Volumes();
    }
    void FlipByte(const std::filesystem::path& Path) {
        std::string Bytes = qxtest::ReadHostFile(Path);
        Bytes[Bytes.size() / 2] ^= 0x01;
        qxtest::WriteHostFile(Path, Bytes);
    }

    // The ways a volume can differ from its manifest; each names the disk it hits.
    struct TDamage {
        const char* Label;
        std::function<void(CheckedMediaTest&)> Make;
        const char* Disk;
        const char* Volume;
    };
    static std::vector<TDamage> Damages() {
        return {
            {"a byte flipped in disk 2", [](CheckedMediaTest& T) { T.FlipByte(T.OnC("MEDIA/SERVER15.002")); }, "2",
             "SERVER15.002"},
            {"disk 2 cut short",
             [](CheckedMediaTest& T) {
                 std::filesystem::resize_file(T.OnC("MEDIA/SERVER15.002"),
                                              std::filesystem::file_size(T.OnC("MEDIA/SERVER15.002")) - 1);
             },
             "2", "SERVER15.002"},
            {"disk 2 of another set",
             [](CheckedMediaTest& T) {
                 std::string Ours = T.Big;
                 T.Pack(T.OnC("OTHER"), 2);
                 T.Big = Ours;
                 std::filesystem::copy_file(T.OnC("OTHER/SERVER15.002"), T.OnC("MEDIA/SERVER15.002"),
                                            std::filesystem::copy_options::overwrite_existing);
             },
             "2", "SERVER15.002"},
            {"a byte flipped in disk 1", [](CheckedMediaTest& T) { T.FlipByte(T.OnC("MEDIA/SERVER15.CAB")); }, "1",
             "SERVER15.CAB"},
            {"disk 3 unknown to the manifest", [](CheckedMediaTest& T) { T.Manifest.Volumes.pop_back(); }, "3",
             "SERVER15.003"},
        };
    }

    posix::TDialogScript Dialogs;
    TBackupFile Backup;
    std::vector<std::string> Volumes;
    TManifest Manifest;
    std::string Big;
};

TEST_F(CheckedMediaTest, EachVolumeOfASetIsGoodAndEachKindOfDamageHasItsVerdict) {
    ASSERT_EQ(Volumes.size(), 3u);
    for (const auto& V : Volumes) {
        TFileStream Volume(V, fmOpenReadShared);
        EXPECT_EQ(CheckVolume(Manifest, V, Volume), vvGood) << V;
    }
    std::string Disk2 = "C:\\MEDIA\\SERVER15.002";
    std::string Saved = qxtest::ReadHostFile(OnC("MEDIA/SERVER15.002"));
    auto Verdict = [&](const std::string& Name) {
        TFileStream Volume(Disk2, fmOpenReadShared);
        return CheckVolume(Manifest, Name, Volume);
    };
    FlipByte(OnC("MEDIA/SERVER15.002"));
    EXPECT_EQ(Verdict(Disk2), vvWrongSum);
    qxtest::WriteHostFile(OnC("MEDIA/SERVER15.002"), Saved + "x");
    EXPECT_EQ(Verdict(Disk2), vvWrongSize);
    qxtest::WriteHostFile(OnC("MEDIA/SERVER15.002"), Saved);
    EXPECT_EQ(Verdict(Disk2), vvGood);
    EXPECT_EQ(Verdict("C:\\MEDIA\\SERVER15.004"), vvUnknown);
}

TEST_F(CheckedMediaTest, CheckedCopyHoldsExactlyTheBytesChecked) {
    TFileStream Volume(Volumes[1], fmOpenReadShared);
    {
        TFileStream Copy("C:\\COPY.002", fmCreate);
        EXPECT_EQ(CheckVolume(Manifest, Volumes[1], Volume, 0, -1, &Copy), vvGood);
    }
    EXPECT_EQ(qxtest::ReadHostFile(OnC("COPY.002")), qxtest::ReadHostFile(OnC("MEDIA/SERVER15.002")));
    EXPECT_EQ(Volume.Position(), 0);
}

TEST_F(CheckedMediaTest, RestoreRefusesADifferingVolumeBeforeUsingAnyOfItsBytes) {
    for (const TDamage& Damage : Damages()) {
        SCOPED_TRACE(Damage.Label);
        Fresh();
        Damage.Make(*this);
        TBackupFile Restorer;
        Restorer.Manifest = Manifest;
        int64_t DoneBeforeDisk = -1;
        Restorer.OnNeedDisk = [&](TBackupFile& Sender, uint16_t, bool&) { DoneBeforeDisk = Sender.BytesDone(); };
        int64_t DoneAtCheck = 0;
        Restorer.OnProgress = [&](TBackupFile& Sender, std::string, TPercentage, bool&) {
            DoneAtCheck = Sender.BytesDone();
        };
        try {
            Restorer.Restore("C:\\MEDIA\\SERVER15.CAB", "C:\\DEST");
            ADD_FAILURE() << "restored";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), Damaged(Damage.Disk, Damage.Volume));
        }
        if (std::string(Damage.Disk) == "1") {
            // Not even the header was read: nothing was made.
            EXPECT_FALSE(std::filesystem::exists(OnC("DEST")));
        } else {
            // No block was decoded after the disk was asked for.
            EXPECT_EQ(DoneAtCheck, DoneBeforeDisk);
            std::string Cut = qxtest::ReadHostFile(OnC("DEST/big.bin"));
            EXPECT_TRUE(Cut == Big.substr(0, Cut.size())) << "the cut file is not the set's own bytes";
        }
    }
}

TEST_F(CheckedMediaTest, ScannerRefusesADifferingVolumeBeforeReadingIt) {
    for (const TDamage& Damage : Damages()) {
        SCOPED_TRACE(Damage.Label);
        Fresh();
        Damage.Make(*this);
        TArchiveScanner Scanner;
        Scanner.Manifest = Manifest;
        int64_t DoneBeforeDisk = -1;
        Scanner.OnNeedVolume = [&](const std::string&, uint16_t, std::string&) {
            DoneBeforeDisk = Scanner.BytesDone();
            return true;
        };
        try {
            Scanner.Scan("C:\\MEDIA\\SERVER15.CAB");
            ADD_FAILURE() << "scanned";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), Damaged(Damage.Disk, Damage.Volume));
        }
        if (std::string(Damage.Disk) != "1") {
            EXPECT_EQ(Scanner.BytesDone(), DoneBeforeDisk);
        }
    }
}

TEST_F(CheckedMediaTest, GoodSetRestoresAndScansWithItsManifest) {
    Backup.Manifest = Manifest;
    Backup.OnNeedDisk = [](TBackupFile&, uint16_t, bool&) {};
    EXPECT_EQ(Backup.Restore("C:\\MEDIA\\SERVER15.CAB", "C:\\DEST"), 2);
    EXPECT_EQ(qxtest::ReadHostFile(OnC("DEST/big.bin")), Big);
    TArchiveScanner Scanner;
    Scanner.Manifest = Manifest;
    Scanner.OnNeedVolume = [](const std::string&, uint16_t, std::string&) { return true; };
    EXPECT_TRUE(Scanner.Scan("C:\\MEDIA\\SERVER15.CAB"));
    EXPECT_EQ(Scanner.Volumes().size(), 3u);
}

}  // namespace
