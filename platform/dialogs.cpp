// Whether a dialog is asked at all, and who hears of it: the same for both
// backends, which only show what gets through.
#include "platform/dialogs.h"

#include "platform/dialogs_host.h"

namespace {

struct TDialogState {
    bool Unattended = false;
    TDialogObserver Observer;
};

TDialogState& State() {
    static TDialogState Dialogs;
    return Dialogs;
}

void Tell(const std::string& Text, TModalResult Answer) {
    if (State().Observer) State().Observer(Text, Answer);
}

}  // namespace

void SetUnattended(bool Value) { State().Unattended = Value; }
bool Unattended() { return State().Unattended; }
void SetDialogObserver(TDialogObserver Observer) { State().Observer = std::move(Observer); }

TModalResult MessageDlgInfo(const std::string& Text, TMsgDlgButtons Buttons) {
    TModalResult Answer = State().Unattended ? (Buttons == mbOK ? mrOk : mrCancel) : HostMessageDlgInfo(Text, Buttons);
    Tell(Text, Answer);
    return Answer;
}

bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
    bool Ok = !State().Unattended && HostInputQuery(Caption, Prompt, Value);
    Tell(Prompt, Ok ? mrOk : mrCancel);
    return Ok;
}
