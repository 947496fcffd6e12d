// One run of setup.exe from its command line: the window for a person, or an
// unattended run for a deployment tool; either way one log and one exit code.
#pragma once

#include <functional>
#include <string>

class TfrmMain;

// Arguments is the command line without the program's own name. Returns the
// exit code (TExitCode). Prepare, when given, sees the window before anything
// runs (a test places the media there). HandOver, when given, lets go of the
// program's one-copy claim before a copy of it with other rights is started
// to do the run's work.
int RunSetup(const std::string& Arguments, const std::function<void(TfrmMain&)>& Prepare = nullptr,
             const std::function<void()>& HandOver = nullptr);

// The run of a copy started while another runs: it changes nothing, and
// says so in its log like every run (exit code 5).
int RefuseSecondCopy(const std::string& Arguments);
