// What the invoicing run makes of key data that names a file.
#include "apps/billing/garun.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

TEST(GaSafeComponent, KeyDataBecomesOneHarmlessName) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"2024/001", "2024_001"},
        {"../../etc/passwd", "_._.._etc_passwd"},
        {"F26 10", "F26_10"},
        {"", "_"},
        {"..", "_."},
        {"a\\b:c", "a_b_c"},
        {"000001", "000001"},
    };
    for (const auto& c : cases) {
        std::string got = ga_safe_component(c.in);
        EXPECT_EQ(got, c.out) << c.in;
        EXPECT_EQ(got.find('/'), std::string::npos) << c.in;
        EXPECT_NE(got, "..") << c.in;
        EXPECT_NE(got, ".") << c.in;
    }
    EXPECT_EQ(ga_safe_component(std::string(200, 'x')).size(), 64u);
}

}  // namespace
}  // namespace rt
