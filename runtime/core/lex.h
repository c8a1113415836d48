// Splitting a text at separators that stand outside quotes and brackets: the
// one lexer of delimited lists, screen field lists, call arguments and the
// parts of an expression. A quote (' or ") opens a part that runs to the
// next quote of the same kind; an unclosed quote hides the rest of the text.
#pragma once
#include <cstddef>
#include <string_view>

namespace rt {

// What nests: the bracket characters (opens[i] pairs with any of closes),
// whether quotes count, and what a close with nothing open does.
struct LexNest {
    std::string_view opens;   // "" none
    std::string_view closes;
    bool quotes;
    // true: a close with nothing open is plain text. false: it takes the
    // depth below zero, so that no later separator splits (the evaluator's
    // rule: "a),b" is one part).
    bool floor;
};

// Expressions and call arguments: parentheses, quotes.
inline constexpr LexNest kLexParens{"(", ")", true, false};
// Screen field lists: (), [] and {} alike, quotes; a stray close is text.
inline constexpr LexNest kLexBrackets{"([{", ")]}", true, true};
// Delimited lists: quotes only.
inline constexpr LexNest kLexQuotes{"", "", true, true};
// Plain splitting: a list whose separator is NUL or a quote character.
inline constexpr LexNest kLexPlain{"", "", false, true};

// The first position at or after from that holds one of seps outside quotes
// and brackets; s.size() when there is none.
size_t lex_part_end(std::string_view s, size_t from, std::string_view seps, const LexNest& nest);

// The close that matches the open bracket at open (outside quotes);
// s.size() when there is none.
size_t lex_close(std::string_view s, size_t open, const LexNest& nest);

}  // namespace rt
