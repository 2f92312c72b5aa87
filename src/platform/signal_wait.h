#pragma once

// POSIX only, after <signal.h>: the signal mask waitAnyReadable() waits with when the stop signals
// are blocked elsewhere (StopHandling::onlyDuringWaits); nullptr when they are not.
// signals_posix.cpp keeps it, udp_socket_posix.cpp waits with it.

namespace accesscfg {

const sigset_t* stopSignalWaitMask();

}  // namespace accesscfg
