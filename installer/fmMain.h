// TfrmMain: the installer's one window, its restore component, and what its
// buttons do.
#pragma once

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "installer/install_record.h"
#include "installer/outcome.h"
#include "installer/server_close.h"
#include "platform/files.h"
#include "platform/form.h"

class TFolderHandle;
class TInstallFolder;
struct TInstallRun;
class TInstallRecord;
struct TRecordStep;

class TfrmMain : public TForm {
public:
    // Creates the window's controls and component with their stored values,
    // then runs FormCreate, as the window's creation does.
    TfrmMain();

    TImage Image1{*this, "Image1", {8, 10, 32, 32}};
    TLabel Label5{*this, "Label5", {67, 10, 205, 19}};
    TLabel Label4{*this, "Label4", {55, 29, 219, 13}};
    TLabel Label2{*this, "Label2", {95, 43, 137, 13}};
    TBevel Bevel1{*this, "Bevel1", {10, 67, 297, 63}};
    TLabel Label1{*this, "Label1", {19, 71, 81, 13}};
    TEdit EdtCaminho{*this, "EdtCaminho", {18, 85, 280, 21}};
    TBitBtn btnStart{*this, "btnStart", {83, 136, 75, 25}};
    TBitBtn BitBtn2{*this, "BitBtn2", {171, 136, 75, 25}};
    TStatusBar StatusBar1{*this, "StatusBar1", {0, 164, 318, 19}};
    TBackupFile BackupFile;

    void FormCreate();
    // The install procedure, run from the window: shows how it ended, and on
    // success starts the server and closes the window.
    void btnStartClick();
    // The install procedure itself: installs into the folder typed in
    // EdtCaminho and tells how it ended. A run that does not end installed has
    // taken back what it made (a fresh install) or kept the earlier version (an upgrade).
    TInstallOutcome Install();
    void BitBtn2Click();

    // Makes the server start with Windows: a shortcut to FDestDir's server
    // program, working in FDestDir, in the user's start-up folder.
    std::string CreateStartupShortcut();  // the shortcut's whole name
    // Starts a program (or opens a document) through the shell; whether it
    // started is not reported.
    void LaunchProgram(const std::string& FileName, const std::string& Params, const std::string& DefaultDir,
                       int ShowCmd);

    // What the command line changes; set before the install starts. Whether
    // a person answers the questions is the dialogs' affair (Unattended()).
    bool NoLaunch = false;         // the server is not started at the end
    bool AllUsersStartup = false;  // the shortcut goes to the start-up folder of all users
    TServerCloseSettings ServerClose;  // /CLOSESERVER, /CLOSETIMEOUT, /FORCECLOSESERVER
    bool Repair = false;           // the same version: only the programs that differ are put back
    bool Force = false;            // installs even over the same version, whole
    // A run cut short in the folder, finished before this one began: the
    // servers it closed come back with this run's (unless it removed them).
    TRecovery CutRun;
    // Each step of the procedure, as a line for the run's log.
    std::function<void(const std::string& Line)> OnLog;
    // How the last install from the window ended; empty before the first.
    const std::optional<TInstallOutcome>& LastOutcome() const { return FLastOutcome; }

private:
    // The phases of an install, in the order Install runs them; each raises
    // to end the run (those before the record begins with nothing changed).
    void DecideFolder(TInstallRun& Run);
    void HoldFolder(TInstallRun& Run);
    void RecoverCutRun(TInstallRun& Run);
    void DecideKind(TInstallRun& Run);
    void FindMedia(TInstallRun& Run);
    void CheckInUse(TInstallRun& Run);
    void StageMedia(TInstallRun& Run);
    void ChangeFolder(TInstallRun& Run);
    // A repair: puts back exactly the parts that differ (programs from the
    // set, the installer's copy from this program, the shortcut, the entry).
    void PutBackParts(TInstallRun& Run);
    // The run's own folder of new files, made new and named in the record,
    // with the set restored into it (named in the log as in Final).
    std::shared_ptr<TFolderHandle> StageSet(TInstallRun& Run, const std::string& Final, TRecordStep& Staging,
                                            std::vector<std::string>& Restored);
    // The last moment before the first change: the servers this run is to
    // start again are in the record, and the running server is closed.
    void CloseServers(TInstallRun& Run);
    void Commit(TInstallRun& Run);
    // However the run ended: what it began and did not commit taken back, the
    // servers it closed started again, the folders it made and left let go of.
    void TakeBackUnlessInstalled(TInstallRun& Run);
    void StartServersAgain(TInstallRun& Run);
    void LetGo(TInstallRun& Run);
    // Whether the run puts a new program Name in place of the installed one.
    bool Replaces(const TInstallRun& Run, const char* Name) const;
    // The subfolder Name (TMP, BACKUP) held, made (and recorded) where missing.
    const TFolderHandle& Subfolder(TInstallRun& Run, const std::string& Name);
    // Restores the whole set into the folder Into, or raises: a failure, a
    // stop, or a file of the set that is not there afterwards. Files are
    // named in the log where they go (Final) once the set is whole. Returns
    // the names the restore wrote in Into.
    std::vector<std::string> RestoreWhole(const std::string& Archive, std::shared_ptr<const TFolderHandle> Into,
                                          const std::string& Final);
    // Puts a copy of Source, or the run's own file Name of From, at Relative
    // (a name relative to the installation folder, in Folder); the step is
    // written in the record first, and the earlier content is kept aside (a
    // copy of it when KeepByCopy, else the file itself) until the run ends.
    // A program placed in the folder itself has its SHA-256 kept with the step.
    void PlaceCopy(TFileStream& Source, const TFolderHandle& Folder, const std::string& Relative, bool KeepByCopy);
    void PlaceMove(const TFolderHandle& From, const std::string& Name, const TFolderHandle& Folder,
                   const std::string& Relative);
    // The step that placing a file at Relative (Leaf in Folder) is.
    TRecordStep Placing(const TFolderHandle& Folder, const std::string& Leaf, const std::string& Relative,
                        const std::string& Sum);
    // Puts TMP's two programs in place of the installed ones, both or neither.
    void ReplacePrograms(const TFolderHandle& Tmp);
    // Lists the installed server among the machine's programs, with a copy of
    // this installer to remove it; what fails is only logged.
    void Register();
    // The entry alone, its step in the record first.
    void RegisterEntry();
    void Log(const char* Pattern, const std::string& Arg);

    // Lets tests reach the fields that only the window's own handlers change.
    friend struct TfrmMainProbe;

    std::string FSourceDir;  // folder of the archive, with trailing "\"
    std::string FDestDir;    // installation folder, with trailing "\"
    // The running program file: a manifest sealed into it (or the whole set)
    // is the only one the install trusts.
    std::string FProgramFile;
    std::string FMissingVolume;  // the volume an unattended run did not find
    // The product version sealed into the program; empty when it names none.
    std::string FVersion;
    std::optional<TInstallOutcome> FLastOutcome;
    // A repair: the files the restore writes are not what the run puts in
    // place, and are not logged as restored (only what is put back is).
    bool FQuietRestore = false;
    // The installation folder held open, and its record, while an install is
    // under way; none outside of it.
    TInstallFolder* FFolder = nullptr;
    TInstallRecord* FRecord = nullptr;
    // The running server closed for the last install, and started again after it.
    std::unique_ptr<TServerClose> FServer;
};

// Copies the file From to To (created or truncated), neither shared while copying.
// The installer copying its own running program file reads it shared: the
// system (and any other copy of it running) holds it open.
void CopyFileStream(const std::string& From, const std::string& To, TFileMode SourceMode = fmOpenReadExclusive);
// Whether the file Name exists and cannot be opened for reading and writing unshared.
bool FileInUse(const std::string& Name);
// The same for the file Name of a folder held open, never through a link.
bool FileInUse(const TFolderHandle& Folder, const std::string& Name);
