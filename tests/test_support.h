// What the native tests share: a scratch folder mapped as drive C:, a fixed
// time zone, and small builders for archives that the writer would never make.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/format.h"
#include "platform/dialogs.h"
#include "platform/posix/machine_record.h"
#include "platform/posix/posix_io.h"

namespace qxtest {

// In one read: byte by byte, a sanitized build takes minutes over a snapshot.
inline std::string ReadHostFile(const std::filesystem::path& Path) {
    std::error_code Failed;
    if (!std::filesystem::is_regular_file(Path, Failed)) {
        std::ifstream In(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), {});
    }
    std::ifstream In(Path, std::ios::binary | std::ios::ate);
    if (!In) return {};
    std::string Content(static_cast<std::size_t>(std::max<std::streamoff>(In.tellg(), 0)), '\0');
    In.seekg(0);
    In.read(Content.data(), static_cast<std::streamsize>(Content.size()));
    Content.resize(static_cast<std::size_t>(In.gcount()));
    return Content;
}

inline void WriteHostFile(const std::filesystem::path& Path, const std::string& Content) {
    std::filesystem::create_directories(Path.parent_path());
    std::ofstream Out(Path, std::ios::binary);
    Out << Content;
}

// Bytes that do not compress (a fixed-seed generator), so that data really
// fills blocks and volumes.
inline std::string Noise(std::size_t Size, unsigned Seed) {
    std::string S(Size, '\0');
    for (auto& C : S) {
        Seed = Seed * 1103515245u + 12345u;
        C = static_cast<char>(Seed >> 24);
    }
    return S;
}

// A DOS stamp from its fields.
constexpr int32_t Stamp(int Year, int Month, int Day, int Hour, int Minute, int Second) {
    return static_cast<int32_t>(static_cast<uint32_t>(((Year - 1980) << 9) | (Month << 5) | Day) << 16 |
                                static_cast<uint32_t>((Hour << 11) | (Minute << 5) | (Second / 2)));
}

// Stands the process in for a person's account (no administrator's rights)
// for as long as it lives: the tests run as root, whose runs are elevated.
class TAsPerson {
public:
    TAsPerson() { posix::SetAccountRecord(&FAccount); }
    ~TAsPerson() { posix::SetAccountRecord(nullptr); }
    TAsPerson(const TAsPerson&) = delete;
    TAsPerson& operator=(const TAsPerson&) = delete;

private:
    posix::TAccountRecord FAccount;
};

// Each test gets an empty folder that is drive C:, under a fixed time zone.
class TScratch : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "America/Sao_Paulo", 1);
        tzset();
        const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
        Root = std::filesystem::temp_directory_path() /
               ("qxtest-" + std::to_string(getpid()) + "-" + Info->test_suite_name() + "-" + Info->name());
        std::filesystem::remove_all(Root);
        std::filesystem::create_directories(Root / "c");
        posix::ClearDriveRoots();
        posix::SetDriveRoot('C', (Root / "c").string());
        posix::Syscalls() = posix::RealSyscalls();
        // The folder is thrown away: nothing here waits for the disk.
        posix::SetDiskFlushes(false);
        // What an install registers stays in the test's own registry.
        posix::SetRegistryRoot((Root / "registry").string());
    }
    void TearDown() override {
        posix::SetDiskFlushes(true);
        posix::SetRegistryRoot("");
        SetUnattended(false);
        SetDialogObserver(nullptr);
        posix::Syscalls() = posix::RealSyscalls();
        posix::SetDialogScript(nullptr);
        posix::SetMessageHook(nullptr);
        std::error_code Ignored;
        std::filesystem::permissions(Root, std::filesystem::perms::all, Ignored);
        std::filesystem::remove_all(Root, Ignored);
    }
    // Host path of a file on drive C:.
    std::filesystem::path OnC(const std::string& Relative) const { return Root / "c" / Relative; }

    std::filesystem::path Root;
};

// Little-endian bytes for hand-made archives.
class TBytes {
public:
    TBytes& Int(int32_t Value) {
        uint8_t B[4];
        archive_format::PutInt32(B, Value);
        Data.append(reinterpret_cast<char*>(B), 4);
        return *this;
    }
    TBytes& Text(const std::string& Value) {
        Data += Value;
        return *this;
    }
    // A length-prefixed name.
    TBytes& Name(const std::string& Value) { return Int(static_cast<int32_t>(Value.size())).Text(Value); }
    TBytes& Header(const std::string& Title = "T", int32_t Total = 0, int32_t Info = 0) {
        return Name(Title).Int(Total).Int(Info);
    }
    // A data stream of stored blocks holding Content, one block per piece.
    TBytes& Stream(const std::vector<std::string>& Pieces) {
        int32_t Remaining = 0;
        for (const auto& P : Pieces) Remaining += static_cast<int32_t>(P.size() + 1 + 4);
        Text(std::string("ECS\0", 4)).Int(Remaining);
        for (const auto& P : Pieces) Int(static_cast<int32_t>(P.size() + 1)).Text("\x80" + P);
        return *this;
    }
    TBytes& Entry(const std::string& StoredName, int32_t FileStamp, const std::vector<std::string>& Pieces) {
        return Name(StoredName).Int(FileStamp).Stream(Pieces);
    }
    std::string Data;
};

// Where a volume of a set may be cut short, found from its own bytes: inside
// its header (the set's, on the first volume; on a further one, that of the
// data stream it goes on with), inside the first block after it, and just
// after that block, where the next block's length would begin.
struct TCutPoints {
    std::size_t InHeader;
    std::size_t InBlock;
    std::size_t AtBoundary;
};

inline TCutPoints CutPoints(const std::string& Volume, bool FirstVolume) {
    auto IntAt = [&Volume](std::size_t At) {
        return static_cast<std::size_t>(archive_format::GetInt32(reinterpret_cast<const uint8_t*>(Volume.data() + At)));
    };
    // The first volume: title, sizes, then the first entry's name, stamp and
    // stream header; a further one: the stream header alone.
    std::size_t Block = 8;
    if (FirstVolume) {
        const std::size_t Entry = 4 + IntAt(0) + 8;
        Block = Entry + 4 + IntAt(Entry) + 4 + 8;
    }
    const std::size_t Length = IntAt(Block);
    return {FirstVolume ? 2u : 6u, Block + 4 + Length / 2, Block + 4 + Length};
}

}  // namespace qxtest
