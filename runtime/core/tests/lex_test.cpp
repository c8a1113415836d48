/*
 * Checks the lexer's part cutting and bracket matching under the four nesting sets: kLexParens
 * nests parentheses only, kLexBrackets all three kinds of bracket, kLexQuotes and kLexPlain none.
 * Quotes hide separators in every set except kLexPlain. The split helper cuts a text the way
 * callers do and shows each part in brackets, so empty parts stay visible.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/lex.h"

namespace rt {
namespace {

using namespace std::string_literals;

// The parts of a text, as every user of the lexer cuts them: a part ends at
// the next separator, the last one at the end; "" is one empty part.
std::string split(const std::string& s, std::string_view seps, const LexNest& nest) {
    std::string out;
    // Each part runs from i to the end lex_part_end gives. The loop stops once that end reaches
    // the size, so a trailing separator yields a last empty part: for "a;" the ends are 1 and then
    // 2, giving [a][]. An empty text gives end 0 and one empty part.
    for (size_t i = 0;;) {
        size_t e = lex_part_end(s, i, seps, nest);
        out += "[" + s.substr(i, e - i) + "]";
        if (e >= s.size()) return out;
        i = e + 1;
    }
}

struct SplitCase {
    const char* what;
    const LexNest* nest;
    // A std::string, so that the NUL separator of the kLexPlain cases is kept.
    std::string seps;
    std::string text;
    const char* parts;
};

TEST(Lex, SplitsOutsideQuotesAndBrackets) {
    const SplitCase cases[] = {
        // expressions and call arguments
        {"empty", &kLexParens, ";,", "", "[]"},
        {"both separators", &kLexParens, ";,", "a;b,c", "[a][b][c]"},
        {"trailing separator", &kLexParens, ";,", "a;", "[a][]"},
        {"inside parentheses", &kLexParens, ";,", "f(a;b),c", "[f(a;b)][c]"},
        {"nested", &kLexParens, ";,", "f(g(a,b);c);d", "[f(g(a,b);c)][d]"},
        {"inside quotes", &kLexParens, ";,", "'a;b';\"c,d\"", "['a;b'][\"c,d\"]"},
        {"the other quote inside", &kLexParens, ";,", "\"it's\";x", "[\"it's\"][x]"},
        {"a parenthesis inside quotes", &kLexParens, ";,", "'(';b", "['('][b]"},
        {"unclosed quote hides the rest", &kLexParens, ";,", "a;'b;c", "[a]['b;c]"},
        {"unclosed parenthesis", &kLexParens, ";,", "f(a;b", "[f(a;b]"},
        {"stray close hides later separators", &kLexParens, ";,", "a);b", "[a);b]"},
        {"brackets are text here", &kLexParens, ";,", "[a;b]", "[[a][b]]"},
        // screen field lists
        {"field list", &kLexBrackets, ",", "'A':'N8':X$,'B':'A2':Y$", "['A':'N8':X$]['B':'A2':Y$]"},
        {"all three brackets", &kLexBrackets, ",", "a(1,2),b[3,4],c{5,6}", "[a(1,2)][b[3,4]][c{5,6}]"},
        {"mixed brackets", &kLexBrackets, ",", "a(1],2,b", "[a(1]][2][b]"},
        {"stray close is text", &kLexBrackets, ",", "a),b", "[a)][b]"},
        {"colon parts", &kLexBrackets, ":", "'P:':'A2':X{1:2}", "['P:']['A2'][X{1:2}]"},
        // delimited lists
        {"list", &kLexQuotes, ",", "a,'b,c',d", "[a]['b,c'][d]"},
        {"parentheses are text in a list", &kLexQuotes, ",", "f(a,b)", "[f(a][b)]"},
        {"list unclosed quote", &kLexQuotes, ",", "a,'b,c", "[a]['b,c]"},
        {"NUL splits plainly", &kLexPlain, "\0"s, "a\0'b\0c"s, "[a]['b][c]"},
        {"a quote as separator", &kLexPlain, "'", "a'b'c", "[a][b][c]"},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(split(c.text, c.seps, *c.nest), c.parts) << c.what;
}

// lex_close takes the index of an opening parenthesis and returns the index of its matching close,
// skipping nested pairs and quoted text. A result equal to the text's size means no close was
// found.
TEST(Lex, CloseMatchesItsOpen) {
    struct Case {
        std::string text;
        size_t open;
        size_t close;  // npos: none (the text's size)
    } cases[] = {
        {"(a)", 0, 2},
        {"(a)+(b)", 0, 2},
        {"(a)+(b)", 4, 6},
        {"((a)b)", 0, 5},
        {"f(')')", 1, 5},  // a close inside quotes does not count
        {"(a", 0, std::string::npos},
        {"('a)", 0, std::string::npos},  // an unclosed quote hides the close
    };
    for (const auto& c : cases) {
        size_t want = c.close == std::string::npos ? c.text.size() : c.close;
        EXPECT_EQ(lex_close(c.text, c.open, kLexParens), want) << c.text;
    }
}

}  // namespace
}  // namespace rt
