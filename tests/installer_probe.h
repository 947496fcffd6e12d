// Lets tests reach the fields of TfrmMain that only its own handlers change.
#pragma once

#include <string>

#include "installer/fmMain.h"

struct TfrmMainProbe {
    static std::string& SourceDir(TfrmMain& Form) { return Form.FSourceDir; }
    static std::string& DestDir(TfrmMain& Form) { return Form.FDestDir; }
    static std::string& ProgramFile(TfrmMain& Form) { return Form.FProgramFile; }
};
