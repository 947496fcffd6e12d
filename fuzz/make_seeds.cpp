// Writes the seed inputs of the fuzz targets: blocks of every item kind for
// fuzz_decode, small archive sets for fuzz_restore (well-formed ones from the
// writer and damaged ones made by hand), sealed programs for fuzz_seal,
// manifests for fuzz_manifest, command lines for fuzz_cmdline and install
// records for fuzz_record.
//
//   fuzz_seeds OUTDIR    writes OUTDIR/<target>/* for each target
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/format.h"
#include "archive/lzrw1kh.h"
#include "archive/program_overlay.h"
#include "archive/volume_check.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/posix/posix_io.h"
#include "restore_input.h"
#include "seal_input.h"
#include "tests/program_file.h"

namespace fs = std::filesystem;

namespace {

// Packed in the MS-DOS date and time layout: years since 1980 from bit 9 of the high half, month
// from bit 5, day below it, and in the low half hours from bit 11. Here 35 << 9 | 5 << 5 | 20 is
// 0x46B4 and 8 << 11 is 0x4000, giving 0x46B44000, which still fits a positive int32_t. A fixed
// stamp keeps the seeds the same from run to run.
constexpr int32_t kStamp = static_cast<int32_t>((((2015 - 1980) << 9 | 5 << 5 | 20) << 16) | (8 << 11));

// Makes the missing parent folders first, so a target's folder comes into being with its first
// seed. Binary mode matters because seeds hold zero bytes and deliberate CR LF pairs that must
// reach the target unchanged; a seed of the same name from an earlier run is replaced.
void Save(const fs::path& Path, const std::string& Bytes) {
    fs::create_directories(Path.parent_path());
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// Reads the whole file byte for byte; stream iterators taken from the buffer skip no white space,
// which a formatted read would.
std::string Load(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

// A linear congruential generator, so the same Size and Seed give the same bytes on each run.
// Unsigned arithmetic wraps by definition, and the top byte is taken because the low bits of such
// a generator repeat quickly. With Seed 3 the first state is 3310558080 and the first byte 197.
std::string Noise(std::size_t Size, unsigned Seed) {
    std::string S(Size, '\0');
    for (auto& C : S) {
        Seed = Seed * 1103515245u + 12345u;
        C = static_cast<char>(Seed >> 24);
    }
    return S;
}

// Compressible text of exactly Size bytes: the loop may overshoot by part of a phrase and substr
// cuts it back. The number wraps after 36, so the text repeats every 804 bytes (10 phrases of 21
// and 27 of 22); Text(900) therefore ends in 96 bytes that were seen before.
std::string Text(std::size_t Size) {
    std::string S;
    for (int I = 0; S.size() < Size; ++I) S += "linha " + std::to_string(I % 37) + " do registro; ";
    return S.substr(0, Size);
}

// Little-endian bytes for sets that the writer would never make.
struct TBytes {
    // The bytes built so far. Each method appends here and returns the builder itself, so a volume
    // is written as one chain that ends in .Data, copied out before the temporary builder is gone.
    std::string Data;
    // Takes any value, negative or huge, and checks nothing; that is what lets a seed state a
    // length that does not match the bytes after it.
    TBytes& Int(int32_t Value) {
        uint8_t B[4];
        archive_format::PutInt32(B, Value);
        Data.append(reinterpret_cast<char*>(B), 4);
        return *this;
    }
    // Adds the bytes with no length before them. A value with a zero byte inside must come as a
    // std::string built with its length, since a plain literal would end at the zero.
    TBytes& Raw(const std::string& Value) {
        Data += Value;
        return *this;
    }
    // The length prefix comes from the string itself, so it is right each time; a seed that needs
    // a wrong one calls Int and Raw instead.
    TBytes& Name(const std::string& Value) { return Int(static_cast<int32_t>(Value.size())).Raw(Value); }
    // The shortest start of a first volume used here: a one-letter title with its length and two
    // numbers, 13 bytes in all. Second volumes are built without it and begin directly with a
    // stream.
    TBytes& Header() { return Name("T").Int(100).Int(1); }
    // Remaining counts each block together with its own 4-byte length, and has to be known before
    // the blocks are written, hence two passes. For the single block Stored("one"), 4 bytes long,
    // the result is the signature, 8, 4, then 0x80 and "one". No blocks gives a Remaining of 0.
    TBytes& Stream(const std::vector<std::string>& Blocks) {
        int32_t Remaining = 0;
        for (const auto& B : Blocks) Remaining += static_cast<int32_t>(B.size() + 4);
        Raw(std::string("ECS\0", 4)).Int(Remaining);
        for (const auto& B : Blocks) Int(static_cast<int32_t>(B.size())).Raw(B);
        return *this;
    }
    // A whole file record: name, stamp, then the stream. A file carried on from the volume before
    // has no name or stamp of its own, so those seeds call Stream alone.
    TBytes& Entry(const std::string& Stored, const std::vector<std::string>& Blocks) {
        return Name(Stored).Int(kStamp).Stream(Blocks);
    }
};

// Encodes Content as one block; it does not split, so the caller keeps Content within a block's
// size. EncodeBlock writes into a buffer of kBufferSize and returns the length used, and only
// those bytes are kept.
std::string Encoded(const std::string& Content) {
    std::vector<uint8_t> Out(lzrw1kh::kBufferSize);
    std::size_t N = EncodeBlock(reinterpret_cast<const uint8_t*>(Content.data()), Content.size(), Out.data());
    return std::string(reinterpret_cast<char*>(Out.data()), N);
}

// A block in stored form: the flag byte 0x80, then the content as it is. Empty content gives the
// flag alone, a block of one byte.
std::string Stored(const std::string& Content) { return "\x80" + Content; }

// Each seed is a single bare block, with no stream or length around it. Those with spelled-out
// bytes reach chosen item kinds and edges directly; the encoded ones add the mixtures the encoder
// itself produces.
void DecodeSeeds(const fs::path& Dir) {
    // Strings with zero bytes carry an explicit length, or they would be cut at the first zero.
    // After flag byte 0 comes a 16-bit command word, read from its top bit, where 0 is a literal.
    // So 40 00, "a", 00 1F is the literal "a", then a copy with distance 1 in the upper twelve
    // bits and the largest length nibble, F. In 80 00, 00 0F FF 41 the distance is 0, which marks
    // a run of 0x41 with the largest count, 0xFFF. The seventeenth literal needs a second command
    // word.
    const std::pair<const char*, std::string> Seeds[] = {
        {"stored", Stored("stored bytes")},
        {"stored-empty", Stored("")},
        {"compressed-empty", std::string("\0\0\0", 3)},
        {"literals", std::string("\0\0\0", 3) + "hello"},
        {"seventeen-literals", std::string("\0\0\0", 3) + "0123456789abcdef" + std::string("\0\0", 2) + "g"},
        {"longest-run", std::string("\0\x80\0\0\x0F\xFF\x41", 7)},
        {"copy-distance-1", std::string("\0\x40\0", 3) + "a" + std::string("\0\x1F", 2)},
        {"text", Encoded(Text(3000))},
        {"runs-and-copies", Encoded(std::string(300, 'z') + Text(200) + std::string(5000, '\0') + "abcabcabcabcab")},
        {"noise-stored-form", Encoded(Noise(600, 5))},
        {"full-block", Encoded(Text(32782))},
        {"short-periods", Encoded("ab" + std::string(40, 'x') + "abcabcabcabcabcabcabc" + "abcdeabcdeabcdeabcdeabcde" +
                                  "0123456012345601234560123456")},
    };
    for (const auto& [Name, Bytes] : Seeds) Save(Dir / Name, Bytes);
}

// A set made by the writer in Work, as the two volumes of one seed.
std::pair<std::string, std::string> Written(const fs::path& Work, int64_t VolumeSize,
                                            const std::vector<std::pair<std::string, std::string>>& Files) {
    // Work must already be the root of drive C, as main arranges, because the set is written as
    // C:\SET.CAB and read back as Work/SET.CAB. The folder is emptied so that no volume of the set
    // before lies beside the new one; callers can share it since each result is returned in
    // memory.
    fs::remove_all(Work);
    fs::create_directories(Work);
    TArchiveWriter Writer("C:\\SET.CAB", "Servidor", VolumeSize);
    for (const auto& [Name, Content] : Files) Writer.AddFile(Name, kStamp, Content);
    Writer.Finish();
    // A volume size asks for exactly one volume break, the one the target can follow.
    if (Writer.Volumes().size() != (VolumeSize > 0 ? 2u : 1u)) throw Exception("a seed set has the wrong number of volumes");
    // A set of one volume returns an empty second string, the same form the sets made by hand use.
    std::string Second = Writer.Volumes().size() == 2 ? Load(Work / "SET.002") : std::string();
    return {Load(Work / "SET.CAB"), Second};
}

void RestoreSeeds(const fs::path& Dir, const fs::path& Work) {
    using namespace restore_input;
    // The restore mode shares the flag byte with single-bit options, so it is shifted into its
    // place; the cast is needed because a shift yields int.
    const uint8_t Newer = static_cast<uint8_t>(rmNewer << kModeShift);
    const uint8_t NoOverwrite = static_cast<uint8_t>(rmNoOverwrite << kModeShift);
    // The one way a restore seed is written: Join packs the flags and both volumes into the form
    // restore_input.h defines, so a change of that form reaches every seed here.
    auto Put = [&](const char* Name, uint8_t Flags, const std::pair<std::string, std::string>& Set) {
        Save(Dir / Name, Join(Flags, Set.first, Set.second));
    };

    // One file each of text that compresses, a long run of zeros, noise that hardly shrinks, and
    // nothing at all, so a single set meets the different block forms and a file of length zero.
    const std::vector<std::pair<std::string, std::string>> Mixed = {
        {"C:\\SERVER\\DATA\\texto.txt", Text(900)},
        {"C:\\SERVER\\zeros.bin", std::string(2000, '\0')},
        {"C:\\SERVER\\noise.bin", Noise(300, 9)},
        {"C:\\SERVER\\empty.dat", ""},
    };
    Put("writer-one-volume", 0, Written(Work, 0, Mixed));
    Put("writer-one-volume-fullpath", kFullPath, Written(Work, 0, Mixed));
    Put("writer-one-volume-stopped", static_cast<uint8_t>(2 << kStopShift), Written(Work, 0, Mixed));
    // Noise is used because it does not compress: 1300 bytes cannot fit in one volume of 1024 but
    // do fit in two, which is the count Written insists on. Repeating text could shrink into a
    // single volume and make Written throw.
    Put("writer-two-volumes", 0, Written(Work, 1024, {{"C:\\S\\a.bin", Noise(1300, 3)}, {"C:\\S\\b.txt", "tail"}}));
    Put("writer-two-volumes-dialog", kOwnDialog | kFullPath,
        Written(Work, 1024, {{"C:\\S\\d\\a.bin", Noise(1200, 4)}, {"C:\\S\\b.txt", "tail"}}));
    // Written gives both files the same stamp, so under this mode the second meets a file of its
    // own name that is neither older nor newer. They differ in folder and content only.
    Put("writer-same-name-twice", Newer,
        Written(Work, 0, {{"C:\\S\\a.txt", "first"}, {"C:\\T\\a.txt", "second"}}));

    // The length 4 keeps the closing zero byte as part of the signature.
    const std::string Sig("ECS\0", 4);
    struct THand {
        const char* Name;
        uint8_t Flags;
        std::pair<std::string, std::string> Set;
    };
    // Int(0) in a name's place ends a set, and the name NEXT:DISK002 sends the reader to the
    // second volume. In marker-continues-file a.txt is "one" from the first volume and "two" from
    // the stream that opens the second. In the marker-loop seeds the second volume ends by naming
    // itself. In block-lengths-odd the stream claims 24 bytes but only 16 follow (-4, 0, 40000 and
    // "xxxx"), so the claim reaches 8 bytes into the next entry: its name length and "C:\S".
    const THand Hand[] = {
        {"empty-set", 0, {TBytes().Header().Int(0).Data, ""}},
        {"negative-name-lengths", 0,
         {TBytes().Header().Int(-5).Int(-1).Entry("C:\\S\\NEXT", {Stored("n")}).Int(0).Data, ""}},
        {"every-item-kind", 0,
         {TBytes().Header().Entry("C:\\S\\k.bin", {Stored("raw"), std::string("\0\x80\0\0\x00\x10\x41", 7),
                                                    std::string("\0\x40\0", 3) + "a" + std::string("\0\x1F", 2),
                                                    Encoded(Text(500))}).Int(0).Data, ""}},
        {"empty-stream", 0, {TBytes().Header().Name("C:\\S\\z").Int(kStamp).Raw(Sig).Int(0).Int(0).Data, ""}},
        {"marker-continues-file", 0,
         {TBytes().Header().Entry("C:\\S\\a.txt", {Stored("one")}).Name("NEXT:DISK002").Data,
          TBytes().Stream({Stored("two")}).Entry("C:\\S\\b.txt", {Stored("bee")}).Int(0).Data}},
        {"marker-first", 0,
         {TBytes().Header().Name("NEXT:DISK002").Data, TBytes().Stream({Stored("x")}).Int(0).Data}},
        {"marker-loop", 0,
         {TBytes().Header().Entry("C:\\S\\a.txt", {Stored("one")}).Name("NEXT:DISK002").Data,
          TBytes().Stream({Stored("again")}).Name("NEXT:DISK002").Data}},
        {"marker-loop-dialog", kOwnDialog | NoOverwrite,
         {TBytes().Header().Entry("C:\\S\\a.txt", {Stored("one")}).Name("NEXT:DISK002").Data,
          TBytes().Stream({Stored("again")}).Name("NEXT:DISK002").Data}},
        {"marker-not-a-number", 0,
         {TBytes().Header().Entry("C:\\S\\a.txt", {Stored("one")}).Name("NEXT:DISK0A2").Data,
          TBytes().Stream({}).Int(0).Data}},
        {"marker-short", 0, {TBytes().Header().Name("NEXT:DISK2").Data, TBytes().Stream({}).Int(0).Data}},
        {"unsafe-names", 0,
         {TBytes().Header().Entry("C:\\..\\..\\evil", {Stored("E")}).Entry("C:\\a\\CON", {Stored("E")})
              .Entry("C:\\a/../../evil", {Stored("E")}).Entry("C:\\a\\b.", {Stored("E")})
              .Entry("C:\\S\\good", {Stored("G")}).Int(0).Data, ""}},
        {"unsafe-names-fullpath", kFullPath,
         {TBytes().Header().Entry("C:\\a\\..\\..\\evil", {Stored("E")}).Entry("C:\\D:\\evil", {Stored("E")})
              .Entry("C:\\\\evil", {Stored("E")}).Entry("C:\\S\\good", {Stored("G")}).Int(0).Data, ""}},
        {"bad-signature", 0, {TBytes().Header().Name("C:\\S\\b").Int(kStamp).Raw("ECSX").Int(0).Int(0).Data, ""}},
        {"block-lengths-odd", 0,
         {TBytes().Header().Name("C:\\S\\m").Int(kStamp).Raw(Sig).Int(24).Int(-4).Int(0).Int(40000).Raw("xxxx")
              .Entry("C:\\S\\ok", {Stored("fine")}).Int(0).Data, ""}},
        {"malformed-block", 0,
         {TBytes().Header().Entry("C:\\S\\m", {std::string("\0\x80\0\0", 4)}).Entry("C:\\S\\ok", {Stored("ok")})
              .Int(0).Data, ""}},
        {"name-length-huge", 0, {TBytes().Header().Int(0x7FFFFFFF).Raw("C:\\S\\x").Data, ""}},
        {"remaining-huge", 0, {TBytes().Header().Name("C:\\S\\r").Int(kStamp).Raw(Sig).Int(0x7FFFFFFF)
                                .Int(4).Raw(Stored("abc")).Data, ""}},
        {"title-length-huge", 0, {TBytes().Int(0x7FFFFFFF).Int(0).Int(0).Int(0).Data, ""}},
        {"truncated-entry", 0, {TBytes().Header().Name("C:\\S\\a.txt").Data, ""}},
    };
    for (const THand& H : Hand) Put(H.Name, H.Flags, H.Set);
}

}  // namespace

// Programs sealed by the writer: with the manifest alone, with the whole set,
// with a version, and a program with no seal at all.
void SealSeeds(const fs::path& Dir, const fs::path& Work) {
    // The files live in a folder of their own below Work, and the names starting C:\SEAL reach it
    // only while drive C is rooted at Work.
    fs::create_directories(Work / "SEAL");
    Save(Work / "SEAL/plain.exe", qxtest::MakeProgram());
    TArchiveWriter Writer("C:\\SEAL\\SERVER15.CAB", "Servidor", 2048);
    Writer.AddFile("C:\\VELDARIM\\qxsuser.qxd", kStamp, Text(1500));
    Writer.AddFile("C:\\VELDARIM\\qxserv32.exe", kStamp, Noise(1500, 3));
    Writer.Finish();
    TManifest Manifest;
    for (const std::string& Volume : Writer.Volumes()) Manifest.Volumes.push_back(SumFile(Volume));
    Save(Dir / "no-seal", qxtest::MakeProgram());
    // An empty volume list seals the manifest without carrying the set; passing Writer.Volumes()
    // below puts the volumes in the program as well.
    SealProgram("C:\\SEAL\\plain.exe", "C:\\SEAL\\manifest.exe", Manifest, {});
    Save(Dir / "manifest-only", Load(Work / "SEAL/manifest.exe"));
    SealProgram("C:\\SEAL\\plain.exe", "C:\\SEAL\\set.exe", Manifest, Writer.Volumes());
    Save(Dir / "whole-set", Load(Work / "SEAL/set.exe"));
    // Set only after the first two programs are sealed, since the same Manifest is used again and
    // they are meant to have no version.
    Manifest.Version = "1.5.2";
    SealProgram("C:\\SEAL\\plain.exe", "C:\\SEAL\\version.exe", Manifest, {});
    Save(Dir / "manifest-with-version", Load(Work / "SEAL/version.exe"));
    // As an earlier seal wrote a set whose manifest the common tool made:
    // the lines, and the carried volumes, with SERVER15.CAB last.
    TManifest Listed;
    std::string Carried;
    // Counts down with an unsigned index: the test comes before the decrement, so three volumes
    // give 2, 1, 0 and an empty list gives no pass. Each pass adds a line and that volume's bytes
    // together, which keeps both in the same order, with the first volume last.
    for (std::size_t I = Manifest.Volumes.size(); I-- > 0;) {
        Listed.Volumes.push_back(Manifest.Volumes[I]);
        Carried += Load(Work / "SEAL" / ExtractFileName(Writer.Volumes()[I]));
    }
    // Put together by the test helper from raw text and bytes, so the reversed order stays as
    // given. Listed took over the volumes only, so the version set above is not in its text.
    Save(Dir / "lines-in-another-order", qxtest::AppendSeal(qxtest::MakeProgram(), Carried, Listed.Text()));

    // Sets sealed by the target itself, from manifests of every kind.
    using namespace seal_input;
    // Added to a line's number, it asks for that name in lower case.
    const uint8_t Lower = kLowerCase;
    const std::pair<const char*, std::string> Sealing[] = {
        {"seal-set-order", Join(kEmbed | kSizes, {0, 1, 2})},
        {"seal-common-tool-order", Join(kEmbed, {1, 2, 0})},
        {"seal-common-tool-order-loose", Join(0, {1, 2, 0})},
        {"seal-reversed-lower-case", Join(kEmbed, {2 | Lower, 1 | Lower, 0 | Lower})},
        {"seal-without-the-last", Join(kEmbed, {0, 1})},
        {"seal-without-the-first", Join(0, {1, 2})},
        {"seal-doubled", Join(kEmbed, {0, 1, 2, 1 | Lower})},
        {"seal-stranger", Join(kEmbed, {0, 3, 1, 2})},
        {"seal-past-the-end", Join(kEmbed, {0, 1, 2, 4})},
        {"seal-gap", Join(0, {0, 2})},
        {"seal-wrong-size", Join(kEmbed | kSizes, {0, 1 | kWrongSize, 2})},
        // The forms the common tools write.
        {"seal-tagged", Join(kEmbed | kTagged, {1, 2, 0})},
        {"seal-this-folder-loose", Join(kThisFolder, {0, 1, 2})},
        {"seal-saved-on-windows", Join(kEmbed | kSizes | kWindows | kThisFolder, {2, 0, 1})},
        {"seal-tagged-doubled", Join(kTagged | kWindows, {0, 1, 2, 2 | Lower})},
    };
    for (const auto& [Name, Bytes] : Sealing) Save(Dir / Name, Bytes);
}

void ManifestSeeds(const fs::path& Dir) {
    // One well-formed sum of 64 digits serves all the SHA-256 lines: these seeds are text for the
    // parser, and no volume is made for them to match.
    const std::string Hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    // The same names return in different orders, cases and line forms, so that each seed differs
    // from a plain list in few ways. In saved-on-windows the name is UTF-8, with C3 87 for Ç and
    // C3 83 for Ã; the O after \x83 is no hex digit, so the escape ends there.
    const std::pair<const char*, std::string> Seeds[] = {
        {"written", "# SHA-256 dos volumes; confira com: sha256sum -c\n# version 1.5.2\n# size 3 SERVER15.CAB\n"
                    "# size 0 SERVER15.002\n" + Hex + "  SERVER15.CAB\n" + Hex + "  SERVER15.002\n"},
        {"common-tool", Hex + "  SERVER15.CAB\n" + Hex + "  SERVER15.002\n"},
        {"binary-mode-crlf", Hex + " *SERVER15.CAB\r\n"},
        {"size-without-line", "# size 3 SERVER15.003\n" + Hex + "  SERVER15.CAB\n"},
        // As `sha256sum SERVER15.* >SERVER15.SHA256` lists a set, and other orders and cases.
        {"common-tool-order", Hex + "  SERVER15.002\n" + Hex + "  SERVER15.003\n" + Hex + "  SERVER15.CAB\n"},
        {"reversed-lower-case", Hex + "  server15.003\n" + Hex + "  server15.002\n" + Hex + "  server15.cab\n"},
        {"first-without-extension", Hex + "  SET.002\n" + Hex + "  SET\n"},
        // Lines that are no set: a gap, a stranger, no first volume, one twice.
        {"gap", Hex + "  SERVER15.CAB\n" + Hex + "  SERVER15.003\n"},
        {"stranger", Hex + "  SERVER15.CAB\n" + Hex + "  README.TXT\n" + Hex + "  SERVER15.002\n"},
        {"further-volumes-only", Hex + "  SERVER15.002\n" + Hex + "  SERVER15.003\n"},
        {"doubled", Hex + "  SERVER15.CAB\n" + Hex + "  SERVER15.002\n" + Hex + "  server15.002\n"},
        // As the common tools write a list: tagged, names in this folder,
        // saved with a byte-order mark and CRLF; and what they never write.
        {"tagged", "SHA256 (SERVER15.CAB) = " + Hex + "\nSHA256 (SERVER15.002) = " + Hex + "\n"},
        {"this-folder", Hex + "  ./SERVER15.CAB\n" + Hex + " *.\\SERVER15.002\n"},
        {"saved-on-windows", "\xEF\xBB\xBF# somas\r\n" + Hex + "  INSTALA\xC3\x87\xC3\x83O.CAB\r\n"},
        {"tab", Hex + "\tSERVER15.CAB\n"},
        {"another-folder", Hex + "  ./../SERVER15.CAB\n"},
        {"another-sum", "MD5 (SERVER15.CAB) = 900150983cd24fb0d6963f7d28e17f72\n"},
    };
    for (const auto& [Name, Bytes] : Seeds) Save(Dir / Name, Bytes);
}

void CommandLineSeeds(const fs::path& Dir) {
    // Each seed is the switches alone, without a program name before them. Quotes appear both
    // around a value only (/DIR="...") and around a whole switch ("/DIR=C:\a b"), and the nsis
    // seed has the form where /D= comes last and its path holds a space without quotes.
    const std::pair<const char*, std::string> Seeds[] = {
        {"empty", ""},
        {"silent", "/VERYSILENT /DIR=\"C:\\Program Files\\Quorvex\" /LOG=\"C:\\Windows\\Temp\\q.log\" /NOLAUNCH"},
        {"nsis", "/S /NORESTART /D=C:\\VELDARIM\\SERVER 152"},
        {"uninstall", "/UNINSTALL /PURGE /SUPPRESSMSGBOXES /LOG"},
        {"help", "/? /ALLUSERS /SILENT"},
        {"unknown", "/SILENT /QUIET \"/DIR=C:\\a b\""},
        {"close-server", "/VERYSILENT /CLOSESERVER /CLOSETIMEOUT=45 /FORCECLOSESERVER /LOG=C:\\q.log"},
        {"repair", "/S /REPAIR /CLOSESERVER /NORESTART"},
        {"force", "/SILENT /FORCE /DIR=C:\\VELDARIM\\SERVER152"},
    };
    for (const auto& [Name, Bytes] : Seeds) Save(Dir / Name, Bytes);
}

// The records are read as C:\APP's on fuzz_record's machine: the user's
// start-up folder is C:\Users\ana\Startup, "%COMMON%" stands for the all
// users' one, and tag 0123456789abcdef names the earlier shortcut, entry and
// file that the machine keeps.
void RecordSeeds(const fs::path& Dir) {
    // Records are lines ending in CR LF with fields parted by tabs. This first line names the
    // record's version; the seeds of version 1 spell out their own, and give full paths where
    // version 2 gives names relative to the folder.
    const std::string Header = "Quorvex Setup install record 2\r\n";
    const std::string Sum = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    // Used where a seed should meet something the machine really keeps; tags of one repeated
    // digit, such as 1111111111111111, are told apart from it at a glance.
    const std::string Kept = "0123456789abcdef";
    const std::string UserLink = "C:\\Users\\ana\\Startup\\QX Server.lnk";
    // The torn seed stops after 8 of a tag's 16 digits and has no line end, like a write that was
    // cut off. The beside-the-folder seeds use C:\APP2 because its name begins with C:\APP: a
    // comparison of leading characters alone would take it for a place inside the folder.
    const std::pair<const char*, std::string> Seeds[] = {
        // A fresh install cut short: taken back.
        {"fresh", Header + "BEGIN\tfresh\r\nHOME\r\nSTAGING\t" + Kept + "\r\nSETWHOLE\r\n"
                           "FILE\tqxserv32.exe\t1111111111111111\r\nFILE\tqxsetup.exe\t2222222222222222\r\n"
                           "SHORTCUT\t" + UserLink + "\tnew\r\nENTRY\tHKLM\tnew\t1.5.2\t184\r\n"},
        // An upgrade that committed: finished, or taken back after its commit mark.
        {"upgrade", Header + "BEGIN\tfresh\r\nFILE\tqxserv32.exe\t1111111111111111\r\nCOMMIT\r\nDONE\r\n"
                             "BEGIN\tupgrade\r\nFOLDER\tBACKUP\r\nFOLDER\tTMP\r\n"
                             "REPLACE\tBACKUP\\qxsinfo.qxd\t3333333333333333\r\n"
                             "REPLACE\tqxserv32.exe\t" + Kept + "\r\nSHORTCUT\t" + UserLink + "\tearlier\t" + Kept +
                             "\r\nENTRY\tHKLM\tearlier\t1.5.2\t184\t" + Kept + "\r\nCOMMIT\r\n"},
        {"uninstall", Header + "BEGIN\tfresh\r\nFILE\tqxserv32.exe\t1111111111111111\r\nCOMMIT\r\nDONE\r\n"
                               "BEGIN\tuninstall-purge\r\nFOLDER\tTMP\r\n"
                               "SHORTCUT\t" + UserLink + "\tremove\r\n"
                               "ENTRY\tHKLM\tremove\r\nMOVE\tTMP\\qxserv32.exe\t5555555555555555\r\nCOMMIT\r\n"},
        {"first-version", "Quorvex Setup install record 1\r\nBEGIN\tupgrade\r\nFOLDER\tC:\\APP\\BACKUP\r\n"
                          "REPLACE\tC:\\APP\\qxserv32.exe\tC:\\APP\\qxserv32.exe.~qx\r\n"
                          "ENTRY\tHKCU\tearlier\t$DisplayVersion=1.5.1\r\n"},
        {"planted", Header + "BEGIN\tupgrade\r\nFILE\tD:\\Windows\\system.ini\t1111111111111111\r\n"},
        {"torn", Header + "BEGIN\tupgrade\r\nREPLACE\tqxserv32.exe\t44444444"},
        // Programs placed with their sums, then placed again without one.
        {"sums", Header + "BEGIN\tfresh\r\nFILE\tqxserv32.exe\t1111111111111111\t" + Sum + "\r\n"
                          "FILE\tConfgnet.exe\t2222222222222222\t" + Sum + "\r\nENTRY\tHKLM\tnew\t1.5.2\t184\r\n"
                          "COMMIT\r\nDONE\r\nBEGIN\tupgrade\r\nREPLACE\tqxserv32.exe\t3333333333333333\r\n"
                          "REPLACE\tConfgnet.exe\t4444444444444444\t" + Sum + "\r\nCOMMIT\r\n"},
        // What another user may write to reach past the folder: a shortcut
        // outside the start-up folders (removed, made, put back), the all
        // users' one for a per-user run, the entry of the other root, the
        // machine's entry for a per-user run, files of the folder beside it.
        {"shortcut-in-system32", Header + "BEGIN\tuninstall\r\n"
                                          "SHORTCUT\tC:\\WINDOWS\\System32\\QX Server.lnk\tremove\r\nCOMMIT\r\n"},
        {"shortcut-made-elsewhere", Header + "BEGIN\tfresh\r\nHOME\r\nFILE\tqxserv32.exe\t1111111111111111\r\n"
                                             "SHORTCUT\tC:\\OUT\\QX Server.lnk\tnew\r\nCOMMIT\r\n"},
        {"shortcut-put-back-on-d", Header + "BEGIN\tupgrade\r\n"
                                            "SHORTCUT\tD:\\Startup\\QX Server.lnk\tearlier\t" + Kept + "\r\n"},
        {"common-shortcut", Header + "BEGIN\tupgrade\r\nSHORTCUT\t%COMMON%\\QX Server.lnk\tearlier\t" + Kept + "\r\n"},
        {"entry-of-the-user", Header + "BEGIN\tupgrade\r\nREPLACE\tqxserv32.exe\t" + Kept + "\r\n"
                                      "ENTRY\tHKCU\tearlier\t1.5.2\t184\t" + Kept + "\r\n"},
        {"entry-of-the-machine", Header + "BEGIN\tfresh\r\nFILE\tConfgnet.exe\t1111111111111111\r\nCOMMIT\r\nDONE\r\n"
                                          "BEGIN\tuninstall\r\nENTRY\tHKLM\tremove\r\nCOMMIT\r\n"},
        {"beside-the-folder", Header + "BEGIN\tfresh\r\nHOME\r\nFILE\t..\\APP2\\qxserv32.exe\t1111111111111111\r\n"},
        {"beside-the-folder-first-version", "Quorvex Setup install record 1\r\nBEGIN\tfresh\r\nFOLDER\tC:\\APP\r\n"
                                            "FILE\tC:\\APP2\\qxserv32.exe\r\nFOLDER\tC:\\APP2\r\n"},
    };
    for (const auto& [Name, Bytes] : Seeds) Save(Dir / Name, Bytes);
}

// Returns 2 for wrong usage, 1 when a seed cannot be made and 0 when all are written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
        return 2;
    }
    // Made absolute because it also becomes the root of drive C, which should not depend on the
    // current folder.
    const fs::path Out = fs::absolute(argv[1]);
    const fs::path Work = Out / "work";
    try {
        // Has to come before RestoreSeeds and SealSeeds, whose writers name their files on drive
        // C.
        posix::SetDriveRoot('C', Work.string());
        DecodeSeeds(Out / "fuzz_decode");
        // Empties Work before each set it has the writer make, so SealSeeds after it finds at most
        // the last of those sets there.
        RestoreSeeds(Out / "fuzz_restore", Work);
        SealSeeds(Out / "fuzz_seal", Work);
        ManifestSeeds(Out / "fuzz_manifest");
        CommandLineSeeds(Out / "fuzz_cmdline");
        RecordSeeds(Out / "fuzz_record");
    } catch (const Exception& Failure) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", Failure.Message().c_str());
        return 1;
    }
    // Work lies inside OUTDIR beside the targets' folders and holds no seeds, so it goes once all
    // are saved. After a failure reported above it stays, with the files of the set that was being
    // made.
    fs::remove_all(Work);
    return 0;
}
