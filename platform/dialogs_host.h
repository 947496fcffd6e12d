// The backend's own dialogs, which appear on the screen (or to a test's
// script); dialogs.h's functions decide whether they are asked at all.
#pragma once

#include <string>

#include "platform/dialogs.h"

TModalResult HostMessageDlgInfo(const std::string& Text, TMsgDlgButtons Buttons);
bool HostInputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);
