#include "console_output.h"

#include <cstdio>

#include "console_text.h"

namespace hxconsole {
namespace {

constexpr int kBarWidth = 40;

// The text's lines, each indented, without the text's own trailing line ends.
std::string Indented(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::string out = "  ";
    for (char c : text) {
        out += c;
        if (c == '\n') out += "  ";
    }
    return out;
}

}  // namespace

void Output::WriteLocked(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Output::ClearBarLocked() {
    if (terminal_ && barShown_) WriteLocked("\r\033[K");
}

void Output::DrawBarLocked() {
    if (!terminal_ || barPos_ < 0) return;
    WriteLocked("progress: " + ProgressBar(barPos_, kBarWidth));
    barShown_ = true;
}

void Output::Field(const std::string& key, const std::string& utf8Value) {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearBarLocked();
    WriteLocked(key + ": " + EscapeLine(utf8Value) + "\n");
    DrawBarLocked();
}

void Output::Last(const std::string& key, const std::string& utf8Value) {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearBarLocked();
    barShown_ = false;
    barPos_ = -1;
    WriteLocked(key + ": " + EscapeLine(utf8Value) + "\n");
}

void Output::Progress(int pos) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!terminal_) {
        WriteLocked("progress: " + std::to_string(pos) + "\n");
        return;
    }
    ClearBarLocked();
    barPos_ = pos;
    DrawBarLocked();
}

void Output::Box(hx::MbButtons buttons, hx::MbIcon icon, const std::string& utf8Text) {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearBarLocked();
    if (!terminal_) {
        WriteLocked(BoxHeader(buttons, icon) + " " + EscapeLine(utf8Text) + "\n");
        return;
    }
    std::string text = BoxHeader(buttons, icon) + "\n" + Indented(utf8Text) + "\n";
    text += buttons == hx::MbButtons::Ok ? "  (Enter: OK) " : "  (y / Enter: Yes, n: No) ";
    WriteLocked(text);
    barShown_ = false;
}

void Output::Hint(const std::string& text) {
    if (!terminal_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ClearBarLocked();
    WriteLocked("  " + text + "\n");
    DrawBarLocked();
}

}  // namespace hxconsole
