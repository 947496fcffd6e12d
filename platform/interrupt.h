// A person's request to stop a command-line program (Ctrl-C, or the terminal
// or the system ending it): caught, so that a long operation can stop where it
// leaves nothing half done instead of dying in the middle of a file.
#pragma once

// From now on the requests are noted instead of ending the program; a second
// one ends it at once, as if nothing had been caught.
void CatchInterrupts();
// Whether a request has come since CatchInterrupts.
bool Interrupted();
