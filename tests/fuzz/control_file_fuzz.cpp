// Any bytes as UpDateMng.txt: the reader never crashes, and a file it calls complete holds all five
// values, non-zero, with a version text, and no image hash or one of 64 lower-case hex digits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/fake_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static hxtest::FakeSystem fake;
    hx::SetSystem(&fake);
    fake.PutFile(u"C:\\Kit\\UpDateMng.txt", std::vector<uint8_t>(data, data + size));

    hxtest::FakeDialog dlg;
    const int result = dlg.ReadUpDateMng();
    if (result != 0 && result != -2) __builtin_trap();
    if (result == 0) {
        if (dlg.versionText.empty() || dlg.valX == 0 || dlg.valY == 0 || dlg.valE == 0 ||
            dlg.valC == 0) {
            __builtin_trap();
        }
        (void)VersionToNumber(dlg.versionText);
        const std::string& h = dlg.imageHash;
        if (!h.empty() && (h.size() != 64 || h.find_first_not_of("0123456789abcdef") != h.npos)) {
            __builtin_trap();
        }
    }
    return 0;
}
