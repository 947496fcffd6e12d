// The install record: one file in the installation folder that says, step by
// step, what the installer changed on the machine. Each step is written and
// flushed to the disk before the change is made, so that a run stopped at
// any instant (a power cut, a killed process) leaves a record of everything
// it may have done. The take-back of a failed run, the recovery at the next
// start and the uninstall read it and undo what it lists, newest step first;
// nothing else decides what the installer may remove.
//
// The file is text, one step a line, like the run's log:
//
//   Quorvex Setup install record 1
//   BEGIN	upgrade
//   FOLDER	C:\APP\BACKUP
//   REPLACE	C:\APP\BACKUP\qxsinfo.qxd	C:\APP\BACKUP\qxsinfo.qxd.~qx
//   ...
//   COMMIT
//   DONE
//
// A line counts only when it ends with its CR LF: the last line of a record
// cut by a power cut is ignored.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum TStepKind {
    skBegin,     // a run begins; Path: "fresh", "upgrade", "uninstall" or "uninstall-purge"
    skFolder,    // Path: a folder made (removed again only when empty)
    skStaging,   // Path: the run's own folder of new files, which it empties and removes
    skFile,      // Path: a file made where nothing was
    skReplace,   // Path: a file replaced; Aside: where its earlier content is kept until the run ends
    skShortcut,  // Path: the start-up shortcut written; Aside: "new", or "earlier" when one was there
    skEntry,     // Path: "HKCU" or "HKLM"; Aside: "new" or "earlier"; Values: the earlier entry
    skMove,      // Path: a file to be removed, moved to Aside until the removal is sure (uninstall)
    skSetWhole,  // every file of the set is restored; the new files go into place
    skCommit,    // everything is in place: from here the run is finished, never taken back
    skDone,      // the run ended and cleaned up after itself
    skUndone,    // the run was taken back
};

struct TRecordStep {
    TStepKind Kind = skBegin;
    std::string Path;
    std::string Aside;
    std::vector<std::string> Values;  // "Name=Value"
};

// One run of the installer, from its begin mark.
struct TRecordRun {
    std::string Kind;  // what skBegin says
    std::vector<TRecordStep> Steps;
    bool Committed = false;
    bool Done = false;
    bool Undone = false;
    bool Finished() const { return Done || Undone; }
    bool Uninstall() const { return Kind.rfind("uninstall", 0) == 0; }
};

class TInstallRecord {
public:
    // The record of the installation in Folder (with or without its final "\").
    explicit TInstallRecord(const std::string& Folder);

    const std::string& Folder() const { return FFolder; }  // with its final "\"
    const std::string& FileName() const { return FFileName; }
    bool Exists() const;
    // Reads the record again. False when there is none, or it is not a record
    // this installer can read (then it is never written to or acted on).
    bool Load();
    const std::vector<TRecordRun>& Runs() const { return FRuns; }
    // The last run, when it neither ended nor was taken back.
    TRecordRun* Unfinished();
    // Writes the step at the end of the record and flushes it to the disk;
    // raises when it cannot. The record is made with its first step.
    void Add(const TRecordStep& Step);
    void Add(TStepKind Kind, const std::string& Path = std::string(), const std::string& Aside = std::string()) {
        Add(TRecordStep{Kind, Path, Aside, {}});
    }
    // Removes the record's file; true when none is there afterwards.
    bool Remove();
    // Takes the last run out of the record once it has been taken back, so
    // that the record is again what it was before that run (gone, when the
    // run made it). The record is written anew and takes its name in one step.
    void DropLastRun();

    // For the tests of a run cut short: called before each step is written
    // (Written false) and once more after it is on the disk (Written true),
    // and before the record is removed (skDone, false). Nothing in the
    // installer sets it, and nothing from outside the program can: a test
    // that sets it ends the process there, as a power cut would, or raises.
    static std::function<void(TStepKind Kind, bool Written)> OnStep;

private:
    // Writes Text as the whole record, in one step.
    void Rewrite(const std::string& Text);

    std::string FFolder;
    std::string FFileName;
    std::vector<TRecordRun> FRuns;
    std::string FText;       // the record's valid lines as read or written
    bool FTorn = false;      // the file holds a cut line after FText
    bool FForeign = false;   // the file is not a record this installer can read
};

// The line a step is written as, and back; false for a line that is no step.
std::string StepLine(const TRecordStep& Step);
bool ParseStep(const std::string& Line, TRecordStep& Step);
