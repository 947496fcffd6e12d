// The run's log: one line per step, with the time, for the person who has to
// find out afterwards what an unattended run did. Writing it never stops the
// installation: a log that cannot be written falls silent.
#pragma once

#include <functional>
#include <memory>
#include <string>

class TFileStream;

class TInstallLog {
public:
    TInstallLog();
    ~TInstallLog();
    TInstallLog(const TInstallLog&) = delete;
    TInstallLog& operator=(const TInstallLog&) = delete;

    // Starts the log in FileName: a new file, or a plain file of that name
    // with no other name elsewhere, emptied on the handle that checked it;
    // never through a link, never truncated by its name. False (and a silent
    // log, Why saying why) when it cannot be opened so.
    bool Open(const std::string& FileName);
    const std::string& Why() const { return FWhy; }
    // Starts the log in a file of its own in Folder, named by the date and
    // a number that no file there has yet ("Setup Log 2026-12-15 #001.txt").
    bool OpenNew(const std::string& Folder);

    // Ends the file; later lines are dropped.
    void Close();

    // One line: the time, then Text; line breaks inside Text become " | ".
    void Add(const std::string& Text);

    bool Writing() const { return FFile != nullptr; }
    // The file being written; empty while silent.
    const std::string& FileName() const { return FFileName; }

    // The local time as "YYYY-MM-DD HH:MM:SS"; tests fix it.
    std::function<std::string()> Clock;

private:
    std::unique_ptr<TFileStream> FFile;
    std::string FFileName;
    std::string FWhy;
};
