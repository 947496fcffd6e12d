#include "installer/setup_run.h"

#include "installer/cmdline.h"
#include "installer/exit_code.h"
#include "installer/fmMain.h"
#include "installer/folder_name.h"
#include "installer/install_log.h"
#include "installer/install_record.h"
#include "installer/install_security.h"
#include "installer/media_stage.h"
#include "installer/texts.h"
#include "installer/uninstall.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/known_folders.h"

namespace {

namespace T = InstallerText;
namespace L = InstallerText::LogText;

// The install, the NSIS way: one procedure, the same button pressed; only
// who answers its questions differs.
TExitCode Install(const TCommandLine& Line, TInstallLog& Log, const std::function<void(TfrmMain&)>& Prepare,
                  const TRecovery& CutRun) {
    TfrmMain Form;
    if (Prepare) Prepare(Form);
    Form.CutRun = CutRun;
    Form.OnLog = [&Log](const std::string& Text) { Log.Add(Text); };
    Form.NoLaunch = Line.NoLaunch;
    Form.AllUsersStartup = Line.AllUsers;
    Form.ServerClose = {Line.CloseServer, Line.CloseTimeout, Line.ForceCloseServer};
    Form.Repair = Line.Repair;
    Form.Force = Line.Force;
    if (Line.HasDir) Form.EdtCaminho.SetText(SpelledFolder(NormalFolder(Line.Dir)));
    switch (Line.UiLevel) {
        case ulWindow:
            Form.Run();
            // Closed by the person: the last try's ending says how it went,
            // as it would without the window; closed before any try, cancelled.
            return Form.LastOutcome() ? ExitCodeOf(Form.LastOutcome()->Kind) : ecCancelled;
        case ulSilent:
            Form.Show();
            Form.btnStart.Click();
            break;
        case ulVerySilent:
            Form.btnStart.Click();
            break;
    }
    Form.Close();
    return Form.LastOutcome() ? ExitCodeOf(Form.LastOutcome()->Kind) : ecFailed;
}

TExitCode Uninstall(const TCommandLine& Line, const std::string& Folder, const std::string& Arguments,
                    TInstallLog& Log, const std::function<void()>& HandOver, const TRecovery& CutRun) {
    TUninstall Removal;
    Removal.CutRun = CutRun;
    Removal.Folder = Folder;
    Removal.Purge = Line.Purge;
    Removal.ServerClose = {Line.CloseServer, Line.CloseTimeout, Line.ForceCloseServer};
    Removal.Arguments = Arguments;
    Removal.OnHandOver = HandOver;
    Removal.OnLog = [&Log](const std::string& Text) { Log.Add(Text); };
    TInstallOutcome Outcome = Removal.Run();
    if (!Outcome.Message.empty()) MessageDlgInfo(Outcome.Message, mbOK);
    return ExitCodeOf(Outcome.Kind);
}

// The log goes where it is asked to, or where it can; the line that says why
// it is not where it was asked to be is returned, for the log to hold.
std::string OpenLog(const TCommandLine& Line, TInstallLog& Log) {
    std::string Elsewhere;
    if (!Line.LogFile.empty() && !Log.Open(Line.LogFile))
        Elsewhere = FormatMessage1(L::LogElsewhere, Line.LogFile) + (Log.Why().empty() ? "" : " (" + Log.Why() + ")");
    if (!Log.Writing()) Log.OpenNew(TemporaryFolder());
    return Elsewhere;
}

}  // namespace

int RefuseSecondCopy(const std::string& Arguments) {
    TCommandLine Line;
    std::string Error;
    ParseCommandLine(Arguments, Line, Error);
    // The log the first copy writes is its own: this one takes a new one
    // when it was told the same file.
    TInstallLog Log;
    const std::string Elsewhere = OpenLog(Line, Log);
    Log.Add(FormatMessage1(L::CommandLine, Arguments));
    if (!Elsewhere.empty()) Log.Add(Elsewhere);
    Log.Add(T::AlreadyRunning);
    Log.Add(FormatMessage1(L::ExitCode, std::to_string(static_cast<int>(ecFailed))));
    return ecFailed;
}

namespace {

// The folder a run is about: the one named, else (a removal) the
// installation the running copy belongs to, else the entry's.
std::string FolderOfRun(const TCommandLine& Line) {
    std::string Folder = Line.HasDir ? NormalFolder(Line.Dir) : std::string();
    if (Folder.empty() && Line.Uninstall) Folder = OwnInstallation(ProgramFileName());
    if (Folder.empty()) Folder = NormalFolder(InstalledFolder());
    // The entry and the record name a folder by its one spelling: a short
    // name or a "\\?\" prefix typed for it is the same folder.
    return SpelledFolder(Folder);
}

// Whose folder it is, decided before anything in it is read: the folder and
// every folder above it owned inside the security model, nobody outside it
// able to change, replace or redirect them, no link among them. Returns the
// refusal the run ends with; empty when the folder may be acted on.
std::string DecideTrust(const std::string& Folder) {
    try {
        TInstallSecurity Security;
        if (FolderAbsolute(Folder)) Security.Check(Folder);
    } catch (const TFolderRefused& Refusal) {
        return Refusal.Message();
    } catch (const Exception&) {
        // A folder that cannot be made is the install's to report; nothing is read in it.
    }
    return std::string();
}

// A run cut short there (a power cut, a killed process) is finished before
// this one does anything: taken back, or completed where it had committed.
// Returns the refusal of a record that may not be acted on.
std::string RecoverCutRun(const std::string& Folder, TInstallLog& Log, TRecovery& Recovery) {
    try {
        Recovery = RecoverFolder(Folder);
        if (Recovery.Found) {
            Log.Add(FormatMessage1(L::Recovered, Recovery.Message()));
            MessageDlgInfo(Recovery.Message(), mbOK);
        }
    } catch (const TRecordRefused& Failure) {
        // One that this account may not even read is left to the run that needs it.
        if (Failure.Reason != TRecordRefused::rrUnreadable) return Failure.Message();
    }
    return std::string();
}

}  // namespace

int RunSetup(const std::string& Arguments, const std::function<void(TfrmMain&)>& Prepare,
             const std::function<void()>& HandOver) {
    // A run goes through its phases in this order, every mode alike (the
    // window, the silent runs, a removal and its copy with other rights);
    // the one-copy claim is the caller's, taken before this. A phase that
    // refuses ends the run before anything is changed.
    // 1. The command line and the log.
    TCommandLine Line;
    std::string Error;
    const bool Understood = ParseCommandLine(Arguments, Line, Error);
    SetUnattended(Line.Unattended());
    // Nobody would answer the system's own boxes either ("no disk in the drive").
    QuietSystemErrorBoxes(Line.Unattended());

    TInstallLog Log;
    const std::string Elsewhere = OpenLog(Line, Log);
    SetDialogObserver([&Log](const std::string& Text, TModalResult) {
        Log.Add(FormatMessage1(Unattended() ? L::NotShown : L::Shown, Text));
    });
    Log.Add(FormatMessage1(L::CommandLine, Arguments));
    if (!Elsewhere.empty()) Log.Add(Elsewhere);
    const bool Runs = Understood && !Line.Help;

    std::string Refused, Folder;
    TRecovery CutRun;
    if (Runs) {
        // 2. The copies of the media that a run stopped before its end left
        // behind (in this account's own temporary folder) go.
        for (const std::string& Left : TMediaStage::RemoveLeftovers(TemporaryFolder()))
            Log.Add(FormatMessage1(L::LeftoverRemoved, Left));
        // 3. The folder, and whether it is trusted; only then 4. its record,
        // and a run cut short there finished.
        Folder = FolderOfRun(Line);
        Refused = DecideTrust(Folder);
        if (Refused.empty()) Refused = RecoverCutRun(Folder, Log, CutRun);
    }

    // 5. The run itself: the install (window or silent) decides its kind,
    // stages the media and changes the folder step by step under its record;
    // a removal likewise.
    TExitCode Code;
    if (!Refused.empty()) {
        MessageDlgInfo(Refused, mbOK);
        Code = ecFailed;
    } else if (!Understood) {
        // A switch that is known but misplaced is not called unknown.
        MessageDlgInfo(FormatMessage1(Line.Conflict.empty() ? T::UnknownSwitch : T::SwitchConflict,
                                      Line.Conflict.empty() ? Error : Line.Conflict) +
                           "\r\r" + T::Usage,
                       mbOK);
        Code = ecCommandLine;
    } else if (Line.Help) {
        MessageDlgInfo(T::Usage, mbOK);
        Code = ecInstalled;
    } else if (Line.Uninstall) {
        // The folder is named for a copy that runs with other rights.
        Code = Uninstall(Line, Folder, Line.HasDir ? Arguments : Arguments + " /DIR=\"" + Folder + "\"", Log, HandOver,
                         CutRun);
    } else {
        Code = Install(Line, Log, Prepare, CutRun);
    }

    Log.Add(FormatMessage1(L::ExitCode, std::to_string(static_cast<int>(Code))));
    SetDialogObserver(nullptr);
    SetUnattended(false);
    QuietSystemErrorBoxes(false);
    return Code;
}
