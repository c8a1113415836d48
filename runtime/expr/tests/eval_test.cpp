// The evaluator: precedence, numbers, texts, assignment, calls, field
// references, bracket substitution and search conditions.
#include "runtime/expr/eval.h"

#include <string>

#include "runtime/core/env.h"
#include "runtime/core/hooks.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysvar.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/func.h"
#include "runtime/expr/layer.h"
#include "runtime/expr/vars.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using test::str;

// Two data files: 1 "clients" (NAME A30, CITY A20, AMOUNT 2 decimals) and
// 2 "notes" (TEXT A10). The record of each is kept here.
struct FakeField {
    const char* name;
    char type;
};
// Fields of file 1 in field-number order: field k is entry k-1, so NAME is 1, CITY is 2 and AMOUNT
// is 3.
const FakeField kClients[] = {{"NAME", 'A'}, {"CITY", 'A'}, {"AMOUNT", '2'}};
// Indexed [file][field], both counted from 1, so row 0 and column 0 are never used, and row 2 uses
// only column 1.
std::string g_rec[3][4];

// An empty file name means the current file from CURFIL. A name starting below 'A' (a digit) is
// read as a number, and any other name is looked up. The field is resolved the same way, by number
// or by name. An unknown file gives FILEOUTBOUND, which the tests see as 161, while an unknown
// field gives SINTAXERROR (147). For example, NAME{9} fails on the file and NOSUCH{1} on the
// field.
IER fake_resolve(StrRef file, StrRef field, FieldRef* out) {
    std::string f = str(file), n = str(field);
    int fno = 0;
    if (f.empty()) fno = sysv_get(sysv::CURFIL);
    else if (f[0] < 'A') fno = std::atoi(f.c_str());
    else if (f == "clients") fno = 1;
    else if (f == "notes") fno = 2;
    if (fno < 1 || fno > 2) return ier::FILEOUTBOUND;
    int count = fno == 1 ? 3 : 1;
    int k = 0;
    // A digit name such as "0" gives k = 0, which the range check below refuses, so 0{1} is a
    // syntax error like an unknown name.
    if (!n.empty() && n[0] < 'A') k = std::atoi(n.c_str());
    else
        for (int i = 0; i < count; i++)
            if (n == (fno == 1 ? kClients[i].name : "TEXT")) k = i + 1;
    if (k < 1 || k > count) return ier::SINTAXERROR;
    *out = FieldRef{fno, k, fno == 1 ? kClients[k - 1].type : 'A'};
    return 0;
}
IER fake_read(const FieldRef& f, StrRef* text) {
    *text = scr_copy(sr(g_rec[f.file][f.field]));
    return 0;
}
// The record keeps exactly the text the evaluator hands over, which is how the test sees "3.5"
// stored after AMOUNT{1}=3.5.
IER fake_write(const FieldRef& f, StrRef text) {
    g_rec[f.file][f.field] = str(text);
    return 0;
}
// Turns a resolved reference back into names; this is why the search conditions below print
// {clients} where the input said {1}.
IER fake_names(const FieldRef& f, StrRef* field, StrRef* file) {
    *field = sr_c(f.file == 1 ? kClients[f.field - 1].name : "TEXT");
    *file = sr_c(f.file == 1 ? "clients" : "notes");
    return 0;
}
// Aggregate initialization fills FieldPort's members in declaration order, so these four must stay
// in the order FieldPort declares its functions.
const FieldPort kFakePort{fake_resolve, fake_read, fake_write, fake_names};

// The expression layer alone, as the programs install it.
const Layer* const kLayers[] = {&kLayerCore, &kLayerExpr};

class EvalTest : public test::RtTest {
protected:
    // The record is cleared on each set-up so that values written by one test (CITY and AMOUNT in
    // FieldReferences) never reach another. The scratch mark is taken last, so TearDown releases
    // everything the test allocated.
    void SetUp() override {
        RtTest::SetUp();
        ASSERT_EQ(asm_install(kLayers), 0) << asm_refusal();
        ex_set_field_port(&kFakePort);
        for (auto& r : g_rec)
            for (auto& f : r) f.clear();
        m_ = scr_mark();
    }
    // Within one test, the cases of a list run in order and share variables: A+B gives 10 only
    // because A=B=5 ran first. Between tests, vars_done ends the variables.
    void TearDown() override {
        scr_release(m_);
        asm_reset();
        vars_done();
        RtTest::TearDown();
    }
    // The value as rtcli prints it: numbers plainly, texts as they are.
    std::string eval(const std::string& text, IER* st = nullptr) {
        Value v;
        IER s = ex_eval(sr(text), &v);
        if (st) *st = s;
        // Statuses of 128 and up are errors and print as "error N". Lower statuses still print the
        // value, which is why "" prints as 0.
        if (s >= 128) return "error " + std::to_string(s);
        return v.is_text() ? "'" + str(v.text) + "'" : str(num_plain(v.num, num_precis()));
    }
    ScratchMark m_ = 0;
};

struct Case {
    const char* text;
    const char* want;  // a number as printed, a text in quotes, or "error N"
};

// At the default precision of 2 decimals, 1/3 prints 0.33. "!n" rounds to n places, and a negative
// n rounds to the left of the point: 1234.5!-2 is 1200. "%" takes a percentage (15% of 200 is 30),
// and the operator written as byte 0xF7 takes it off (200 less 15% is 170). "1D3" scales by powers
// of ten, giving 1000. Division by zero gives 0, while overflow fails with 155 instead of
// wrapping.
TEST_F(EvalTest, NumbersAndPrecedence) {
    for (const Case& c : std::initializer_list<Case>{
             {"1+2*3", "7"},
             {"7/2", "3.5"},
             {"10/0", "0"},
             {"2|1*3", "9"},  // '|' binds tighter than '*'
             {"3.14159!2", "3.14"},
             {"3.145!2", "3.15"},
             {"1234.5!-2", "1200"},
             {"200%15", "30"},
             {"200\xF7" "15", "170"},
             {"-5+2", "-3"},
             {"1+-2", "-1"},
             {"2*-3+1", "-5"},
             {"--4", "4"},
             {"10-4-3", "3"},  // equal precedence groups from the left
             {"24/4/2", "3"},
             {"1/3", "0.33"},
             {"2/3", "0.67"},
             {"-2/3", "-0.67"},
             {"0.05*0.1", "0.01"},
             {"1/0.03", "33.33"},  // rounding on the exact remainder
             {"1D3", "1000"},
             {"1.5D2", "150"},
             {"0.005", "0.01"},
             {"-0.005", "-0.01"},
             {"6&3", "2"},
             {"6|3", "0"},  // a bit in common: 0
             {"4|3", "7"},
             {"4@3", "7"},
             {"1&&0", "0"},
             {"2&&3", "1"},
             {"0||0", "0"},
             {"0||5", "1"},
             {"6@@3", "0"},
             {"4@@3", "1"},
             {"0@@0", "0"},
             {"2>1", "1"},
             {"2<1", "0"},
             {"2>=2", "1"},
             {"2<=1", "0"},
             {"2<>2", "0"},
             {"2==2", "1"},
             {"(1+2)*3", "9"},
             {"((2))", "2"},
             {".next", "16"},
             {".datem", "100"},
             {".nosuch", "0"},
             {"", "0"},
             {"92233720368547758*100", "error 155"},  // never wraps around
             {"92233720368547758+92233720368547758", "error 155"},
             {"123456789012345678901", "error 147"},  // more than 20 digits
         })
        EXPECT_EQ(eval(c.text), c.want) << c.text;
}

// "+" joins two texts; any other arithmetic on two texts is error 147, and mixing a text with a
// number is 128. With a '*' in it, "==" matches a pattern regardless of case ('SM*' matches
// Smith). Without one, the comparison is exact, and with _AUXSTAT set to 128 the same pattern no
// longer matches.
TEST_F(EvalTest, TextsAndWildcards) {
    for (const Case& c : std::initializer_list<Case>{
             {"'ab'+'c'", "'abc'"},
             {"'ab'<'abc'", "1"},
             {"'b'>'abc'", "1"},
             {"'ab'-'c'", "error 147"},
             {"'a'*'b'", "error 147"},
             {"'a'+1", "error 128"},
             {"1+'a'", "error 128"},
             {"abc", "0"},               // a bare name is an integer variable
             {"'  Quoted  '", "'  Quoted  '"},  // unquoted: the blanks inside stay
             {"\"it's\"", "'it's'"},
             {"N$='Smith';N$=='SM*'", "1"},
             {"N$=='*MIT*'", "1"},
             {"N$=='*XYZ*'", "0"},
             {"N$=='smith'", "0"},  // without '*' the comparison is exact
             {"_AUXSTAT=128;N$=='SM*'", "0"},
             {"_AUXSTAT=0;.lf$", "'\r\n'"},
             {"X$=.tab$+'x'", "'\tx'"},
         })
        EXPECT_EQ(eval(c.text), c.want) << c.text;
}

// An integer variable rounds what it stores away from zero, 0.5 to 1 and -2.5 to -3, while the
// assignment itself still yields 2.5. Only a variable can be assigned to; a number, a text or a
// sum on the left is error 147.
TEST_F(EvalTest, AssignmentAndStatements) {
    for (const Case& c : std::initializer_list<Case>{
             {"A=B=5", "5"},
             {"A+B", "10"},
             {"A;B=2;B+1", "3"},
             {"I=0.5;I", "1"},
             {"I=2.5", "2.5"},  // the value of an assignment is the value assigned
             {"I", "3"},
             {"I=-2.5;I", "-3"},
             {"X#=1.25;X#*2", "2.5"},
             {"T$='x';T$=T$+'y';T$", "'xy'"},
             {"T$=1", "error 128"},
             {"X#='a'", "error 128"},
             {"7=5", "error 147"},
             {"A+B=5", "error 147"},
             {"'a'=5", "error 147"},
             {"A=(B=3)+1", "4"},
             {"B", "3"},
             {"A@B", "7"},  // 4 @ 3
         })
        EXPECT_EQ(eval(c.text), c.want) << c.text;
}

// Blanks may stand between tokens, as in "A + B" and "A =1". Leading or trailing blanks, and
// blanks between two names, are error 147. Unbalanced brackets give 129 instead.
TEST_F(EvalTest, SyntaxErrors) {
    for (const Case& c : std::initializer_list<Case>{
             {"A B", "error 147"},
             {"A + B", "0"},
             {"A =1", "1"},
             {"A ", "error 147"},   // trailing blanks
             {" A", "error 147"},
             {"'a b'", "'a b'"},    // blanks inside quotes stay
             {"(1+2", "error 129"},
             {"1+2)", "error 129"},
             {"1+", "error 147"},
             {"1:2", "error 147"},
             {"1=>2", "error 147"},
             {"F(1)(2)", "error 147"},
             {"-'a'", "error 147"},
         })
        EXPECT_EQ(eval(c.text), c.want) << c.text;
}

// Evaluation stops at the first failing statement, so Y=2 never runs. The origin records the
// status and module, and the detail keeps the text from the failing statement onward.
TEST_F(EvalTest, ErrorsRecordTheirOriginAndText) {
    err_origin(2, 0, 0);
    err_detail_clear();
    IER st = 0;
    eval("X=1;'a'-'b';Y=2", &st);
    EXPECT_EQ(st, ier::SINTAXERROR);
    IER ost;
    int module;
    err_origin_get(&ost, &module);
    EXPECT_EQ(ost, ier::SINTAXERROR);
    EXPECT_EQ(module, mod::ExpExec);
    EXPECT_EQ(str(err_detail_get()), "'a'-'b';Y=2") << "the text from the failing expression on";
    EXPECT_EQ(eval("Y"), "0") << "nothing after the error ran";
    Value v;
    // Called directly, an empty expression reports NullExpression. The eval helper printed "" as
    // 0, which shows this status is below 128.
    EXPECT_EQ(ex_eval(sr(""), &v), ier::NullExpression);
}

// _PRECIS changes how stored fixed values are read, not the values themselves: 1.23 kept at 2
// places reads as 0.123 at 3. At 0 places, 7/2 rounds to 4. A percentage is worked out without
// overflowing on the full product, so 500000000000%21 still gives 105000000000. Only when the
// result itself exceeds the range does it fail with 155.
TEST_F(EvalTest, PrecisionChanges) {
    for (const Case& c : std::initializer_list<Case>{
             {"X#=1.23", "1.23"},
             {"_PRECIS=3;X#", "0.123"},  // stored values are not rescaled
             {"1/3", "0.333"},
             {"N=7;N/2", "3.5"},
             {"_PRECIS=0;7/2", "4"},
             {"_PRECIS=2;1/8", "0.13"},
             // A percent whose amount fits, however large the product.
             {"_PRECIS=4;500000000000%21", "105000000000"},
             {"500000000000*21/100", "105000000000"},
             {"_PRECIS=2;1000000000000000%100", "1000000000000000"},
             {"1000000000000000\xF7" "100", "0"},
             {"90000000000000000%200", "error 155"},
         })
        EXPECT_EQ(eval(c.text), c.want) << c.text;
}

// Indices may be separated by ';' or ','. An index outside the array's sizes is 168. Writing to an
// array that does not exist, or giving too many indices, is 149, while reading an unknown array
// creates it.
TEST_F(EvalTest, ArraysThroughExpressions) {
    Value init = Value::number(0);
    int sizes[2] = {3, 2};
    ASSERT_EQ(var_array_make(sr("M("), sizes, 2, init), 0);
    for (const Case& c : std::initializer_list<Case>{
             {"M(1;2)=7", "7"},
             {"M(1,2)+1", "8"},
             {"M(3;2)", "0"},
             {"M(4;0)", "error 168"},
             {"M(0-1;0)", "error 168"},
             {"Q(2)=1", "error 149"},  // writing to an array that does not exist
             {"Q(2)", "0"},            // reading makes it
             {"Q(2)=1;Q(2)", "1"},
             {"M(1;2;3;4;5)", "error 149"},
         })
        EXPECT_EQ(eval(c.text), c.want) << c.text;
}

// With CURFIL set to 1, empty braces mean clients. A numeric field reads as a number (12.50*2 is
// 25), and a text compared with it is read as a number too. An assignment to a field goes through
// fake_write, which the two checks after the loop confirm.
TEST_F(EvalTest, FieldReferences) {
    g_rec[1][1] = "Smith";
    g_rec[1][3] = "12.50";
    sysv_set(sysv::CURFIL, 1);
    for (const Case& c : std::initializer_list<Case>{
             {"NAME{clients}", "'Smith'"},
             {"NAME{1}+'!'", "'Smith!'"},
             {"1{1}", "'Smith'"},
             {"AMOUNT{clients}*2", "25"},  // a numeric field reads as a number
             {"AMOUNT{}>'10'", "1"},       // and a text beside it is read as one
             {"CITY{}='Leeds'", "'Leeds'"},
             {"AMOUNT{1}=3.5", "3.5"},
             {"NAME{9}", "error 161"},
             {"NAME{nosuch}", "error 161"},
             {"NOSUCH{1}", "error 147"},
             {"0{1}", "error 147"},
             {"NAME{1}x", "error 147"},
         })
        EXPECT_EQ(eval(c.text), c.want) << c.text;
    EXPECT_EQ(g_rec[1][2], "Leeds");
    EXPECT_EQ(g_rec[1][3], "3.5");
    err_detail_clear();
    eval("NOSUCH{1}");
    // The detail names the field reference that failed, so the message points at the reference and
    // not just the status.
    EXPECT_NE(str(err_detail_get()).find("Field:NOSUCH{1}"), std::string::npos);
    ex_set_field_port(nullptr);
    // Clearing the field port makes every field reference fail with 161.
    EXPECT_EQ(eval("NAME{1}"), "error 161") << "without the record layer no file exists";
}

int g_pushed = 0;
// Records the argument-stack depth at call time, so the test can see how many values each call
// pushed.
IER fake_sum(const FnCall& c, Value* r) {
    g_pushed = st_count(grp::StkArgs);
    Num total = 0;
    for (int i = 0; i < c.argc; i++) total += fn_arg_num(c, i);
    *r = Value::number(total);
    return 0;
}
// The argument texts are built in scratch and released before the result is copied, so only the
// result outlives the call.
IER fake_join(const FnCall& c, Value* r) {
    ScratchMark m = scr_mark();
    std::string all;
    for (int i = 0; i < c.argc; i++) all += (fn_arg_is_text(c, i) ? "t:" : "n:") + str(fn_arg_text(c, i)) + "|";
    scr_release(m);
    *r = Value::of_text(scr_copy(sr(all)));
    return 0;
}
// A function registered with FnArgs::Raw gets its argument text unevaluated. The blank in "1+ 2"
// is already gone, as the case below shows.
IER fake_raw(const FnCall& c, Value* r) {
    *r = Value::of_text(scr_copy(c.raw));
    return 0;
}
StrRef fake_grid(StrRef name, int index) {
    return scr_copy(sr(str(name) + "@" + std::to_string(index)));
}

// Arguments may be separated by ';' or ',', so SUM#(1;2,3)+1 is 1+2+3+1 = 7. Names are matched in
// upper case, and an empty argument arrives as an empty text.
TEST_F(EvalTest, CallsOfFunctionsAndHooks) {
    ASSERT_EQ(fn_register(sr("SUM#"), fake_sum), 0);
    ASSERT_EQ(fn_register(sr("JOIN$"), fake_join), 0);
    ASSERT_EQ(fn_register(sr("RAW$"), fake_raw, FnArgs::Raw), 0);
    for (const Case& c : std::initializer_list<Case>{
             {"SUM#(1;2,3)+1", "7"},
             {"sum#(1)", "1"},  // names are also found in upper case
             {"SUM#(SUM#(1;1);SUM#(2);0)", "4"},
             {"JOIN$('a';1+1;;X$)", "'t:a|n:2|t:|t:|'"},  // an empty argument is an empty text
             {"RAW$(1+ 2;'x')", "'1+2;'x''"},
             {"SUM#()", "0"},
         })
        EXPECT_EQ(eval(c.text), c.want) << c.text;
    // The outer call runs last, after both inner calls, and sees just its own two arguments,
    // although the inner calls pushed two and three.
    eval("SUM#(SUM#(1;1);SUM#(2;3;4))");
    EXPECT_EQ(g_pushed, 2) << "each call sees only its own arguments on the stack";
    EXPECT_EQ(st_count(grp::StkArgs), 0) << "the stack is cut back after every call";
    // An extension number without a function, and the 17th extension.
    for (int i = 0; i < kFnExtLast - kFnExtFirst - 2; i++)
        ASSERT_EQ(fn_register(sr("F" + std::to_string(i) + "#"), fake_sum), 0) << i;
    // Once the extension numbers are used up by the three functions above and the loop's, another
    // registration is refused with DATAOUTBOUND.
    EXPECT_EQ(fn_register(sr("ONEMORE#"), fake_sum), ier::DATAOUTBOUND);
    // "_" names that are no function go to hook slot 2.
    EXPECT_EQ(eval("_GRID3(5)"), "0") << "without the slot: an array element";
    hk_register_as(fake_grid, hook::LineColumn);
    // With the hook set, the name and the index are passed to it, and its text becomes the value.
    // The slot is emptied again right after, so it does not keep pointing at this function.
    EXPECT_EQ(eval("_GRID3$(5)"), "'_GRID3$@5'");
    hk_register(nullptr, hook::LineColumn);
}

// The language module EN selects English month names for date format 4. VALN with 'M' adds a
// month, and 31 January 2024 becomes 29 February 2024. With 'D' it counts days: 1 February to 1
// March 2024 is 29. In FN$MASK, each backslash takes one digit of the value.
TEST_F(EvalTest, FunctionsOfThisBuild) {
    env_set(env::LangModule, "EN");
    for (const Case& c : std::initializer_list<Case>{
             {"FN$DATE('03/04/2024')", "'20240304'"},
             {"FN$DATE('20240305';4)", "'March 05,2024'"},
             {"FN$TRIM(0)", "''"},
             {"FN$TRIM(0.05)", "'.05'"},
             {"FN$TRIM('  x  ';'LEFTTRIM')", "'x  '"},
             {"FN$TRIM('ab';'FIT')", "'AB'"},
             {"FN$TRIM('ab';'NONE')", "error 147"},
             {"FN#VALN('20240131';'M';1)", "20240229"},
             {"FN#VALN('20240201';'D';'20240301')", "29"},
             {"FN#VALN('1234.5')", "1234.5"},
             {"FN$MASK('(\\\\\\) \\\\\\-\\\\\\\\';'5551234567')", "'(555) 123-4567'"},
         })
        EXPECT_EQ(eval(c.text), c.want) << c.text;
}

// Five thousand nested brackets or unary signs are refused with 155 instead of exhausting the
// stack; shallow nesting still evaluates.
TEST_F(EvalTest, DeepNestingIsRefusedNotCrashed) {
    std::string deep(5000, '(');
    deep += "1" + std::string(5000, ')');
    EXPECT_EQ(eval(deep), "error 155");
    std::string signs(5000, '-');
    EXPECT_EQ(eval(signs + "1"), "error 155");
    EXPECT_EQ(eval("((((1))))"), "1");
}

// An empty condition counts as true and a text as false, while a syntax error in a condition
// reports LoopFailure. ex_num returns the fixed value scaled by the precision: 3.5 at 2 decimals
// is 350. ex_int rounds 3.5 to 4.
TEST_F(EvalTest, Conditions) {
    EXPECT_EQ(ex_cond(sr("")), 1);
    EXPECT_EQ(ex_cond(sr("2>1")), 1);
    EXPECT_EQ(ex_cond(sr("0")), 0);
    EXPECT_EQ(ex_cond(sr("'yes'")), 0) << "a text is false";
    EXPECT_EQ(ex_cond(sr("(1")), ier::LoopFailure);
    EXPECT_EQ(ex_effect(sr("A=1;")), 0);
    EXPECT_EQ(ex_int(sr("7/2")), 4);
    EXPECT_EQ(ex_num(sr("7/2")), 350);
    EXPECT_EQ(str(ex_text(sr("1/2"))), ".5");
}

// The innermost pair is replaced first, so [[1]+1] becomes [1+1] and then 2. Results are trimmed
// unless NoTrim is set. Rescan substitutes again in a result that holds brackets, and Escapes
// turns \{ and \} into brackets after substitution. Brackets inside quotes stay unless Plain is
// given.
TEST_F(EvalTest, BracketSubstitution) {
    eval("X$='abc';N=4;B$='[N]'");
    struct BCase {
        const char* text;
        int flags;
        const char* want;
    } cases[] = {
        {"Create New,[1+2]", 0, "Create New,3"},
        {"[X$] and [N*2]", 0, "abc and 8"},
        {"[0]", 0, "0"},
        {"[0]", brk::EmptyStays, ""},
        {"['  a  ']x", 0, "ax"},
        {"[' a ']x", brk::NoTrim, " a x"},
        {"v=[X$]", brk::Quote, "v='abc'"},
        {"v=[X$]", brk::Quote | brk::DoubleQuote, "v=\"abc\""},
        {"[[1]+1]", 0, "2"},  // the innermost pair first
        {"[B$]", 0, "[N]"},
        {"[B$]", brk::Rescan, "4"},
        {"\\{[N]\\}", brk::Escapes, "[4]"},
        {"no brackets", 0, "no brackets"},
        {"[%APNAME%]", 0, "%APNAME%"},
        {"'[N]'", 0, "'[N]'"},      // quoted brackets are left alone
        {"'[N]'", brk::Plain, "'4'"},
    };
    for (const BCase& c : cases) EXPECT_EQ(str(ex_brackets(sr_c(c.text), c.flags)), c.want) << c.text;
    EXPECT_EQ(sr_status(ex_brackets(sr("[1+]"))), ier::SINTAXERROR);
    EXPECT_EQ(str(ex_brackets(sr("[CITY]"), brk::Lookup, sr("/CITY:'Leeds' /X:1"))), "Leeds");
    // A value that rebuilds its own brackets cannot make the substitution
    // run for ever.
    eval("L$='[L$]'");
    // A value that rebuilds its own brackets makes Rescan stop with LoopFailure instead of
    // repeating.
    EXPECT_EQ(sr_status(ex_brackets(sr("[L$]"), brk::Rescan)), ier::LoopFailure);
}

// Several fields are joined with "||". A high value above the low one gives a range joined with
// "&&", while a high value below it gives plain equality on the low value. A text containing ' is
// wrapped in double quotes. A number field takes only the leading number of the value. A field
// that does not resolve is left out, and an empty low value gives an empty condition.
TEST_F(EvalTest, SearchConditionsQuoteTheirValues) {
    struct SCase {
        const char *fields, *low, *high, *want;
    } cases[] = {
        {"NAME{1}", "Smith", "", "NAME{clients}=='Smith'"},
        {"NAME{1},CITY{1}", "Sm", "", "NAME{clients}=='Sm'||CITY{clients}=='Sm'"},
        {"NAME{1}", "A", "M", "(NAME{clients}>='A'&&NAME{clients}<='M')"},
        {"NAME{1}", "M", "A", "NAME{clients}=='M'"},
        {"NAME{1}", "O'Brien", "", "NAME{clients}==\"O'Brien\""},
        {"AMOUNT{1}", "12.5", "", "AMOUNT{clients}==12.5"},
        {"AMOUNT{1}", "1);X=5", "", "AMOUNT{clients}==1"},  // a number field takes only a number
        {"BAD{1},NAME{1}", "x", "", "NAME{clients}=='x'"},
        {"NAME{1}", "", "", ""},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(str(ex_search_cond(sr_c(c.fields), sr_c(c.low), sr_c(c.high))), c.want) << c.fields << " " << c.low;
    EXPECT_EQ(sr_status(ex_search_cond(sr("NAME{1}"), sr("it's \"x\""), sr_empty())), ier::BADINPUTDATA)
        << "a value with both quotes cannot be written safely";
    // What it writes evaluates as a condition over the record.
    g_rec[1][1] = "O'Brien";
    // What ex_search_cond writes is itself an expression: evaluated over the record holding
    // O'Brien, it is true.
    EXPECT_EQ(ex_cond(ex_search_cond(sr("NAME{1}"), sr("O'Brien"), sr_empty())), 1);
}

}  // namespace
}  // namespace rt
