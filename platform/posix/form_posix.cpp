// The form without a window: the controls keep their texts and states, and a
// test plays the user by calling Click and SetText. Nothing is drawn and no
// messages run.
#include "platform/form.h"

struct TForm::TImpl {
    bool Shown = false;
};

TForm::TForm(std::string ClassName) : FClassName(std::move(ClassName)), FImpl(std::make_unique<TImpl>()) {}

TForm::~TForm() = default;

void TForm::Show() {
    if (!FClosed) FImpl->Shown = true;
}

bool TForm::Showing() const { return FImpl->Shown && !FClosed; }

// Headless, there is no message loop to run: the form shows, and whatever
// happens next is the test's doing.
void TForm::Run() { Show(); }

void TForm::DestroyHandle() { FImpl->Shown = false; }

std::string TControl::Text() const { return FText; }

void TControl::SetText(const std::string& Value) { FText = Value; }

void TControl::SetEnabled(bool Value) { FEnabled = Value; }
