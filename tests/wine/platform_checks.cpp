// qxwinplat: the Windows backend of the platform layer, and the installer's
// start-up shortcut and program launch, checked against a real Win32.
//
//   qxwinplat files|dialogs|shell|host ROOT
//
// ROOT is an empty scratch folder. Prints one line a case, "ok" or "FAIL"
// with what was found, and ends with 0 when every case held, 1 otherwise.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "archive/sha256.h"
#include "installer/fmMain.h"
#include "installer/texts.h"
#include "installer_probe.h"
#include "platform/account.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
#include "platform/win32/private_folder_win32.h"
#include "platform/folders.h"
#include "platform/folder_handle.h"
#include "platform/security.h"
#include "platform/shell.h"
#include "probe.h"

namespace {

// Report adds to this and main turns it into the exit status. It is a plain int because Report is
// called on the main thread alone; the helper threads hand their findings back as text.
int Failures = 0;

// An empty Problem is the pass. The helpers below follow that rule, so several findings can be
// joined with + and the case still passes only when every part is empty.
void Report(const std::string& Case, const std::string& Problem) {
    if (!Problem.empty()) ++Failures;
    std::printf("%s %s%s%s\n", Problem.empty() ? "ok  " : "FAIL", Case.c_str(), Problem.empty() ? "" : ": ",
                Problem.c_str());
    // Output sent to a file or pipe is held back in a buffer; flushed line by line, the cases
    // already run stay visible if a later one crashes or hangs.
    std::fflush(stdout);
}

// Empty when both are equal, which Report reads as a pass. Both sides go through Printable for the
// report, while the comparison itself is made on the raw bytes.
std::string Differs(const std::string& Has, const std::string& Want) {
    return Has == Want ? std::string() : "got " + probe::Printable(Has) + ", wanted " + probe::Printable(Want);
}

// Takes bools, sizes, attributes and plain enums as well, since they all widen to long long. A
// bool that went wrong therefore reads "got 0, wanted 1".
std::string Differs(long long Has, long long Want) {
    return Has == Want ? std::string() : "got " + std::to_string(Has) + ", wanted " + std::to_string(Want);
}

// The message of the failure that Action raises; empty when it raises none.
std::string Raised(const std::function<void()>& Action) {
    // Catches Exception alone; anything else thrown goes on out of the check.
    try {
        Action();
    } catch (const Exception& E) {
        // An exception with an empty message must not look like no exception at all, so it is
        // given a text of its own.
        return E.Message().empty() ? "(empty message)" : E.Message();
    }
    return {};
}

// A missing file and an empty one both give an empty string, so cases that must tell them apart
// write some content first. Binary mode keeps line ends as they are on disk.
std::string ReadAll(const std::string& Name) {
    std::ifstream In(Name, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the content is on disk and the file free again when this returns.
void WriteAll(const std::string& Name, const std::string& Content) {
    std::ofstream(Name, std::ios::binary) << Content;
}

// Packs a date the DOS way: the date in the high 16 bits, the time in the low. 2011-04-05 06:07:08
// gives (31 << 9) + (4 << 5) + 5 = 3E85 hex and (6 << 11) + (7 << 5) + 4 = 30E4, together
// 3E8530E4. Seconds are kept in twos, so the stamps compared here use even ones. From 2044 on the
// top bit is set and the value turns negative.
constexpr int32_t Stamp(int Year, int Month, int Day, int Hour, int Minute, int Second) {
    return static_cast<int32_t>(static_cast<uint32_t>(((Year - 1980) << 9) | (Month << 5) | Day) << 16 |
                                static_cast<uint32_t>((Hour << 11) | (Minute << 5) | (Second / 2)));
}

// ---------------------------------------------------------------- files

void FolderHandleChecks(const std::string& Root);

// The cases share a.bin and build on one another: each counts on the content, attributes and
// closed handles the one before left, so their order matters.
void FileChecks(const std::string& Root) {
    const std::string A = Root + "\\a.bin";
    {
        TFileStream S(A, fmCreate);
        S.WriteBuffer("hello", 5);
        // One number checks both: five bytes written give size 5 and position 5, so 55. A position
        // left at the start would show as 50.
        Report("create: writes and tells size and position", Differs(S.Size() * 10 + S.Position(), 55));
    }

    // First is opened and kept open while Second is tried on the same file; Opens tells whether
    // the second may succeed.
    struct TSharing {
        const char* Name;
        TFileMode First, Second;
        bool Opens;
    };
    const TSharing Sharing[] = {
        {"shared read beside shared read", fmOpenReadShared, fmOpenReadShared, true},
        {"exclusive read beside shared read", fmOpenReadShared, fmOpenReadExclusive, false},
        {"write beside shared read", fmOpenReadShared, fmOpenWrite, false},
        {"create beside shared read", fmOpenReadShared, fmCreate, false},
        {"shared read beside exclusive read", fmOpenReadExclusive, fmOpenReadShared, false},
        {"shared read beside write", fmOpenWrite, fmOpenReadShared, false},
        {"shared read beside create", fmCreate, fmOpenReadShared, false},
    };
    // First closes at the end of each round, so no row meets a handle left from the row before.
    for (const TSharing& C : Sharing) {
        TFileStream First(A, C.First);
        // When the second stream does open, it closes again inside the lambda; only the message,
        // if there was one, comes out.
        std::string Message = Raised([&] { TFileStream Second(A, C.Second); });
        // The wanted text depends on the second mode: creating has its own message, the opening
        // modes share another, and both carry the file's name.
        std::string Want = C.Opens ? std::string()
                                   : FormatMessage1(C.Second == fmCreate ? PlatformText::CannotCreateFile
                                                                         : PlatformText::CannotOpenFile,
                                                    A);
        Report(std::string("sharing: ") + C.Name, Differs(Message, Want));
    }
    // The rows that create over a.bin do not keep its content, and the reads below count on
    // exactly five bytes.
    WriteAll(A, "hello");

    const std::string Missing = Root + "\\nada\\b.bin";
    Report("open: a missing file names itself",
           Differs(Raised([&] { TFileStream S(Missing, fmOpenReadShared); }),
                   FormatMessage1(PlatformText::CannotOpenFile, Missing)));
    Report("create: in a missing folder names the file",
           Differs(Raised([&] { TFileStream S(Missing, fmCreate); }),
                   FormatMessage1(PlatformText::CannotCreateFile, Missing)));
    {
        TFileStream S(A, fmOpenReadShared);
        char Buffer[16];
        // Sixteen bytes are asked for and the file has five. Read reports the shorter count, where
        // ReadBuffer below treats the same shortage as an error.
        Report("read: a short read returns what there is", Differs(static_cast<long long>(S.Read(Buffer, 16)), 5));
        // The read above left the position at the end. Back at the start, five bytes are there to
        // be had and the sixth is what makes the exact read fail.
        S.Seek(0, soBeginning);
        Report("read: an exact read past the end fails",
               Differs(Raised([&] { S.ReadBuffer(Buffer, 6); }), PlatformText::StreamReadError));
        Report("write: to a stream opened for reading fails",
               Differs(Raised([&] { S.WriteBuffer("x", 1); }), PlatformText::StreamWriteError));
        // Two back from the end of five bytes is position 3, and Seek returns the new position
        // counted from the start.
        Report("seek: from the end", Differs(S.Seek(-2, soEnd), 3));
    }
    {
        // Only the first two bytes are written over, so "hello" becomes "XYllo". The block closes
        // the stream before ReadAll, because an open writer keeps readers out, as the sharing
        // table shows.
        TFileStream S(A, fmOpenWrite);
        S.WriteBuffer("XY", 2);
    }
    Report("write: an existing file is not truncated", Differs(ReadAll(A), "XYllo"));

    // 1980 is the first year the packed form can hold. The January and July stamps have the same
    // clock time in two halves of the year, where local time may stand at different offsets from
    // UTC.
    const int32_t Stamps[] = {Stamp(2001, 2, 3, 4, 5, 6), Stamp(1980, 1, 1, 0, 0, 0), Stamp(2026, 12, 15, 23, 59, 58),
                              Stamp(2019, 1, 20, 12, 30, 0), Stamp(2019, 7, 20, 12, 30, 0)};
    for (int32_t S : Stamps) {
        {
            // The stream is closed before FileAge looks the file up by name, so the stamp compared
            // is the one that stayed on disk.
            TFileStream Stream(A, fmOpenWrite);
            Stream.SetFileDate(S);
        }
        Report("time: a stamp set is the stamp read, " + std::to_string(S), Differs(FileAge(A), S));
    }
    // A folder answers -1, the same as a missing file, so a caller cannot tell the two apart by
    // age.
    Report("time: a folder has no file age", Differs(FileAge(Root), -1));
    Report("time: a missing file has no age", Differs(FileAge(Missing), -1));

    Report("attributes: a missing file", Differs(FileGetAttr(Missing), -1));
    // Masked, because a folder may carry other attributes too; the file below is compared whole.
    Report("attributes: a folder", Differs(FileGetAttr(Root) & faDirectory, faDirectory));
    // Set through Win32 directly, so FileGetAttr is measured against the system and not against
    // code of its own layer.
    SetFileAttributesA(A.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    Report("attributes: read-only and archive", Differs(FileGetAttr(A), faReadOnly | faArchive));
    // Windows refuses to delete a read-only file, and a.bin is still to be replaced by a rename
    // and then removed.
    SetFileAttributesA(A.c_str(), FILE_ATTRIBUTE_NORMAL);

    Report("exists: a file", Differs(FileExists(A), true));
    Report("exists: a folder is not a file", Differs(FileExists(Root), false));
    Report("exists: a folder", Differs(DirectoryExists(Root), true));
    Report("exists: a file is not a folder", Differs(DirectoryExists(A), false));

    Report("folders: one level", Differs(CreateDir(Root + "\\um"), true));
    Report("folders: one level under a missing one", Differs(CreateDir(Root + "\\x\\y"), false));
    Report("folders: forcing an empty name fails",
           Differs(Raised([] { ForceDirectories(""); }), PlatformText::CannotCreateDir));
    // The name is given with its trailing backslash and looked up without it. The && makes the
    // lookup wait until the folders are made.
    Report("folders: forcing makes every parent",
           Differs(ForceDirectories(Root + "\\p\\q\\r\\") && DirectoryExists(Root + "\\p\\q\\r"), true));

    const std::string B = Root + "\\b.bin";
    WriteAll(B, "novo");
    // Three things in one: the rename reports success, the old name is gone, and the target holds
    // the new content. If either of the first two fails, the empty string is compared and the case
    // fails.
    Report("rename: replaces the target", Differs(RenameFile(B, A) && !FileExists(B) ? ReadAll(A) : "", "novo"));
    Report("remove: a file", Differs(RemoveFile(A) && !FileExists(A), true));
    Report("remove: a missing file", Differs(RemoveFile(A), false));

    // The checked copies' folder: made new, its list naming the running
    // account alone (run as the local system account, as Wine runs for root:
    // that account and the Administrators group) and taking nothing from the
    // folder above.
    std::string Cause;
    // The random part keeps the name clear of a folder left by an earlier run, so the first call
    // can make it new and the second must meet it there.
    const std::string Private = Root + "\\QXSETUP." + RandomHex(8);
    Report("private folder: made", Differs(CreatePrivateDir(Private, Cause), true));
    Report("private folder: never one already there", Differs(CreatePrivateDir(Private, Cause), false));
    WriteAll(Root + "\\taken", "x");
    Report("private folder: never over a file", Differs(CreatePrivateDir(Root + "\\taken", Cause), false));
    // ConvertSidToStringSid allocates the text and leaves it to the caller to free with LocalFree,
    // so it is copied out first. A null or unconvertible SID becomes "?", which then shows up as a
    // difference.
    auto SidText = [](PSID Sid) {
        char* Text = nullptr;
        std::string Result = Sid && ConvertSidToStringSidA(Sid, &Text) ? Text : "?";
        if (Text) LocalFree(Text);
        return Result;
    };
    std::string Wanted;
    if (RunningAsLocalSystem()) {
        Wanted = "S-1-5-18 S-1-5-32-544 ";
    } else {
        HANDLE Token = nullptr;
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token);
        // The TOKEN_USER at the start points to a SID further on in the same buffer, so the buffer
        // has to live until SidText has read it. A SID takes at most 68 bytes, which leaves ample
        // room in 256.
        std::vector<BYTE> User(256);
        DWORD Size = 0;
        GetTokenInformation(Token, TokenUser, User.data(), static_cast<DWORD>(User.size()), &Size);
        CloseHandle(Token);
        Wanted = SidText(reinterpret_cast<TOKEN_USER*>(User.data())->User.Sid) + " ";
    }
    // The descriptor the folder is made with (Wine keeps none of its own on
    // the host's files, so it is read here, not back from the folder).
    TPrivateSecurity Security;
    PSECURITY_DESCRIPTOR Descriptor = Security.Descriptor();
    std::string Found = "no security descriptor";
    if (Descriptor != nullptr) {
        SECURITY_DESCRIPTOR_CONTROL Control = 0;
        DWORD Revision = 0;
        BOOL Present = FALSE, Defaulted = FALSE;
        PACL Dacl = nullptr;
        GetSecurityDescriptorControl(Descriptor, &Control, &Revision);
        GetSecurityDescriptorDacl(Descriptor, &Present, &Dacl, &Defaulted);
        // Found is built to equal Wanted only when the list is protected from inheritance, is
        // present, and names the wanted accounts in that order with nothing more. Every departure
        // adds words of its own, so the report says what was wrong.
        Found = (Control & SE_DACL_PROTECTED) ? "" : "(inherits) ";
        // A missing or null list grants everyone access, the opposite of an empty list, which
        // grants no one; so it gets its own text and is not left to look like zero entries.
        if (!Present || Dacl == nullptr) Found += "(no list: everyone) ";
        for (DWORD I = 0; Dacl != nullptr && I < Dacl->AceCount; ++I) {
            void* Ace = nullptr;
            if (!GetAce(Dacl, I, &Ace)) continue;
            auto* Allowed = static_cast<ACCESS_ALLOWED_ACE*>(Ace);
            // The SID is stored inside the entry itself, starting at SidStart, so the address of
            // that field is the SID. Entries of another type are named as such, since what follows
            // their header may be laid out differently.
            Found += Allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE
                         ? SidText(reinterpret_cast<PSID>(&Allowed->SidStart)) + " "
                         : std::string("(not an allowing entry) ");
        }
    }
    Report("private folder: the running account alone", Differs(Found, Wanted));

    // A checked copy, held: readers get in, writers and removal do not.
    const std::string Copy = Private + "\\SERVER15.CAB";
    {
        // The hold lasts as long as this object. All the refusals in this block rest on it, and
        // the removal after the block works because it has been closed.
        TFileStream Held(Copy, fmCreateNewHeld);
        Held.WriteBuffer("conferido", 9);
        Report("held copy: made new only", Raised([&] { TFileStream Again(Copy, fmCreateNewHeld); }).empty()
                                               ? "made again over itself"
                                               : "");
        Report("held copy: read shared", Differs(ReadAll(Copy), "conferido"));
        Report("held copy: no writer",
               Differs(Raised([&] { TFileStream Writer(Copy, fmOpenWrite); }),
                       FormatMessage1(PlatformText::CannotOpenFile, Copy)));
        // This opener shares everything, so its own share mode cannot be the cause of a refusal:
        // what keeps it out is what Held allows others.
        HANDLE Other = CreateFileA(Copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
        Report("held copy: no writer, whatever it shares", Differs(Other == INVALID_HANDLE_VALUE, true));
        if (Other != INVALID_HANDLE_VALUE) CloseHandle(Other);
        Report("held copy: not removed", Differs(RemoveFile(Copy), false));
        Report("held copy: not renamed", Differs(RenameFile(Copy, Private + "\\other"), false));
    }
    // The file goes first because RemoveDir takes an empty folder, and the && keeps that order.
    Report("private folder: emptied and removed", Differs(RemoveFile(Copy) && RemoveDir(Private), true));

    FolderHandleChecks(Root);
}

// ---------------------------------------------------------------- held folders

std::string Joined(std::vector<std::string> Names) {
    // Sorted on a copy, since the order in which a folder lists its names does not matter here.
    // Each name ends with a bar: b and a give "a|b|".
    std::sort(Names.begin(), Names.end());
    std::string Text;
    for (const std::string& Name : Names) Text += Name + "|";
    return Text;
}

// Walks from the folder given up through Above() until there is none, so the innermost path comes
// first and the root last. A null folder gives an empty text.
std::string ChainText(const TFolderHandle* Folder) {
    std::string Text;
    for (; Folder != nullptr; Folder = Folder->Above()) Text += Folder->Path() + "|";
    return Text;
}

// Everything a held folder does, through its handle. ROOT\linked holds what
// run.sh made on the host: real\B, a folder with a file, and L, a symbolic
// link to it, which Wine shows as a reparse point.
void FolderHandleChecks(const std::string& Root) {
    // Refusals leave their reason and place here. Every call below shares the two, so they are
    // read only after a call that failed, when they belong to that call.
    std::string Cause, Where;
    CreateDir(Root + "\\held");
    CreateDir(Root + "\\held\\A");
    CreateDir(Root + "\\held\\A\\B");
    std::unique_ptr<TFolderHandle> Held = TFolderHandle::OpenChain(Root + "\\held\\A\\B", Cause, Where);
    Report("chain: every level held, from the root down", Held ? "" : "refused: " + Cause + " at " + Where);
    // Everything that follows works through this handle, so without it the remaining cases are
    // left out; the failure has already been counted.
    if (!Held) return;
    std::string Levels;
    // Works out from the path text alone what ChainText should give. With ROOT as C:\t that is
    // C:\t\held\A\B\|C:\t\held\A\|C:\t\held\|C:\t\|C:\|. The walk also ends when going up changes
    // nothing or leaves less than a drive.
    for (std::string Path = Root + "\\held\\A\\B"; !Path.empty();) {
        Levels += IncludeTrailingBackslash(Path) + "|";
        const std::string Up = ExcludeTrailingBackslash(ExtractFilePath(ExcludeTrailingBackslash(Path)));
        Path = Up == Path || Up.size() < 2 ? std::string() : Up;
        if (Path.size() == 2) {
            Levels += Path + "\\|";
            break;
        }
    }
    Report("chain: the levels are the path's", Differs(ChainText(Held.get()), Levels));
    {
        // Given a list to fill, OpenChain stops at the deepest folder that exists, here A, and
        // hands back X and Y as names. Without the list, the next case gets a refusal for the same
        // kind of absence, placed at X.
        std::vector<std::string> Missing;
        std::unique_ptr<TFolderHandle> Deepest =
            TFolderHandle::OpenChain(Root + "\\held\\A\\X\\Y", Cause, Where, &Missing);
        Report("chain: missing names at the end, outermost first",
               Differs(Deepest ? Deepest->Path() + ":" + Joined(Missing) : "refused: " + Cause,
                       Root + "\\held\\A\\:X|Y|"));
        Report("chain: a missing folder without asking",
               Differs(TFolderHandle::OpenChain(Root + "\\held\\A\\X", Cause, Where) == nullptr
                           ? Cause + " at " + Where
                           : "opened",
                       std::string(PlatformText::CauseNotFound) + " at " + Root + "\\held\\A\\X"));
    }

    // Files made, read, written, stamped.
    const TFolderHandle& B = *Held;
    Report("kind: nothing there", Differs(B.Kind("a.txt"), ekAbsent));
    {
        std::unique_ptr<TFileStream> Made = B.OpenFile("a.txt", fmCreateNew);
        Made->WriteBuffer("held", 4);
        // Stamped after the write, because writing moves a file's time. The block then closes the
        // stream before the file is read by path.
        Made->SetFileDate(Stamp(2011, 4, 5, 6, 7, 8));
    }
    Report("create new: lands in the held folder", Differs(ReadAll(Root + "\\held\\A\\B\\a.txt"), "held"));
    // The other spelling is deliberate to the case: A.TXT has to meet the existing a.txt, and the
    // message has to carry the name as it was asked for.
    Report("create new: never over what is there",
           Differs(Raised([&] { B.OpenFile("A.TXT", fmCreateNew); }),
                   FormatMessage1(PlatformText::CannotCreateFile, B.NameOf("A.TXT"))));
    Report("kind: a file, matched without case", Differs(B.Kind("A.Txt"), ekFile));
    Report("age: the stamp set", Differs(B.FileAge("a.txt"), Stamp(2011, 4, 5, 6, 7, 8)));
    Report("attributes: a plain file", Differs(B.FileGetAttr("a.txt") & (faDirectory | 0x400), 0));
    {
        std::unique_ptr<TFileStream> Write = B.OpenFile("a.txt", fmOpenWrite);
        Write->WriteBuffer("HE", 2);
    }
    {
        std::unique_ptr<TFileStream> Read = B.OpenFile("a.txt", fmOpenReadShared);
        char Text[8] = {};
        Read->ReadBuffer(Text, 4);
        Report("open: read and write an existing file", Differs(std::string(Text, 4), "HEld"));
    }
    // Byte 80 is the euro sign in code page 1252 but a control character in Latin-1, so widening
    // the bytes one for one would make a different name. The file is made through the handle and
    // read by its path, and both must arrive at the same name.
    const std::string Accented = "Instala\xE7\xE3o \x80.txt";
    { B.OpenFile(Accented, fmCreateNew)->WriteBuffer("1252", 4); }
    Report("names: code page 1252 both ways", Differs(ReadAll(Root + "\\held\\A\\B\\" + Accented), "1252"));

    // Folders made with a descriptor, listed, removed.
    TSecurity Security = SecurityFor(scUserFolder);
    Report("make folder: with its descriptor", B.MakeFolder("Sub", Cause, &Security) ? "" : Cause);
    // Asked for as "sub" where "Sub" stands, so the clash has to be found without regard to case,
    // and the cause has to say that a folder is in the way.
    Report("make folder: never where something is",
           Differs(B.MakeFolder("sub", Cause, &Security) ? "made" : Cause, PlatformText::CauseIsAFolder));
    Report("kind: a folder", Differs(B.Kind("SUB"), ekFolder));
    std::unique_ptr<TFolderHandle> Sub = B.Folder("sub", Cause);
    Report("folder: a subfolder held", Sub ? "" : Cause);
    if (!Sub) return;
    TObjectSecurity Read;
    Report("own security: read through the handle",
           Sub->ReadOwnSecurity(Read, Cause) ? Differs(Read.Owner.empty() ? "no owner" : "", "") : Cause);
    Report("entries: every name", Differs(Joined(B.Entries()), Joined({"a.txt", Accented, "Sub"})));
    // Windows keeps the place reached in a listing with the folder's handle. The second call shows
    // that Entries starts again from the first name and does not go on from the end.
    Report("entries: listed again, the same", Differs(Joined(B.Entries()), Joined({"a.txt", Accented, "Sub"})));

    // Renames within a folder and across, with and without replacing.
    { B.OpenFile("b.txt", fmCreateNew)->WriteBuffer("bee", 3); }
    // The text "bee" is followed from b.txt to a.txt, c.txt and then Sub's d.txt. Each case needs
    // the file where the one before left it, and this refused rename has to leave b.txt in place
    // for the next.
    Report("rename: never over a file without replacing", Differs(B.Rename("b.txt", "a.txt", false), false));
    Report("rename: over a file, replacing",
           Differs(B.Rename("b.txt", "a.txt", true) ? ReadAll(B.NameOf("a.txt")) : "failed", "bee"));
    Report("rename: to a new name", Differs(B.Rename("a.txt", "c.txt", false) && B.Kind("a.txt") == ekAbsent, true));
    Report("rename: into another held folder",
           Differs(B.Rename("c.txt", *Sub, "d.txt", false) ? ReadAll(Sub->NameOf("d.txt")) : "failed", "bee"));
    { B.OpenFile("e.txt", fmCreateNew)->WriteBuffer("e", 1); }
    // Sub's d.txt still holds "bee" at this point. The refusal must leave both files alone; the
    // next case replaces the target, and the content turns to "e".
    Report("rename: across, never over a file without replacing", Differs(B.Rename("e.txt", *Sub, "d.txt", false), false));
    Report("rename: across, replacing",
           Differs(B.Rename("e.txt", *Sub, "d.txt", true) ? ReadAll(Sub->NameOf("d.txt")) : "failed", "e"));
    Report("rename: nothing at the name", Differs(B.Rename("none", "other", false), false));

    // Security set on a file and on the folder itself, through handles.
    const TSecurity FileSecurity = SecurityFor(scUserFile);
    Report("security: a file's", Sub->SetSecurity("d.txt", FileSecurity, Cause) ? "" : Cause);
    Report("security: the held folder's own", Sub->SetOwnSecurity(Security, Cause) ? "" : Cause);
    Report("security: nothing at the name", Differs(Sub->SetSecurity("none", FileSecurity, Cause), false));

    // Removals.
    Report("remove: a real folder never", Differs(B.Remove("sub"), false));
    // Sub still holds d.txt here, which is what makes the refusal the expected answer. The case
    // after it passes a file's name, so being empty of entries is not enough: it must be a folder.
    Report("remove folder: never one with files", Differs(B.RemoveFolder("sub"), false));
    Report("remove folder: never a file", Differs(B.RemoveFolder(Accented), false));
    Report("remove: a file", Differs(Sub->Remove("d.txt") && Sub->Kind("d.txt") == ekAbsent, true));
    // Absence counts as success here, unlike RemoveFile by path above, which answers false for a
    // missing file.
    Report("remove: nothing there is nothing there", Differs(Sub->Remove("d.txt"), true));
    // Our own handle on the folder would stand in the way of its removal, so it is let go first.
    Sub.reset();
    Report("remove folder: an empty one", Differs(B.RemoveFolder("sub") && B.Kind("sub") == ekAbsent, true));

    // The swap: the parent of the held folder renamed by its path. Held
    // without delete sharing, Windows refuses; where a system lets it go, the
    // held folder goes with it and a folder made at the old name gets nothing.
    const std::string Parent = Root + "\\held\\A";
    const bool Moved = MoveFileA(Parent.c_str(), (Parent + ".moved").c_str()) != 0;
    // Where the rename went through, new folders are put at the old path. The write that follows
    // goes through the old handle and must land in A.moved\B; the wanted "swap/0" is the content
    // found there and no such file in the new B.
    if (Moved) {
        CreateDir(Parent);
        CreateDir(Parent + "\\B");
    }
    { B.OpenFile("swap.txt", fmCreateNew)->WriteBuffer("swap", 4); }
    Report(Moved ? "swap: the parent renamed while held, the writes follow the held folder"
                 : "swap: the parent is not renamed while held",
           Moved ? Differs(ReadAll(Parent + ".moved\\B\\swap.txt") + "/" + std::to_string(FileExists(Parent + "\\B\\swap.txt")),
                           "swap/0")
                 : Differs(ReadAll(Parent + "\\B\\swap.txt"), "swap"));

    // A link: run.sh put L (a link to real) in ROOT\linked.
    const std::string Linked = Root + "\\linked";
    // The path goes on to B, but the refusal has to name L, the level where the link stands.
    Report("chain: a link at a middle level refused where it is",
           Differs(TFolderHandle::OpenChain(Linked + "\\L\\B", Cause, Where) ? "opened" : Cause + " at " + Where,
                   std::string(PlatformText::CauseLink) + " at " + Linked + "\\L"));
    Report("open: a link above refused", Differs(TFolderHandle::Open(Linked + "\\L\\B", Cause) == nullptr, true));
    // The same path as in the case before: refusing links is the default, and going through one
    // takes an explicit lrFollow.
    Report("open: a link above followed when told", Differs(TFolderHandle::Open(Linked + "\\L\\B", Cause, lrFollow) != nullptr, true));
    std::unique_ptr<TFolderHandle> Links = TFolderHandle::OpenChain(Linked, Cause, Where);
    Report("chain: the folder of the link", Links ? "" : Cause);
    if (!Links) return;
    Report("kind: a link", Differs(Links->Kind("L"), ekLink));
    Report("folder: never through a link",
           Differs(Links->Folder("L", Cause) ? "opened" : Cause, PlatformText::CauseLink));
    Report("open: never a link",
           Differs(Raised([&] { Links->OpenFile("L", fmOpenReadShared); }),
                   FormatMessage1(PlatformText::CannotOpenFile, Links->NameOf("L"))));
    Report("make folder: never at a link", Differs(Links->MakeFolder("L", Cause) ? "made" : Cause, PlatformText::CauseLink));
    Report("security: never through a link",
           Differs(Links->SetSecurity("L", FileSecurity, Cause) ? "set" : Cause, PlatformText::CauseLink));
    // Removed as a link, or (where the system would reach what it leads to) left alone.
    const bool Removed = Links->Remove("L");
    // Tried only when the removal was refused. Whichever of the two happened, the next case reads
    // the linked folder's file through its real path: "kept/1" means content and folder are both
    // still there.
    const bool Renamed = !Removed && Links->Rename("L", "L2", false);
    Report("remove or rename of a link: what it leads to stays",
           Differs(ReadAll(Linked + "\\real\\B\\kept.txt") + "/" + std::to_string(DirectoryExists(Linked + "\\real\\B")),
                   "kept/1"));
    // After a removal the name must be gone. Without one, either the rename worked or L must still
    // be seen as a link.
    Report("remove of a link: the link itself, or refused",
           Differs(Removed ? Links->Kind("L") == ekAbsent : Renamed || Links->Kind("L") == ekLink, true));
}

// ---------------------------------------------------------------- dialogs

// Answers the box that Show opens, from a second thread, as a person would.
struct TAnswerJob {
    // Both are references to the caller's objects, so those must outlast the thread. Problems is
    // written by the thread and read once it has ended.
    const std::string& Caption;
    const std::function<std::string(HWND)>& Answer;
    std::string Problems;
};

DWORD WINAPI AnswerBox(void* Param) {
    auto& Job = *static_cast<TAnswerJob*>(Param);
    // The box answered last may still be on its way out (slowly, under CPU
    // emulation): it is not the next one.
    static HWND Last = nullptr;
    // Last is kept from one thread to the next without a lock, which holds because Answered waits
    // for each thread to end before another can start. Boxes with the same caption follow one
    // another, so searching too early could find the old one.
    if (Last != nullptr) probe::WaitFor([] { return !IsWindow(Last); });
    HWND Box = probe::WaitForWindow(GetCurrentProcessId(), "#32770", Job.Caption);
    Last = Box;
    // A box is visible before it has made and set up its controls; once its
    // thread takes messages, it waits for the person.
    DWORD_PTR Ignored = 0;
    // A null message does nothing but needs the box's thread to handle it, so its return shows
    // that messages are being taken. The wait is bounded, and the answer is tried even if it runs
    // out.
    if (Box != nullptr) SendMessageTimeoutA(Box, WM_NULL, 0, 0, SMTO_NORMAL, probe::WaitLimit, &Ignored);
    Job.Problems = Box ? Job.Answer(Box) : "no box with that caption";
    return 0;
}

// A modal box blocks the thread that opens it, so Show runs here and the answer comes from a
// second thread. What that thread found is returned as text for the caller to report.
std::string Answered(const std::string& Caption, const std::function<std::string(HWND)>& Answer,
                     const std::function<void()>& Show) {
    TAnswerJob Job{Caption, Answer, {}};
    HANDLE Thread = CreateThread(nullptr, 0, AnswerBox, &Job, 0, nullptr);
    Show();
    // Job lives on this stack and the thread writes into it, so the function must not return
    // before the thread has ended.
    WaitForSingleObject(Thread, INFINITE);
    CloseHandle(Thread);
    return Job.Problems;
}

// Returns the first problem met, or nothing when each static that has text is wide enough for it
// on one line. Called from the answering thread while the box is still open.
std::string PromptFits(HWND Box) {
    for (HWND Child : probe::Children(Box)) {
        if (probe::ClassName(Child) != "Static") continue;
        std::string Text = probe::WindowText(Child);
        // A static without text (a frame, a picture) holds no prompt.
        if (Text.empty()) continue;
        // Measured on a screen-compatible DC of the answering thread's own.
        HDC Dc = CreateCompatibleDC(nullptr);
        // The font the static draws with: its own, or the system font when it has none.
        DWORD_PTR FontHandle = 0;
        // The box belongs to another thread, so the font is asked for by message, with a limit so
        // that a stuck box cannot hang the check. A null answer means the control draws with the
        // system font.
        SendMessageTimeoutA(Child, WM_GETFONT, 0, 0, SMTO_NORMAL, probe::WaitLimit, &FontHandle);
        HFONT Font = reinterpret_cast<HFONT>(FontHandle);
        const bool OwnFont = Font != nullptr;
        if (Font == nullptr) Font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
        HGDIOBJ Old = SelectObject(Dc, Font);
        SIZE Size = {0, 0};
        const bool Measured = GetTextExtentPoint32A(Dc, Text.c_str(), static_cast<int>(Text.size()), &Size) != FALSE;
        // A font has to be selected out before its DC is deleted. The font itself is left alone:
        // it belongs to the control or is a stock object.
        SelectObject(Dc, Old);
        DeleteDC(Dc);
        RECT Room = {0, 0, 0, 0};
        if (!GetClientRect(Child, &Room))
            return "the prompt's size cannot be read (error " + std::to_string(GetLastError()) + ")";
        if (!Measured)
            return std::string("the prompt cannot be measured (error ") + std::to_string(GetLastError()) +
                   (OwnFont ? ")" : ", the static has no font)");
        // A client area starts at 0, so its right edge is its width. Text 300 wide in a static of
        // 280 gives "needs 300 pixels, has 280".
        if (Room.right < Size.cx) return "the prompt needs " + std::to_string(Size.cx) + " pixels, has " + std::to_string(Room.right);
    }
    return {};
}

// Needs no scratch folder; the parameter is there so that the function fits the table in main.
void DialogChecks(const std::string&) {
    const std::string Caption = PlatformText::InfoCaption;
    struct TMessageCase {
        const char* Name;
        std::string Text;
        TMsgDlgButtons Buttons;
        bool PressCancel;
        TModalResult Want;
    };
    const TMessageCase Messages[] = {
        {"message: OK alone", "Linha um\rLinha dois", mbOK, false, mrOk},
        {"message: OK and cancel, OK pressed", "Por favor insira o Disco n\xBA [ 2 ]", mbOKCancel, false, mrOk},
        {"message: OK and cancel, cancel pressed", "Continuar?", mbOKCancel, true, mrCancel},
    };
    for (const TMessageCase& C : Messages) {
        // Starts as a value no case wants, so a call that gives no answer shows up as a
        // difference.
        TModalResult Result = mrNone;
        std::string Problems = Answered(
            Caption, [&](HWND Box) { return probe::AnswerMessageBox(Box, C.Text, C.Buttons == mbOKCancel, C.PressCancel); },
            [&] { Result = MessageDlgInfo(C.Text, C.Buttons); });
        Report(C.Name, Problems + Differs(Result, C.Want));
    }

    const std::string Prompt = "Insira o Disco n\xBA [ 1 ] ou coloque o \"Caminho\".";
    // Value is what the box opens with, Typed what is put into it, and WantValue what the caller's
    // variable must hold afterwards. With cancel pressed, "D:\" is typed and "C:\Origem\" must
    // remain.
    struct TInputCase {
        const char* Name;
        std::string Prompt;
        std::string Value;
        bool PressCancel;
        std::string Typed;
        bool WantOk;
        std::string WantValue;
    };
    const TInputCase Inputs[] = {
        {"input: OK returns what was typed", Prompt, "C:\\Origem\\", false, "D:\\", true, "D:\\"},
        {"input: Cancelar keeps the value", Prompt, "C:\\Origem\\", true, "D:\\", false, "C:\\Origem\\"},
        {"input: an empty value", Prompt, "", false, "E:\\Discos", true, "E:\\Discos"},
        {"input: a long prompt widens the box",
         "Um texto de pergunta bem mais comprido do que a caixa de entrada costuma ter de largura, para ver", "x",
         false, "y", true, "y"},
    };
    for (const TInputCase& C : Inputs) {
        // A fresh copy for each case, because InputQuery writes its answer back into the variable
        // it is given.
        std::string Value = C.Value;
        bool Ok = false;
        std::string Problems = Answered(
            "Discos",
            [&](HWND Box) {
                // Measured before the answer presses a button, which closes the box.
                std::string Problems = PromptFits(Box);
                return Problems + probe::AnswerInputBox(Box, C.Prompt, C.Value, C.PressCancel, &C.Typed);
            },
            [&] { Ok = InputQuery("Discos", C.Prompt, Value); });
        Report(C.Name, Problems + Differs(Ok, C.WantOk) + Differs(Value, C.WantValue));
    }
    // Coming back at all is the check here; a call that waited for a message would leave this case
    // without its line.
    ProcessMessages();
    Report("messages: processing with nothing pending returns", "");
}

// ---------------------------------------------------------------- shell

std::string StartupFolder() {
    // Asks the shell itself, so the answer can serve as the measure for UserStartupFolder. Empty
    // when the shell names no folder.
    char Path[MAX_PATH + 1] = "";
    return SHGetFolderPathA(nullptr, CSIDL_STARTUP, nullptr, SHGFP_TYPE_CURRENT, Path) == S_OK ? Path : "";
}

// The target and working folder of a saved shortcut, read back through the shell.
std::string LoadLink(const std::string& Name, std::string& Target, std::string& Folder) {
    // Needs the component-object library ready on the calling thread. Target and Folder are set
    // only when the file loads; otherwise the returned text says why not.
    IShellLinkA* Link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&Link))))
        return "no shell link object";
    IPersistFile* File = nullptr;
    Link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&File));
    // One wide character for each byte and one for the end is enough room. The length of -1 makes
    // the conversion include the terminating zero and count it, so the string after resize still
    // ends properly.
    std::wstring Wide(Name.size() + 1, L'\0');
    Wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_ACP, 0, Name.c_str(), -1, Wide.data(), static_cast<int>(Wide.size()))));
    std::string Problem;
    if (File == nullptr || FAILED(File->Load(Wide.c_str(), STGM_READ))) {
        Problem = "cannot load " + Name;
    } else {
        char Buffer[MAX_PATH + 1] = "";
        // The raw path is the one stored in the shortcut, with nothing expanded. That suits
        // targets such as D:\APP\, where no program need exist.
        Link->GetPath(Buffer, sizeof Buffer, nullptr, SLGP_RAWPATH);
        Target = Buffer;
        // Cleared so that a failing GetWorkingDirectory gives an empty folder and not the target
        // path read just before.
        Buffer[0] = '\0';
        Link->GetWorkingDirectory(Buffer, sizeof Buffer);
        Folder = Buffer;
    }
    if (File) File->Release();
    Link->Release();
    return Problem;
}

std::string ShortcutMade(TfrmMain& Form, const std::string& DestDir) {
    TfrmMainProbe::DestDir(Form) = DestDir;
    std::string Problem = Raised([&] { Form.CreateStartupShortcut(); });
    if (!Problem.empty()) return "raised " + Problem;
    std::string Target, Folder;
    Problem = LoadLink(StartupFolder() + "\\" + InstallerText::StartupShortcut, Target, Folder);
    if (!Problem.empty()) return Problem;
    return Differs(Target, DestDir + "qxserv32.exe") + Differs(Folder, DestDir);
}

// The system's text for an error code, as a person reads it in the box.
std::string SystemText(HRESULT Code) {
    char Buffer[1024];
    // Inserts are ignored because there are no arguments to fill them; a message with a %1 in it
    // would otherwise have nothing to take. The loop below then cuts line ends, blanks and full
    // stops from the end.
    DWORD Len = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               static_cast<DWORD>(Code), 0, Buffer, sizeof Buffer, nullptr);
    while (Len > 0 && (static_cast<unsigned char>(Buffer[Len - 1]) <= ' ' || Buffer[Len - 1] == '.')) --Len;
    char Hex[9];
    std::snprintf(Hex, sizeof Hex, "%08lX", static_cast<unsigned long>(Code));
    // A code the system has no text for falls back to its eight hex digits in OleError; the digits
    // and the ending zero are what the nine characters of Hex hold.
    return Len ? std::string(Buffer, Len) : FormatMessage1(PlatformText::OleError, Hex);
}

// A last line without a line end still counts, and an empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Result;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);) Result.push_back(Line);
    return Result;
}

std::string Launched(const std::string& Program, const std::string& Params, const std::string& Dir,
                     const std::vector<std::string>& Want) {
    const std::string Marker = IncludeTrailingBackslash(Dir) + "standin.txt";
    // A marker left by an earlier launch into the same folder would pass for this one's, so it
    // goes before the program starts.
    DeleteFileA(Marker.c_str());
    TfrmMain Form;
    Form.LaunchProgram(Program, Params, Dir, swShow);
    // LaunchProgram does not hand back the program's result, so the marker is polled until it has
    // content or the wait runs out.
    if (!probe::WaitFor([&] { return !ReadAll(Marker).empty(); })) return "the program never ran";
    std::string Problems;
    std::vector<std::string> Has = Lines(ReadAll(Marker));
    // Order and number of lines must match too: the working folder comes first, then one line for
    // each parameter. What was found is listed in the report.
    if (Has != Want) {
        Problems = "it left";
        for (const std::string& L : Has) (Problems += ' ') += probe::Printable(L);
    }
    return Problems;
}

// Runs on a thread that has made no COM set-up of its own. Message points at the caller's string,
// which stays alive because the caller waits for the thread.
DWORD WINAPI ShortcutWithoutCom(void* Message) {
    TfrmMain Form;
    *static_cast<std::string*>(Message) = Raised([&] { Form.CreateStartupShortcut(); });
    return 0;
}

void ShellChecks(const std::string& Root) {
    // Stays in scope to the end of the function, so every shortcut made or loaded on this thread
    // finds the library ready.
    TComInit ComLibrary;
    const std::string Startup = StartupFolder();
    const std::string Shortcut = Startup + "\\" + InstallerText::StartupShortcut;
    Report("shortcut: the shell names a start-up folder", Startup.empty() ? "it names none" : "");
    Report("shortcut: the same folder as the shell names", Differs(UserStartupFolder(), Startup));
    DeleteFileA(Shortcut.c_str());
    {
        TfrmMain Form;
        // Each destination is saved over the one before and read back, so a shortcut that was not
        // replaced would still show the earlier target.
        const std::string Dests[] = {Root + "\\Servidor Quorvex\\", "D:\\APP\\", "C:\\VELDARIM\\SERVER152\\"};
        for (const std::string& Dest : Dests)
            Report("shortcut: points at the server in " + Dest + ", replacing the one before", ShortcutMade(Form, Dest));
        WriteAll(Shortcut, "not a shortcut");
        Report("shortcut: replaces a file that is no shortcut", ShortcutMade(Form, "D:\\APP\\"));
    }
    // Removed before the failing attempt, so that a shortcut found afterwards could only have come
    // from that attempt.
    DeleteFileA(Shortcut.c_str());

    // A thread that never readied the component-object library cannot make the
    // link object: the failure carries the system's text for it.
    std::string Message;
    HANDLE Thread = CreateThread(nullptr, 0, ShortcutWithoutCom, &Message, 0, nullptr);
    WaitForSingleObject(Thread, INFINITE);
    CloseHandle(Thread);
    // The wanted text is made from the error code on the same system, so the case holds whatever
    // language Windows speaks.
    Report("shortcut: no link object raises the system's text", Differs(Message, SystemText(CO_E_NOTINITIALIZED)));
    Report("shortcut: nothing written when it fails", Differs(FileExists(Shortcut), false));

    // These are the running user's real settings: the value is saved, changed for two cases, and
    // put back before the key is closed.
    HKEY Folders = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                    nullptr, 0, KEY_ALL_ACCESS, nullptr, &Folders, nullptr);
    char Saved[MAX_PATH + 1] = "";
    DWORD SavedSize = sizeof Saved;
    const bool HadValue =
        RegQueryValueExA(Folders, "Programs", nullptr, nullptr, reinterpret_cast<BYTE*>(Saved), &SavedSize) == ERROR_SUCCESS;
    const std::string Programs = "C:\\Usu\xE1rios\\Programas";
    // The size of a text value counts its terminating zero, hence the + 1.
    RegSetValueExA(Folders, "Programs", 0, REG_SZ, reinterpret_cast<const BYTE*>(Programs.c_str()),
                   static_cast<DWORD>(Programs.size() + 1));
    Report("registry: the Programs folder", Differs(UserProgramsFolder(), Programs));
    RegDeleteValueA(Folders, "Programs");
    Report("registry: no Programs folder gives an empty name", Differs(UserProgramsFolder(), ""));
    // Put back only if it was there before; otherwise the deletion above has already left things
    // as they were found.
    if (HadValue) RegSetValueExA(Folders, "Programs", 0, REG_SZ, reinterpret_cast<BYTE*>(Saved), SavedSize);
    RegCloseKey(Folders);

    const std::string StandIn = ExtractFilePath(ProgramFileName()) + "qxstandin.exe";
    // The blanks in this name make the launch cases also check that a program path and a working
    // folder with spaces survive.
    const std::string Here = Root + "\\pasta de teste\\";
    const std::string Bin = Root + "\\bin\\", Work = Root + "\\trabalho\\";
    for (const std::string& Folder : {Here, Bin, Work}) CreateDirectoryA(Folder.c_str(), nullptr);
    CopyFileA(StandIn.c_str(), (Here + "qxserv32.exe").c_str(), FALSE);
    CopyFileA(StandIn.c_str(), (Bin + "qxstandin.exe").c_str(), FALSE);
    Report("launch: starts the program in its working folder",
           Launched(Here + "qxserv32.exe", "", Here, {ExcludeTrailingBackslash(Here)}));
    // The quotes group words and are not part of them: um "dois tres" has to arrive as two
    // parameters, um and dois tres.
    Report("launch: passes the parameters",
           Launched(Here + "qxserv32.exe", "um \"dois tres\"", Here, {ExcludeTrailingBackslash(Here), "um", "dois tres"}));
    // Program and working folder differ here, so a launcher that used the program's own folder
    // would leave the marker in bin and this case would time out.
    Report("launch: the working folder need not hold the program",
           Launched(Bin + "qxstandin.exe", "", Work, {ExcludeTrailingBackslash(Work)}));
    {
        TfrmMain Form;
        // Reaching the Report line is the check: an exception from LaunchProgram would leave the
        // function before it.
        Form.LaunchProgram(Root + "\\nada.exe", "", Root, swShow);
        Report("launch: a missing program reports nothing", "");
    }
}

// ---------------------------------------------------------------- host

void HostChecks(const std::string&) {
    const std::string Self = ProgramFileName();
    Report("host: the program's own file", Differs(ExtractFileName(Self), "qxwinplat.exe") + Differs(FileExists(Self), true));
    Report("host: typed paths in system form", Differs(SystemPathFromHost("a/b\\c"), "a\\b\\c"));
    Report("host: plain text on the console", Differs(ConsoleText("Setup 1.30"), "Setup 1.30"));
    TfrmMain Form;
    Report("host: the window's source folder is the program's", Differs(TfrmMainProbe::SourceDir(Form), ExtractFilePath(Self)));
    // A silent run: the system's own error boxes off, then back as they were.
    const UINT Before = SetErrorMode(0);
    // SetErrorMode answers with the mode it replaces, so the mode is read by setting 0 and at once
    // putting back what came out. Quiet and After are read the same way.
    SetErrorMode(Before);
    QuietSystemErrorBoxes(true);
    const UINT Quiet = SetErrorMode(0);
    SetErrorMode(Quiet);
    // Only these two flags are looked at, since the mode may carry others; the return to normal
    // below is compared whole.
    Report("host: silent, no critical-error or open-file boxes",
           Differs((Quiet & (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)) ==
                       (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX),
                   true));
    QuietSystemErrorBoxes(false);
    const UINT After = SetErrorMode(0);
    SetErrorMode(After);
    Report("host: the boxes back as they were", Differs(After, Before));

    // The installer checks its disks with SHA-256: the portable code, and the
    // processor's SHA instructions where it has them, give the standard sums.
    const std::pair<std::string, std::string> Vectors[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}};
    // The choice between the two ways is shared by all sums, so the one in force is noted here and
    // put back after the loop.
    const bool Started = TSha256::UsesShaInstructions();
    for (bool Instructions : {false, true}) {
        // The call answers with the way now in force. On a processor without the instructions,
        // asking for them gives false, and that round is skipped instead of failing.
        if (TSha256::PreferShaInstructions(Instructions) != Instructions) continue;
        std::string Problem;
        for (const auto& [Message, Digest] : Vectors) {
            // A sum serves one message. "abc" fits a single 64-byte block with its padding; the
            // million letters fill exactly 15625 blocks, so their padding needs one more.
            TSha256 Sum;
            Sum.Update(Message.data(), Message.size());
            Problem += Differs(TSha256::Hex(Sum.Final()), Digest);
        }
        Report(std::string("host: SHA-256 by the ") + (Instructions ? "SHA instructions" : "portable code"), Problem);
    }
    TSha256::PreferShaInstructions(Started);
}

}  // namespace

int main(int Argc, char** Argv) {
    // Maps the first argument to its checks. The functions share one signature so that they fit
    // here, and a new group needs only an entry and its name in the usage text.
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> Groups = {
        {"files", FileChecks}, {"dialogs", DialogChecks}, {"shell", ShellChecks}, {"host", HostChecks}};
    // Ends with 2 for a wrong call, here and for an unknown group, so that a caller can tell it
    // from 1, a case that failed.
    if (Argc != 3) {
        std::printf("usage: qxwinplat files|dialogs|shell|host ROOT\n");
        return 2;
    }
    for (const auto& [Name, Run] : Groups)
        if (Name == Argv[1]) {
            ForceDirectories(Argv[2]);
            // Given without its trailing backslash, because the checks add "\name" to it
            // themselves.
            Run(ExcludeTrailingBackslash(Argv[2]));
            // The text for success has no place for the count; printf ignores arguments its format
            // does not use.
            std::printf(Failures ? "qxwinplat: %d case(s) failed\n" : "qxwinplat: every case held\n", Failures);
            return Failures ? 1 : 0;
        }
    std::printf("unknown group %s\n", Argv[1]);
    return 2;
}
