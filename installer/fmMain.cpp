/*
 * Sets up the installer's window and does its small actions. The constructor fills the controls,
 * wires the two buttons to their handlers, gives the restore component its settings and ends with
 * FormCreate, which takes the source folder from the running program's own path.
 * CreateStartupShortcut relies on FDestDir being set beforehand, and works with the install record
 * when FRecord points to one. It reports failure by logging and throwing.
 */
#include "installer/fmMain.h"

#include "installer/install_record.h"
#include "installer/pictures.h"
#include "installer/texts.h"
#include "platform/error.h"
#include "platform/account.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/known_folders.h"

TfrmMain::TfrmMain() : TForm(InstallerText::FormClass) {
    Caption = InstallerText::FormCaption;
    ClientWidth = 318;
    ClientHeight = 183;
    Font = {"MS Sans Serif", -11, false, clWindowText};
    Icon = ProductPicture();

    Image1.Picture = ProductPicture();
    Label5.SetText(InstallerText::Maker);
    Label5.ParentFont = false;
    Label5.Font = {"Times New Roman", -16, true, clNavy};
    Label4.SetText(InstallerText::ProgramTitle);
    Label2.SetText(InstallerText::Audience);
    Label2.Alignment = taCenter;
    Label1.SetText(InstallerText::FolderLabel);
    EdtCaminho.SetText(InstallerText::DefaultFolder);
    EdtCaminho.TabOrder = 2;
    btnStart.SetText(InstallerText::InstallButton);
    btnStart.Picture = DoubleTickGlyph();
    btnStart.TabOrder = 0;
    btnStart.OnClick = [this] { btnStartClick(); };
    BitBtn2.SetText(InstallerText::CloseButton);
    BitBtn2.Picture = CloseGlyph();
    BitBtn2.DisabledPicture = CloseGlyphDisabled();
    BitBtn2.TabOrder = 1;
    BitBtn2.OnClick = [this] { BitBtn2Click(); };
    ActiveControl = &btnStart;

    BackupFile.SetVersion("1.30");
    BackupFile.SetBackupMode(bmAll);
    BackupFile.RestoreMode = rmAll;
    BackupFile.MaxSize = 1400;
    BackupFile.SetArchiveFlag = false;
    BackupFile.RestoreFullPath = false;
    BackupFile.SaveFileID = false;

    FormCreate();
}

void TfrmMain::FormCreate() {
    FProgramFile = ProgramFileName();
    FSourceDir = ExtractFilePath(FProgramFile);
}

void TfrmMain::BitBtn2Click() { Close(); }

std::string TfrmMain::CreateStartupShortcut() {
    TShellLink Link;
    // Plain joining: FDestDir must already end in "\", or the folder and program names would run
    // together.
    Link.SetPath(FDestDir + InstallerText::ServerProgram);
    Link.SetWorkingDirectory(FDestDir);
    // The place is the system's to resolve: the record keeps the place, not this name.
    const std::string Name = TRecordRules::OfMachine().ShortcutOf(StartupPlace(AllUsersStartup));
    // Checked before any step is recorded, so an unresolved place leaves no shortcut step in the
    // record.
    if (Name.empty()) {
        Log(InstallerText::LogText::ShortcutFailed, InstallerText::StartupShortcut);
        throw Exception(FormatMessage1(InstallerText::ShortcutNotMade, InstallerText::StartupShortcut));
    }
    if (FRecord) {
        // One already there is kept beside it, to be put back byte for byte by
        // a take-back (it may start another installation's server).
        TRecordStep Step;
        Step.Kind = skShortcut;
        Step.Path = Name;
        Step.Mode = ShortcutExists(Name) ? "earlier" : "new";
        if (Step.Mode == "earlier") Step.Tag = NewTag();
        // Comes after Kind, Path, Mode and Tag are filled in; Step.Aside, not set here, is read
        // below as the name to keep the earlier shortcut under.
        DeriveNames(Step);
        // Recorded before the disk is touched, so a run cut short during the keeping or the saving
        // still has the step to go by.
        FRecord->Add(Step);
        if (Step.Mode == "earlier" && !KeepShortcut(Name, Step.Aside)) {
            Log(InstallerText::LogText::ShortcutFailed, Name);
            throw Exception(FormatMessage1(InstallerText::ShortcutNotMade, Name));
        }
    }
    // A server that would not start at log-on is not installed as asked.
    std::string Cause;
    if (!Link.Save(Name, Cause)) {
        // With a cause "denied", a shortcut X.lnk is reported as "X.lnk (denied)"; without one, as
        // X.lnk alone.
        const std::string Named = Cause.empty() ? Name : Name + " (" + Cause + ")";
        Log(InstallerText::LogText::ShortcutFailed, Named);
        throw Exception(FormatMessage1(InstallerText::ShortcutNotMade, Named));
    }
    Log(InstallerText::LogText::Shortcut, Name);
    return Name;
}

void TfrmMain::LaunchProgram(const std::string& FileName, const std::string& Params, const std::string& DefaultDir,
                             int ShowCmd) {
    ::LaunchProgram(FileName, Params, DefaultDir, ShowCmd);
}
