# shellcheck shell=bash
# Sourced by the wine test scripts: the programs' texts, read from the string table rather than
# copied, so that a test expects exactly what the program shows.

_texts_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# t NAME [VALUE...]: the entry with its %d and %s filled in, line feeds written as \n. A name
# that is not in the table gives a text no program shows, so the check that uses it fails.
t() { python3 -B "$_texts_here/../e2e/strings.py" "$@" || echo "<no string-table entry $1>"; }
