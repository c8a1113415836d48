/*
 * Tests the variable store: reading and assigning scalars by name, where a bare name is an
 * integer, a '#' name a number and a '$' name a text, each kept in its own name list. They also
 * cover integer rounding to 16 bits, dotted text constants, system variables, scopes that are
 * marked and restored, arrays with fixed extents, the field resolver hook for underscore names,
 * and the name index after many changes. Numbers are parsed at the current precision. Each test
 * uses the fixture's stores and ends by calling vars_done before the fixture's own teardown.
 */
#include "runtime/expr/vars.h"

#include <string>
#include <vector>

#include "runtime/core/blocks.h"
#include "runtime/core/hooks.h"
#include "runtime/core/list.h"
#include "runtime/core/rtarray.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysvar.h"
#include "runtime/expr/fixed.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using test::str;

// vars_done runs before the base teardown so that array element blocks are freed while the stores
// still exist; RemakingAnArrayReplacesIt shows that it brings blk_count back to its starting
// value.
class VarsTest : public test::RtTest {
protected:
    void TearDown() override {
        vars_done();
        RtTest::TearDown();
    }
};

// Parses at the current precision, so at precision 2 "1.23" gives the raw value 123. A parse
// failure fails the test and returns 0.
Num num(const char* text) {
    Num v = 0;
    EXPECT_EQ(num_parse(sr(text), num_precis(), &v), 0) << text;
    return v;
}

// Both return var_assign's status unchanged, so tests can check refusals as well as successes.
IER set(const char* name, const char* number) { return var_assign(sr(name), Value::number(num(number))); }
IER set_text(const char* name, const char* text) { return var_assign(sr(name), Value::of_text(sr(text))); }

// Fails the test on a read error or a text value, and returns the raw Num as var_read scaled it.
Num get(const char* name) {
    Value v;
    EXPECT_EQ(var_read(sr(name), &v), 0) << name;
    EXPECT_FALSE(v.is_text()) << name;
    return v.num;
}

std::string get_text(const char* name) {
    Value v;
    EXPECT_EQ(var_read(sr(name), &v), 0) << name;
    EXPECT_TRUE(v.is_text()) << name;
    return str(v.text);
}

// Reads the 16-bit slot in arr::IntValues at the variable's number, bypassing var_read's
// conversion; -9999 marks a name with no slot, a value no case expects.
int16_t stored_int(const char* name) {
    int no = var_find(sr(name));
    auto* p = no >= 0 ? static_cast<int16_t*>(ra_get(arr::IntValues, unsigned(no))) : nullptr;
    return p ? *p : int16_t(-9999);
}

// A read of an unknown name succeeds with an empty text or zero but must not add the name: both
// var_find and the name list for that type (0 integer, 1 number, 2 text) stay as they were.
TEST_F(VarsTest, MissingVariablesReadEmptyAndAreNotCreated) {
    struct Case {
        const char* name;
        int list;
    } cases[] = {{"X#", 1}, {"X$", 2}, {"N", 0}, {"_NOSUCH", 0}};
    for (const auto& c : cases) {
        std::string before = str(st_get(grp::VarNames, c.list));
        Value v;
        ASSERT_EQ(var_read(sr(c.name), &v), 0) << c.name;
        if (v.is_text()) EXPECT_EQ(str(v.text), "") << c.name;
        else EXPECT_EQ(v.num, 0) << c.name;
        EXPECT_EQ(var_find(sr(c.name)), -1) << c.name;
        EXPECT_EQ(str(st_get(grp::VarNames, c.list)), before) << c.name;
    }
}

// Each type reads back through var_read in its own form, and an empty text stays an empty text
// rather than a missing variable.
TEST_F(VarsTest, ValuesReadBackByType) {
    ASSERT_EQ(set("A#", "-12.34"), 0);
    ASSERT_EQ(set_text("T$", "hello"), 0);
    ASSERT_EQ(set("N", "7"), 0);
    EXPECT_EQ(get("A#"), num("-12.34"));
    EXPECT_EQ(get_text("T$"), "hello");
    EXPECT_EQ(get("N"), num("7"));  // an integer reads as a number
    ASSERT_EQ(set_text("T$", ""), 0);
    EXPECT_EQ(get_text("T$"), "");
    // Names are compared exactly.
    EXPECT_EQ(get("a#"), 0);
}

// Halves round away from zero (2.5 to 3, -2.5 to -3, -0.5 to -1), and 32768 wraps to -32768 in the
// 16-bit slot. The read gives num_from_int of what was stored.
TEST_F(VarsTest, IntegerAssignmentRoundsAndKeeps16Bits) {
    struct Case {
        const char* value;
        int16_t stored;
    } cases[] = {{"2.5", 3}, {"-2.5", -3}, {"0.7", 1}, {"0.49", 0}, {"-0.5", -1},
                 {"32767", 32767}, {"32768", -32768}, {"-1", -1}};
    for (const auto& c : cases) {
        ASSERT_EQ(set("N", c.value), 0) << c.value;
        EXPECT_EQ(stored_int("N"), c.stored) << c.value;
        EXPECT_EQ(get("N"), num_from_int(c.stored, num_precis())) << c.value;
    }
}

// A number variable keeps its raw scaled value: 1.23 at precision 2 is stored as 123, and after
// _PRECIS becomes 3 the same 123 reads as 0.123. An integer is scaled only when read, so _PRECIS
// then reads as 3000.
TEST_F(VarsTest, NumbersAreNotRescaledWhenPrecisChanges) {
    ASSERT_EQ(set("A#", "1.23"), 0);
    auto* raw = static_cast<Num*>(ra_get(arr::NumValues, unsigned(var_find(sr("A#")))));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(*raw, 123);
    ASSERT_EQ(set("_PRECIS", "3"), 0);
    EXPECT_EQ(sysv_get(sysv::PRECIS), 3);
    EXPECT_EQ(get("A#"), 123);
    EXPECT_EQ(str(num_plain(get("A#"), num_precis())), "0.123");
    EXPECT_EQ(get("_PRECIS"), 3000);  // an integer read scales with the new P
}

// Constants are matched case sensitively: ".LF$" and unknown dotted names read as empty. None of
// them is ever entered in the store.
TEST_F(VarsTest, TextConstants) {
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {{".lf$", "\r\n"}, {".tab$", "\t"}, {".pchr$", "\\"}, {".null$", ""}, {".LF$", ""}, {".x$", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(get_text(c.name), c.text) << c.name;
        EXPECT_EQ(var_find(sr(c.name)), -1) << c.name;
    }
    // A constant cannot be assigned (it would never read back).
    EXPECT_EQ(set_text(".lf$", "x"), ier::SINTAXERROR);
    EXPECT_EQ(get_text(".lf$"), "\r\n");
}

// Bad characters in a name give SINTAXERROR, and a value of the wrong type for the suffix gives
// TypeMismatch, whether the name is read or assigned.
TEST_F(VarsTest, RefusedNamesAndTypes) {
    Value v;
    EXPECT_EQ(var_read(sr("A@B"), &v), ier::SINTAXERROR);
    EXPECT_EQ(var_read(sr("A("), &v), ier::SINTAXERROR);
    EXPECT_EQ(var_read(sr(""), &v), ier::SINTAXERROR);
    struct Case {
        const char* name;
        Value value;
        IER st;
    } cases[] = {
        {"A@B", Value::number(1), ier::SINTAXERROR},
        {"A(", Value::number(1), ier::SINTAXERROR},
        {"N", Value::of_text(sr("x")), ier::TypeMismatch},
        {"N#", Value::of_text(sr("x")), ier::TypeMismatch},
        {"T$", Value::number(1), ier::TypeMismatch},
        {"A,B", Value::number(1), ier::SINTAXERROR},  // would split the name list
        {"A'B$", Value::of_text(sr("x")), ier::SINTAXERROR},
    };
    // Snapshots all four name lists, so that it is clear no refused assignment left a name behind.
    std::string lists[4];
    for (int k = 0; k < 4; k++) lists[k] = str(st_get(grp::VarNames, k));
    for (const auto& c : cases) EXPECT_EQ(var_assign(sr(c.name), c.value), c.st) << c.name;
    for (int k = 0; k < 4; k++) EXPECT_EQ(str(st_get(grp::VarNames, k)), lists[k]);
    IER origin;
    int module;
    // After the refusals the recorded error origin names the assignment module.
    err_origin_get(&origin, &module);
    EXPECT_EQ(module, mod::VARNMASSIGN);
}

// Start-up defaults are checked at precision 2, the initial _PRECIS. The text system variables
// take numbers 0 to 2 in the text list.
TEST_F(VarsTest, SystemVariablesAfterStartUp) {
    struct Case {
        const char* name;
        int value;
    } cases[] = {{"_DEVHIG", 24}, {"_DEVWID", 80}, {"_TRACE", 1}, {"_PRECIS", 2}, {"_LASTKEY", 4},
                 {"_UPSTAT", 1},  {"_LB", 128},    {"_BYEAR", 2000}, {"_BKYEAR", 80}, {"_STAT", 0}};
    for (const auto& c : cases) EXPECT_EQ(get(c.name), num_from_int(c.value, 2)) << c.name;
    EXPECT_EQ(var_find(sr("_ACUM$")), 0);
    EXPECT_EQ(var_find(sr("_ACUMX$")), 1);
    EXPECT_EQ(var_find(sr("_LTEXT$")), 2);
    // Assigning by name is what the runtime reads by number.
    ASSERT_EQ(set("_DEVHIG", "30"), 0);
    EXPECT_EQ(sysv_get(sysv::DEVHIG), 30);
}

// Each field of kSysIntVars is "NAME=..."; the name in field i must stay variable number i-1 at
// start, while locals exist and after they are removed.
TEST_F(VarsTest, SystemIntegerNumbersStayFixed) {
    auto check = [](const char* when) {
        StrRef list = sr(kSysIntVars);
        // lst_field counts from 1 while variable numbers count from 0, hence the i-1 below.
        for (int i = 1; i <= lst_count(list); i++) {
            std::string f(sv(lst_field(list, i)));
            std::string name = f.substr(0, f.find('='));
            EXPECT_EQ(var_find(sr(name)), i - 1) << name << " " << when;
        }
    };
    check("at start");
    VarScope mark = var_scope_mark();
    for (int i = 0; i < 20; i++) ASSERT_EQ(set(("L" + std::to_string(i)).c_str(), "1"), 0);
    check("with locals");
    ASSERT_EQ(var_scope_restore(mark), 0);
    check("after restore");
}

// blocks and texts are measured before the mark; the scope then creates B, X#, IN$ and the array
// R(, and changes A, which existed before it.
TEST_F(VarsTest, ScopeRestoreRemovesWhatTheScopeCreated) {
    ASSERT_EQ(set("A", "5"), 0);
    ASSERT_EQ(set_text("OUT$", "kept"), 0);
    int blocks = blk_count();
    int texts = st_count(grp::TextValues);
    VarScope mark = var_scope_mark();

    ASSERT_EQ(set("B", "7"), 0);
    ASSERT_EQ(set("A", "9"), 0);
    ASSERT_EQ(set("X#", "1.5"), 0);
    ASSERT_EQ(set_text("IN$", "inside"), 0);
    int in_no = var_find(sr("IN$"));
    // A size of 3 gives an extent of 4, indexes 0 to 3; the array needs its own element block,
    // which the restore must free.
    int sizes[] = {3};
    ASSERT_EQ(var_array_make(sr("R("), sizes, 1, Value::number(0)), 0);
    ASSERT_EQ(var_scope_restore(mark), 0);

    EXPECT_EQ(get("B"), 0);
    EXPECT_EQ(var_find(sr("B")), -1);
    EXPECT_EQ(get("X#"), 0);
    EXPECT_EQ(get_text("IN$"), "");
    EXPECT_EQ(var_find(sr("R(")), -1);
    EXPECT_EQ(get("A"), num("9"));  // created before: lives on with its last value
    EXPECT_EQ(get_text("OUT$"), "kept");
    EXPECT_EQ(blk_count(), blocks);  // the array's element block went with it

    // The text items stay and are reused by the next text variable, which
    // sees its own value and nothing of the old one.
    EXPECT_EQ(st_count(grp::TextValues), texts + 1);
    // NEXT$ takes the number IN$ freed, and so its text item, yet reads only its own value.
    ASSERT_EQ(set_text("NEXT$", "n"), 0);
    EXPECT_EQ(var_find(sr("NEXT$")), in_no);
    EXPECT_EQ(get_text("NEXT$"), "n");
    EXPECT_EQ(st_count(grp::TextValues), texts + 1);
}

// Restoring the outer mark drops A and B, so the inner mark points past the end of the shortened
// list and is refused with INTERNALERROR; A stays gone.
TEST_F(VarsTest, ScopeRestoreOfAListThatShrankIsRefused) {
    VarScope outer = var_scope_mark();
    ASSERT_EQ(set("A", "1"), 0);
    VarScope inner = var_scope_mark();
    ASSERT_EQ(set("B", "1"), 0);
    ASSERT_EQ(var_scope_restore(outer), 0);
    EXPECT_EQ(var_scope_restore(inner), ier::INTERNALERROR);
    EXPECT_EQ(var_find(sr("A")), -1);
}

// The initial value fixes every element's length at 5: shorter writes are padded with blanks,
// longer ones cut, and an empty write reads as five blanks. Elements 0 and 2 must never change.
TEST_F(VarsTest, TextArrayElementsHaveTheInitialValuesLength) {
    int sizes[] = {2};
    ASSERT_EQ(var_array_make(sr("T$("), sizes, 1, Value::of_text(sr("     "))), 0);
    struct Case {
        const char* write;
        const char* reads;
    } cases[] = {{"ab", "ab   "}, {"abcdefg", "abcde"}, {"", "     "}, {"12345", "12345"}};
    int at[] = {1};
    for (const auto& c : cases) {
        ASSERT_EQ(var_array_write(sr("T$("), at, 1, Value::of_text(sr(c.write))), 0) << c.write;
        Value v;
        ASSERT_EQ(var_array_read(sr("T$("), at, 1, &v), 0);
        EXPECT_EQ(str(v.text), c.reads) << c.write;
        for (int other : {0, 2}) {
            ASSERT_EQ(var_array_read(sr("T$("), &other, 1, &v), 0);
            EXPECT_EQ(str(v.text), "     ") << c.write << " at " << other;
        }
    }
}

// Each size of 1 gives an extent of 2. One to four dimensions are accepted, and a text initial
// value of length 0 is refused because it would make elements of size 0.
TEST_F(VarsTest, ArrayMakeLimits) {
    int sizes[] = {1, 1, 1, 1, 1};
    struct Case {
        const char* name;
        int dims;
        Value init;
        IER st;
    } cases[] = {
        {"A(", 4, Value::number(0), 0},
        {"B(", 5, Value::number(0), ier::DIMSTRUCERROR},
        {"C(", 0, Value::number(0), ier::DIMSTRUCERROR},
        {"D$(", 2, Value::of_text(sr("")), ier::SINTAXERROR},  // element size 0
        {"E#(", 2, Value::of_text(sr("x")), ier::TypeMismatch},
        {"F$(", 2, Value::number(0), ier::TypeMismatch},
        {"G", 2, Value::number(0), ier::SINTAXERROR},  // not an array name
    };
    for (const auto& c : cases) {
        EXPECT_EQ(var_array_make(sr(c.name), sizes, c.dims, c.init), c.st) << c.name;
        EXPECT_EQ(var_find(sr(c.name)) >= 0, c.st == 0) << c.name;
    }
    // Sizes of 0 in both dimensions give a single element, which is refused.
    int zero[] = {0, 0};
    EXPECT_EQ(var_array_make(sr("H("), zero, 2, Value::number(0)), ier::SINTAXERROR);  // one element
    // Every index lies within its extent of 2, so element (1,0,1,1) of the four-dimensional array
    // is written and read back.
    int idx[] = {1, 0, 1, 1};
    Value v;
    ASSERT_EQ(var_array_write(sr("A("), idx, 4, Value::number(num("3"))), 0);
    ASSERT_EQ(var_array_read(sr("A("), idx, 4, &v), 0);
    EXPECT_EQ(v.num, num("3"));
}

// Each index is checked against its own extent, so a pair whose flat offset would land inside the
// array is still refused. The full scan afterwards shows that no refused write changed any of the
// 12 elements.
TEST_F(VarsTest, ArrayIndexesOutsideTheirDimensionGive168AndWriteNothing) {
    int sizes[] = {3, 2};  // extents 4 and 3
    ASSERT_EQ(var_array_make(sr("A#("), sizes, 2, Value::number(num("1"))), 0);
    struct Case {
        int i, j;
    } cases[] = {{-1, 0}, {4, 0}, {0, 3}, {0, -1}, {3, 3}, {-1, -1}, {1000, 0}};
    for (const auto& c : cases) {
        int idx[] = {c.i, c.j};
        Value v;
        EXPECT_EQ(var_array_read(sr("A#("), idx, 2, &v), ier::DATAOUTBOUND) << c.i << "," << c.j;
        EXPECT_EQ(var_array_write(sr("A#("), idx, 2, Value::number(num("9"))), ier::DATAOUTBOUND)
            << c.i << "," << c.j;
    }
    for (int i = 0; i <= 3; i++)
        for (int j = 0; j <= 2; j++) {
            int idx[] = {i, j};
            Value v;
            ASSERT_EQ(var_array_read(sr("A#("), idx, 2, &v), 0);
            EXPECT_EQ(v.num, num("1")) << i << "," << j;  // (0,3) would have been (1,0)
        }
    int one[] = {1};
    Value v;
    EXPECT_EQ(var_array_read(sr("A#("), one, 1, &v), ier::DIMSTRUCERROR);  // indices must match
}

// Integer array elements truncate toward zero, whereas an integer scalar rounds. Size 4 gives an
// extent of 5, so index 4 is the last element.
TEST_F(VarsTest, IntegerElementsTruncateAndReadAsNumbers) {
    int sizes[] = {4};
    ASSERT_EQ(var_array_make(sr("I("), sizes, 1, Value::number(num("2.9"))), 0);
    struct Case {
        const char* value;
        const char* reads;
    } cases[] = {{"2.75", "2"}, {"-2.75", "-2"}, {"0.99", "0"}, {"123", "123"}};
    int at[] = {4};
    Value v;
    ASSERT_EQ(var_array_read(sr("I("), at, 1, &v), 0);
    EXPECT_EQ(v.num, num("2"));  // the fill value converts as a write does
    for (const auto& c : cases) {
        ASSERT_EQ(var_array_write(sr("I("), at, 1, Value::number(num(c.value))), 0);
        ASSERT_EQ(var_array_read(sr("I("), at, 1, &v), 0);
        EXPECT_FALSE(v.is_text());
        EXPECT_EQ(v.num, num(c.reads)) << c.value;
    }
    EXPECT_EQ(var_array_write(sr("I("), at, 1, Value::of_text(sr("x"))), ier::TypeMismatch);
}

// A write to an unknown array is refused with DIMSTRUCERROR and creates nothing. A read creates it
// with sizes {2,3}, extents 3 and 4, so the later index 3 in the first dimension is out of bounds.
// A negative read index is refused before anything is created.
TEST_F(VarsTest, MissingArrays) {
    int idx[] = {2, 3};
    EXPECT_EQ(var_array_write(sr("W("), idx, 2, Value::number(1)), ier::DIMSTRUCERROR);
    EXPECT_EQ(var_find(sr("W(")), -1);
    // A read makes the array, as large as the indices read.
    Value v;
    ASSERT_EQ(var_array_read(sr("M#("), idx, 2, &v), 0);
    EXPECT_EQ(v.num, 0);
    EXPECT_GE(var_find(sr("M#(")), 0);
    EXPECT_EQ(var_array_write(sr("M#("), idx, 2, Value::number(5)), 0);
    int beyond[] = {3, 0};
    EXPECT_EQ(var_array_write(sr("M#("), beyond, 2, Value::number(5)), ier::DATAOUTBOUND);
    int neg[] = {-1, 0};
    EXPECT_EQ(var_array_read(sr("N#("), neg, 2, &v), ier::DATAOUTBOUND);
    EXPECT_EQ(var_find(sr("N#(")), -1);
}

// Remaking keeps the variable's number and frees the old element block, so the block count stays
// level; the new array has the new extent and fill value.
TEST_F(VarsTest, RemakingAnArrayReplacesIt) {
    int small[] = {2}, large[] = {9};
    int blocks = blk_count();
    ASSERT_EQ(var_array_make(sr("A("), small, 1, Value::number(num("1"))), 0);
    int no = var_find(sr("A("));
    int with_one = blk_count();
    ASSERT_EQ(var_array_make(sr("A("), large, 1, Value::number(num("4"))), 0);
    EXPECT_EQ(var_find(sr("A(")), no);
    EXPECT_EQ(blk_count(), with_one);  // the old element block was freed
    int at[] = {9};
    Value v;
    ASSERT_EQ(var_array_read(sr("A("), at, 1, &v), 0);
    EXPECT_EQ(v.num, num("4"));
    vars_done();
    EXPECT_EQ(blk_count(), blocks);
}

// A resolver that owns the screen fields "_SCRF1$" and "_SCRN#"; every other
// name is not its business.
std::string g_field = "from screen";
std::vector<std::string> g_writes;
// Returning NotMineScreen hands the name back to the store; _BAD$ is always refused with its own
// error. Writes are logged instead of stored, and reads return scratch copies.
StrRef fake_resolver(StrRef name, int mode, StrRef value) {
    std::string n(sv(name));
    if (n != "_SCRF1$" && n != "_SCRN#" && n != "_BAD$") return sr_err(ier::NotMineScreen);
    if (n == "_BAD$") return sr_err(ier::VariableScreenField);
    if (mode == kHookWrite) {
        g_writes.push_back(n + "=" + std::string(sv(value)));
        return sr_empty();
    }
    return n == "_SCRN#" ? scr_copy(sr("12.5")) : scr_copy(sr(g_field));
}

// The resolver is registered for this test only; it is consulted before the store for underscore
// names.
TEST_F(VarsTest, UnderscoreNamesGoToTheFieldResolverFirst) {
    g_writes.clear();
    hk_register_as(fake_resolver, hook::FieldResolver);
    EXPECT_EQ(get_text("_SCRF1$"), "from screen");
    EXPECT_EQ(get("_SCRN#"), num("12.5"));
    ASSERT_EQ(set_text("_SCRF1$", "typed"), 0);
    ASSERT_EQ(set("_SCRN#", "0.5"), 0);
    EXPECT_EQ(g_writes, (std::vector<std::string>{"_SCRF1$=typed", "_SCRN#=0.5"}));
    EXPECT_EQ(var_find(sr("_SCRF1$")), -1);  // resolved, never stored

    // Names the resolver refuses with 163 are ordinary variables.
    EXPECT_EQ(get("_TRACE"), num("1"));
    ASSERT_EQ(set_text("_MINE$", "stored"), 0);
    EXPECT_EQ(get_text("_MINE$"), "stored");
    EXPECT_GE(var_find(sr("_MINE$")), 0);

    // Any other error of the resolver is the result.
    Value v;
    EXPECT_EQ(var_read(sr("_BAD$"), &v), ier::VariableScreenField);
    EXPECT_EQ(set_text("_BAD$", "x"), ier::VariableScreenField);
}

// A _Vn$ text holds a type letter followed by an optional length: "N12" gives 'N' and 12, and "A"
// gives a length of 0. The unset _V4$ fails with both outputs set to 0.
TEST_F(VarsTest, ScreenFieldTypeFromVVariables) {
    ASSERT_EQ(set_text("_V3$", "N12"), 0);
    ASSERT_EQ(set_text("_V10$", "A"), 0);
    struct Case {
        int n;
        IER st;
        char type;
        int length;
    } cases[] = {{3, 0, 'N', 12}, {10, 0, 'A', 0}, {4, ier::VariableScreenField, 0, 0}};
    for (const auto& c : cases) {
        char type = '?';
        int length = -1;
        EXPECT_EQ(var_screen_field_type(c.n, &type, &length), c.st) << c.n;
        EXPECT_EQ(type, c.type) << c.n;
        EXPECT_EQ(length, c.length) << c.n;
    }
}

// The name index kept beside the lists must agree with the lists whatever
// changed them.
TEST_F(VarsTest, ManyVariablesAreFoundAgain) {
    const int kMany = 500;
    auto name = [](const char* prefix, int i) { return prefix + std::to_string(i); };
    for (int i = 0; i < kMany; i++) {
        ASSERT_EQ(set(name("V", i).c_str(), std::to_string(i).c_str()), 0) << i;
        ASSERT_EQ(set(name("W#", i).c_str(), std::to_string(i).c_str()), 0) << i;
    }
    // V names follow the system integers in the integer list, so they are numbered from first_v;
    // the number list starts empty, so W# names are numbered from 0.
    int first_v = var_find(sr("V0"));
    for (int i = 0; i < kMany; i++) {
        EXPECT_EQ(var_find(sr(name("V", i))), first_v + i);
        EXPECT_EQ(var_find(sr(name("W#", i))), i);
        EXPECT_EQ(get(name("V", i).c_str()), num(std::to_string(i).c_str()));
    }

    // A scope: names created inside go, names before stay, new ones take
    // the freed numbers.
    VarScope mark = var_scope_mark();
    // The 500 names made inside the scope must vanish from the index too; AFTER then takes
    // first_v+kMany, the first number freed.
    for (int i = kMany; i < 2 * kMany; i++) ASSERT_EQ(set(name("V", i).c_str(), "1"), 0);
    ASSERT_EQ(var_scope_restore(mark), 0);
    EXPECT_EQ(var_find(sr(name("V", kMany))), -1);
    EXPECT_EQ(var_find(sr(name("V", 2 * kMany - 1))), -1);
    EXPECT_EQ(var_find(sr(name("V", kMany - 1))), first_v + kMany - 1);
    ASSERT_EQ(set("AFTER", "2"), 0);
    EXPECT_EQ(var_find(sr("AFTER")), first_v + kMany);

    // Core appends integer names without telling the store.
    ASSERT_EQ(var_declare_int(sr("customers"), 3), 0);
    ASSERT_EQ(var_declare_int(sr("suppliers"), 4), 0);
    EXPECT_EQ(var_find(sr("customers")), first_v + kMany + 1);
    EXPECT_EQ(get("suppliers"), num("4"));
    // Assignment must find the name declared through var_declare_int, so the integer list holds
    // first_v+kMany+3 names: the V names, AFTER, customers and suppliers.
    ASSERT_EQ(set("customers", "8"), 0);  // the same variable, not a second one
    EXPECT_EQ(var_int_find(sr("customers")), first_v + kMany + 1);
    EXPECT_EQ(lst_count(st_get(grp::VarNames, 0)), first_v + kMany + 3);
    EXPECT_EQ(get("customers"), num("8"));
    EXPECT_EQ(get("AFTER"), num("2"));
}

// The stores are built anew for every program run (and every test): what
// the store knew of the old one must not leak into the new one, even when a
// new list has the old one's length.
TEST_F(VarsTest, ANewStoreStartsWithNoOldNames) {
    // ZZ and Z$ exist only in the old stores; yy has the same length as ZZ, so a stale index entry
    // could match it.
    ASSERT_EQ(set("ZZ", "5"), 0);
    ASSERT_EQ(set_text("Z$", "old"), 0);
    // Torn down without vars_done, as a path that holds no arrays may do.
    ASSERT_EQ(rt_stores_teardown(), 0);
    ASSERT_EQ(rt_stores_init(), 0);
    ASSERT_EQ(var_declare_int(sr("yy"), 6), 0);  // same length as "ZZ"
    EXPECT_EQ(var_find(sr("ZZ")), -1);
    EXPECT_EQ(get("yy"), num("6"));
    EXPECT_EQ(get_text("Z$"), "");
    ASSERT_EQ(set_text("Y$", "new"), 0);
    // A fresh store holds only the three system texts at numbers 0 to 2, so Y$ gets number 3.
    EXPECT_EQ(var_find(sr("Y$")), 3);
}

}  // namespace
}  // namespace rt
