/*
 * Keeps one caught signal number in a flag that the handler sets and ordinary code polls:
 * CatchInterruptions installs the handler, and ThrowIfInterrupted later turns the flag into a
 * Failure outside the handler.
 */
#include "platform/host/interruption.h"

#include <signal.h>

#include "platform/failure/failure.h"

namespace velkorin::dos {
namespace {

// The type a signal handler may portably write; zero means nothing is pending.
volatile sig_atomic_t g_pending = 0;

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterruption(int signal_number) {
  // The first signal wins: SIGINT followed by SIGTERM still ends with 130.
  if (g_pending == 0) g_pending = signal_number;
}

}  // namespace

void CatchInterruptions() {
  struct sigaction action {};
  action.sa_handler = OnInterruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal_number : kCaught) sigaction(signal_number, &action, nullptr);
}

int InterruptionErrorNumber(int signal_number) { return 128 + signal_number; }

std::string SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

void ThrowIfInterrupted() {
  const int signal_number = g_pending;
  if (signal_number != 0) {
    throw Failure(InterruptionErrorNumber(signal_number), {},
                  "ended by " + SignalName(signal_number));
  }
}

void NoteInterruption(int signal_number) { OnInterruption(signal_number); }

}  // namespace velkorin::dos
