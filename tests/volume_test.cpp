// Archive sets that span disks: the volume change, its question and its failures.
#include "archive/archive_writer.h"
#include "archive/backup.h"
#include "archive/texts.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "test_support.h"

using qxtest::Stamp;
using qxtest::TBytes;

namespace {

// Tests how a restore moves from one archive volume to the next, using sets that the archive
// writer splits by size or sets written byte by byte. The fixture keeps both kinds under the same
// name in MEDIA, restores them to DEST and scripts the answers to the disk question. A test builds
// its set, queues answers or installs a handler, then restores and checks the returned count, the
// files and the boxes shown. Answers have to be queued before the restore, because the questions
// come up while it runs.
const int32_t kWhen = Stamp(2015, 5, 20, 8, 0, 0);
// The text is code page 1252, where \xBA is the ordinal sign. The space after it also ends the hex
// escape, which would otherwise take in any hex digits that followed.
const std::string kDisk2Question =
    "Por favor insira o Disco n\xBA [ 2 ] e pressione \"OK\" para continuar.";

class VolumeTest : public qxtest::TScratch {
protected:
    void SetUp() override {
        TScratch::SetUp();
        std::filesystem::create_directories(OnC("MEDIA"));
        // The script is registered by address, so answers and an OnShow hook that a test adds
        // later still take effect.
        posix::SetDialogScript(&Dialogs);
    }
    static std::string Noise(std::size_t Size, unsigned Seed) { return qxtest::Noise(Size, Seed); }
    // Returns the volume names in order, the .CAB first. Each volume after the first costs the
    // restore one question, so tests queue size minus one answers.
    std::vector<std::string> Pack(const std::vector<std::pair<std::string, std::string>>& Files, int64_t VolumeSize) {
        TArchiveWriter Writer("C:\\MEDIA\\SERVER15.CAB", "Servidor", VolumeSize);
        for (const auto& [Name, Content] : Files) Writer.AddFile(Name, kWhen, Content);
        Writer.Finish();
        return Writer.Volumes();
    }
    void Answer(int Times, TModalResult Result = mrOk) {
        for (int I = 0; I < Times; ++I) Dialogs.Answers.push_back({Result, {}});
    }
    int Restore() { return Backup.Restore("C:\\MEDIA\\SERVER15.CAB", "C:\\DEST"); }
    // Turns the failure into its message so that tests can compare it. A restore that does not
    // throw gives a text that no expected error matches.
    std::string RestoreError() {
        try {
            Restore();
        } catch (const Exception& E) {
            return E.Message();
        }
        return "(no failure)";
    }
    std::string Dest(const std::string& Name) { return qxtest::ReadHostFile(OnC("DEST/" + Name)); }
    // A hand-made two-volume set; Second is what follows the first volume's marker.
    void MakeRaw(const std::string& First, const std::string& Second) {
        qxtest::WriteHostFile(OnC("MEDIA/SERVER15.CAB"), First);
        qxtest::WriteHostFile(OnC("MEDIA/SERVER15.002"), Second);
    }

    posix::TDialogScript Dialogs;
    TBackupFile Backup;
};

TEST_F(VolumeTest, FileCutByAVolumeBreakIsJoinedAfterTheDiskQuestion) {
    std::string Big = Noise(100000, 7);
    // The noise is meant not to shrink: 100000 bytes over volumes of 40960 need at least three, so
    // big.bin is cut twice.
    auto Volumes = Pack({{"C:\\S\\big.bin", Big}, {"C:\\S\\small.txt", "tail"}}, 40 * 1024);
    ASSERT_GE(Volumes.size(), 3u);
    for (const auto& V : Volumes) EXPECT_LE(std::filesystem::file_size(posix::HostPath(V)), 40u * 1024);
    Answer(static_cast<int>(Volumes.size()) - 1);
    EXPECT_EQ(Restore(), 2);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary contents on a
    // mismatch.
    EXPECT_TRUE(Dest("big.bin") == Big);
    EXPECT_EQ(Dest("small.txt"), "tail");
    EXPECT_EQ(FileAge("C:\\DEST\\big.bin"), kWhen);
    ASSERT_EQ(Dialogs.Shown.size(), Volumes.size() - 1);
    EXPECT_EQ(Dialogs.Shown[0].Caption, PlatformText::InfoCaption);
    EXPECT_EQ(Dialogs.Shown[0].Text, kDisk2Question);
    EXPECT_EQ(Dialogs.Shown[0].Buttons, mbOKCancel);
    // The restore moves ArchiveName along with the volumes, so it ends on the last one.
    EXPECT_EQ(Backup.ArchiveName, Volumes.back());
}

TEST_F(VolumeTest, BreakAtAnEntrysEndAppendsNothingAndStampsAgain) {
    // a.txt is already complete when the marker comes, so the second volume opens with an empty
    // continuation before b.txt.
    MakeRaw(TBytes().Header().Entry("C:\\S\\a.txt", kWhen, {"whole"}).Name("NEXT:DISK002").Data,
            TBytes().Stream({}).Entry("C:\\S\\b.txt", kWhen, {"bee"}).Int(0).Data);
    Answer(1);
    EXPECT_EQ(Restore(), 2);
    EXPECT_EQ(Dest("a.txt"), "whole");
    EXPECT_EQ(FileAge("C:\\DEST\\a.txt"), kWhen);
    EXPECT_EQ(Dest("b.txt"), "bee");
}

TEST_F(VolumeTest, HandlerPointsArchiveNameAtAnotherFolder) {
    std::string Big = Noise(90000, 3);
    auto Volumes = Pack({{"C:\\S\\big.bin", Big}}, 32 * 1024);
    ASSERT_GE(Volumes.size(), 3u);
    std::filesystem::create_directories(OnC("DISKS"));
    for (std::size_t I = 1; I < Volumes.size(); ++I)
        std::filesystem::rename(posix::HostPath(Volumes[I]), OnC("DISKS") / ExtractFileName(Volumes[I]));
    std::vector<int> Asked;
    Backup.OnNeedDisk = [&](TBackupFile& Sender, uint16_t Disk, bool&) {
        Asked.push_back(Disk);
        // When the handler is called, ArchiveName already names the wanted volume, so only its
        // folder is exchanged. The handler leaves the flag alone, which means carry on.
        Sender.ArchiveName = "C:\\DISKS\\" + ExtractFileName(Sender.ArchiveName);
    };
    EXPECT_EQ(Restore(), 1);
    EXPECT_EQ(Dest("big.bin"), Big);
    EXPECT_EQ(Asked[0], 2);
    EXPECT_EQ(Asked[1], 3);
    // With a handler installed, the built-in question is not shown.
    EXPECT_TRUE(Dialogs.Shown.empty());
}

TEST_F(VolumeTest, QuestionRepeatsUntilTheVolumeIsThere) {
    MakeRaw(TBytes().Header().Entry("C:\\S\\a.txt", kWhen, {"one"}).Name("NEXT:DISK002").Data,
            TBytes().Stream({"two"}).Int(0).Data);
    auto Second = qxtest::ReadHostFile(OnC("MEDIA/SERVER15.002"));
    std::filesystem::remove(OnC("MEDIA/SERVER15.002"));
    Dialogs.OnShow = [&](const posix::TDialogShown&) {
        // The box being shown is already counted in Shown, so the volume appears during the third
        // question, before its OK is acted on. The first two OKs find nothing and lead to another
        // question.
        if (Dialogs.Shown.size() == 3) qxtest::WriteHostFile(OnC("MEDIA/SERVER15.002"), Second);
    };
    Answer(3);
    EXPECT_EQ(Restore(), 1);
    EXPECT_EQ(Dialogs.Shown.size(), 3u);
    EXPECT_EQ(Dest("a.txt"), "onetwo");
}

TEST_F(VolumeTest, GivingUpEndsTheRestoreNormallyLeavingTheCutFileAsItWas) {
    std::string Big = Noise(100000, 11);
    Pack({{"C:\\S\\small.txt", "s"}, {"C:\\S\\big.bin", Big}, {"C:\\S\\after.txt", "x"}}, 40 * 1024);
    // An earlier big.bin, which a cut one must not replace.
    qxtest::WriteHostFile(OnC("DEST/big.bin"), "earlier");
    // The temporary stream is closed at the end of this statement, so the time read next is the
    // final one.
    TFileStream(std::string("C:\\DEST\\big.bin"), fmOpenWrite).SetFileDate(Stamp(2001, 1, 1, 0, 0, 0));
    const auto Earlier = std::filesystem::last_write_time(OnC("DEST/big.bin"));
    // Cancel at the first change: small.txt is complete by then, big.bin is cut and after.txt is
    // never reached.
    Answer(1, mrCancel);
    std::vector<int> Percents;
    Backup.OnProgress = [&](TBackupFile&, std::string Name, TPercentage P, bool&) {
        if (Name.empty()) Percents.push_back(P);
    };
    std::vector<std::string> Failed;
    Backup.OnFileFailed = [&](TBackupFile&, const std::string& Name, const std::string&) { Failed.push_back(Name); };
    EXPECT_EQ(Restore(), 1);
    EXPECT_EQ(Dest("small.txt"), "s");
    EXPECT_EQ(Dest("big.bin"), "earlier");
    EXPECT_EQ(std::filesystem::last_write_time(OnC("DEST/big.bin")), Earlier);
    EXPECT_FALSE(std::filesystem::exists(OnC("DEST/after.txt")));
    // Just small.txt and the earlier big.bin, so no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(OnC("DEST")), {}), 2);
    // Giving up still makes the closing progress call, the one with an empty name, at 100.
    EXPECT_EQ(Percents, std::vector<int>{100});
    EXPECT_EQ(Failed, std::vector<std::string>{"C:\\DEST\\big.bin"});

    // With the volume back, a restore of newer files makes it whole: the
    // earlier file kept its own stamp, not the archive's.
    Backup.RestoreMode = rmNewer;
    Answer(2);
    // big.bin (2001 against 2015) and after.txt (missing) are restored; small.txt already carries
    // the archive's stamp and is not newer, so it is not counted.
    EXPECT_EQ(Restore(), 2);
    EXPECT_TRUE(Dest("big.bin") == Big);
    EXPECT_EQ(Dest("after.txt"), "x");
    // Under rmNewer the last restore would skip small.txt as well and return 0 instead of 1.
    Backup.RestoreMode = rmAll;

    // A handler that keeps going without the volume appearing is asked again and again.
    int Calls = 0;
    // Calls one to four ask to go on and the fifth declines, which ends the restore as Cancel
    // does.
    Backup.OnNeedDisk = [&](TBackupFile&, uint16_t, bool& Continue) { Continue = ++Calls < 5; };
    std::filesystem::remove_all(OnC("MEDIA/SERVER15.002"));
    EXPECT_EQ(Restore(), 1);  // small.txt
    EXPECT_EQ(Calls, 5);
}

TEST_F(VolumeTest, SkippedEntryCutByAMarkerIsReadPast) {
    MakeRaw(TBytes().Header().Entry("C:\\S\\skip.txt", kWhen, {"one"}).Name("NEXT:DISK002").Data,
            TBytes().Stream({"two"}).Entry("C:\\S\\b.txt", kWhen, {"bee"}).Int(0).Data);
    Backup.OnRestoreFile = [](TBackupFile&, std::string& Name, int32_t, bool& DoRestore) {
        if (Name.find("skip") != std::string::npos) DoRestore = false;
    };
    // The question comes even for a skipped file, since the rest of its data and b.txt lie on the
    // second volume.
    Answer(1);
    EXPECT_EQ(Restore(), 1);
    EXPECT_FALSE(std::filesystem::exists(OnC("DEST/skip.txt")));
    EXPECT_EQ(Dest("b.txt"), "bee");
}

TEST_F(VolumeTest, MarkerBeforeAnyFileHasNothingToContinue) {
    // The second volume still opens with continuation data, but no file is open to take it; it has
    // to be dropped and b.txt found after it.
    MakeRaw(TBytes().Header().Name("NEXT:DISK002").Data,
            TBytes().Stream({"orphan"}).Entry("C:\\S\\b.txt", kWhen, {"bee"}).Int(0).Data);
    Answer(1);
    EXPECT_EQ(Restore(), 1);
    EXPECT_EQ(Dest("b.txt"), "bee");
}

TEST_F(VolumeTest, FailuresInTheVolumeChangeEndTheRestoreAtOnce) {
    // The first entry fails (its target is a folder), so an error text is
    // pending; the volume change's own failure replaces it.
    const std::string First = TBytes().Header().Entry("C:\\S\\dir", kWhen, {"x"})
                                  .Entry("C:\\S\\a.txt", kWhen, {"one"}).Name("NEXT:DISK002").Data;
    struct Case {
        const char* Name;
        std::string Second;
        std::string Error;
    };
    // The first case differs from the right signature in its fourth byte. The second has the right
    // one, built with an explicit length because of its zero byte, but the volume stops after the
    // two integers, so the read error names that file.
    const Case Cases[] = {
        {"bad signature", TBytes().Text("ECS!").Int(0).Int(0).Data, ArchiveText::BadCompression},
        {"volume ends early", TBytes().Text(std::string("ECS\0", 4)).Int(50).Int(46).Data,
         std::string(PlatformText::StreamReadError) + ": C:\\MEDIA\\SERVER15.002"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each round starts with only the folder dir in DEST, so that the count at the end is not
        // upset by the round before.
        std::filesystem::remove_all(OnC("DEST"));
        std::filesystem::create_directories(OnC("DEST/dir"));
        MakeRaw(First, C.Second);
        Dialogs.Shown.clear();
        Answer(1);
        std::vector<int> Final;
        // This handler and the next refer to vectors local to the round, so both are set anew
        // before every restore.
        Backup.OnProgress = [&](TBackupFile&, std::string Name, TPercentage P, bool&) {
            if (Name.empty()) Final.push_back(P);
        };
        std::vector<std::pair<std::string, std::string>> Failed;
        Backup.OnFileFailed = [&](TBackupFile&, const std::string& Name, const std::string& Reason) {
            Failed.emplace_back(Name, Reason);
        };
        EXPECT_EQ(RestoreError(), C.Error);
        EXPECT_TRUE(Final.empty());  // no closing progress call
        // Both files are told, the cut one with the failure that ended the restore.
        ASSERT_EQ(Failed.size(), 2u);
        EXPECT_EQ(Failed[0].first, "C:\\DEST\\dir");
        EXPECT_EQ(Failed[1], std::make_pair(std::string("C:\\DEST\\a.txt"), C.Error));
        // The cut file is not left under its name, nor its temporary anywhere.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(OnC("DEST")), {}), 1);
    }
}

TEST_F(VolumeTest, DiskNumberThatIsNotANumberFailsWithAHandler) {
    // The marker's digits are 0A2, and the error quotes them without the leading zero. The
    // conversion fails before any disk is asked for, so the handler must stay unused.
    MakeRaw(TBytes().Header().Entry("C:\\S\\a.txt", kWhen, {"one"}).Name("NEXT:DISK0A2").Data, "");
    Backup.OnNeedDisk = [](TBackupFile&, uint16_t, bool&) { FAIL() << "not to be called"; };
    EXPECT_EQ(RestoreError(), "'A2' is not a valid integer value");
}

}  // namespace
