// The install procedure: a fresh install or an upgrade from the archive set
// on the installation media.
#include <memory>

#include "installer/fmMain.h"
#include "installer/texts.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/shell.h"

namespace {

namespace T = InstallerText;

// The files an upgrade saves into BACKUP, in this order.
constexpr const char* kSavedFiles[] = {T::ServerProgram, T::ConfigProgram, T::ServerAlias, T::ServerLog,
                                       T::ServerIndex,   T::ServerInfo,    T::ServerUsers};

// Buttons stay as they were left, however the procedure ends.
struct TBusy {
    TControl& Button;
    explicit TBusy(TControl& B) : Button(B) { Button.SetEnabled(false); }
    ~TBusy() { Button.SetEnabled(true); }
};

}  // namespace

void CopyFileStream(const std::string& From, const std::string& To) {
    TFileStream Source(From, fmOpenReadExclusive);
    // The copy takes To's name only once it is whole: a copy that fails (a
    // full disk) never leaves a half-written program or backup behind.
    std::string Temporary = To + T::CopySuffix;
    std::unique_ptr<TFileStream> Target;
    try {
        Target = std::make_unique<TFileStream>(Temporary, fmCreate);
    } catch (const Exception&) {
        throw Exception(FormatMessage1(PlatformText::CannotCreateFile, To));
    }
    try {
        char Buffer[65536];
        while (std::size_t Got = Source.Read(Buffer, sizeof Buffer)) Target->WriteBuffer(Buffer, Got);
        Target.reset();
    } catch (const Exception&) {
        Target.reset();
        RemoveFile(Temporary);
        throw;
    }
    if (!RenameFile(Temporary, To)) {
        RemoveFile(Temporary);
        throw Exception(FormatMessage1(PlatformText::CannotCreateFile, To));
    }
}

bool FileInUse(const std::string& Name) {
    if (!FileExists(Name)) return false;
    try {
        TFileStream Probe(Name, fmOpenWrite);
    } catch (const Exception&) {
        return true;
    }
    return false;
}

void TfrmMain::btnStartClick() {
    TBusy Busy(btnStart);
    try {
        ForceDirectories(EdtCaminho.Text());
        FDestDir = EdtCaminho.Text();
        FSourceDir = IncludeTrailingBackslash(FSourceDir);
        FDestDir = IncludeTrailingBackslash(FDestDir);

        bool Earlier = FileExists(FDestDir + T::ServerAlias) || FileExists(FDestDir + T::ServerProgram);

        if (!FileExists(FSourceDir + T::ArchiveName)) {
            std::string Folder = FSourceDir;
            // A folder typed without its final "\" is still that folder.
            if (InputQuery(T::DiskCaption, FormatMessage1(T::DiskPrompt, T::FirstDisk), Folder))
                FSourceDir = IncludeTrailingBackslash(Folder);
            // Without the archive nothing can be installed: say so, before any
            // backup, restore or shortcut is made.
            if (!FileExists(FSourceDir + T::ArchiveName))
                throw Exception(FormatMessage1(PlatformText::CannotOpenFile, FSourceDir + T::ArchiveName));
        }

        BackupFile.OnProgress = [this](TBackupFile&, std::string Name, TPercentage Percent, bool& Continue) {
            StatusBar1.SetText(Name.empty() ? std::string() : Name + "  " + std::to_string(Percent) + "%");
            // Closing the window stops the restore after its current block.
            if (CloseRequested()) Continue = false;
        };
        auto Restore = [this](const std::string& Into) {
            BackupFile.Restore(FSourceDir + T::ArchiveName, Into);
            StatusBar1.SetText("");
            // A restore that stopped early has not installed the server.
            if (BackupFile.Stopped()) {
                if (CloseRequested()) return false;
                throw Exception(T::Interrupted);
            }
            return true;
        };

        if (Earlier) {
            if (FileInUse(FDestDir + T::ServerProgram)) {
                MessageDlgInfo(T::ServerRunning, mbOK);
                return;
            }
            if (!DirectoryExists(FDestDir + T::TempFolder)) CreateDir(FDestDir + T::TempFolder);
            if (!DirectoryExists(FDestDir + T::BackupFolder)) CreateDir(FDestDir + T::BackupFolder);
            for (const char* Name : kSavedFiles) CopyFileStream(FDestDir + Name, FDestDir + T::BackupFolder + Name);
            if (!Restore(FDestDir + T::TempFolder)) return;
            CopyFileStream(FDestDir + T::TempFolder + T::ServerProgram, FDestDir + T::ServerProgram);
            CopyFileStream(FDestDir + T::TempFolder + T::ConfigProgram, FDestDir + T::ConfigProgram);
        } else {
            if (!Restore(EdtCaminho.Text())) return;
        }

        CreateStartupShortcut();
        MessageDlgInfo(T::Success, mbOK);
        // The server just installed, wherever the user put it.
        LaunchProgram(FDestDir + T::ServerProgram, "", FDestDir, swShow);
        Close();
    } catch (const Exception& Failure) {
        StatusBar1.SetText("");
        MessageDlgInfo(Failure.Message(), mbOK);
    }
}
