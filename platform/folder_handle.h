// A folder held open for the length of a run, and everything done below it
// done relative to it. The installation folder may be writable by others:
// whatever they put at a name there (a symbolic link, a junction, a folder
// swapped in after a look) must never lead a create, a write, a rename or a
// removal elsewhere. So the folder is opened once, refused when it is a link
// or a junction, and held; each name below it is one component looked up in
// it without following a link; files are made new (never created over
// something at the name); a file opened to be written must be the folder's
// own file and have no other name; and removing a link removes the link.
//
// Names are system text (code page 1252) of one component, matched without
// regard to case as Windows does; a name with a separator, "." or ".." is
// refused by every operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

struct TSecurity;
struct TObjectSecurity;

enum TEntryKind {
    ekAbsent,  // nothing at the name
    ekFile,    // a plain file
    ekFolder,  // a real folder
    ekLink,    // a symbolic link or a junction (or another reparse point), whatever it leads to
    ekOther,   // a device, a pipe or anything else no installer makes
};

// What tells a folder from any other on its volume for as long as it exists
// ({0, 0}: the system cannot tell).
struct TFolderIdentity {
    std::uint64_t Volume = 0;
    std::uint64_t Number = 0;
};

// Whether a folder opened by its path may itself be a link.
enum TLinkRule {
    lrRefuse,  // a folder that may hold what others wrote: a link there is refused
    lrFollow,  // a folder the caller named itself: taken where it leads
};

class TFolderHandle {
public:
    // Opens the folder Path (a system path). Nullptr when it is not there, is
    // no folder, or (lrRefuse) is itself a link or a junction; Cause then
    // says which in plain words (PlatformText::CauseLink for a link). With
    // lrRefuse the folder is opened as OpenChain opens it (a link anywhere
    // above it is refused too, and every folder above is held with it); with
    // lrFollow the folders above it are taken as the system resolves them.
    static std::unique_ptr<TFolderHandle> Open(const std::string& Path, std::string& Cause,
                                               TLinkRule Rule = lrRefuse);
    // Opens the folder Path and every folder above it from its drive's root down, each
    // relative to the held folder above it and held for as long as the returned handle
    // lives (on Windows without delete sharing: nobody renames, removes or retargets any
    // of them meanwhile). A reparse point (symbolic link, junction, mount point) or
    // anything that is no folder at any level is refused: nullptr, Cause (CauseLink for
    // a link) and Where (the path of the level that was refused). When components at the
    // end of the path are missing, returns the deepest folder that is there and puts the
    // missing names, outermost first, in *Missing (with Missing == nullptr, a missing
    // folder is a failure with CauseNotFound).
    static std::unique_ptr<TFolderHandle> OpenChain(const std::string& Path, std::string& Cause, std::string& Where,
                                                    std::vector<std::string>* Missing = nullptr);
    // The held folder above this one when it was opened by OpenChain (nullptr at the root,
    // and for folders opened otherwise).
    const TFolderHandle* Above() const { return FAbove.get(); }
    // The held folder's identity, read on its handle.
    TFolderIdentity Identity() const;
    // Removes the folder itself when it is empty, through the held folder
    // above it (it was opened by OpenChain): its handle is closed, and what
    // is at its name then goes only when it is still that very folder. True
    // when the folder is gone. Then, while each goes, up to Above more of the
    // folders above it, the same way (never a drive's root).
    static bool RemoveItself(std::unique_ptr<TFolderHandle> Folder, unsigned Above = 0);
    // Reads the held folder's own owner and list (through its handle, never its path).
    bool ReadOwnSecurity(TObjectSecurity& Security, std::string& Cause) const;
    ~TFolderHandle();
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;

    // The folder's system path with its final "\": for messages and logs,
    // and for what must be handed to other programs by name.
    const std::string& Path() const { return FPath; }
    // The folder's one spelling, without its final "\" (but for a drive's
    // root): its long, whole name as the system resolves the held folder
    // (no "\\?\" prefix, no short names, each name as the folder lists it).
    // Path() without its "\" when the system cannot tell.
    std::string FinalPath() const;
    // Path() + Name.
    std::string NameOf(const std::string& Name) const { return FPath + Name; }

    // What is at Name, links not followed.
    TEntryKind Kind(const std::string& Name) const;
    // How many names the plain file Name has (a hard link elsewhere makes it
    // more than one); 0 when no plain file is there.
    unsigned LinkCount(const std::string& Name) const;
    // The subfolder Name, opened the same way (nullptr and Cause as Open).
    std::unique_ptr<TFolderHandle> Folder(const std::string& Name, std::string& Cause) const;
    // Makes the subfolder Name where nothing is; false otherwise (Cause says
    // why). With Security, the folder has that descriptor from its creation;
    // without, what this folder hands down.
    bool MakeFolder(const std::string& Name, std::string& Cause, const TSecurity* Security = nullptr) const;
    // The names in the folder (without "." and ".."), in no particular order.
    std::vector<std::string> Entries() const;

    // Opens the file Name. The open modes refuse anything but a plain file
    // (a link is never followed); fmOpenWrite and fmOpenReadWrite also refuse a
    // file with another name elsewhere (a hard link). fmCreateNew and
    // fmCreateNewHeld make a new file or fail; fmCreate is not offered (it
    // would write over what is at the name) and raises. A file made new gets
    // Security's descriptor in the call that makes it (on the host: its mode,
    // never with execute bits); without, what the folder hands down. Failures
    // raise as TFileStream's constructor does, naming NameOf(Name).
    std::unique_ptr<TFileStream> OpenFile(const std::string& Name, TFileMode Mode,
                                          const TSecurity* Security = nullptr) const;
    // The last-write time of the file Name as a DOS stamp, -1 when there is
    // no plain file there; its attribute word, -1 when nothing is there.
    int32_t FileAge(const std::string& Name) const;
    int FileGetAttr(const std::string& Name) const;

    // Gives the entry From of this folder the name To in the folder Target
    // (this one or another on the same volume), in one step. A link at To is
    // replaced with Replace, never written through; without Replace anything
    // at To makes it fail. False on failure, From then as it was.
    bool Rename(const std::string& From, const TFolderHandle& Target, const std::string& To, bool Replace) const;
    bool Rename(const std::string& From, const std::string& To, bool Replace) const {
        return Rename(From, *this, To, Replace);
    }
    // Removes the file Name, or the link Name itself (to a file or a folder);
    // never a real folder. True when nothing is at the name afterwards.
    bool Remove(const std::string& Name) const;
    // Removes the subfolder Name when it is empty (a link there is removed as
    // a link). With Same, only when the folder at Name is that one (never a
    // link). True when nothing is at the name afterwards.
    bool RemoveFolder(const std::string& Name, const TFolderIdentity* Same = nullptr) const;
    // Gives the plain file or real folder Name (never a link, never through
    // one) Security's descriptor, its owner included; the folder itself with
    // SetOwnSecurity. What is opened is checked on its handle: a link, a file
    // with another name elsewhere (a hard link), or anything that is neither a
    // plain file nor a folder is refused. False when it could not; Cause then
    // says why.
    bool SetSecurity(const std::string& Name, const TSecurity& Security, std::string& Cause) const;
    // Whether SetSecurity would take Name as it is now; changes nothing.
    bool Securable(const std::string& Name, std::string& Cause) const;
    bool SetOwnSecurity(const TSecurity& Security, std::string& Cause) const;
    // Writes the folder's names through to the disk (renames and removals
    // included), where the system offers that; false when it could not.
    bool Flush() const;

    // Whether Name is one plain component that every operation accepts.
    static bool ValidName(const std::string& Name);
    // Whether the system shows a link to a file as a link when it is opened
    // as itself, so that OpenFile can refuse it. Wine shows a Unix symbolic
    // link to a file as the file itself (on the handle and in the listing):
    // there a file someone else may have put at a name is never to be opened
    // for writing at all.
    static bool LinksToFilesShown();

    // For a folder this process made new: its names are looked up as they
    // are given, never among names that differ only in case (where the host
    // tells case apart, nobody else's file can be mistaken for one of ours,
    // and a file made new never goes through anything at its name anyway).
    // A restore into a folder of its own then asks the host the least.
    void MatchExactly() { FExact = true; }

    // What the backend keeps about the folder's names.
    struct TCache;

private:
    TFolderHandle(std::string Path, std::intptr_t Handle);

    std::string FPath;
    std::intptr_t FHandle;
    std::unique_ptr<TFolderHandle> FAbove;  // held while this one is (OpenChain)
    std::unique_ptr<TCache> FCache;
    bool FExact = false;
    std::string FFinal;  // as the folder above lists it (OpenChain); empty: Path()
};
