#include "platform/shortcut_file.h"

#include <memory>

#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
#include "platform/shell.h"

namespace {

// No real shortcut comes near this.
constexpr std::size_t kMaxShortcut = 1u << 20;

// The folder of Name, held: a folder the system names, taken where it leads.
std::unique_ptr<TFolderHandle> FolderOf(const std::string& Name, std::string& Cause) {
    return TFolderHandle::Open(ExtractFileDir(Name), Cause, lrFollow);
}

// The bytes of the plain file Leaf of Folder; false when there is none.
bool ReadWhole(const TFolderHandle& Folder, const std::string& Leaf, std::string& Bytes) {
    if (Folder.Kind(Leaf) != ekFile) return false;
    try {
        std::unique_ptr<TFileStream> File = Folder.OpenFile(Leaf, fmOpenReadShared);
        char Buffer[16384];
        Bytes.clear();
        while (std::size_t Got = File->Read(Buffer, sizeof Buffer)) {
            Bytes.append(Buffer, Got);
            if (Bytes.size() > kMaxShortcut) return false;
        }
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// Writes Bytes into Folder under the work name Work (made new) and flushes
// them; false (and nothing left) when it could not.
bool WriteNew(const TFolderHandle& Folder, const std::string& Work, const std::string& Bytes, std::string& Cause) {
    try {
        std::unique_ptr<TFileStream> File = Folder.OpenFile(Work, fmCreateNew);
        try {
            File->WriteBuffer(Bytes.data(), Bytes.size());
            if (!File->FlushToDisk()) throw Exception(PlatformText::StreamWriteError, PlatformText::CauseDevice);
        } catch (...) {
            File.reset();
            Folder.Remove(Work);
            throw;
        }
        return true;
    } catch (const Exception& Failure) {
        Cause = Failure.Cause();
        return false;
    }
}

// Whether Copy lies in the same folder as the shortcut LinkFileName.
bool Beside(const std::string& Copy, const std::string& LinkFileName) {
    const std::string A = ExtractFilePath(Copy), B = ExtractFilePath(LinkFileName);
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (Cp1252Lower(A[I]) != Cp1252Lower(B[I])) return false;
    return true;
}

}  // namespace

bool WriteShortcutFile(const std::string& LinkFileName, const std::string& Bytes, std::string& Cause) {
    std::unique_ptr<TFolderHandle> Folder = FolderOf(LinkFileName, Cause);
    if (!Folder) return false;
    const std::string Leaf = ExtractFileName(ShortcutFileName(LinkFileName));
    // Under a name nobody can guess, which no shell starts at log-on.
    const std::string Work = Leaf + "." + RandomHex(8) + ".$$$";
    if (!WriteNew(*Folder, Work, Bytes, Cause)) return false;
    if (Folder->Rename(Work, Leaf, true)) return true;
    Folder->Remove(Work);
    Cause = PlatformText::CauseDenied;
    return false;
}

bool ShortcutExists(const std::string& LinkFileName) {
    std::string Cause;
    std::unique_ptr<TFolderHandle> Folder = FolderOf(LinkFileName, Cause);
    return Folder && Folder->Kind(ExtractFileName(ShortcutFileName(LinkFileName))) != ekAbsent;
}

bool ShortcutLeadsTo(const std::string& LinkFileName, const std::string& Program) {
    std::string Cause, Bytes;
    std::unique_ptr<TFolderHandle> Folder = FolderOf(LinkFileName, Cause);
    return Folder && ReadWhole(*Folder, ExtractFileName(ShortcutFileName(LinkFileName)), Bytes) &&
           ShortcutBytesLeadTo(Bytes, Program);
}

bool KeepShortcut(const std::string& LinkFileName, const std::string& Copy) {
    // The copy keeps its own name: under the shortcut's kind of name it would start at log-on too.
    std::string Cause, Bytes;
    if (!Beside(Copy, LinkFileName)) return false;
    std::unique_ptr<TFolderHandle> Folder = FolderOf(LinkFileName, Cause);
    return Folder && ReadWhole(*Folder, ExtractFileName(ShortcutFileName(LinkFileName)), Bytes) &&
           WriteNew(*Folder, ExtractFileName(Copy), Bytes, Cause);
}

bool PutBackShortcut(const std::string& Copy, const std::string& LinkFileName) {
    std::string Cause;
    if (!Beside(Copy, LinkFileName)) return false;
    std::unique_ptr<TFolderHandle> Folder = FolderOf(LinkFileName, Cause);
    // Only the plain file the run kept; a link put there is not the run's.
    if (!Folder || Folder->Kind(ExtractFileName(Copy)) != ekFile) return true;
    return Folder->Rename(ExtractFileName(Copy), ExtractFileName(ShortcutFileName(LinkFileName)), true);
}

bool RemoveShortcut(const std::string& LinkFileName) {
    std::string Cause;
    std::unique_ptr<TFolderHandle> Folder = FolderOf(LinkFileName, Cause);
    // A start-up folder that is not there holds no shortcut.
    return !Folder || Folder->Remove(ExtractFileName(ShortcutFileName(LinkFileName)));
}

bool RemoveShortcutCopy(const std::string& Copy) {
    std::string Cause;
    std::unique_ptr<TFolderHandle> Folder = FolderOf(Copy, Cause);
    return !Folder || Folder->Kind(ExtractFileName(Copy)) != ekFile || Folder->Remove(ExtractFileName(Copy));
}
