// Generated control files: whatever the text, the result is one of the documented ones and agrees
// with the values it leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/fake_system.h"

namespace {

// A linear congruential generator with a fixed seed: the same inputs come back on each run, so a
// failure can be repeated.
class Lcg {
  public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    // Gives a value from 0 to bound - 1. The bound must not be zero, since it is the divisor.
    uint32_t Next(uint32_t bound) {
        state_ = state_ * 1664525u + 1013904223u;
        // The low bits of a generator modulo 2^32 repeat after short periods, so the lowest eight
        // are dropped before the remainder is taken.
        return (state_ >> 8) % bound;
    }

  private:
    uint32_t state_;
};

// Joins count randomly drawn pieces, repeats allowed; a count of 0 gives an empty string. The list
// must not be empty when count is above 0.
std::string Pick(Lcg& r, const std::vector<std::string>& pieces, uint32_t count) {
    std::string s;
    for (uint32_t i = 0; i < count; ++i) s += pieces[r.Next(static_cast<uint32_t>(pieces.size()))];
    return s;
}

TEST(Robustness, GeneratedControlFiles) {
    const std::vector<std::string> heads = {
        "#V#",    "#X#", "#Y#", "#E#", "#C#",    "#V#", "#X#",
        "#Y#",    "#E#", "#C#", "#x#", "ab #X#", "",    "\xEF\xBB\xBF#V#",
        "#C#:#V#"};
    const std::vector<std::string> seps = {" ", "\t", ":", "", std::string(1, '\0')};
    const std::vector<std::string> values = {"1", "f",         "F",          "9",  "0",
                                             ".", "zz",        "ffffffff",   "0x", "-",
                                             "+", "100000000", "2147483648", " ",  "\xFF"};
    const std::vector<std::string> ends = {"\n", "\r\n", "\r", "\n\n"};
    hxtest::FakeSystem sys;
    hx::SetSystem(&sys);
    Lcg r(12345);
    int complete = 0;
    for (int n = 0; n < 3000; ++n) {
        // Half of the files start complete; the random lines after it may spoil them.
        std::string content = r.Next(2) == 0 ? "#V# 1.0\n#X# 1\n#Y# 2\n#E# 3\n#C# 4\n" : "";
        const uint32_t lines = r.Next(9);
        for (uint32_t l = 0; l < lines; ++l) {
            content += Pick(r, heads, 1) + Pick(r, seps, 1) + Pick(r, values, r.Next(4));
            if (l + 1 < lines || r.Next(2) == 0) content += Pick(r, ends, 1);
        }
        sys.PutFile(u"C:\\Kit\\UpDateMng.txt", content);
        hxtest::FakeDialog dlg;
        const int result = dlg.ReadUpDateMng();
        ASSERT_TRUE(result == 0 || result == -2) << result;
        const bool allSet = !dlg.versionText.empty() && dlg.valX != 0 && dlg.valY != 0 &&
                            dlg.valE != 0 && dlg.valC != 0;
        ASSERT_EQ(result == 0, allSet) << content;
        (void)VersionToNumber(dlg.versionText);
        if (result == 0) ++complete;
    }
    hx::SetSystem(nullptr);
    // The generator must reach complete files too, or the check above proves little.
    EXPECT_GT(complete, 0);
}

}  // namespace
