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

    // Starts the log in FileName, replacing a file of that name. False (and
    // a silent log) when it cannot be made.
    bool Open(const std::string& FileName);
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
};
