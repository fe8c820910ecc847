/*
 * Puts standard input into single-key mode and back; g_changed is set only after the new mode took
 * hold, so RestoreTerminal never applies an unsaved g_saved.
 */
#include "console_terminal.h"

#include <termios.h>
#include <unistd.h>

namespace hxconsole {
namespace {

termios g_saved{};
bool g_changed = false;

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
    // With 1 and 0, read() waits for one byte, without a timeout.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
    g_changed = true;
    return true;
}

void RestoreTerminal() {
    if (!g_changed) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    g_changed = false;
}

}  // namespace hxconsole
