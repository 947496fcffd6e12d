#include "installer/server_close.h"

#include <map>
#include <utility>

#include "archive/sha256.h"
#include "installer/fmMain.h"
#include "installer/install_record.h"
#include "installer/repeat_run.h"
#include "installer/texts.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/messages.h"
#include "platform/paths.h"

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

bool SameText(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (Cp1252Lower(A[I]) != Cp1252Lower(B[I])) return false;
    return true;
}

std::string Lower(std::string Text) {
    for (char& C : Text) C = Cp1252Lower(C);
    return Text;
}

bool Listed(const std::vector<TProgramProcess>& List, const TProgramProcess& P) {
    for (const TProgramProcess& L : List)
        if (L.Id == P.Id) return true;
    return false;
}

// The sum of the server's program in Folder, read through a handle that
// holds it from here on (Hold): nobody changes it between its check and its start.
std::string HeldSum(const TFolderHandle* Folder, std::unique_ptr<TFileStream>& Hold) {
    if (Folder == nullptr || Folder->Kind(T::ServerProgram) != ekFile) return std::string();
    try {
        Hold = Folder->OpenFile(T::ServerProgram, fmOpenReadHeld);
        TSha256 Digest;
        char Buffer[65536];
        while (std::size_t Got = Hold->Read(Buffer, sizeof Buffer)) Digest.Update(Buffer, Got);
        return TSha256::Hex(Digest.Final());
    } catch (const Exception&) {
        return std::string();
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
    // A server known only from a record has no process any more: its session and account name it.
    return (Process.Id != 0 ? FormatMessage1(T::ProcessId, std::to_string(Process.Id)) + ", " : std::string()) +
           FormatMessage1(T::ProcessSession, std::to_string(Process.Session)) + ", " +
           FormatMessage1(T::ProcessUser, Process.User.empty() ? std::string(T::UnknownUser) : Process.User);
}

bool TServerClose::Running(const TFolderHandle& Folder, const std::string& Name) {
    if (FileInUse(Folder, Name)) return true;
    if (Folder.Kind(Name) != ekFile) return false;
    TProgramProcesses Processes(Folder.NameOf(Name));
    return !Processes.Find().empty();
}

bool TServerClose::Check(const TFolderHandle& Folder, std::string& Refusal, TOutcomeKind& Kind) {
    const bool Held = FileInUse(Folder, T::ServerProgram);
    std::vector<TProgramProcess> Found;
    if (Folder.Kind(T::ServerProgram) == ekFile) Found = TProgramProcesses(Folder.NameOf(T::ServerProgram)).Find();
    if (!Held && Found.empty()) return true;
    if (Found.empty()) {
        // Held open by a program that does not run it (a backup agent): no
        // server to ask, and no server to speak of.
        Kind = ocFailed;
        Refusal = FormatMessage1(PlatformText::CannotOpenFile, Folder.NameOf(T::ServerProgram)) + "\r" +
                  T::FileInUseByAnother;
        return false;
    }
    if (FSettings.Close) return true;
    Kind = ocServerRunning;
    // Nobody reads the tray-icon instruction in a silent run: its way out is the switch.
    Refusal = std::string(T::ServerRunning) + (Unattended() ? std::string("\r") + T::ServerRunningSilent : "");
    return false;
}

bool TServerClose::Free(const TFolderHandle& Folder, std::string& Refusal, TOutcomeKind& Kind,
                        const std::function<void(const TProgramProcess&)>& Recording) {
    if (!Check(Folder, Refusal, Kind)) return false;
    FProcesses = std::make_unique<TProgramProcesses>(Folder.NameOf(T::ServerProgram));
    const std::vector<TProgramProcess> Found =
        Folder.Kind(T::ServerProgram) == ekFile ? FProcesses->Find() : std::vector<TProgramProcess>();
    if (Found.empty()) return Check(Folder, Refusal, Kind);

    FFolder = Folder.Path();
    FSumBefore = FileSum(Folder, T::ServerProgram);
    // Each one is in the record before it is asked: a run cut from here on
    // leaves the next run what it needs to start it again.
    for (const TProgramProcess& P : Found)
        if (!P.LocalSystem && Recording) Recording(P);
    const TCloseResult Result = FProcesses->Close(FSettings.Seconds, FSettings.Force);
    Log(L::Closing, WayName(FProcesses->Way()));
    for (const TProgramProcess& P : Result.Closed) {
        Log(Listed(Result.Late, P) ? L::ServerClosedLate : L::ServerClosed, Describe(P));
        FClosed.push_back(P);
    }
    for (const TProgramProcess& P : Result.Ended) {
        Log(L::ServerEnded, Describe(P));
        FClosed.push_back(P);
    }
    for (const TProgramProcess& P : Result.Stayed)
        Log(Listed(Result.Unasked, P) ? L::ServerUnasked : L::ServerStayed, Describe(P));
    if (!Result.Stayed.empty()) {
        Kind = ocServerRunning;
        Refusal = T::ServerDidNotClose;
        for (const TProgramProcess& P : Result.Stayed) Refusal += "\r" + Describe(P);
        return false;
    }
    // Gone, and yet the file is held: something else has it open.
    if (FileInUse(Folder, T::ServerProgram)) {
        Kind = ocFailed;
        Refusal = FormatMessage1(PlatformText::CannotOpenFile, Folder.NameOf(T::ServerProgram)) + "\r" +
                  T::FileInUseByAnother;
        return false;
    }
    return true;
}

TRecordStep TServerClose::StepOf(const TProgramProcess& Process, const std::string& FolderPath) {
    TRecordStep Step;
    Step.Kind = skServer;
    Step.Path = T::ServerProgram;
    Step.Session = Process.Session;
    Step.User = RecordableText(Process.User, kMaxAccount) && !Process.User.empty() ? Process.User : "-";
    // Arguments that cannot stand on a line are not kept: it comes back without them.
    Step.Arguments = RecordableText(Process.Arguments, kMaxArguments) ? Process.Arguments : std::string();
    // Only a working folder inside the installation is named; anywhere else it is the folder itself.
    const std::string Home = IncludeTrailingBackslash(FolderPath);
    const std::string Work = IncludeTrailingBackslash(Process.Folder);
    if (Work.size() > Home.size() && SameText(Work.substr(0, Home.size()), Home)) {
        const std::string Inner = ExcludeTrailingBackslash(Work.substr(Home.size()));
        std::string Why;
        if (Inner.find('\\') == std::string::npos && ConfinedName(Inner, Why)) Step.WorkFolder = Inner;
    }
    return Step;
}

void TServerClose::Adopt(const std::string& FolderPath, const std::vector<TRecordStep>& Servers, const std::string& Sum) {
    if (Servers.empty()) return;
    FAdoptedFolder = IncludeTrailingBackslash(FolderPath);
    FAdoptedSum = Sum;
    for (const TRecordStep& Step : Servers) {
        TProgramProcess P;
        P.Session = Step.Session;
        P.User = Step.User == "-" ? std::string() : Step.User;
        P.Arguments = Step.Arguments;
        P.Folder = FAdoptedFolder + (Step.WorkFolder.empty() ? std::string() : Step.WorkFolder + "\\");
        FClosed.push_back(P);
        Log(L::ServerOfCutRun, Describe(P));
    }
}

void TServerClose::StartAgain(const TFolderHandle* Folder, const std::string& Expected) {
    if (FClosed.empty()) return;
    const std::string Home = !FFolder.empty() ? FFolder : FAdoptedFolder;
    // Adopted servers of another folder than this run's are started from their own.
    std::unique_ptr<TFolderHandle> Own;
    if (Folder == nullptr || !SameText(IncludeTrailingBackslash(Folder->Path()), Home)) {
        std::string Cause;
        Own = TFolderHandle::Open(Home, Cause);
        Folder = Own.get();
    }
    std::unique_ptr<TFileStream> Hold;
    const std::string Sum = HeldSum(Folder, Hold);
    const std::string& Want = !Expected.empty() ? Expected : !FSumBefore.empty() ? FSumBefore : FAdoptedSum;
    if (!FProcesses) FProcesses = std::make_unique<TProgramProcesses>(Home + T::ServerProgram);
    // Never two: a server of the same account already running in a session
    // (started by its person meanwhile, or never gone) stands for one of these.
    std::map<std::pair<uint32_t, std::string>, int> Already;
    {
        TProgramProcesses Now(Home + T::ServerProgram);
        for (const TProgramProcess& P : Now.Find()) ++Already[{P.Session, Lower(P.User)}];
    }
    for (const TProgramProcess& P : FClosed) {
        const std::string Who = Describe(P);
        if (P.LocalSystem) {
            Log(L::NotStartedAgain, Who + " (" + T::NotAgainSystem + ")");
            continue;
        }
        int& Running = Already[{P.Session, Lower(P.User)}];
        if (Running > 0) {
            --Running;
            Log(L::NotStartedAgain, Who + " (" + T::NotAgainRunning + ")");
            continue;
        }
        if (Sum.empty() || Sum != Want) {
            Log(L::NotStartedAgain, Who + " (" + T::NotAgainChanged + ")");
            continue;
        }
        // A working folder that is gone is the installation folder.
        TProgramProcess Again = P;
        if (!Again.Folder.empty() && !DirectoryExists(ExcludeTrailingBackslash(Again.Folder))) Again.Folder.clear();
        std::string Cause;
        uint32_t NewId = 0;
        if (FProcesses->StartAs(Again, Home, Cause, NewId)) {
            TProgramProcess Now = P;
            Now.Id = NewId;
            Log(L::StartedAgain, Describe(Now) + (P.Id != 0 ? " (" + FormatMessage1(T::InPlaceOf, std::to_string(P.Id)) + ")"
                                                            : std::string()));
        } else {
            Log(L::NotStartedAgain, Who + (Cause.empty() ? std::string() : " (" + Cause + ")"));
        }
    }
}

void TServerClose::Removed() {
    for (const TProgramProcess& P : FClosed) Log(L::NotStartedAgain, Describe(P) + " (" + T::NotAgainRemoved + ")");
}
