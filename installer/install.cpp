// Placeholder until the install procedure lands.
#include "installer/fmMain.h"

void TfrmMain::btnStartClick() {}

void CopyFileStream(const std::string&, const std::string&) {}

bool FileInUse(const std::string&) { return false; }
