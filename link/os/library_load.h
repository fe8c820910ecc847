// What the platform's load entry (DllMain in the Windows build) calls when a process loads the
// library. The core defines it; the entry itself lives with its platform's backend.
#pragma once

namespace hxlink {

// Clears the connection table; runs when the library is loaded.
void OnProcessAttach();

}  // namespace hxlink
