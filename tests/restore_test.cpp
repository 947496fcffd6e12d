// Restores of small archives made in each test, checked file by file.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>

#include "archive/archive_writer.h"
#include "archive/backup.h"
#include "archive/texts.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "test_support.h"

using qxtest::Stamp;
using qxtest::TBytes;

namespace {

// Three stamps in rising order. With kMid on the archive's entry, a target stamped kOld, kMid or
// kNew is older, equal or newer.
const int32_t kOld = Stamp(2001, 2, 3, 4, 5, 6);
const int32_t kMid = Stamp(2010, 6, 15, 12, 30, 44);
const int32_t kNew = Stamp(2020, 12, 31, 23, 59, 58);

// The text raised at the end of a restore that went on, or finished its entry, after a failure:
// the general line, two carriage returns, then the last failure's own message. Errors that end the
// restore at once come without this prefix, so using Fail or not in an expected text says which
// way it ended.
std::string Fail(const std::string& Message) {
    return std::string(ArchiveText::CannotReadArchive) + "\r\r" + Message;
}

// Every test works on one archive path and, by default, one destination. The Backup member lives
// for the whole test, so modes and handlers set for one restore still hold for the next; loops
// must set them again for each case.
class RestoreTest : public qxtest::TScratch {
protected:
    // The archive C:\SET\A.CAB with the given entries (stored name, stamp, content).
    void MakeArchive(const std::vector<std::tuple<std::string, int32_t, std::string>>& Files) {
        std::filesystem::create_directories(OnC("SET"));
        TArchiveWriter Writer("C:\\SET\\A.CAB", "Teste", 0);
        for (const auto& [Name, When, Content] : Files) Writer.AddFile(Name, When, Content);
        // Closes the archive off; a restore before this call would find it unfinished.
        Writer.Finish();
    }
    // Puts hand-made bytes at the same path, for layouts and damage that the writer would not
    // produce.
    void MakeRaw(const std::string& Bytes) { qxtest::WriteHostFile(OnC("SET/A.CAB"), Bytes); }
    int Restore(const std::string& Dest = "C:\\DEST") { return Backup.Restore("C:\\SET\\A.CAB", Dest); }
    // Gives back the message of the failure, or a fixed text when there was none, so that a
    // missing failure shows up as a plain string difference. Other exception types pass through
    // and fail the test.
    std::string RestoreError(const std::string& Dest = "C:\\DEST") {
        try {
            Restore(Dest);
        } catch (const Exception& E) {
            return E.Message();
        }
        return "(no failure)";
    }
    std::string Dest(const std::string& Relative) { return qxtest::ReadHostFile(OnC("DEST/" + Relative)); }
    bool DestHas(const std::string& Relative) { return std::filesystem::exists(OnC("DEST/" + Relative)); }
    // The content goes in first and the date last, because writing to the file would set its time
    // again.
    void PutTarget(const std::string& Relative, const std::string& Content, int32_t When) {
        qxtest::WriteHostFile(OnC("DEST/" + Relative), Content);
        TFileStream F("C:\\DEST\\" + Relative, fmOpenWrite);
        F.SetFileDate(When);
    }

    TBackupFile Backup;
};

TEST_F(RestoreTest, RestoresEveryFileWithItsStampAndCountsThem) {
    // The pattern repeats every 251 bytes but shifts by one every 300, so a piece lost, doubled or
    // moved in the middle does not go unseen. At 300 it gives (2100 + 1) % 251 = 93, where the
    // unshifted pattern would give 92.
    std::string Big(200000, '\0');
    for (std::size_t I = 0; I < Big.size(); ++I) Big[I] = static_cast<char>((I * 7 + I / 300) % 251);
    MakeArchive({{"C:\\SERVER\\DATA\\a.dat", kOld, "alpha"},
                 {"C:\\SERVER\\big.bin", kNew, Big},
                 {"C:\\SERVER\\empty.txt", kMid, ""}});
    EXPECT_EQ(Restore(), 3);
    EXPECT_EQ(Dest("a.dat"), "alpha");
    EXPECT_EQ(Dest("big.bin"), Big);
    EXPECT_EQ(Dest("empty.txt"), "");
    EXPECT_EQ(FileAge("C:\\DEST\\a.dat"), kOld);
    EXPECT_EQ(FileAge("C:\\DEST\\big.bin"), kNew);
    // Local time: 2010-06-15 12:30:44 in the fixed zone.
    struct stat St;
    // Asks the host directly, so the stamp is checked without going through the same conversion
    // that wrote it.
    ASSERT_EQ(stat(OnC("DEST/empty.txt").c_str(), &St), 0);
    struct tm Local;
    localtime_r(&St.st_mtime, &Local);
    // tm_year counts from 1900, so 110 is 2010.
    EXPECT_EQ(Local.tm_year, 110);
    EXPECT_EQ(Local.tm_hour, 12);
    EXPECT_EQ(Local.tm_sec, 44);
}

TEST_F(RestoreTest, TargetNamesFollowDestinationAndFullPath) {
    MakeArchive({{"C:\\SERVER\\DATA\\a.dat", kOld, "A"}});
    // With the full path on, the stored name loses its drive and the rest goes below the
    // destination. Off, only the last part is kept. The destination is given once with a closing
    // backslash and once without; both must give one separator.
    Backup.RestoreFullPath = true;
    EXPECT_EQ(Restore("C:\\X\\"), 1);
    EXPECT_EQ(qxtest::ReadHostFile(OnC("X/SERVER/DATA/a.dat")), "A");

    Backup.RestoreFullPath = false;
    EXPECT_EQ(Restore("C:\\Y"), 1);
    EXPECT_EQ(qxtest::ReadHostFile(OnC("Y/a.dat")), "A");

    // No destination: the file goes back to its stored name, full path or not.
    EXPECT_EQ(Restore(""), 1);
    EXPECT_EQ(qxtest::ReadHostFile(OnC("SERVER/DATA/a.dat")), "A");
}

TEST_F(RestoreTest, RestoreModeDecidesWhichEntriesAreWritten) {
    // Entry stamp kMid against a target that is absent, older, equal or newer.
    struct Case {
        TRestoreMode Mode;
        bool Absent, Older, Equal, Newer;  // written?
    };
    // Newer means strictly newer: the equal target stays as it is under rmNewer and
    // rmExistingNewer. The two "existing" modes never create the absent file, and rmNoOverwrite
    // creates nothing else.
    const Case Cases[] = {
        {rmAll, true, true, true, true},
        {rmNoOverwrite, true, false, false, false},
        {rmNewer, true, true, false, false},
        {rmExisting, false, true, true, true},
        {rmExistingNewer, false, true, false, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(static_cast<int>(C.Mode));
        // Without this, the "absent" file written by one mode would be present for the next.
        std::filesystem::remove_all(OnC("DEST"));
        MakeArchive({{"C:\\S\\absent", kMid, "new"},
                     {"C:\\S\\older", kMid, "new"},
                     {"C:\\S\\equal", kMid, "new"},
                     {"C:\\S\\newer", kMid, "new"}});
        PutTarget("older", "old", kOld);
        PutTarget("equal", "old", kMid);
        PutTarget("newer", "old", kNew);
        Backup.RestoreMode = C.Mode;
        int Written = Restore();
        // Existence is asked first, so the absent file is not read. The other three always exist,
        // and their content alone tells whether they were written.
        EXPECT_EQ(DestHas("absent") && Dest("absent") == "new", C.Absent);
        EXPECT_EQ(Dest("older") == "new", C.Older);
        EXPECT_EQ(Dest("equal") == "new", C.Equal);
        EXPECT_EQ(Dest("newer") == "new", C.Newer);
        // The flags add up as 0 or 1: for rmNewer 1 + 1 + 0 + 0 = 2. Files the mode skips must not
        // be counted.
        EXPECT_EQ(Written, C.Absent + C.Older + C.Equal + C.Newer);
    }
}

TEST_F(RestoreTest, ModesDecideOnWhatIsOnDiskEvenBehindAFolderWithItsTimeSetBack) {
    // A file that another program puts into the destination, setting the
    // folder's time back as tar or cp -a do, after the restore has looked.
    struct Case {
        TRestoreMode Mode;
        const char* After;  // the late file's content afterwards
    };
    // Each result would be the opposite if the restore trusted an earlier answer that late.txt is
    // absent: rmNoOverwrite would replace the file, and the two other modes would pass it over.
    const Case Cases[] = {{rmNoOverwrite, "mine"}, {rmExisting, "new"}, {rmExistingNewer, "new"}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(static_cast<int>(C.Mode));
        std::filesystem::remove_all(OnC("DEST"));
        MakeArchive({{"C:\\S\\first.txt", kOld, "1"}});
        Backup.RestoreMode = rmAll;
        ASSERT_EQ(Restore(), 1);
        // This question is part of the set-up, not just a check: it gives the platform layer the
        // chance to remember the folder without late.txt.
        EXPECT_EQ(FileAge("C:\\DEST\\late.txt"), -1);  // looked at, and absent
        const auto Was = std::filesystem::last_write_time(OnC("DEST"));
        // Made with the host's own calls: the restore's layer must not hear of it.
        qxtest::WriteHostFile(OnC("DEST/late.txt"), "mine");
        // Dating the file twenty years back makes the entry's kNew the newer of the two, which
        // rmExistingNewer needs in order to write it.
        std::filesystem::last_write_time(OnC("DEST/late.txt"), Was - std::chrono::hours(24 * 365 * 20));
        // Has to come after the file is made, since adding a file moves the folder's time forward.
        // With the old time back, the folder looks unchanged.
        std::filesystem::last_write_time(OnC("DEST"), Was);

        MakeArchive({{"C:\\S\\late.txt", kNew, "new"}});
        Backup.RestoreMode = C.Mode;
        Restore();
        EXPECT_EQ(Dest("late.txt"), C.After);
    }
}

TEST_F(RestoreTest, NoOverwriteKeepsAFileThatAppearsWhileItsDataIsDecoded) {
    // Large enough for progress to be reported while the entry is being decoded, which is the
    // moment the handler uses.
    MakeArchive({{"C:\\S\\late.txt", kNew, std::string(100000, 'n')}});
    Backup.RestoreMode = rmNoOverwrite;
    bool Put = false;
    // Writes the other program's file at the first call only. By then the mode has already found
    // no target, so the check must hold again when the finished data get their name.
    Backup.OnProgress = [&](TBackupFile&, std::string Name, TPercentage, bool&) {
        if (!Put && !Name.empty()) qxtest::WriteHostFile(OnC("DEST/late.txt"), "mine");
        Put = true;
    };
    EXPECT_EQ(Restore(), 0);  // the mode's skip, not a failure
    EXPECT_EQ(Dest("late.txt"), "mine");
    // One entry in the folder, the other program's file: the decoded data left no temporary
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(OnC("DEST")), {}), 1);
}

TEST_F(RestoreTest, AttributeWordSkipsOnlyExactlyReadOnlyHiddenOrSystem) {
    // The word is compared as a whole, not bit by bit. Read-only alone (1) protects the file, but
    // read-only with archive (0x21) or with hidden (3) does not.
    const std::pair<int, bool> Cases[] = {{1, false}, {2, false}, {4, false}, {0x21, true}, {0x20, true},
                                          {3, true}};
    for (auto [Attr, Written] : Cases) {
        SCOPED_TRACE(Attr);
        MakeArchive({{"C:\\S\\f.dat", kMid, "new"}});
        PutTarget("f.dat", "old", kOld);
        // The attribute is stored as decimal text, so 0x21 goes in as "33". The flag 0 in the call
        // below creates or replaces it, whatever the round before left.
        std::string Word = std::to_string(Attr);
        ASSERT_EQ(setxattr(OnC("DEST/f.dat").c_str(), "user.DOSATTRIB", Word.data(), Word.size(), 0), 0);
        // Makes sure the layer reads the word back as meant; otherwise a row could pass for the
        // wrong reason.
        EXPECT_EQ(FileGetAttr("C:\\DEST\\f.dat"), Attr);
        EXPECT_EQ(Restore(), Written ? 1 : 0);  // a skip is silent: no failure raised
        EXPECT_EQ(Dest("f.dat"), Written ? "new" : "old");
    }
}

TEST_F(RestoreTest, RestoreFileHandlerRefusesOrRenames) {
    MakeArchive({{"C:\\S\\keep.txt", kOld, "K"}, {"C:\\S\\skip.txt", kOld, "S"}, {"C:\\S\\move.txt", kMid, "M"}});
    std::vector<std::pair<std::string, int32_t>> Seen;
    // Name is a reference, so the handler can send the file elsewhere; the folders of the new name
    // are made as needed. FA is the stamp stored with the entry. Clearing DoRestore skips the
    // entry without a failure.
    Backup.OnRestoreFile = [&](TBackupFile& Sender, std::string& Name, int32_t FA, bool& DoRestore) {
        EXPECT_EQ(&Sender, &Backup);
        Seen.emplace_back(Name, FA);
        if (Name == "C:\\DEST\\skip.txt") DoRestore = false;
        if (Name == "C:\\DEST\\move.txt") Name = "C:\\OTHER\\deep\\moved.txt";
    };
    EXPECT_EQ(Restore(), 2);
    EXPECT_EQ(Dest("keep.txt"), "K");
    EXPECT_FALSE(DestHas("skip.txt"));
    EXPECT_FALSE(DestHas("move.txt"));
    EXPECT_EQ(qxtest::ReadHostFile(OnC("OTHER/deep/moved.txt")), "M");
    EXPECT_EQ(FileAge("C:\\OTHER\\deep\\moved.txt"), kMid);
    // One call per entry, the refused one included. Entries that succeed or are refused get no
    // second call.
    ASSERT_EQ(Seen.size(), 3u);
    EXPECT_EQ(Seen[2].second, kMid);
}

TEST_F(RestoreTest, FailuresEndOrContinueTheRestoreWithExactTexts) {
    const std::string Dir = "C:\\DEST\\";
    struct Case {
        const char* Name;
        std::string Archive;
        std::string Error;
        std::vector<std::string> Written;  // files present afterwards
        bool RefuseBad = false;             // "bad.txt" is skipped, not written
        std::vector<std::string> Absent = {};  // never left under their name, not even short
    };
    // A whole entry head, name, stamp and signature, in which only the signature's last byte is
    // wrong: X where a zero belongs.
    std::string BadSig = TBytes().Name("C:\\S\\bad.txt").Int(kOld).Text("ECSX").Int(0).Data;
    // A read that comes short names the volume it was reading.
    const std::string CutShort = std::string(PlatformText::StreamReadError) + ": C:\\SET\\A.CAB";
    const std::string HeaderCut = std::string(ArchiveText::CannotReadArchive) + "\r\r" + CutShort;
    // The stream sizes are made to agree with their blocks, so that the wanted fault is the one
    // met. Each block counts its 4-byte length too: 8 + 6 is a block of 4 bytes and one of 2, and
    // 40000 is 4 + 39996. Because the reader can still tell where the entry ends, the malformed
    // rows go on to ok.txt; a bad signature or a short read ends the restore.
    std::vector<Case> Cases = {
        {"header too short", TBytes().Int(5).Text("ab").Data, HeaderCut, {}},
        {"empty file", "", HeaderCut, {}},
        {"negative title length", TBytes().Int(-1).Int(0).Int(0).Int(0).Data, ArchiveText::CannotReadArchive, {}},
        {"archive ends inside an entry", TBytes().Header().Name("C:\\S\\a.txt").Data, CutShort, {}},
        {"bad signature while writing stops after the entry",
         TBytes().Header().Text(BadSig).Entry("C:\\S\\b.txt", kOld, {"B"}).Int(0).Data,
         Fail(ArchiveText::BadCompression), {}, false, {"bad.txt", "b.txt"}},
        {"bad signature while skipping ends at once",
         TBytes().Header().Entry("C:\\S\\a.txt", kOld, {"A"}).Text(BadSig).Entry("C:\\S\\ok.txt", kOld, {"fine"}).Int(0).Data,
         ArchiveText::BadCompression, {"a.txt"}, true},
        // The set ends before saying whether a.txt goes on in another volume.
        {"truncated data is the last failure", TBytes().Header().Entry("C:\\S\\a.txt", kOld, {"A"}).Int(12).Data,
         CutShort, {}, false, {"a.txt"}},
        {"malformed block, next entry still restored",
         TBytes().Header()
             .Name("C:\\S\\m.txt").Int(kOld).Text(std::string("ECS\0", 4)).Int(8 + 6).Int(4).Text(std::string("\0\x80\0\0", 4))
             .Int(2).Text("\x80Z")
             .Entry("C:\\S\\ok.txt", kOld, {"fine"}).Int(0).Data,
         Fail(ArchiveText::MalformedBlock), {"ok.txt"}, false, {"m.txt"}},
        {"block length beyond the buffer",
         TBytes().Header().Name("C:\\S\\m.txt").Int(kOld).Text(std::string("ECS\0", 4)).Int(40000).Int(39996)
             .Text(std::string(39996, 'x')).Entry("C:\\S\\ok.txt", kOld, {"fine"}).Int(0).Data,
         Fail(ArchiveText::MalformedBlock), {"ok.txt"}, false, {"m.txt"}},
        {"name length beyond any path", TBytes().Header().Int(0x7FFFFFF0).Data, CutShort, {}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::filesystem::remove_all(OnC("DEST"));
        MakeRaw(C.Archive);
        // Replaced in every round, as it refers to the current case. Refusing bad.txt sends its
        // data down the skipping path, where the bad signature is raised bare and at once.
        Backup.OnRestoreFile = [&](TBackupFile&, std::string& Name, int32_t, bool& DoRestore) {
            if (C.RefuseBad && Name == Dir + "bad.txt") DoRestore = false;
        };
        EXPECT_EQ(RestoreError(), C.Error);
        for (const auto& F : C.Written) EXPECT_TRUE(DestHas(F)) << F;
        for (const auto& F : C.Absent) EXPECT_FALSE(DestHas(F)) << F;
        // Nothing else is left in the destination: no temporary survives a failure.
        if (std::filesystem::exists(OnC("DEST"))) {
            // Counts everything in the folder, so a leftover under an unknown name is found as
            // well.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(OnC("DEST")), {}),
                      static_cast<std::ptrdiff_t>(C.Written.size()));
        }
        if (std::find(C.Written.begin(), C.Written.end(), "ok.txt") != C.Written.end()) {
            EXPECT_EQ(Dest("ok.txt"), "fine");
        }
        if (C.RefuseBad) {
            // In this row ok.txt stands after the bad entry, so its absence shows that the restore
            // ended there.
            EXPECT_FALSE(DestHas("ok.txt"));
        }
    }
}

TEST_F(RestoreTest, OnlyTheLastOfSeveralFailuresIsRaised) {
    // The entry between the two failures shows that the first one does not stop the restore.
    MakeArchive({{"C:\\S\\one", kOld, "1"}, {"C:\\S\\fine", kOld, "F"}, {"C:\\S\\two", kOld, "2"}});
    // Targets that are folders cannot be created as files.
    std::filesystem::create_directories(OnC("DEST/one"));
    std::filesystem::create_directories(OnC("DEST/two"));
    int Failures = 0;
    // DoRestore arrives as true when the handler is asked and as false when it is told of a
    // failure, which is how the two calls are told apart.
    Backup.OnRestoreFile = [&](TBackupFile&, std::string&, int32_t, bool& DoRestore) {
        if (!DoRestore) ++Failures;
    };
    // Names only "two"; the failure of "one" is replaced by it.
    EXPECT_EQ(RestoreError(), Fail(FormatMessage1(PlatformText::CannotCreateFile, "C:\\DEST\\two")));
    EXPECT_EQ(Dest("fine"), "F");
    EXPECT_EQ(Failures, 2);  // the second call of the handler announces each failure
}

TEST_F(RestoreTest, FileFailedNamesEachEntryThatWasToBeWrittenAndWasNot) {
    using Failures = std::vector<std::pair<std::string, std::string>>;
    // Expected lists name and reason in the order the handler hears them. Prepare sets up the
    // obstacle, on the disk or in the system calls.
    struct Case {
        const char* Name;
        std::string Archive;
        std::function<void()> Prepare;
        Failures Expected;
        bool FullPath = false;
        TRestoreMode Mode = rmAll;
    };
    // 300 characters are more than the 255 bytes Linux file systems commonly allow for one name.
    const std::string Long(300, 'L');
    std::string Malformed = TBytes().Name("C:\\S\\m.txt").Int(kOld).Text(std::string("ECS\0", 4)).Int(8).Int(4)
                                .Text(std::string("\0\x80\0\0", 4)).Data;
    std::vector<Case> Cases = {
        {"name refused", TBytes().Header().Entry("C:\\a\\CON", kOld, {"x"}).Int(0).Data, [] {},
         {{"C:\\DEST\\CON", ArchiveText::NameRefused}}},
        {"folder blocked by a file", TBytes().Header().Entry("C:\\S\\x.txt", kOld, {"x"}).Int(0).Data,
         [&] { qxtest::WriteHostFile(OnC("DEST/S"), "in the way"); },
         {{"C:\\DEST\\S\\x.txt", FormatMessage1(ArchiveText::FolderNotMade, "C:\\DEST\\S") + " (" +
                                          PlatformText::CauseNotAFolder + ")"}},
         true},
        {"folder name longer than the host allows", TBytes().Header().Entry("C:\\" + Long + "\\x.txt", kOld, {"x"}).Int(0).Data,
         [] {},
         {{"C:\\DEST\\" + Long + "\\x.txt", FormatMessage1(ArchiveText::FolderNotMade, "C:\\DEST\\" + Long) + " (" +
                                                PlatformText::CauseNameTooLong + ")"}},
         true},
        {"disk full", TBytes().Header().Entry("C:\\S\\x.txt", kOld, {"x"}).Int(0).Data,
         [] {
             // Makes each write through the platform layer fail as on a full disk. The archive is
             // already in place by then.
             posix::Syscalls().Write = [](int, const void*, size_t) -> ssize_t {
                 errno = ENOSPC;
                 return -1;
             };
         },
         {{"C:\\DEST\\x.txt", std::string(PlatformText::StreamWriteError) + " (" + PlatformText::CauseDiskFull + ")"}}},
        {"target is a folder", TBytes().Header().Entry("C:\\S\\x.txt", kOld, {"x"}).Int(0).Data,
         [&] { std::filesystem::create_directories(OnC("DEST/x.txt")); },
         {{"C:\\DEST\\x.txt", FormatMessage1(PlatformText::CannotCreateFile, "C:\\DEST\\x.txt")}}},
        {"damaged data, later entries fine",
         TBytes().Header().Text(Malformed).Entry("C:\\S\\ok.txt", kOld, {"ok"}).Int(0).Data, [] {},
         {{"C:\\DEST\\m.txt", ArchiveText::MalformedBlock}}},
        {"skips the mode asks for are not failures",
         TBytes().Header().Entry("C:\\S\\old.txt", kOld, {"x"}).Entry("C:\\S\\handler.txt", kOld, {"x"}).Int(0).Data,
         [&] { PutTarget("old.txt", "keep", kOld); }, {}, false, rmNoOverwrite},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::filesystem::remove_all(OnC("DEST"));
        MakeRaw(C.Archive);
        // Runs after DEST was emptied, since what it puts there must still stand in the way when
        // the restore starts.
        C.Prepare();
        Backup.RestoreFullPath = C.FullPath;
        Backup.RestoreMode = C.Mode;
        Backup.OnRestoreFile = [&](TBackupFile&, std::string& Name, int32_t, bool& DoRestore) {
            if (Name == "C:\\DEST\\handler.txt") DoRestore = false;
        };
        Failures Seen;
        Backup.OnFileFailed = [&](TBackupFile& Sender, const std::string& Name, const std::string& Reason) {
            EXPECT_EQ(&Sender, &Backup);
            Seen.emplace_back(Name, Reason);
        };
        // The raised text is not looked at here; the call only keeps the exception from ending the
        // test.
        RestoreError();
        // Must come before the next round, which would otherwise run with the failing write of the
        // disk-full case.
        posix::Syscalls() = posix::RealSyscalls();
        EXPECT_EQ(Seen, C.Expected);
    }
}

TEST_F(RestoreTest, FileFailedLeavesReturnValueAndErrorTextAsTheyWere) {
    // The folder that cannot be made stays a silent skip for callers that
    // read only the count; the handler hears of it.
    MakeArchive({{"C:\\S\\x.txt", kOld, "x"}, {"C:\\T\\y.txt", kOld, "y"}});
    qxtest::WriteHostFile(OnC("DEST/S"), "in the way");
    Backup.RestoreFullPath = true;
    int Told = 0;
    Backup.OnFileFailed = [&](TBackupFile&, const std::string&, const std::string&) { ++Told; };
    // Called directly, so a raised failure would fail the test: the blocked folder costs one file,
    // and the other is still counted.
    EXPECT_EQ(Restore(), 1);
    EXPECT_EQ(Told, 1);
    EXPECT_EQ(Dest("T/y.txt"), "y");
}

TEST_F(RestoreTest, UnsafeNamesNeverLeaveTheDestination) {
    struct Case {
        std::string Stored;
        bool FullPath;
    };
    // What is refused depends on what is used of the name: only the last part without the full
    // path, every folder with it. C:\a\..\..\evil below C:\DEST would end as C:\evil. Also refused
    // are device names in any case or with an extension, parts ending in a dot or a space, and
    // empty parts. The names with a zero byte are given a length, since a plain literal would stop
    // at the zero.
    const Case Cases[] = {
        {"C:\\..", false},          {"C:\\a\\.", false},         {"C:\\a\\CON", false},
        {"C:\\a\\nul.txt", false},  {"C:\\a\\Com3.log", false},  {"C:\\a\\lpt1", false},
        {"C:\\a\\b.", false},       {"C:\\a\\b ", false},        {"C:\\a\\x/../../y", false},
        {"C:\\..\\..\\evil", true}, {"C:\\\\evil", true},        {"C:\\D:\\evil", true},
        {"C:\\a\\..\\..\\evil", true}, {"C:\\a\\...\\evil", true}, {"C:\\a/../../evil", true},
        {"C:\\", true},             {"C:\\a\\prn\\x", true},
        // The host ends a name at a zero byte: these would open "C:\DEST\..".
        {std::string("C:\\a\\..\0", 8), false}, {std::string("C:\\..\0x\\evil", 12), true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Stored);
        std::filesystem::remove_all(OnC("DEST"));
        // The good entry after the refused one shows that a bad name costs only its own file.
        MakeRaw(TBytes().Header().Entry(C.Stored, kOld, {"EVIL"}).Entry("C:\\S\\good", kOld, {"good"}).Int(0).Data);
        Backup.RestoreFullPath = C.FullPath;
        EXPECT_EQ(RestoreError(), Fail(FormatMessage1(ArchiveText::UnsafeName, C.Stored)));
        EXPECT_EQ(Dest(C.FullPath ? "S/good" : "good"), "good");
        // Nothing but the good file anywhere on the drive.
        int Files = 0;
        // Starts above the drive's folder, so a file that climbed out of DEST, or out of C:
        // itself, is still found.
        for (auto& E : std::filesystem::recursive_directory_iterator(Root))
            if (E.is_regular_file() && E.path().filename() != "A.CAB") {
                ++Files;
                EXPECT_EQ(E.path().filename(), "good");
            }
        EXPECT_EQ(Files, 1);
    }
}

TEST_F(RestoreTest, WithoutADestinationStoredNamesStayBelowTheirDrive) {
    // C: is the scratch folder's "c"; nothing may appear beside it.
    const std::string Refused[] = {"\\tmp\\w\\PWNED_abs.txt", "C:\\..\\..\\PWNED_dotdot.txt",
                                   "C:\\a\\..\\..\\x.txt", "C:..\\x.txt", "/tmp/w/x.txt",
                                   "C:\\a/../../x.txt", "C:\\a\\CON", "\\\\server\\share\\x.txt"};
    for (const std::string& Stored : Refused) {
        SCOPED_TRACE(Stored);
        MakeRaw(TBytes().Header().Entry(Stored, kOld, {"EVIL"}).Entry("C:\\S\\good", kOld, {"good"}).Int(0).Data);
        std::vector<std::string> Failed;
        Backup.OnFileFailed = [&](TBackupFile&, const std::string& Name, const std::string&) { Failed.push_back(Name); };
        EXPECT_EQ(RestoreError(""), Fail(FormatMessage1(ArchiveText::UnsafeName, Stored)));
        // There is no destination to join, so the handler gets the name just as stored.
        EXPECT_EQ(Failed, std::vector<std::string>{Stored});
        EXPECT_EQ(qxtest::ReadHostFile(OnC("S/good")), "good");
        for (auto& E : std::filesystem::recursive_directory_iterator(Root))
            if (E.is_regular_file()) {
                EXPECT_TRUE(E.path().filename() == "A.CAB" || E.path().filename() == "good") << E.path();
            }
        // The walk above covers only the scratch folder. These two are where the names would land
        // if they were taken as paths from the host's root.
        EXPECT_FALSE(std::filesystem::exists("/tmp/w/PWNED_abs.txt"));
        EXPECT_FALSE(std::filesystem::exists("/tmp/w/x.txt"));
    }
}

TEST_F(RestoreTest, OddButValidLayoutsAreRead) {
    // Negative name lengths are skipped, a short name is a file, an empty stream is an empty file.
    MakeRaw(TBytes().Header().Int(-5).Int(-1).Entry("C:\\S\\NEXT", kOld, {"n"}).Name("C:\\S\\z")
                .Int(kOld).Text(std::string("ECS\0", 4)).Int(0).Int(0).Data);
    // The lengths -5 and -1 count as no entry at all, leaving NEXT and z.
    EXPECT_EQ(Restore(), 2);
    EXPECT_EQ(Dest("NEXT"), "n");
    EXPECT_EQ(Dest("z"), "");

    // A name length of zero ends the list, so an archive with only a header restores nothing and
    // is no error.
    MakeRaw(TBytes().Header().Int(0).Data);
    EXPECT_EQ(Restore(), 0);
    // A missing archive is reported as a count of 0, not as a failure.
    EXPECT_EQ(Backup.Restore("C:\\SET\\MISSING.CAB", "C:\\DEST"), 0);
}

TEST_F(RestoreTest, FolderPartOfTargetEmptyEndsTheRestore) {
    // With neither a folder in the name nor a destination, the folder to make is empty. That ends
    // the restore at once, hence the text without the usual prefix.
    MakeArchive({{"plain.txt", kOld, "x"}});
    EXPECT_EQ(RestoreError(""), PlatformText::CannotCreateDir);
}

TEST_F(RestoreTest, ProgressCountsDecodedBytesAndEndsWithHundred) {
    std::string Content(100000, 'q');
    MakeArchive({{"C:\\S\\a", kOld, Content}, {"C:\\S\\b", kOld, Content}});
    std::vector<std::pair<std::string, int>> Calls;
    Backup.OnProgress = [&](TBackupFile&, std::string Name, TPercentage Percent, bool&) {
        Calls.emplace_back(Name, Percent);
    };
    EXPECT_EQ(Restore(), 2);
    // At least one call per file and the closing one, which has no name.
    ASSERT_GE(Calls.size(), 3u);
    EXPECT_EQ(Calls.front().first, "C:\\DEST\\a");
    EXPECT_EQ(Calls.back(), std::make_pair(std::string(), 100));
    for (std::size_t I = 1; I < Calls.size(); ++I) EXPECT_LE(Calls[I - 1].second, Calls[I].second);
    // The last call that names a file has reached 100 already, so the closing call does not hide a
    // count that fell short.
    EXPECT_EQ(Calls[Calls.size() - 2].second, 100);

    // A handler that stops during the first file: the file is not whole, so
    // it is not written at all and the earlier one stays; the final call is still made.
    std::filesystem::remove_all(OnC("DEST"));
    // The target exists and the mode is still rmAll, so only the interruption can be what keeps
    // it.
    PutTarget("a", "earlier", kOld);
    Calls.clear();
    Backup.OnProgress = [&](TBackupFile&, std::string Name, TPercentage Percent, bool& Continue) {
        Calls.emplace_back(Name, Percent);
        // Refused at the first call, so b is never begun. It is not reported as failed either:
        // only a, which was under way, is.
        Continue = false;
    };
    std::vector<std::pair<std::string, std::string>> Failed;
    Backup.OnFileFailed = [&](TBackupFile&, const std::string& Name, const std::string& Reason) {
        Failed.emplace_back(Name, Reason);
    };
    EXPECT_EQ(Restore(), 0);
    EXPECT_EQ(Dest("a"), "earlier");
    EXPECT_EQ(FileAge("C:\\DEST\\a"), kOld);
    EXPECT_FALSE(DestHas("b"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(OnC("DEST")), {}), 1);
    EXPECT_EQ(Failed, (std::vector<std::pair<std::string, std::string>>{{"C:\\DEST\\a", ArchiveText::Interrupted}}));
    EXPECT_EQ(Calls.back(), std::make_pair(std::string(), 100));
}

TEST_F(RestoreTest, ProgressPercentStaysInRangeForAnyTotal) {
    // Totals that are zero, negative, or far smaller than the data must not
    // divide by zero or leave 0..100; large sets must not wrap in 32 bits.
    for (int32_t Total : {0, -7, 1000, 0x7FFFFFFF}) {
        SCOPED_TRACE(Total);
        // 60000 bytes of data against the stated total. For 1000, the first 30000 alone would make
        // 3000 percent without a cap.
        MakeRaw(TBytes().Header("T", Total).Entry("C:\\S\\a", kOld, {std::string(30000, 'a'), std::string(30000, 'b')})
                    .Int(0).Data);
        std::vector<int> Percents;
        Backup.OnProgress = [&](TBackupFile&, std::string, TPercentage P, bool&) { Percents.push_back(P); };
        Restore();
        for (int P : Percents) {
            EXPECT_GE(P, 0);
            EXPECT_LE(P, 100);
        }
    }
}

TEST_F(RestoreTest, ComponentPropertiesKeepTheirRules) {
    TBackupFile B;
    // The version is fixed: setting it is accepted and has no effect.
    EXPECT_EQ(B.Version(), "1.30");
    B.SetVersion("9.99");
    EXPECT_EQ(B.Version(), "1.30");
    EXPECT_EQ(B.RestoreMode, rmAll);
    EXPECT_FALSE(B.SetArchiveFlag);
    // Changing to incremental turns the archive flag on as a side effect. The flag can then be
    // cleared by hand, and setting the same mode again must not undo that.
    B.SetBackupMode(bmIncremental);
    EXPECT_TRUE(B.SetArchiveFlag);
    B.SetArchiveFlag = false;
    B.SetBackupMode(bmIncremental);  // the same value again changes nothing
    EXPECT_FALSE(B.SetArchiveFlag);
}

TEST_F(RestoreTest, ASecondRestoreCannotStartWhileOneRuns) {
    MakeArchive({{"C:\\S\\a", kOld, std::string(70000, 'a')}});
    std::string Nested;
    // The hook runs while the outer restore handles messages, which is how a program's own window
    // could start a second one. The nested failure is caught inside the hook, since it would
    // otherwise pass through the outer restore.
    posix::SetMessageHook([&] {
        // One attempt is enough; later messages find Nested filled and return.
        if (!Nested.empty()) return;
        try {
            Backup.Restore("C:\\SET\\A.CAB", "C:\\OTHER");
            Nested = "started";
        } catch (const Exception& E) {
            Nested = E.Message();
        }
    });
    // The refused attempt must not disturb the restore under way, which still completes its file.
    EXPECT_EQ(Restore(), 1);
    EXPECT_EQ(Nested, ArchiveText::AlreadyRunning);
    EXPECT_FALSE(std::filesystem::exists(OnC("OTHER")));
}

}  // namespace
