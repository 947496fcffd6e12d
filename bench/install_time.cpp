// How long an unattended install takes, whole: the installer's own procedure
// (the record, the restore into its own folder, the files put in place, the
// copies and renames written through to the disk before the commit) from a
// set made here, into a scratch drive. Run it twice, once as it is and once
// with the disk's flushes made empty (bench/flush_cost.sh preloads a library
// that does that), and the difference is what the flushes cost.
//
//   install_time WORKDIR MEGABYTES RUNS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "installer/setup_run.h"
#include "installer/fmMain.h"
#include "installer_probe.h"
#include "platform/posix/machine_record.h"
#include "platform/posix/posix_io.h"
#include "platform/posix/shell_record.h"

namespace fs = std::filesystem;

namespace {

// Bytes that compress about as a server's programs and data do: runs of
// records with noise in between, from a fixed seed.
std::string Content(std::size_t Size, unsigned Seed) {
    std::string Data(Size, '\0');
    for (std::size_t I = 0; I < Size; ++I) {
        Seed = Seed * 1103515245u + 12345u;
        Data[I] = (I / 64) % 3 == 0 ? static_cast<char>(Seed >> 24) : static_cast<char>('A' + (I % 26));
    }
    return Data;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: install_time WORKDIR MEGABYTES RUNS\n");
        return 2;
    }
    const fs::path Work = fs::absolute(argv[1]);
    const std::size_t Total = std::strtoul(argv[2], nullptr, 10) << 20;
    const int Runs = std::atoi(argv[3]);
    fs::remove_all(Work);
    fs::create_directories(Work / "c" / "MEDIA");
    fs::create_directories(Work / "c" / "Startup");
    posix::SetDriveRoot('C', (Work / "c").string());
    posix::SetRegistryRoot((Work / "registry").string());
    posix::TShellRecord Shell;
    Shell.StartupFolder = "C:\\Startup";
    posix::SetShellRecord(&Shell);
    setenv("TMPDIR", (Work / "tmp").c_str(), 1);
    fs::create_directories(Work / "tmp");

    // The server's seven files, most of the size in its data.
    const std::vector<std::pair<const char*, double>> Files = {
        {"qxserv32.exe", 0.08}, {"Confgnet.exe", 0.02}, {"Qxsalias.qxd", 0.01}, {"qxserver.log", 0.01},
        {"qxsindex.qxd", 0.48}, {"qxsinfo.qxd", 0.10},  {"qxsuser.qxd", 0.30}};
    {
        TArchiveWriter Writer("C:\\MEDIA\\SERVER15.CAB", "Servidor Quorvex", 0);
        unsigned Seed = 1;
        for (const auto& [Name, Share] : Files)
            Writer.AddFile(std::string("C:\\VELDARIM\\SERVER152\\") + Name, 0x5B8F4000,
                           Content(static_cast<std::size_t>(static_cast<double>(Total) * Share), Seed++));
        Writer.Finish();
    }
    double Best = 1e9;
    for (int Run = 0; Run < Runs; ++Run) {
        fs::remove_all(Work / "c" / "APP");
        fs::remove_all(Work / "registry");
        const auto Start = std::chrono::steady_clock::now();
        const int Code = RunSetup("/VERYSILENT /NOLAUNCH /DIR=C:\\APP",
                                  [](TfrmMain& Form) { TfrmMainProbe::SourceDir(Form) = "C:\\MEDIA\\"; });
        const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        if (Code != 0) {
            std::fprintf(stderr, "install_time: the install ended with %d\n", Code);
            return 1;
        }
        if (Seconds < Best) Best = Seconds;
    }
    std::printf("%s MB: best of %d installs %.3f s\n", argv[2], Runs, Best);
    posix::SetShellRecord(nullptr);
    fs::remove_all(Work);
    return 0;
}
