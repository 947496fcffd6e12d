// The install record: one file in the installation folder that says, step by
// step, what the installer changed on the machine. Each step is written and
// flushed to the disk before the change is made, so that a run stopped at
// any instant (a power cut, a killed process) leaves a record of everything
// it may have done. This module alone knows steps: it writes them, reads and
// checks a record, plans what taking back, completing or finishing a run
// means, and carries that out; the install and the removal only add steps
// and ask it to finish or undo their run.
//
// The record lives in a folder that other people may be able to write, so
// what it says is taken as theirs until checked: every file it names is a
// name relative to the folder (at most one subfolder deep, no drive, no
// "..", no stream, no device), its work names are derived from a tag of
// sixteen hex digits, the shortcut is one of the start-up names the
// installer writes, and the entry is named by its root alone (its earlier
// values are kept in the registry, never in the record). A record that
// breaks any rule is not acted on at all.
//
//   Quorvex Setup install record 2
//   BEGIN	upgrade
//   FOLDER	BACKUP
//   REPLACE	BACKUP\qxsinfo.qxd	3f1c0a9e5b7d2c41
//   REPLACE	qxserv32.exe	9d04b7e1a2c3f586	<the program's SHA-256, 64 hex digits>
//   ...
//   COMMIT
//   DONE
//
// A line counts only when it ends with its CR LF: the last line of a record
// cut by a power cut is ignored. A record of the first version (whole paths)
// is read when each of its paths lies inside the folder it is in.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"

class TInstallFolder;
struct TSecurity;

enum TStepKind {
    skBegin,     // a run begins; Mode: "fresh", "upgrade", "uninstall" or "uninstall-purge"; Scope:
                 // "machine" or "user", the kind of run that wrote it
    skHome,      // the run made the installation folder itself (removed again only when empty)
    skFolder,    // Path: a folder made (removed again only when empty)
    skStaging,   // Path: the run's own folder of new files, which it empties and removes
    skFile,      // Path: a file made where nothing was
    skReplace,   // Path: a file replaced; Aside: where its earlier content is kept until the run ends
    skShortcut,  // Place: the start-up place ("user" or "common"), Path: its shortcut's whole
                 // name on this machine; Mode: "new", "earlier" (Aside: its earlier file, kept
                 // beside it) or "remove"
    skEntry,     // Path: "HKCU" or "HKLM"; Mode: "new", "earlier" or "remove"; Version and
                 // Size: what the entry says of the installation (new, earlier)
    skMove,      // Path: a file to be removed, moved to Aside until the removal is sure (uninstall)
    skSetWhole,  // every file of the set is restored; the new files go into place
    skCommit,    // everything is in place: from here the run is finished, never taken back
    skDone,      // the run ended and cleaned up after itself
    skUndone,    // the run was taken back
    skServer,    // Path: the server's program (only ever the installed qxserv32.exe), closed by
                 // this run and to be started again however it ends (unless it removed the
                 // installation): Session, User, WorkFolder (relative to the folder, "" for the
                 // folder itself) and Arguments (data passed to it, never a command to run)
};

struct TRecordStep {
    TStepKind Kind = skBegin;
    std::string Path;   // relative to the folder, or as the kind says
    std::string Tag;    // sixteen hex digits: the step's own part of its work names
    std::string Mode;   // as the kind says
    std::string Scope;  // skBegin: "machine" or "user"; "" in a record that did not say
    std::string Place;  // skShortcut: "user" or "common"
    std::string Aside;  // skReplace, skMove, skShortcut: derived from Path and Tag
    std::string Version;  // skEntry: the product version ("" when none)
    // skFile, skReplace: the SHA-256 of what the step put at Path (64
    // lower-case hex digits), kept for the programs; "" when not kept.
    std::string Sum;
    uint32_t Size = 0;    // skEntry: the installation's size in kilobytes; skHome: the folders above made with it
    // skServer: the session and account it ran in, its working folder
    // (relative to the folder) and its arguments.
    uint32_t Session = 0;
    std::string User;
    std::string WorkFolder;
    std::string Arguments;
    bool Described = false;  // skEntry: Version and Size were written with the step
    // The work names the step may have left behind if the run was cut short
    // (relative to the folder): derived, never read from the record.
    std::vector<std::string> Work;
    int Line = 0;  // where the record holds it, for messages
};

// One run of the installer, from its begin mark.
struct TRecordRun {
    std::string Kind;  // what skBegin says
    std::string Scope;  // "machine" or "user": the kind of run that wrote it; "" when unknown
    int Line = 0;       // its begin line, for messages
    std::vector<TRecordStep> Steps;
    bool Committed = false;
    bool Done = false;
    bool Undone = false;
    bool Finished() const { return Done || Undone; }
    bool Uninstall() const { return Kind.rfind("uninstall", 0) == 0; }
};

// What the record may name outside its folder, for the run that reads it.
// Outside its folder a record names places, never paths: the start-up place
// of its shortcut, resolved from the system when it is acted on, and the
// root of its entry, which must be the one the run itself writes. A record
// is acted on only by a run of the kind that wrote it: a run with
// administrator rights never carries out what a run without them recorded,
// nor the other way round.
struct TRecordRules {
    bool MachineWide = false;    // the kind of the run acting on the record
    std::string UserShortcut;    // the running user's start-up shortcut, whole; "" when the shell names none
    std::string CommonShortcut;  // all users' start-up shortcut, whole; "" when none
    // The rules of this run on this machine.
    static TRecordRules OfMachine();
    // "machine" or "user": what a run of this kind writes on its begin line.
    const char* Scope() const { return MachineWide ? "machine" : "user"; }
    // "HKLM" or "HKCU": the one root whose entry this run writes and acts on.
    const char* EntryRoot() const { return MachineWide ? "HKLM" : "HKCU"; }
    // The whole name of Place's shortcut on this machine; "" for no place of this machine.
    std::string ShortcutOf(const std::string& Place) const;
    // The place whose shortcut is Name; "" when it is none of them.
    std::string PlaceOf(const std::string& Name) const;
};
// The start-up place a run's shortcut goes to: all users' where asked for
// (AllUsers) or where the run is the local system account, whose own
// start-up folder belongs to nobody who logs on; the running user's otherwise.
std::string StartupPlace(bool AllUsers);

// A record that is not acted on: it breaks a rule (Line, Why), another run
// holds it, or it cannot be read. Its message says which, and that nothing
// was changed.
struct TRecordRefused : Exception {
    enum TReason { rrBroken, rrBusy, rrUnreadable } Reason;
    TRecordRefused(TReason R, std::string Message) : Exception(std::move(Message)), Reason(R) {}
};

// What a record's text holds.
struct TRecordText {
    std::vector<TRecordRun> Runs;
    std::string::size_type Valid = 0;  // bytes up to the end of its last whole line
    int Version = 2;
};
// The most a record may hold: far beyond what years of upgrades write.
inline constexpr std::size_t kMaxRecordSize = 4u << 20;
// Reads Text as a record of the folder Folder (its path with the final "\")
// under Rules, or raises TRecordRefused naming the first line that breaks a
// rule. Text that ends inside its header says nothing (no runs).
TRecordText ReadRecord(const std::string& Text, const std::string& Folder, const TRecordRules& Rules);
// Whether Relative is a name inside the folder that the record may hold for a
// file or folder, or a work name made from one; Why says which rule it breaks.
bool ConfinedName(const std::string& Relative, std::string& Why);
// The line a step is written as.
std::string StepLine(const TRecordStep& Step);
// Fills in a step's derived names (Aside, Work) from its Path and Tag.
void DeriveNames(TRecordStep& Step);
// A fresh tag for a step's work names.
std::string NewTag();
// Relative + "." + Tag + Suffix: the work names of a step.
std::string WorkName(const std::string& Relative, const std::string& Tag, const char* Suffix);

// What the committed runs of a record say is installed now: the version
// the last install wrote into the entry, and the sum of each file it placed
// with one (by its relative name, in lower case). A committed removal
// clears it all; a file placed again without a sum loses its own.
struct TRecordedInstall {
    bool Installed = false;  // a committed install that no committed removal followed
    bool Described = false;  // its entry step said which version (Version; "" for none)
    std::string Version;
    std::vector<std::pair<std::string, std::string>> Sums;
    std::string Shortcut;  // the start-up shortcut it made last, whole; "" when none said
    // The sum kept for Relative; "" when none.
    std::string SumOf(const std::string& Relative) const;
};
TRecordedInstall RecordedInstall(const std::vector<TRecordRun>& Runs);

// What taking back, completing or finishing a run does, one action at a time.
enum TActionKind {
    akRemoveFile,         // Path: a plain file the run made or left (a link there is not the run's)
    akRemoveEmptyFolder,  // Path: a folder the run made, when it is empty
    akRemoveStaging,      // Path: the run's own folder of new files, with what is in it (links as links)
    akPutBack,            // Aside to Path, replacing (or Aside goes when Path already holds its bytes)
    akMoveBack,           // Aside to Path where nothing is (a removal taken back)
    akRemoveProgram,      // Path: an aside that may be the running installer's own program file
    akRemoveShortcut,     // Path: a start-up shortcut's whole name
    akPutBackShortcut,    // Path: the shortcut; Aside: its earlier file, kept beside it
    akDropShortcutCopy,   // Aside: the earlier shortcut's file, no longer needed
    akEnsureShortcut,     // Path: the shortcut, made again when it is gone or leads nowhere it should
    akDeleteEntry,        // Path: the root: the entry, when it names this folder
    akPutBackEntry,       // Path: the root: the earlier entry from its kept copy, when the entry names this folder
    akDropEntryCopy,      // Path: the root: the kept copy of the earlier entry
    akEnsureEntry,        // Path: the root: the entry as the install wrote it, written again where it differs
    akRemoveHome,         // the installation folder itself, when nothing is left in it
};
struct TAction {
    TActionKind Kind;
    std::string Path;
    std::string Aside;
    int Step = -1;  // the step it undoes, by index in its run
};
// The take-back of a run that did not commit, newest step first.
std::vector<TAction> PlanTakeBack(const TRecordRun& Run);
// The clean-up of an install that committed: earlier contents and work names go.
std::vector<TAction> PlanCompletion(const TRecordRun& Run);
// The end of a removal that committed: what it moved aside, its folders when
// empty, the shortcut, the entry last.
std::vector<TAction> PlanRemoval(const TRecordRun& Run);

class TInstallRecord {
public:
    // The record of the installation folder Folder, which the caller holds
    // open for the length of the run.
    TInstallRecord(TInstallFolder& Folder, TRecordRules Rules = TRecordRules::OfMachine());
    ~TInstallRecord();
    TInstallRecord(const TInstallRecord&) = delete;
    TInstallRecord& operator=(const TInstallRecord&) = delete;

    // The record's whole name.
    std::string FileName() const;
    // Reads the record and holds it open and locked until the object ends:
    // no other run, in any session, can read or change it meanwhile. False
    // when there is none. Raises TRecordRefused for one that is not acted on
    // (a run holding it is waited for a few seconds first). ForWriting false
    // only looks (shared, not held), for a run that may not write the folder.
    bool Open(bool ForWriting = true);
    bool Exists() const;
    const std::vector<TRecordRun>& Runs() const { return FRuns; }
    // The last run, when it neither ended nor was taken back.
    TRecordRun* Unfinished();
    // Writes the step at the end of the record and flushes it to the disk;
    // raises when it cannot. The record is made with its first step.
    void Add(const TRecordStep& Step);
    void Add(TStepKind Kind, const std::string& Path = std::string(), const std::string& Mode = std::string());

    // Takes back the last run, newest step first: removes what it made that
    // is still as it made it, puts back what it replaced. A step that cannot
    // be undone stops the take-back there, and the record keeps the run for
    // the next try. Returns what could not be put back; empty when all was.
    std::vector<std::string> TakeBack();
    // Finishes the last run, which committed: an install's clean-up, or a
    // removal's end. Returns what could not be removed.
    std::vector<std::string> Finish();
    // Removes the record (when nothing in it is worth keeping any more).
    bool Remove();
    // Lets go of the record's file: another run may take it from here.
    void Close() { Release(); }

    // For the tests of a run cut short: called before each step is written
    // (Written false) and once more after it is on the disk (Written true),
    // and before the record is removed (skDone, false). Nothing in the
    // installer sets it, and nothing from outside the program can: a test
    // that sets it ends the process there, as a power cut would, or raises.
    static std::function<void(TStepKind Kind, bool Written)> OnStep;

private:
    bool Carry(const TAction& Action, const TRecordRun& Run);
    // Takes the last run out of the record once it has been taken back.
    void DropLastRun();
    // Writes Text as the whole record, in one step (a record of the first
    // version is written anew in the second before anything is added).
    void Rewrite(const std::string& Text);
    void Release();

    TInstallFolder& FFolder;
    TRecordRules FRules;
    std::string FPath;  // the folder's path with its final "\", kept once the folder is let go of
    std::unique_ptr<TFileStream> FFile;  // held for the run, once read or made
    std::vector<TRecordRun> FRuns;
    std::string FText;       // the record's valid lines as read or written
    bool FTorn = false;      // the file holds a cut line after FText
    bool FOldVersion = false;  // read from a record of the first version
};

// The most a server's arguments or account name may be on a record's line.
inline constexpr std::size_t kMaxArguments = 1024;
inline constexpr std::size_t kMaxAccount = 256;
// Whether Text may stand on a record's line as a server's arguments or
// account: printable code page 1252, no tab, no line break, not too long.
bool RecordableText(const std::string& Text, std::size_t Most);

// What finishing an interrupted run in a folder did.
struct TRecovery {
    bool Found = false;      // the folder's record held an unfinished run
    bool Completed = false;  // it was completed rather than taken back
    bool Removal = false;    // it was an uninstall
    std::string Folder;      // the installation folder, for the message
    std::vector<std::string> Left;  // what could not be put back
    // The servers the run closed (its skServer steps), to be started again
    // unless it removed the installation (ServersRemoved).
    std::vector<TRecordStep> Servers;
    bool ServersRemoved = false;
    // The sum of the server's program the folder's committed installs say is
    // there once the run is finished: what those servers are started from.
    std::string ServerSum;
    std::string Message() const;    // what the person is told
};

// Finds an unfinished run in the record (opened) and finishes it: a run that
// reached its commit mark is completed, any other is taken back. Afterwards
// the folder is the installation before the run or the one after it.
TRecovery RecoverUnfinished(TInstallRecord& Record);
// Makes the installation folder Name in the folder Parent with its record in
// it already saying that a fresh install made it and began: under a work
// name of its own first ("~QXHOME.<tag>", made new), given Name only once
// that record is on the disk. False when the folder could not be made, or
// something else took Name meanwhile (the work folder then goes).
// With Security, the folder has that descriptor from its creation. The
// record says that the MadeAbove folders right above it were made by the
// same run: a removal of the folder removes them too, each when empty.
bool MakeInstallFolder(const std::string& Parent, const std::string& Name, const TSecurity* Security = nullptr,
                       unsigned MadeAbove = 0);
// Removes what runs stopped while making an installation folder in Parent
// left there: work folders that hold nothing, or only such a beginning that
// no run holds. Returns their names.
std::vector<std::string> RemoveUnbornFolders(const std::string& Parent);

// The same for the installation in Folder, by its path: nothing when there
// is no such folder (or it leads elsewhere) or it holds no unfinished run;
// the record is held only while it is finished. Raises TRecordRefused for a
// record it may not act on.
TRecovery RecoverFolder(const std::string& Folder);
