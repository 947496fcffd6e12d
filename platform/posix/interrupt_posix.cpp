#include <csignal>
#include <initializer_list>

#include "platform/interrupt.h"

namespace {

volatile std::sig_atomic_t Requested = 0;

void Note(int) { Requested = 1; }

}  // namespace

void CatchInterrupts() {
    struct sigaction Action = {};
    Action.sa_handler = Note;
    sigemptyset(&Action.sa_mask);
    // No SA_RESTART: a question waiting for its answer gives up at once.
    // SA_RESETHAND: the second request is not caught.
    Action.sa_flags = SA_RESETHAND;
    for (int Signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(Signal, &Action, nullptr);
}

bool Interrupted() { return Requested != 0; }
