"""Reading the console KPKN63Update's output: one event per line, as its README lays down."""

from harness import STEP_TIMEOUT
from strings import first_line, text


def box_is(line, icon, buttons):
    return line.startswith(f"[box {icon} {buttons}] ")


def wait_box(upd, text, start=0, timeout=STEP_TIMEOUT):
    """Index of the next message box line from start on whose text holds text."""
    return upd.wait_line(lambda l: l.startswith("[box ") and text in l.split("] ", 1)[-1],
                         start, timeout, f"box with {text!r}")


def wait_status(upd, text, start=0, timeout=STEP_TIMEOUT):
    return upd.wait_line(lambda l: l == "status: " + text, start, timeout, f"status {text!r}")


def wait_title(upd, text, start=0, timeout=STEP_TIMEOUT):
    return upd.wait_line(lambda l: l == "title: " + text, start, timeout, f"title {text!r}")


def status_of(line):
    return line[len("status: "):] if line.startswith("status: ") else None


def progress_of(line):
    return int(line[len("progress: "):]) if line.startswith("progress: ") else None


def run_update(box, result):
    """Runs the updater in the sandbox's kit: Update, Yes, then the box holding result, OK and
    Close. The box's line."""
    upd = box.start_updater()
    wait_status(upd, text("IDS_GUIDE"))
    upd.send("u")
    wait_box(upd, first_line("IDS_CONFIRM_ERASE"))
    upd.send("y")
    line = upd.lines[wait_box(upd, result)]
    upd.send("")
    upd.send("c")
    upd.close_stdin()
    if upd.wait_exit() != 0:
        raise AssertionError("the updater did not end cleanly\n" + box.transcripts())
    return line
