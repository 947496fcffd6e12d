#include "archive/pending_file.h"

#include "platform/error.h"
#include "platform/folder_handle.h"
#include "platform/messages.h"
#include "platform/private_folder.h"

namespace {

// Names tried before giving up: another program that made one of them meanwhile.
constexpr int kTempNames = 8;

}  // namespace

TPendingFile::~TPendingFile() { Drop(); }

void TPendingFile::Begin(std::shared_ptr<const TFolderHandle> Folder, const std::string& Leaf,
                         const std::string& Target, int32_t Stamp) {
    Drop();
    if (FNamePart.empty()) FNamePart = RandomHex(4);
    // Short names in the target's own folder: a rename across folders or
    // drives would not be one step, and a long name could pass the path
    // limit that the target itself stays under.
    std::string Cause;
    for (int I = 0; I < kTempNames; ++I) {
        const std::string Name = "~QX" + FNamePart + "-" + std::to_string(FMade++) + ".TMP";
        try {
            FStream = Folder->OpenFile(Name, fmCreateNew);
            FFolder = std::move(Folder);
            FTemporary = Name;
            FLeaf = Leaf;
            FTarget = Target;
            FStamp = Stamp;
            return;
        } catch (const Exception& Failure) {
            Cause = Failure.Cause();
            // Only a name that is taken is worth another try.
            if (Folder->Kind(Name) == ekAbsent) break;
        }
    }
    throw Exception(FormatMessage1(PlatformText::CannotCreateFile, Target), Cause);
}

TPendingFile::TOutcome TPendingFile::Commit(bool Replace, bool Flush) {
    FStream->SetFileDate(FStamp);
    const bool OnDisk = !Flush || FStream->FlushToDisk();
    FStream.reset();
    if (!OnDisk) {
        FFolder->Remove(FTemporary);
        FFolder.reset();
        throw Exception(FormatMessage1(PlatformText::CannotCreateFile, FTarget), PlatformText::CauseDevice);
    }
    std::shared_ptr<const TFolderHandle> Folder = std::move(FFolder);
    if (Folder->Rename(FTemporary, FLeaf, Replace)) return poWritten;
    Folder->Remove(FTemporary);
    if (!Replace && Folder->Kind(FLeaf) != ekAbsent) return poTargetThere;
    throw Exception(FormatMessage1(PlatformText::CannotCreateFile, FTarget));
}

void TPendingFile::Drop() {
    if (!FStream) return;
    FStream.reset();
    FFolder->Remove(FTemporary);
    FFolder.reset();
}
