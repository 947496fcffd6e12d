// Dialogs without a window: answered by a test's script, or by the person at
// the console.
#include <unistd.h>

#include <iostream>

#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/dialogs_host.h"
#include "platform/messages.h"
#include "platform/posix/posix_io.h"

namespace posix {
namespace {

// Null sends the dialogs to the console. The script is borrowed and must stay alive while set.
TDialogScript*& CurrentScript() {
    static TDialogScript* Script = nullptr;
    return Script;
}

std::function<void()>& MessageHook() {
    static std::function<void()> Hook;
    return Hook;
}

// Callers first check that a script is set. The dialog is recorded before OnShow runs, and the
// queue is looked at only afterwards, so OnShow can still add the answer to this very dialog. An
// empty queue answers mrCancel.
TDialogAnswer Answer(const TDialogShown& Shown) {
    TDialogScript& Script = *CurrentScript();
    Script.Shown.push_back(Shown);
    if (Script.OnShow) Script.OnShow(Shown);
    if (Script.Answers.empty()) return TDialogAnswer{mrCancel, {}};
    TDialogAnswer Next = Script.Answers.front();
    Script.Answers.pop_front();
    return Next;
}

// Reads one line from the terminal; no terminal (or end of input) is a Cancel.
bool ConsoleLine(std::string& Line) {
    if (!isatty(STDIN_FILENO)) return false;
    if (!std::getline(std::cin, Line)) return false;
    std::string Converted;
    // A line that code page 1252 cannot spell stays as the bytes typed.
    if (Utf8ToCp1252(Line, Converted)) Line = Converted;
    return true;
}

}  // namespace

void SetDialogScript(TDialogScript* Script) { CurrentScript() = Script; }
void SetMessageHook(std::function<void()> Hook) { MessageHook() = std::move(Hook); }

}  // namespace posix

TModalResult HostMessageDlgInfo(const std::string& Text, TMsgDlgButtons Buttons) {
    if (posix::CurrentScript() != nullptr)
        return posix::Answer({posix::TDialogShown::dkMessage, PlatformText::InfoCaption, Text, Buttons, {}})
            .Result;
    std::cerr << Cp1252ToUtf8(std::string(PlatformText::InfoCaption) + ": " + Text) << "\n";
    // With only OK to choose, nothing is read, so an unattended run does not wait here.
    if (Buttons == mbOK) return mrOk;
    std::cerr << "[Enter = " << PlatformText::ButtonOK << ", c = " << PlatformText::ButtonCancel << "] "
              << std::flush;
    std::string Line;
    if (!posix::ConsoleLine(Line) || Line == "c" || Line == "C") return mrCancel;
    return mrOk;
}

bool HostInputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
    if (posix::CurrentScript() != nullptr) {
        posix::TDialogAnswer Reply =
            posix::Answer({posix::TDialogShown::dkInput, Caption, Prompt, mbOKCancel, Value});
        if (Reply.Result != mrOk) return false;
        // An empty scripted reply empties Value, and 300 bytes are cut to the first 255.
        Value = Reply.Value.substr(0, 255);
        return true;
    }
    std::cerr << Cp1252ToUtf8(Caption + ": " + Prompt) << "\n[" << Cp1252ToUtf8(Value) << "] " << std::flush;
    std::string Line;
    if (!posix::ConsoleLine(Line)) return false;
    // Enter alone keeps the value shown in brackets, so the console cannot clear it; a cancel
    // leaves it untouched too.
    if (!Line.empty()) Value = Line.substr(0, 255);
    return true;
}

// Without a hook this does nothing.
void ProcessMessages() {
    if (posix::MessageHook()) posix::MessageHook()();
}
