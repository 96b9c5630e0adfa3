#include "platform/termination_signals.h"

// Systems without POSIX signals (Windows): the end of the session reaches the program through
// the windowing system's own messages, which Qt turns into its session manager's requests, so
// nothing is watched here and received() is never emitted.

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent) {}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::readPipe() {}
