// The console front end's texts and commands, free of any I/O so they can be tested alone.
#pragma once

#include <string>
#include <string_view>

#include "ui/host.h"

namespace hx::console {

// What a line typed at the dialog does.
enum class DialogCommand { None, Update, Help, Close, Cancel };
// "u" Update, "h" the link, "c" the Close button, "q" / Esc (one ESC character) Esc; else None.
DialogCommand ParseDialogInput(std::string_view line);

// What a line typed at a message box answers; OK is the only answer of an OK box, and an empty
// line picks the default button (OK, Yes).
enum class BoxAnswer { None, Ok, Yes, No };
// OK box: "", "o", "ok". Yes/No box: "y" or "" Yes, "n" No. Anything else: None.
BoxAnswer ParseBoxInput(std::string_view line, hx::MbButtons buttons);
// What the end of input, a hang-up or a close request answers: OK, or No. Nobody is there to
// agree, so a Yes/No box never takes its default button from them.
BoxAnswer UnattendedAnswer(hx::MbButtons buttons);

// A line as read: without its line end (LF or CR LF) and the blanks around it.
std::string TrimLine(std::string_view line);

// "[box Information OK]", "[box Warning YesNo]".
std::string BoxHeader(hx::MbButtons buttons, hx::MbIcon icon);
const char* AnswerName(BoxAnswer answer);
const char* ControlName(int id);  // "update", "close", "status", or the number

// "[##########--------------------]  33%" for a position in 0..100 (clamped), width cells.
std::string ProgressBar(int pos, int width);

}  // namespace hx::console
