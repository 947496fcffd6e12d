// Lengths in the archive are claims, not sizes to trust: a name, title,
// remaining or block length of any value, and volumes that lead back to each
// other, must neither make the program allocate what they claim nor keep it
// going round without someone deciding that it should.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "archive/archive_scanner.h"
#include "archive/backup.h"
#include "archive/texts.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "test_support.h"

// Every allocation of this program is measured, so that a test can tell the
// largest single request a restore made.
namespace {
std::atomic<std::size_t> LargestAllocation{0};
}  // namespace

// GCC pairs its own idea of new with the free below and warns; the pairing
// here is malloc with free throughout.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t Size) {
    std::size_t Seen = LargestAllocation.load();
    while (Size > Seen && !LargestAllocation.compare_exchange_weak(Seen, Size)) {
    }
    if (void* P = std::malloc(Size == 0 ? 1 : Size)) return P;
    throw std::bad_alloc();
}
void operator delete(void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }

using qxtest::Stamp;
using qxtest::TBytes;

namespace {

const int32_t kWhen = Stamp(2018, 7, 1, 10, 0, 0);
// Far below any length the cases claim, far above what a restore needs (its
// block buffers are 32,783 bytes, a name at most 32,767).
constexpr std::size_t kAllocationLimit = 1 << 20;

std::string Fail(const std::string& Message) {
    return std::string(ArchiveText::CannotReadArchive) + ArchiveText::FailureSeparator + Message;
}

// An entry whose data stream holds one block length and the Bytes after it;
// its remaining length counts exactly those, unless one is given.
std::string EntryWithBlock(const std::string& Name, int32_t BlockLength, const std::string& Bytes,
                           int32_t Remaining = -1) {
    if (Remaining < 0) Remaining = static_cast<int32_t>(4 + Bytes.size());
    return TBytes().Name(Name).Int(kWhen).Text(std::string("ECS\0", 4)).Int(Remaining).Int(BlockLength).Text(Bytes).Data;
}

struct TCase {
    const char* Name;
    std::string Archive;
    bool Skip;             // the entry "x" is read past instead of written
    std::string Restored;  // what Restore raises
    std::string Scanned;   // what the scanner raises ("" for none)
};

class BoundsTest : public qxtest::TScratch {
protected:
    static std::vector<TCase> Cases() {
        const std::string Ok = TBytes().Entry("C:\\S\\ok", kWhen, {"fine"}).Int(0).Data;
        const std::string Header = TBytes().Header().Data;
        const std::string Malformed = ArchiveText::MalformedBlock;
        // The volume ends first: the failure names it.
        const std::string ReadError = std::string(PlatformText::StreamReadError) + ": C:\\SET\\A.CAB";
        const std::string HeaderCut = std::string(ArchiveText::CannotReadArchive) + "\r\r" + ReadError;
        return {
            {"name length 2^31-1", Header + TBytes().Int(0x7FFFFFFF).Text("C:\\S\\x").Data, false, ReadError,
             ReadError},
            {"title length 2^31-1", TBytes().Int(0x7FFFFFFF).Int(0).Int(0).Int(0).Data, false, HeaderCut, HeaderCut},
            {"title length negative", TBytes().Int(-8).Int(0).Int(0).Int(0).Data, false,
             ArchiveText::CannotReadArchive, ArchiveText::CannotReadArchive},
            {"block length -4", Header + EntryWithBlock("C:\\S\\x", -4, "") + Ok, false, Fail(Malformed),
             Malformed},
            {"block length 0", Header + EntryWithBlock("C:\\S\\x", 0, "") + Ok, false, Fail(Malformed), Malformed},
            {"block length one past the buffer", Header + EntryWithBlock("C:\\S\\x", 32784, "\x80") + Ok, false,
             Fail(Malformed), Malformed},
            {"block length 2^31-1", Header + EntryWithBlock("C:\\S\\x", 0x7FFFFFFF, "\x80") + Ok, false,
             Fail(Malformed), Malformed},
            {"block length -4 in an entry read past", Header + EntryWithBlock("C:\\S\\x", -4, "") + Ok, true,
             Malformed, Malformed},
            {"remaining 2^31-1 over one block: the volume ends first",
             Header + EntryWithBlock("C:\\S\\x", 2, "\x80y", 0x7FFFFFFF), false, ReadError, ReadError},
            {"remaining 2^31-1 in an entry read past", Header + EntryWithBlock("C:\\S\\x", 2, "\x80y", 0x7FFFFFFF),
             true, ReadError, ReadError},
            {"remaining negative: no blocks", Header + TBytes().Name("C:\\S\\x").Int(kWhen).Text(std::string("ECS\0", 4))
                                                      .Int(-2147483647 - 1).Data + Ok,
             false, "(no failure)", ""},
        };
    }
};

TEST_F(BoundsTest, CraftedLengthsEndWithTheirMessageWithoutAllocatingWhatTheyClaim) {
    for (const TCase& C : Cases()) {
        SCOPED_TRACE(C.Name);
        std::filesystem::remove_all(OnC("DEST"));
        qxtest::WriteHostFile(OnC("SET/A.CAB"), C.Archive);
        TBackupFile Backup;
        Backup.OnRestoreFile = [&](TBackupFile&, std::string& Name, int32_t, bool& DoRestore) {
            if (C.Skip && Name == "C:\\DEST\\x") DoRestore = false;
        };
        LargestAllocation = 0;
        std::string Message = "(no failure)";
        try {
            Backup.Restore("C:\\SET\\A.CAB", "C:\\DEST");
        } catch (const Exception& E) {
            Message = E.Message();
        }
        EXPECT_EQ(Message, C.Restored);
        EXPECT_LT(LargestAllocation.load(), kAllocationLimit);
        // After a damaged block is read past, the next entry is still restored.
        if (C.Archive.find("C:\\S\\ok") != std::string::npos && !C.Skip) {
            EXPECT_EQ(qxtest::ReadHostFile(OnC("DEST/ok")), "fine");
        }

        TArchiveScanner Scanner;
        LargestAllocation = 0;
        Message.clear();
        try {
            Scanner.Scan("C:\\SET\\A.CAB");
        } catch (const Exception& E) {
            Message = E.Message();
        }
        EXPECT_EQ(Message, C.Scanned);
        EXPECT_LT(LargestAllocation.load(), kAllocationLimit);
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define QX_ADDRESS_LIMIT_WORKS 0  // the sanitizer reserves terabytes of address space
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_ADDRESS_LIMIT_WORKS 0
#endif
#endif
#ifndef QX_ADDRESS_LIMIT_WORKS
#define QX_ADDRESS_LIMIT_WORKS 1
#endif

// The same cases in a child whose address space is capped: any allocation of
// the size a length claims would fail there with bad_alloc, not Exception.
TEST_F(BoundsTest, CraftedLengthsRestoreWithinASmallAddressSpace) {
    if (!QX_ADDRESS_LIMIT_WORKS) GTEST_SKIP() << "address space limits do not apply under AddressSanitizer";
    const auto All = Cases();
    pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        struct rlimit Limit = {512u << 20, 512u << 20};
        if (setrlimit(RLIMIT_AS, &Limit) != 0) _exit(3);
        int Status = 0;
        for (const TCase& C : All) {
            qxtest::WriteHostFile(OnC("SET/A.CAB"), C.Archive);
            try {
                TBackupFile().Restore("C:\\SET\\A.CAB", "C:\\DEST");
            } catch (const Exception&) {
            } catch (...) {
                Status = 1;
            }
        }
        _exit(Status);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0);
}

// Volume 2 announces disk 002 again: each round asks the person, and only
// their Cancel ends it.
TEST_F(BoundsTest, VolumesThatLoopAskEveryRoundUntilCancelled) {
    qxtest::WriteHostFile(OnC("MEDIA/SERVER15.CAB"),
                          TBytes().Header().Entry("C:\\S\\a.txt", kWhen, {"one"}).Name("NEXT:DISK002").Data);
    qxtest::WriteHostFile(OnC("MEDIA/SERVER15.002"), TBytes().Stream({"+again"}).Name("NEXT:DISK002").Data);
    posix::TDialogScript Dialogs;
    for (int I = 0; I < 3; ++I) Dialogs.Answers.push_back({mrOk, {}});
    Dialogs.Answers.push_back({mrCancel, {}});
    posix::SetDialogScript(&Dialogs);

    TBackupFile Backup;
    EXPECT_EQ(Backup.Restore("C:\\MEDIA\\SERVER15.CAB", "C:\\DEST"), 0);
    ASSERT_EQ(Dialogs.Shown.size(), 4u);
    for (const auto& Shown : Dialogs.Shown)
        EXPECT_EQ(Shown.Text, FormatMessage1(ArchiveText::InsertDisk, "2"));
    // The file never ended: nothing is left under its name.
    EXPECT_FALSE(std::filesystem::exists(OnC("DEST/a.txt")));
    EXPECT_TRUE(std::filesystem::is_empty(OnC("DEST")));
}

}  // namespace
