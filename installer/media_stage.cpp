#include "installer/media_stage.h"

#include <cstdio>
#include <memory>

#include "archive/backup.h"
#include "archive/texts.h"
#include "archive/volume_check.h"
#include "installer/texts.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/folders.h"
#include "platform/private_folder.h"
#include "platform/paths.h"
#include "platform/known_folders.h"

namespace {

namespace T = InstallerText;

std::string DiskExtension(unsigned Disk) {
    char Text[8];
    std::snprintf(Text, sizeof Text, ".%03u", Disk);
    return Text;
}

}  // namespace

TMediaStage::TMediaStage(const std::string& ProgramFile) : FProgramFile(ProgramFile) {
    try {
        TFileStream Program(ProgramFile, fmOpenReadShared);
        FSealed = ReadProgramSeal(Program, FSeal);
    } catch (const Exception& Failure) {
        throw TMediaRefused(false, Failure.Message());
    }
}

TMediaStage::~TMediaStage() {
    if (FFolder.empty()) return;
    std::vector<std::string> Names;
    for (const auto& Copy : FCopies) Names.push_back(Copy->FileName());
    FCopies.clear();
    for (const std::string& Name : Names) RemoveFile(Name);
    RemoveDir(ExcludeTrailingBackslash(FFolder));
}

void TMediaStage::MakeFolder() {
    // A folder this run made itself, never one that was there, and that nobody
    // else may open: nobody else's files are read as the set's, or changed
    // between their check and their use.
    std::string Base = IncludeTrailingBackslash(TemporaryFolder());
    std::string Cause;
    for (int Try = 0; Try < 4; ++Try) {
        std::string Folder = Base + T::StageFolder + RandomHex(8);
        if (CreatePrivateDir(Folder, Cause)) {
            FFolder = Folder + "\\";
            return;
        }
    }
    throw Exception(FormatMessage1(ArchiveText::FolderNotMade, Base + T::StageFolder) +
                    (Cause.empty() ? std::string() : " (" + Cause + ")"), Cause);
}

bool TMediaStage::CopyChecked(const std::string& Source, const std::string& Copy) {
    TFileStream Volume(Source, fmOpenReadShared);
    // Kept from the moment it is made: a copy that fails half-way goes with the rest.
    FCopies.push_back(std::make_unique<TFileStream>(Copy, fmCreateNewHeld));
    if (CheckVolume(FSeal.Manifest, Source, Volume, 0, -1, FCopies.back().get()) == vvGood) return true;
    FCopies.pop_back();
    RemoveFile(Copy);
    return false;
}

std::string TMediaStage::Stage(const std::string& FirstVolume) {
    MakeFolder();
    const auto& Volumes = FSeal.Manifest.Volumes;
    if (FirstVolume.empty()) {
        // The program is the media: its volumes cannot be swapped for another copy.
        TFileStream Program(FProgramFile, fmOpenReadShared);
        for (std::size_t I = 0; I < Volumes.size(); ++I) {
            std::string Disk = std::to_string(I + 1);
            if (OnChecking) OnChecking(Disk);
            FCopies.push_back(std::make_unique<TFileStream>(FFolder + Volumes[I].Name, fmCreateNewHeld));
            TVolumeVerdict Verdict = CheckVolume(FSeal.Manifest, Volumes[I].Name, Program, FSeal.VolumeOffsets[I],
                                                 Volumes[I].Size, FCopies.back().get());
            // A download is one file: that file is what to get again.
            if (Verdict != vvGood)
                throw TMediaRefused(false, FormatMessage1(T::ProgramDamaged, ExtractFileName(FProgramFile)));
        }
        // The seal lists the set from its first volume on, whatever order it was made in.
        return FFolder + Volumes.front().Name;
    }

    // The set on the disks is the one opened by FirstVolume's name: a manifest
    // of another set is damaged media, whatever the disks hold.
    try {
        FSeal.Manifest.SetOrder(FirstVolume);
    } catch (const Exception& Failure) {
        throw TMediaRefused(false, Failure.Message());
    }

    std::string Source = FirstVolume;
    for (unsigned Disk = 1; Disk <= Volumes.size(); ++Disk) {
        std::string DiskNumber = std::to_string(Disk);
        // Further disks are asked for as the restore asks: at least once, then
        // until the volume is there.
        bool Ask = Disk > 1;
        if (Disk > 1) Source = ChangeFileExt(Source, DiskExtension(Disk));
        while (true) {
            // A run without a person takes each volume where the set says it is.
            if (Ask && !Unattended() &&
                MessageDlgInfo(FormatMessage1(ArchiveText::InsertDisk, DiskNumber), mbOKCancel) != mrOk)
                throw TMediaRefused(true, T::Interrupted);
            Ask = true;
            if (!FileExists(Source)) {
                if (Unattended()) throw TMediaRefused(false, FormatMessage1(PlatformText::CannotOpenFile, Source));
                continue;
            }
            if (OnChecking) OnChecking(DiskNumber);
            if (CopyChecked(Source, FFolder + ExtractFileName(Source))) break;
            // Damaged, or another set's disk: another copy may be good.
            if (MessageDlgInfo(FormatMessage1(T::DiskDamaged, DiskNumber), mbOKCancel) != mrOk)
                throw TMediaRefused(false, VolumeDamagedMessage(DiskNumber, Source));
            Ask = false;
        }
    }
    return FFolder + ExtractFileName(FirstVolume);
}

void TMediaStage::NeedDisk(TBackupFile& Sender, uint16_t DiskID, bool&) {
    std::string Next = ChangeFileExt(Sender.ArchiveName, DiskExtension(DiskID));
    if (!FileExists(Next)) throw TMediaRefused(false, VolumeDamagedMessage(std::to_string(DiskID), Next));
}

std::vector<std::string> TMediaStage::RemoveLeftovers(const std::string& Temporary) {
    std::vector<std::string> Removed;
    std::string Cause;
    std::unique_ptr<TFolderHandle> Base = TFolderHandle::Open(Temporary, Cause, lrFollow);
    if (!Base) return Removed;
    const std::string Prefix = T::StageFolder;
    for (const std::string& Name : Base->Entries()) {
        if (Name.size() != Prefix.size() + 16 || Name.compare(0, Prefix.size(), Prefix) != 0 ||
            Name.find_first_not_of("0123456789abcdef", Prefix.size()) != std::string::npos)
            continue;
        if (Base->Kind(Name) == ekLink) {
            Base->Remove(Name);
            continue;
        }
        std::unique_ptr<TFolderHandle> Copies = Base->Folder(Name, Cause);
        if (!Copies) continue;
        // A run that still holds its copies is going on: its folder stays.
        bool Free = true;
        const std::vector<std::string> Files = Copies->Entries();
        for (const std::string& File : Files) {
            if (Copies->Kind(File) == ekLink) continue;
            try {
                Free = Copies->Kind(File) == ekFile && Copies->OpenFile(File, fmOpenReadExclusive) != nullptr;
            } catch (const Exception&) {
                Free = false;
            }
            if (!Free) break;
        }
        if (!Free) continue;
        for (const std::string& File : Files) Copies->Remove(File);
        Copies.reset();
        if (Base->RemoveFolder(Name)) Removed.push_back(Base->NameOf(Name));
    }
    return Removed;
}
