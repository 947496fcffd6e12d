// The modal dialogs of the system and the hook that lets the window run.
#pragma once

#include <functional>
#include <string>

enum TMsgDlgButtons { mbOK, mbOKCancel };
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

// Information box: information icon, caption "Informação", the given buttons.
TModalResult MessageDlgInfo(const std::string& Text, TMsgDlgButtons Buttons);

// Input box centred on the screen: Caption, Prompt and an edit of at most 255
// characters holding Value, selected; "OK" and "Cancelar". True and the edited
// value on OK; false and Value untouched on Cancel.
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);

// A run without a person: while set, no dialog appears, and each takes the
// answer that changes nothing: OK where OK is the only button, Cancel
// otherwise (an input box is cancelled).
void SetUnattended(bool Value);
bool Unattended();
// Sees every dialog with its text (an input box: its prompt) and the answer,
// whether a person gave it or the run was unattended. Empty: nobody watches.
using TDialogObserver = std::function<void(const std::string& Text, TModalResult Answer)>;
void SetDialogObserver(TDialogObserver Observer);

// Lets pending window messages run; without a window it does nothing.
void ProcessMessages();
