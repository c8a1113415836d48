// The invoicing functions as invoice scripts and print documents call them.
#include "apps/billing/gafn.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "runtime/core/env.h"
#include "runtime/core/scratch.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/func.h"
#include "runtime/expr/vars.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using test::str;

// Evaluates expression texts with the standard library and the invoicing functions registered.
// After each test it releases the scratch memory and clears functions and variables, so variables
// such as T$ last only within one test.
class BillingFnTest : public test::RtTest {
protected:
    void SetUp() override {
        RtTest::SetUp();
        fnlib_install();
        ASSERT_EQ(ga_register(), 0);
        // The mark lets TearDown release everything the evaluations took from scratch.
        m_ = scr_mark();
    }
    void TearDown() override {
        scr_release(m_);
        fn_reset();
        vars_done();
        RtTest::TearDown();
    }
    std::string eval(const std::string& text) {
        Value v;
        IER s = ex_eval(sr(text), &v);
        // Statuses of 128 and above come back as "error N", so a case can expect a status; for
        // example, 168 is expected for an amount with 13 integer digits.
        if (s >= 128) return "error " + std::to_string(s);
        return v.is_text() ? str(v.text) : str(num_plain(v.num, num_precis()));
    }
    // Cases run in order against the same variables, so an assignment in one case feeds the cases
    // after it.
    void check(std::initializer_list<std::pair<const char*, const char*>> cases) {
        // "*" takes any value that is not an error (an assignment of a
        // binary table, say).
        for (const auto& [text, want] : cases) {
            std::string got = eval(text);
            // rfind at position 0 tests whether the result starts with "error".
            if (std::string_view(want) == "*") EXPECT_EQ(got.rfind("error", 0), std::string::npos) << text;
            else EXPECT_EQ(got, want) << text;
        }
    }
    ScratchMark m_ = 0;
};

// The last cases show _DX fixing the decimals. For 12.5, _DX=1 reads the fraction as the digit 5
// ("cinco"), and _DX=2 pads it to 50 ("cincuenta").
TEST_F(BillingFnTest, AmountsInWords) {
    check({
        {"FN$TXTN(21)", "veintiuno"},
        {"FN$TXTN(30)", "treinta"},
        {"FN$TXTN(31)", "treinta y uno"},
        {"FN$TXTN(16)", "dieciseis"},
        {"FN$TXTN(100)", "cien"},
        {"FN$TXTN(101)", "ciento uno"},
        {"FN$TXTN(200)", "dos cientos"},
        {"FN$TXTN(1000)", "mil"},
        {"FN$TXTN(1500)", "mil quinientos"},
        {"FN$TXTN(10000)", "diez mil"},
        {"FN$TXTN(100000)", "cien mil"},
        {"FN$TXTN(1000000)", "un mill\xF3n"},
        {"FN$TXTN(2500300)", "dos millones quinientos mil tres cientos"},
        {"FN$TXTN(1001000)", "un mill\xF3n mil"},
        {"FN$TXTN(1000000000)", "mil millones"},
        {"FN$TXTN(2000000000)", "dos mil millones"},
        {"FN$TXTN(715)", "setecientos quince"},
        {"FN$TXTN(999)", "novecientos noventa y nueve"},
        {"FN$TXTN(151.01)", "ciento cincuenta y uno con uno"},
        {"FN$TXTN(12.5)", "doce con cincuenta"},  // _DX 0: decimals to _PRECIS
        {"FN$TXTN(0.5)", "cero con cincuenta"},
        {"FN$TXTN(-3)", "tres negativas "},
        {"FN$TXTN(0)", ""},
        {"FN$TXTN(1000000000000)", "error 168"},
        {"_DX=2", "2"},
        {"FN$TXTN(12.5)", "doce con cincuenta"},
        {"_DX=1", "1"},
        {"FN$TXTN(12.5)", "doce con cinco"},
    });
}

// Calls continue from the position kept in _USER03. "Quinientos euros" is 16 characters, the blank
// after it is skipped, and the position becomes 17. A width of 0 returns an empty piece and does
// not move the position, and the position carries over from one text to the next.
TEST_F(BillingFnTest, TextInPieces) {
    check({
        {"T$='Quinientos euros con cincuenta cent'", "Quinientos euros con cincuenta cent"},
        {"FN$TXTN(T$;0)", ""},
        {"FN$TXTN(T$;16)", "Quinientos euros"},
        {"_USER03", "17"},
        {"FN$TXTN(T$;16)", "con cincuenta"},
        {"FN$TXTN(T$;16)", "cent"},
        {"FN$TXTN(T$;16)", ""},
        {"FN$TXTN(T$;0)", ""},
        {"FN$TXTN('abcdefghij';4)", "abcd"},  // a word longer than the width is cut
        {"FN$TXTN('abcdefghij';4)", "efgh"},
    });
}

// Adding to an existing rate sums into its record, so rate 21 ends at 100 + 20.25 = 120.25 while
// the count stays 2. A list of rates makes records with a zero amount, and a text whose length is
// not a multiple of the record size is refused.
TEST_F(BillingFnTest, VatTables) {
    check({
        {"VATv('')", "0"},
        {"VATv('';0)", "0"},
        {"T$=VAT$('';21;100)", "*"},
        {"T$=VAT$(T$;10;50.5)", "*"},
        {"T$=VAT$(T$;21;20.25)", "*"},
        {"VATv(T$)", "2"},
        {"VATv(T$;1;0)", "21"},
        {"VATv(T$;1;1)", "120.25"},
        {"VATv(T$;2;0)", "10"},
        {"VATv(T$;2;1)", "50.5"},
        {"VATv(T$;1;2)", "error 147"},
        {"VATv(T$;3;0)", "error 168"},
        {"L$=VAT$('';'21,10,4')", "*"},
        {"VATv(L$)", "3"},
        {"VATv(L$;3;0)", "4"},
        {"VATv(L$;3;1)", "0"},
        {"VATv('abc';1;0)", "error 163"},
    });
    // Texts of binary records survive assignment byte for byte.
    EXPECT_EQ(eval("FN#SLEN(T$)"), "32");
}

// Codes shorter than their field are padded with leading zeros ('418' becomes '0418'), and empty
// control digits are computed. A wrong country check or wrong control digits give an empty text,
// not an error.
TEST_F(BillingFnTest, BankAccounts) {
    check({
        {"Mod('abc')", "38"},
        {"Mod('ABC';97)", "38"},
        {"Mod('123456789012345678901234567890';9973)", "517"},
        {"Mod('99';100000000000)", "99"},  // a large divisor returns at once
        {"Mod('12';0)", "error 147"},
        {"Mod('12';-5)", "error 147"},
        {"Mod('12-3')", "error 163"},
        // the published example of an international Spanish account
        {"Iban$('ES';'2100';'0418';'45';'0200051332')", "ES91,2100,0418,45,0200051332"},
        {"Iban$('ES';'2100';'418';'';'200051332')", "ES91,2100,0418,45,0200051332"},
        {"Iban$('ES91';'2100';'0418';'45';'0200051332')", "ES91,2100,0418,45,0200051332"},
        {"Iban$('ES90';'2100';'0418';'45';'0200051332')", ""},   // wrong country check
        {"Iban$('ES';'2100';'0418';'46';'0200051332')", ""},     // wrong control digits
        {"Iban$('ES';'21A0';'0418';'45';'0200051332')", "error 163"},  // a letter in the bank
        {"Iban$('ES';'2100';'0418';'';'02000513321')", "error 163"},   // 11 account digits
        {"Iban$('E';'2100';'0418';'45';'0200051332')", ""},
        {"Iban$('ES';'2100';'0418';'45')", "error 147"},
    });
    // The international form checks out: the account with the country
    // moved to its end leaves 1.
    EXPECT_EQ(eval("Mod('21000418450200051332ES91')"), "1");
}

// With _COMPAT=2048, the first digit of the two-digit year becomes a letter: 2019 gives B9 and
// 2005 gives A5, while 2024 stays 24.
TEST_F(BillingFnTest, DocumentSeries) {
    check({
        {"DocSer$('Factura';'20190305')", "F19"},
        {"DocSer$('A';'20240101')", "A24"},
        {"DocSer$('A';'2')", "error 163"},
        {"_COMPAT=2048", "2048"},
        {"DocSer$('F';'20190305')", "FB9"},
        {"DocSer$('F';'20050305')", "FA5"},
        {"DocSer$('F';'20240305')", "F24"},
    });
}

// Runs each counter test inside its own temporary folder with the application name GA, where the
// counter file is GACOUNT.DAT.
class CounterTest : public BillingFnTest {
protected:
    void SetUp() override {
        BillingFnTest::SetUp();
        cwd_ = std::make_unique<test::InFolder>(dir_.path);
        env_set(env::ApName, "GA");
    }
    void TearDown() override {
        cwd_.reset();
        BillingFnTest::TearDown();
    }
    test::TempDir dir_;
    std::unique_ptr<test::InFolder> cwd_;
};

TEST_F(CounterTest, DrawAndStore) {
    check({
        {"AUTONUM('INV')", "1"},
    });
    // A counter that was never stored reads as 1, and a read creates no file.
    EXPECT_FALSE(dir_.exists("GACOUNT.DAT")) << "a read writes nothing";
    check({
        {"AUTONUM('INV';41)", "41"},
        {"AUTONUM('INV')", "42"},
        {"AUTONUM('DN';7)", "7"},
        {"AUTONUM('INV')", "42"},
        {"AUTONUM('DN')", "8"},
        {"AUTONUM('a,b';1)", "error 163"},
    });
    // The file is two 4096-byte blocks. The first holds the names, comma-separated and ended by CR
    // LF in its last two bytes. The second holds 8-character right-aligned values in the same
    // order: 41 and 7 are the values stored, and a read answers one more, hence 42 and 8.
    std::string file = dir_.read("GACOUNT.DAT");
    ASSERT_EQ(file.size(), 8192u);
    EXPECT_EQ(file.substr(0, 8), "_INV,_DN");
    EXPECT_EQ(file.substr(4094, 2), "\r\n");
    EXPECT_EQ(file.substr(4096, 16), "      41       7");
}

// Two processes storing counters of their own at once: every store lands,
// none overwrites the other's (each counter is written at its own place
// under the file's lock).
TEST_F(CounterTest, TwoProcessesStoreWithoutLoss) {
    std::string path = dir_.path + "/GACOUNT.DAT";
    auto child = [&](const char* prefix) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int i = 1; i <= 100; i++) {
                long long out = 0;
                std::string name = std::string(prefix) + std::to_string(i);
                // Each child exits with 1 at its first failed store, so the parent's exit-status
                // checks catch any lost write.
                if (ga_counter(path, name, i, &out) || out != i) _exit(1);
            }
            _exit(0);
        }
        return pid;
    };
    pid_t a = child("A"), b = child("B");
    int sa = 0, sb = 0;
    waitpid(a, &sa, 0);
    waitpid(b, &sb, 0);
    ASSERT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
    ASSERT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
    std::set<std::string> seen;
    for (const char* prefix : {"A", "B"})
        for (int i = 1; i <= 100; i++) {
            long long out = 0;
            // Storing 0 here reads without changing the counter, so counter i, stored as i,
            // answers i + 1.
            ASSERT_EQ(ga_counter(path, std::string(prefix) + std::to_string(i), 0, &out), 0);
            EXPECT_EQ(out, i + 1) << prefix << i;
            seen.insert(std::string(prefix) + std::to_string(i));
        }
    EXPECT_EQ(seen.size(), 200u);
}

// A name nearly filling the header block leaves no room for a second name, which is refused with
// 168. The first name still works and reads as its stored 1 plus one.
TEST_F(CounterTest, HeaderFull) {
    std::string path = dir_.path + "/GACOUNT.DAT";
    long long out = 0;
    std::string big(kCountHeader - 10, 'x');
    ASSERT_EQ(ga_counter(path, big, 1, &out), 0);
    EXPECT_EQ(ga_counter(path, "another-one", 1, &out), 168);
    EXPECT_EQ(ga_counter(path, big, 0, &out), 0);
    EXPECT_EQ(out, 2);
}

}  // namespace
}  // namespace rt
