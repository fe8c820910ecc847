#include "platform/posix/terminal.h"

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace hx::terminal {
namespace {

termios g_saved{};
// Read by the fatal-signal handler, so lock-free.
std::atomic<bool> g_changed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Signals whose default action ends the process and that nothing else here takes; the ones that
// ask the dialog to close are taken by the signal thread instead.
constexpr int kEndingSignals[] = {SIGABRT, SIGALRM,   SIGBUS,  SIGFPE,  SIGILL,   SIGIO,
                                  SIGPROF, SIGPWR,    SIGSEGV, SIGSYS,  SIGTRAP,  SIGUSR1,
                                  SIGUSR2, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGSTKFLT};

void RestoreThenEnd(int sig, siginfo_t* info, void*) {
    if (g_changed.load()) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    // The handler is reset (SA_RESETHAND): a fault strikes again when the handler returns,
    // anything else is raised again and delivered as soon as the handler returns.
    const bool fault = info != nullptr && info->si_code > 0 &&
                       (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL);
    if (!fault) ::raise(sig);
}

void RestoreOnEndingSignals() {
    for (int sig : kEndingSignals) {
        struct sigaction current {};
        // A handler someone else installed (a sanitizer's) stays as it is.
        if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_sigaction = RestoreThenEnd;
        action.sa_flags = SA_SIGINFO | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }
}

}  // namespace

bool StdinIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

bool EnterKeyMode() {
    if (::tcgetattr(STDIN_FILENO, &g_saved) != 0) return false;
    termios raw = g_saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    static const bool installed = (RestoreOnEndingSignals(), true);
    (void)installed;
    g_changed.store(true);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        g_changed.store(false);
        return false;
    }
    return true;
}

void RestoreTerminal() {
    if (!g_changed.load()) return;
    // From the background too (after a suspend): a blocked SIGTTOU lets the change through
    // instead of stopping the process on its way out.
    sigset_t ttou;
    sigset_t old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &old);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    g_changed.store(false);
}

void SuspendProcess() {
    const bool keys = g_changed.load();
    RestoreTerminal();
    // SIGTSTP is blocked in every thread and taken by the signal thread; sent to this thread
    // and unblocked here, its default action stops the process (the kernel discards it for an
    // orphaned process group, where nobody could continue it).
    sigset_t tstp;
    sigset_t old;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    pthread_kill(pthread_self(), SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, &old);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (keys) EnterKeyMode();
}

}  // namespace hx::terminal
