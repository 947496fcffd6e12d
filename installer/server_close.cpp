#include "installer/server_close.h"

#include "archive/sha256.h"
#include "installer/fmMain.h"
#include "installer/repeat_run.h"
#include "installer/texts.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/folder_handle.h"

namespace {

namespace T = InstallerText;
namespace L = InstallerText::LogText;

const char* WayName(TCloseWay Way) {
    switch (Way) {
        case cwRestartManager: return T::WayRestartManager;
        case cwSignals: return T::WaySignals;
        default: return T::WayMessages;
    }
}

}  // namespace

TServerClose::TServerClose(TServerCloseSettings Settings, std::function<void(const std::string&)> Log)
    : FSettings(Settings), FLog(std::move(Log)) {}

TServerClose::~TServerClose() = default;

void TServerClose::Log(const char* Pattern, const std::string& Arg) {
    if (FLog) FLog(FormatMessage1(Pattern, Arg));
}

std::string TServerClose::Describe(const TProgramProcess& Process) {
    return FormatMessage1(T::ProcessId, std::to_string(Process.Id)) + ", " +
           FormatMessage1(T::ProcessSession, std::to_string(Process.Session)) + ", " +
           FormatMessage1(T::ProcessUser, Process.User.empty() ? std::string(T::UnknownUser) : Process.User);
}

bool TServerClose::Running(const TFolderHandle& Folder, const std::string& Name) {
    if (FileInUse(Folder, Name)) return true;
    if (Folder.Kind(Name) != ekFile) return false;
    TProgramProcesses Processes(Folder.NameOf(Name));
    return !Processes.Find().empty();
}

bool TServerClose::Free(const TFolderHandle& Folder, std::string& Refusal) {
    FProcesses = std::make_unique<TProgramProcesses>(Folder.NameOf(T::ServerProgram));
    const bool Held = FileInUse(Folder, T::ServerProgram);
    const std::vector<TProgramProcess> Found =
        Folder.Kind(T::ServerProgram) == ekFile ? FProcesses->Find() : std::vector<TProgramProcess>();
    if (!Held && Found.empty()) return true;
    // Without the switch, or with nothing that can be asked to close (the
    // file held by a program that does not run it): the refusal of old.
    Refusal = T::ServerRunning;
    if (!FSettings.Close || Found.empty()) return false;

    FFolder = Folder.Path();
    FSumBefore = FileSum(Folder, T::ServerProgram);
    const TCloseResult Result = FProcesses->Close(FSettings.Seconds, FSettings.Force);
    Log(L::Closing, WayName(FProcesses->Way()));
    for (const TProgramProcess& P : Result.Closed) {
        Log(L::ServerClosed, Describe(P));
        FClosed.push_back(P);
    }
    for (const TProgramProcess& P : Result.Ended) {
        Log(L::ServerEnded, Describe(P));
        FClosed.push_back(P);
    }
    for (const TProgramProcess& P : Result.Stayed) Log(L::ServerStayed, Describe(P));
    if (!Result.Stayed.empty()) {
        Refusal = T::ServerDidNotClose;
        for (const TProgramProcess& P : Result.Stayed) Refusal += "\r" + Describe(P);
        return false;
    }
    // Gone, and yet the file is held: something else has it open.
    if (FileInUse(Folder, T::ServerProgram)) {
        Refusal = T::ServerRunning;
        return false;
    }
    return true;
}

void TServerClose::StartAgain(const TFolderHandle* Folder, const std::string& Expected) {
    if (FClosed.empty()) return;
    // The program is held so that nobody can change it between its check and
    // its start, and it starts only when it holds what the run left there.
    std::unique_ptr<TFileStream> Hold;
    std::string Sum;
    if (Folder != nullptr && Folder->Kind(T::ServerProgram) == ekFile) {
        try {
            Hold = Folder->OpenFile(T::ServerProgram, fmOpenReadHeld);
            TSha256 Digest;
            char Buffer[65536];
            while (std::size_t Got = Hold->Read(Buffer, sizeof Buffer)) Digest.Update(Buffer, Got);
            Sum = TSha256::Hex(Digest.Final());
        } catch (const Exception&) {
            Sum.clear();
        }
    }
    const std::string& Want = Expected.empty() ? FSumBefore : Expected;
    for (const TProgramProcess& P : FClosed) {
        const std::string Who = Describe(P);
        if (P.LocalSystem) {
            Log(L::NotStartedAgain, Who + " (" + T::NotAgainSystem + ")");
            continue;
        }
        if (Sum.empty() || Sum != Want) {
            Log(L::NotStartedAgain, Who + " (" + T::NotAgainChanged + ")");
            continue;
        }
        std::string Cause;
        if (FProcesses->StartAs(P, FFolder, Cause))
            Log(L::StartedAgain, Who);
        else
            Log(L::NotStartedAgain, Who + (Cause.empty() ? std::string() : " (" + Cause + ")"));
    }
}

void TServerClose::Removed() {
    for (const TProgramProcess& P : FClosed) Log(L::NotStartedAgain, Describe(P) + " (" + T::NotAgainRemoved + ")");
}
