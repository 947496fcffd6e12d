// The restore with its set read and decoded ahead on a second thread. Each
// case runs twice, reading ahead and doing one thing at a time, and both runs
// must tell the same story: the same events in the same order, the same end
// and the same files, even when a file fails while the next one is already
// decoded, when the person stops in the middle, or when the next volume is
// damaged.
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <set>

#include "archive/archive_writer.h"
#include "archive/backup.h"
#include "archive/texts.h"
#include "archive/volume_check.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "test_support.h"

using qxtest::Stamp;
using qxtest::TBytes;
namespace fs = std::filesystem;

namespace {

const int32_t kWhen = Stamp(2016, 7, 8, 9, 10, 12);
const std::string kBig = qxtest::Noise(150000, 23);

std::string Fail(const std::string& Message) {
    return std::string(ArchiveText::CannotReadArchive) + ArchiveText::FailureSeparator + Message;
}

// Writes to the files of the destination fail once, at the given call: a disk
// that was full for a moment. Only the restore's own thread writes there.
struct TWriteFault {
    std::set<int> Watched;
    int FailAt = -1;
    int Calls = 0;
};
TWriteFault& WriteFault() {
    static TWriteFault F;
    return F;
}
int WatchingOpen(const char* Path, int Flags, mode_t Mode) {
    int Fd = posix::RealSyscalls().Open(Path, Flags, Mode);
    if (Fd >= 0 && std::string(Path).find("/DEST/") != std::string::npos) WriteFault().Watched.insert(Fd);
    return Fd;
}
int WatchingOpenAt(int Dir, const char* Name, int Flags, mode_t Mode) {
    int Fd = posix::RealSyscalls().OpenAt(Dir, Name, Flags, Mode);
    if (Fd >= 0 && posix::FdPath(Dir, Name).find("/DEST/") != std::string::npos) WriteFault().Watched.insert(Fd);
    return Fd;
}
int WatchingClose(int Fd) {
    WriteFault().Watched.erase(Fd);
    return posix::RealSyscalls().Close(Fd);
}
ssize_t FailingWrite(int Fd, const void* Buffer, size_t Count) {
    TWriteFault& F = WriteFault();
    if (F.Watched.count(Fd) && F.Calls++ == F.FailAt) {
        errno = ENOSPC;
        return -1;
    }
    return posix::RealSyscalls().Write(Fd, Buffer, Count);
}

// What one restore told and left.
struct TStory {
    std::vector<std::string> Events;
    std::string End;  // "count N" or "error <message>"
    std::map<std::string, std::string> Dest;
    bool operator==(const TStory&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TStory& S) {
    for (const auto& E : S.Events) Out << "  " << E << "\n";
    Out << "  => " << S.End << "\n";
    for (const auto& [Name, Content] : S.Dest) Out << "  " << Name << " (" << Content.size() << " bytes)\n";
    return Out;
}

class ReadAheadTest : public qxtest::TScratch {
protected:
    void SetUp() override {
        TScratch::SetUp();
        posix::SetDialogScript(&Dialogs);
        fs::create_directories(OnC("SET"));
    }

    // a.txt, big.bin (several blocks), c.txt; VolumeSize 0 keeps one volume.
    std::vector<std::string> PackSet(int64_t VolumeSize) {
        TArchiveWriter Writer("C:\\SET\\A.CAB", "Teste", VolumeSize);
        Writer.AddFile("C:\\S\\a.txt", kWhen, "alpha");
        Writer.AddFile("C:\\S\\big.bin", kWhen, kBig);
        Writer.AddFile("C:\\S\\c.txt", kWhen, "gamma");
        Writer.Finish();
        return Writer.Volumes();
    }
    void MakeRaw(const std::string& Bytes) { qxtest::WriteHostFile(OnC("SET/A.CAB"), Bytes); }

    // One restore of C:\SET\A.CAB into C:\DEST, from an empty destination
    // (then Prepare), told event by event.
    TStory Tell(bool ReadAhead, const std::function<void()>& Prepare, const std::function<void(TBackupFile&)>& Set) {
        fs::remove_all(OnC("DEST"));
        fs::create_directories(OnC("DEST"));
        if (Prepare) Prepare();
        TStory Story;
        TBackupFile Backup;
        Backup.ReadAhead = ReadAhead;
        Backup.OnProgress = [&](TBackupFile&, std::string Name, TPercentage Percent, bool&) {
            Story.Events.push_back("progress " + Name + " " + std::to_string(Percent));
        };
        Backup.OnRestoreFile = [&](TBackupFile&, std::string& Name, int32_t When, bool& DoRestore) {
            Story.Events.push_back("file " + Name + " " + std::to_string(When) + (DoRestore ? " yes" : " no"));
        };
        Backup.OnNeedDisk = [&](TBackupFile&, uint16_t Disk, bool&) {
            Story.Events.push_back("disk " + std::to_string(Disk));
        };
        Backup.OnFileFailed = [&](TBackupFile&, const std::string& Name, const std::string& Reason) {
            Story.Events.push_back("failed " + Name + ": " + Reason);
        };
        if (Set) Set(Backup);
        try {
            Story.End = "count " + std::to_string(Backup.Restore("C:\\SET\\A.CAB", "C:\\DEST"));
        } catch (const Exception& E) {
            Story.End = "error " + E.Message();
        }
        for (const auto& E : fs::recursive_directory_iterator(OnC("DEST")))
            if (E.is_regular_file())
                Story.Dest[fs::relative(E.path(), OnC("DEST")).generic_string()] = qxtest::ReadHostFile(E.path());
        // Whatever happened, the volumes are let go once the restore returns:
        // nothing is left holding them.
        TFileStream Held("C:\\SET\\A.CAB", fmOpenReadExclusive);
        return Story;
    }

    posix::TDialogScript Dialogs;
};

TEST_F(ReadAheadTest, ReadingAheadTellsTheSameStoryAsOneThingAtATime) {
    struct TCase {
        const char* Name;
        std::function<void()> Make;
        std::function<void()> Prepare;
        std::function<void(TBackupFile&)> Set;
        std::string End;
        std::map<std::string, std::string> Dest;
    };
    const std::string BadBlock = TBytes().Name("C:\\S\\m.txt").Int(kWhen).Text(std::string("ECS\0", 4)).Int(8).Int(4)
                                     .Text(std::string("\0\x80\0\0", 4)).Data;
    const std::string BadLength =
        TBytes().Name("C:\\S\\m.txt").Int(kWhen).Text(std::string("ECS\0", 4)).Int(12).Int(-5).Int(0).Int(0).Data;
    const std::string Whole = TBytes().Header().Entry("C:\\S\\a.txt", kWhen, {"alpha"}).Data;
    const std::string Tail = TBytes().Entry("C:\\S\\c.txt", kWhen, {"gam", "ma"}).Int(0).Data;
    // The sums of the set as made, taken before any damage.
    TManifest Sums;
    auto TakeSums = [&] {
        Sums = TManifest();
        for (const auto& E : fs::directory_iterator(OnC("SET")))
            Sums.Volumes.push_back(SumFile("C:\\SET\\" + E.path().filename().string()));
    };
    auto Manifest = [&](TBackupFile& B) { B.Manifest = Sums; };
    std::vector<TCase> Cases = {
        {"a set over several volumes",
         [&] {
             ASSERT_GE(PackSet(50 * 1024).size(), 3u);
             TakeSums();
         },
         nullptr, Manifest,
         "count 3", {{"a.txt", "alpha"}, {"big.bin", kBig}, {"c.txt", "gamma"}}},
        {"a malformed block, then a good file", [&] { MakeRaw(Whole + BadBlock + Tail); }, nullptr, nullptr,
         "error " + Fail(ArchiveText::MalformedBlock), {{"a.txt", "alpha"}, {"c.txt", "gamma"}}},
        {"an impossible block length, then a good file", [&] { MakeRaw(Whole + BadLength + Tail); }, nullptr,
         nullptr, "error " + Fail(ArchiveText::MalformedBlock), {{"a.txt", "alpha"}, {"c.txt", "gamma"}}},
        {"a malformed block in a file that is not written",
         [&] { MakeRaw(Whole + BadBlock + Tail); },
         [&] { qxtest::WriteHostFile(OnC("DEST/m.txt"), "kept"); },
         [](TBackupFile& B) { B.RestoreMode = rmNoOverwrite; }, "count 2",
         {{"a.txt", "alpha"}, {"m.txt", "kept"}, {"c.txt", "gamma"}}},
        {"a stream that is not one", [&] { MakeRaw(Whole + TBytes().Name("C:\\S\\m.txt").Int(kWhen).Text("XYZ!").Data + Tail); },
         nullptr, nullptr, "error " + Fail(ArchiveText::BadCompression), {{"a.txt", "alpha"}}},
        {"a set cut inside the big file", [&] {
             PackSet(0);
             fs::resize_file(OnC("SET/A.CAB"), fs::file_size(OnC("SET/A.CAB")) - 60000);
         },
         nullptr, nullptr, "error " + std::string(PlatformText::StreamReadError) + ": C:\\SET\\A.CAB",
         {{"a.txt", "alpha"}}},
        {"the disk full for a moment in the big file, while the next is decoded", [&] { PackSet(0); }, nullptr,
         [](TBackupFile&) {
             WriteFault() = TWriteFault{};
             WriteFault().FailAt = 2;  // a.txt's one write and big.bin's first go through
             posix::Syscalls().Open = WatchingOpen;
             posix::Syscalls().OpenAt = WatchingOpenAt;
             posix::Syscalls().Close = WatchingClose;
             posix::Syscalls().Write = FailingWrite;
         },
         "error " + Fail(PlatformText::StreamWriteError), {{"a.txt", "alpha"}, {"c.txt", "gamma"}}},
        {"stopped in the middle of the big file", [&] { PackSet(0); }, nullptr,
         [](TBackupFile& B) {
             auto Calls = std::make_shared<int>(0);
             auto Tell = B.OnProgress;
             B.OnProgress = [Calls, Tell](TBackupFile& S, std::string Name, TPercentage P, bool& Continue) {
                 Tell(S, Name, P, Continue);
                 if (++*Calls == 3) Continue = false;
             };
         },
         "count 1", {{"a.txt", "alpha"}}},
        {"the second volume damaged while the big file is on its way",
         [&] {
             ASSERT_GE(PackSet(50 * 1024).size(), 3u);
             TakeSums();
             // Same size, other bytes: found only by its sum.
             std::string Second = qxtest::ReadHostFile(OnC("SET/A.002"));
             Second[Second.size() / 2] = static_cast<char>(Second[Second.size() / 2] ^ 0x55);
             qxtest::WriteHostFile(OnC("SET/A.002"), Second);
         },
         nullptr, Manifest,
         "error " + VolumeDamagedMessage("2", "C:\\SET\\A.002"), {{"a.txt", "alpha"}}},
        {"the second volume not given", [&] { ASSERT_GE(PackSet(50 * 1024).size(), 3u); }, nullptr,
         [](TBackupFile& B) {
             auto Tell = B.OnNeedDisk;
             B.OnNeedDisk = [Tell](TBackupFile& S, uint16_t Disk, bool& Continue) {
                 Tell(S, Disk, Continue);
                 Continue = false;
             };
         },
         "count 1", {{"a.txt", "alpha"}}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        fs::remove_all(OnC("SET"));
        fs::create_directories(OnC("SET"));
        C.Make();
        TStory OneAtATime = Tell(false, C.Prepare, C.Set);
        posix::Syscalls() = posix::RealSyscalls();
        TStory Ahead = Tell(true, C.Prepare, C.Set);
        posix::Syscalls() = posix::RealSyscalls();
        EXPECT_EQ(Ahead, OneAtATime) << "reading ahead:\n" << Ahead << "one at a time:\n" << OneAtATime;
        EXPECT_EQ(Ahead.End, C.End);
        EXPECT_EQ(Ahead.Dest, C.Dest);
    }
}

// The person's stop takes effect after the block in hand: no progress after
// it but the closing one, and the file it was in is not left behind, however
// far the reader had gone.
TEST_F(ReadAheadTest, AStopEndsTheRestoreAfterTheBlockInHand) {
    PackSet(0);
    std::vector<std::string> Progress;
    TBackupFile Backup;
    std::vector<std::string> Failed;
    Backup.OnProgress = [&](TBackupFile&, std::string Name, TPercentage, bool& Continue) {
        Progress.push_back(Name);
        if (Progress.size() == 3) Continue = false;
    };
    Backup.OnFileFailed = [&](TBackupFile&, const std::string& Name, const std::string& Reason) {
        Failed.push_back(Name + ": " + Reason);
    };
    EXPECT_EQ(Backup.Restore("C:\\SET\\A.CAB", "C:\\DEST"), 1);
    EXPECT_TRUE(Backup.Stopped());
    EXPECT_EQ(Progress, (std::vector<std::string>{"C:\\DEST\\a.txt", "C:\\DEST\\big.bin", "C:\\DEST\\big.bin", ""}));
    EXPECT_EQ(Failed, (std::vector<std::string>{"C:\\DEST\\big.bin: " + std::string(ArchiveText::Interrupted)}));
    EXPECT_FALSE(fs::exists(OnC("DEST/big.bin")));
    EXPECT_FALSE(fs::exists(OnC("DEST/c.txt")));
    std::set<std::string> Left;
    for (const auto& E : fs::directory_iterator(OnC("DEST"))) Left.insert(E.path().filename().string());
    EXPECT_EQ(Left, (std::set<std::string>{"a.txt"}));
}

}  // namespace
