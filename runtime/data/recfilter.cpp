// Conditions of the expression language as SQL: read operand by operand
// with the evaluator's own scanner, so that a quoted text is always one
// value and reaches the statement only as a literal.
#include <string>
#include <vector>

#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recsql.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"

namespace rt {
namespace {

// Turns a condition of the expression language into the text of an SQL WHERE clause. translate
// scans the condition with ex_scan into Items, one per operand, each carrying the operator that
// follows it. operand makes each Item a field column, an evaluated literal or a bracketed group,
// and comparison writes each comparison with the NULL and wildcard rules of its field. Constants,
// variables and calls are evaluated during translation, so the statement holds their values.
// rec_filter is the entry point, and nested brackets recurse through translate until
// kFilterDepthMax levels, after which translation stops with EXPCALCERROR.
constexpr int kFilterDepthMax = 32;

// Group marks a bracketed operand, and also a side built from several operands. comparison treats
// a Group as neither a field nor a constant, so a side such as a field plus 1 gets none of the
// NULL rules.
enum class Kind { Field, Number, Text, Group };

struct Item {
    Kind kind = Kind::Number;
    std::string sql;   // as it goes into the statement
    std::string text;  // a text constant's value
    char type = 'A';   // a field's type
    bool zero = false; // a number constant 0
    // Taken from the token's op, so the last item holds kExEnd; translate reads it to decide how
    // each item joins the next.
    int op = 0;        // the operator after it
};

// Only spaces and tabs are removed, at either end.
std::string_view trimmed(StrRef s) {
    std::string_view t = sv(s);
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

bool is_comparison(int op) {
    return op == exop::Gt || op == exop::Lt || op == exop::Eq || op == exop::Ge || op == exop::Le ||
           op == exop::Ne || op == exop::Assign;
}
// At and Xor also join conditions, and op_sql has no case for them, Or or BitOr, so all four are
// written as OR.
bool is_joiner(int op) {
    return op == exop::And || op == exop::BitAnd || op == exop::Or || op == exop::BitOr || op == exop::At ||
           op == exop::Xor;
}

// Eq and Assign both become =, And and BitAnd become AND, and every operator without a case falls
// to OR.
std::string op_sql(int op) {
    switch (op) {
    case exop::Mul: return "*";
    case exop::Div: return "/";
    case exop::Round: return "!";
    case exop::Percent: return "%";
    case exop::Add: return "+";
    case exop::Sub: return "-";
    case exop::Gt: return ">";
    case exop::Lt: return "<";
    case exop::Eq:
    case exop::Assign: return "=";
    case exop::Ge: return ">=";
    case exop::Le: return "<=";
    case exop::Ne: return "<>";
    case exop::And:
    case exop::BitAnd: return "AND";
    default: return "OR";
    }
}

// Declared ahead because operand recurses into it for bracketed groups.
IER translate(std::string_view text, std::string* out, int depth);

// A field reference name{file}; false when the operand is not one.
bool field_ref(std::string_view t, int* file, int* field) {
    // A quoted operand is a text even when it ends in a brace.
    if (t.empty() || t.back() != '}' || t.front() == '\'' || t.front() == '"') return false;
    size_t open = t.find('{');
    if (open == std::string_view::npos || open == 0) return false;
    // For NAME{CUST}, open is 4, the file part is CUST (from 5, length 10-4-2) and the field part
    // is NAME; a failed resolve makes the operand a constant instead.
    return dict_resolve(sr(t.substr(open + 1, t.size() - open - 2)), sr(t.substr(0, open)), file, field) == 0;
}

IER operand(const ExToken& tk, int sign, Item* it, int depth) {
    std::string_view name = trimmed(tk.operand);
    // An empty name with brackets is a bracketed subexpression; a pending minus is kept outside it
    // as -(...).
    if (tk.paren && name.empty()) {
        std::string inner;
        if (IER st = translate(sv(tk.inner), &inner, depth + 1)) return st;
        it->kind = Kind::Group;
        it->sql = (sign < 0 ? "-(" : "(") + inner + ")";
        return 0;
    }
    int file = 0, field = 0;
    // A name followed by brackets is a call, so it is never taken as a field even if it ends in a
    // brace.
    if (!tk.paren && field_ref(name, &file, &field)) {
        FieldInfo fi;
        dict_field(file, field, &fi);
        it->kind = Kind::Field;
        it->type = fi.type;
        it->sql = (sign < 0 ? "-" : "") + sql_name(sv(fi.name));
        return 0;
    }
    // Anything else is a constant (a number, a text, a variable, a call):
    // its value is written, never its text.
    std::string whole = tk.paren ? std::string(name) + "(" + std::string(sv(tk.inner)) + ")" : std::string(name);
    // The scratch mark is released on every path, so texts produced by evaluation do not stay in
    // scratch space.
    ScratchMark m = scr_mark();
    Value v;
    IER st = ex_eval(sr(whole), &v);
    if (ier_fails(st)) {
        scr_release(m);
        return st;
    }
    if (v.is_text()) {
        // The sign is not applied to a text.
        it->kind = Kind::Text;
        it->text = std::string(sv(v.text));
        // An empty text stays NULL; comparison turns = or <> with it into IS NULL tests.
        it->sql = "NULL";
        IER ls = it->text.empty() ? IER(0) : sql_literal(it->text, &it->sql);
        if (ls) {
            scr_release(m);
            return err_raise(ls, mod::DataFile, "a text too long for a statement in a condition");
        }
    } else {
        // The sign gathered from leading minus operators is applied to the value, so two minuses
        // give back the plain number.
        Num n = sign < 0 ? -v.num : v.num;
        it->kind = Kind::Number;
        it->zero = n == 0;
        it->sql = std::string(sv(num_plain(n, num_precis())));
    }
    scr_release(m);
    return 0;
}

// A text compared with a number field must be a number.
IER as_number(Item* it) {
    std::string out;
    // sql_render with type N decides whether the text is a number, and a refusal is reported
    // together with the text.
    if (sql_render('N', it->text, &out)) return err_raise(ier::BADINPUTDATA, mod::DataFile, "not a number: " + it->text);
    it->kind = Kind::Number;
    it->sql = out;
    // The zero flag is set when the rendered number holds only signs, zeros and a point, as with
    // -0.00, so that an equality with it also matches NULL.
    it->zero = out.find_first_not_of("+-0.") == std::string::npos && out != "NULL";
    return 0;
}

// For A*_B the pattern is A%\_B: * is the only wildcard, and SQL's own %, _ and backslash are
// escaped so that they match themselves.
std::string like_pattern(const std::string& t) {
    std::string p;
    for (char c : t) {
        if (c == '*') p += '%';
        else if (c == '%' || c == '_' || c == '\\') p += std::string("\\") + c;
        else p += c;
    }
    return p;
}

std::string comparison(const Item& l, int op, Item& r, IER* st) {
    *st = 0;
    // The NULL rules below apply only when the left side is a single field, never a group or a
    // constant.
    bool numeric_field = l.kind == Kind::Field && sql_numeric_type(l.type);
    if (numeric_field && r.kind == Kind::Text && !r.text.empty())
        if ((*st = as_number(&r))) return {};
    bool eq = op == exop::Eq || op == exop::Assign;
    if (r.kind == Kind::Text && r.text.empty() && (eq || op == exop::Ne)) {
        // No row equals NULL: an empty text is matched as empty or NULL.
        bool date_field = l.kind == Kind::Field && (l.type == 'D' || l.type == 'F');
        // Numeric fields and fields of type D or F get only the NULL test, with no comparison to
        // an empty text.
        if (numeric_field || date_field) return l.sql + (eq ? " IS NULL" : " IS NOT NULL");
        return eq ? "(" + l.sql + " IS NULL OR " + l.sql + " = '')"
                  : "(" + l.sql + " IS NOT NULL AND " + l.sql + " <> '')";
    }
    // Only an equality turns * into a pattern; <> with a * compares the text as it stands.
    if (eq && r.kind == Kind::Text && r.text.find('*') != std::string::npos) {
        std::string pattern;
        if ((*st = sql_literal(like_pattern(r.text), &pattern)))
            return err_raise(*st, mod::DataFile, "a text too long for a statement in a condition"), std::string();
        // ILIKE makes the pattern match case-insensitive.
        return l.sql + " ILIKE " + pattern;
    }
    std::string cmp = l.sql + " " + op_sql(op) + " " + r.sql;
    // A NULL in a numeric column counts as 0. For AMT < 5 the result is (AMT IS NULL OR AMT < 5),
    // and = 0 also matches NULL, while > and >= do not.
    if (numeric_field && ((eq && r.kind == Kind::Number && r.zero) || op == exop::Lt || op == exop::Le))
        return "(" + l.sql + " IS NULL OR " + cmp + ")";
    return cmp;
}

IER translate(std::string_view text, std::string* out, int depth) {
    // The limit stops endless nesting of brackets.
    if (depth > kFilterDepthMax) return ier::EXPCALCERROR;
    std::vector<Item> items;
    StrRef t = sr(text);
    size_t pos = 0;
    int sign = 1;
    for (;;) {
        ExToken tk;
        if (IER st = ex_scan(t, pos, &tk)) return st;
        // An operand is empty when it has neither a name nor brackets; such a token is allowed
        // only as a leading sign.
        bool empty = trimmed(tk.operand).empty() && !tk.paren;
        // Leading + and - signs are gathered, so - - 3 flips the sign twice and gives 3.
        if (empty && (tk.op == exop::Sub || tk.op == exop::Add)) {
            if (tk.op == exop::Sub) sign = -sign;
            pos = tk.next;
            continue;
        }
        if (empty) return err_raise(ier::SINTAXERROR, mod::DataFile, "condition: " + std::string(text));
        // A condition is a single part, so a token that ends a part is a syntax error.
        if (tk.op == kExEndPart) return err_raise(ier::SINTAXERROR, mod::DataFile, "condition: " + std::string(text));
        Item it;
        if (IER st = operand(tk, sign, &it, depth)) return st;
        sign = 1;
        it.op = tk.op;
        items.push_back(std::move(it));
        if (tk.op == kExEnd) break;
        if (tk.op == exop::Discount) return err_raise(ier::SINTAXERROR, mod::DataFile, "condition: " + std::string(text));
        pos = tk.next;
    }
    // Written left to right; a comparison takes the operands up to the next
    // comparison or joiner as its right side.
    std::string sql;
    size_t i = 0;
    while (i < items.size()) {
        std::string left = items[i].sql;
        Item lhs = items[i];
        int op = items[i].op;
        size_t j = i + 1;
        // Arithmetic operators join the following operands onto the left side with no precedence
        // of their own, leaving precedence to SQL inside the written text.
        while (op > 0 && !is_comparison(op) && !is_joiner(op) && j < items.size()) {
            left += " " + op_sql(op) + " " + items[j].sql;
            lhs.kind = Kind::Group;
            op = items[j].op;
            j++;
        }
        lhs.sql = left;
        if (is_comparison(op) && j < items.size()) {
            Item rhs = items[j];
            int after = items[j].op;
            size_t k = j + 1;
            std::string right = rhs.sql;
            while (after > 0 && !is_comparison(after) && !is_joiner(after) && k < items.size()) {
                right += " " + op_sql(after) + " " + items[k].sql;
                rhs.kind = Kind::Group;
                after = items[k].op;
                k++;
            }
            rhs.sql = right;
            IER st = 0;
            // Items a(Add) b(Gt) c(And) d(Eq) e(End) give a + b > c AND d = e, with a + b passed
            // to comparison as a Group.
            sql += comparison(lhs, op, rhs, &st);
            if (st) return st;
            op = after;
            j = k;
        } else {
            sql += left;
        }
        // The joiner, or any other operator left over, goes between this comparison and the next.
        if (op > 0 && j < items.size()) sql += " " + op_sql(op) + " ";
        i = j;
    }
    *out = std::move(sql);
    return 0;
}

}  // namespace

IER rec_filter(StrRef condition, std::string* out) {
    out->clear();
    if (!sr_ok(condition)) return sr_status(condition);
    // With the RawSql bit set, the condition is already SQL and goes out untranslated.
    if (sysbit(AuxBit::RawSql)) {
        *out = std::string(sv(condition));
        return 0;
    }
    // A blank condition gives an empty clause and success.
    if (trimmed(condition).empty()) return 0;
    return translate(sv(condition), out, 0);
}

}  // namespace rt
