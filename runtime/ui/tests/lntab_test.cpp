// Line tables: columns written and read back by type, lines inserted and
// deleted as a document's lines are, capacity and the three-table limit,
// handles refused once their table is gone, and the resolver of hook slot 2
// seen from expressions (nested bindings put back what was there).
#include "runtime/ui/lntab.h"

#include <string>
#include <vector>

#include "runtime/core/assembly.h"
#include "runtime/core/hooks.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/layer.h"
#include "runtime/expr/value.h"
#include "runtime/expr/vars.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

const Layer* const kLayers[] = {&kLayerCore, &kLayerExpr};

class LnTabTest : public test::RtTest {
protected:
    void SetUp() override {
        RtTest::SetUp();
        ASSERT_EQ(asm_install(kLayers), 0) << asm_refusal();
        m_ = scr_mark();
    }
    void TearDown() override {
        lt_reset();
        scr_release(m_);
        asm_reset();
        RtTest::TearDown();
    }
    // Art (A5), qty (N3), price (N7): a line of 15 characters.
    Handle open(int capacity = 5) {
        Handle h;
        EXPECT_EQ(lt_open({{"ART$", 5, 'A'}, {"QTY", 3, 'N'}, {"PRICE#", 7, '2'}}, capacity, 2, &h), 0);
        return h;
    }
    // The lines as "a|b|c/..." for the assertions.
    static std::string lines(Handle h) {
        std::string out;
        for (int l = 1; l <= lt_count(h); l++) {
            if (l > 1) out += "/";
            for (int c = 1; c <= lt_columns(h); c++) {
                std::string v;
                EXPECT_EQ(lt_get(h, l, c, &v), 0);
                out += (c > 1 ? "|" : "") + v;
            }
        }
        return out;
    }
    static void fill(Handle h, const std::vector<std::vector<std::string>>& rows) {
        for (size_t l = 0; l < rows.size(); l++)
            for (size_t c = 0; c < rows[l].size(); c++)
                ASSERT_EQ(lt_set(h, int(l + 1), int(c + 1), rows[l][c]), 0) << l << "," << c;
    }
    std::string eval(const std::string& e) {
        Value v;
        IER st = ex_eval(sr(e), &v);
        if (st) return "status " + std::to_string(st);
        return v.is_text() ? std::string(sv(v.text)) : std::to_string(v.num / 100);
    }
    ScratchMark m_{};
};

TEST_F(LnTabTest, ColumnsKeepTheirPlaceAndType) {
    Handle h = open();
    fill(h, {{"pen", "12", "1.50"}});
    std::string line;
    ASSERT_EQ(lt_line(h, 1, &line), 0);
    EXPECT_EQ(line, "pen   12   1.50") << "text left, numbers right, each at its offset";
    EXPECT_EQ(lt_width(h), 15);
    // A text is cut to its column; a number that does not fit is refused
    // and the line keeps what it held.
    EXPECT_EQ(lt_set(h, 1, 1, "pencils"), 0);
    EXPECT_EQ(lt_set(h, 1, 2, "1234"), ier::DATAOUTBOUND);
    EXPECT_EQ(lines(h), "penci|12|1.50");
    // A line one past the used ones is appended; further on is refused.
    EXPECT_EQ(lt_set(h, 3, 1, "x"), ier::DATAOUTBOUND);
    EXPECT_EQ(lt_set(h, 2, 1, "ink"), 0);
    EXPECT_EQ(lt_count(h), 2);
    EXPECT_EQ(lt_column_by_name(h, "_price#"), 3);
    EXPECT_EQ(lt_column_by_name(h, "art"), 1);
    EXPECT_EQ(lt_column_by_name(h, "none"), 0);
}

TEST_F(LnTabTest, InsertAndDeleteMoveTheLines) {
    Handle h = open();
    fill(h, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    ASSERT_EQ(lt_set_current(h, 2), 0);
    ASSERT_EQ(lt_insert(h, 2), 0);
    EXPECT_EQ(lines(h), "a|1|/||/b|2|/c|3|");
    EXPECT_EQ(lt_current(h), 2) << "the new empty line is the current one";
    EXPECT_TRUE(lt_line_blank(h, 2));
    ASSERT_EQ(lt_delete(h, 2), 0);
    EXPECT_EQ(lines(h), "a|1|/b|2|/c|3|");
    // Deleting the last line leaves the current line on the new last line.
    ASSERT_EQ(lt_set_current(h, 3), 0);
    ASSERT_EQ(lt_delete(h, 3), 0);
    EXPECT_EQ(lt_current(h), 2);
    EXPECT_EQ(lines(h), "a|1|/b|2|");
    // The freed line is blank: a line appended there holds nothing old.
    ASSERT_EQ(lt_set(h, 3, 3, "9.00"), 0);
    EXPECT_EQ(lines(h), "a|1|/b|2|/||9.00");
    ASSERT_EQ(lt_delete(h, 1), 0);
    ASSERT_EQ(lt_delete(h, 1), 0);
    ASSERT_EQ(lt_delete(h, 1), 0);
    EXPECT_EQ(lt_count(h), 0);
    EXPECT_EQ(lt_current(h), 0);
    EXPECT_EQ(lt_delete(h, 1), ier::DATAOUTBOUND);
}

TEST_F(LnTabTest, TrailingBlankLinesAndFlags) {
    Handle h = open();
    fill(h, {{"a"}, {""}, {"c"}});
    ASSERT_EQ(lt_insert(h, 4), 0);
    ASSERT_EQ(lt_insert(h, 5), 0);
    EXPECT_EQ(lt_count(h), 5);
    EXPECT_EQ(lt_last_filled(h), 3) << "a blank line inside counts, the blank tail does not";
    EXPECT_EQ(lt_flags(h) & (ltf::Changed | ltf::Drawn), ltf::Changed | ltf::Drawn);
    ASSERT_EQ(lt_set_flags(h, 0, ltf::Changed | ltf::Drawn), 0);
    ASSERT_EQ(lt_set(h, 1, 1, "a"), 0);
    EXPECT_EQ(lt_flags(h), 0) << "writing what a line holds changes nothing";
    ASSERT_EQ(lt_set(h, 1, 1, "b"), 0);
    EXPECT_EQ(lt_flags(h) & ltf::Changed, ltf::Changed);
    ASSERT_EQ(lt_clear(h), 0);
    EXPECT_EQ(lt_count(h), 0);
    EXPECT_EQ(lt_last_filled(h), 0);
    EXPECT_EQ(lines(h), "");
}

TEST_F(LnTabTest, CapacityAndTheTableLimit) {
    Handle h = open(2);
    fill(h, {{"a"}, {"b"}});
    EXPECT_EQ(lt_insert(h, 1), ier::DATAOUTBOUND) << "a full table takes no line";
    EXPECT_EQ(lt_set(h, 3, 1, "c"), ier::DATAOUTBOUND);
    EXPECT_EQ(lines(h), "a||/b||") << "and loses none";
    Handle d;
    EXPECT_EQ(lt_open({{"X", 1, 'A'}}, 0, 2, &d), 0);
    EXPECT_EQ(lt_capacity(d), kLineCapacityDefault);
    Handle e;
    EXPECT_EQ(lt_open({{"X", 1, 'A'}}, 3, 2, &e), 0);
    Handle f;
    EXPECT_EQ(lt_open({{"X", 1, 'A'}}, 3, 2, &f), ier::DATAOUTBOUND) << "three tables at most";
    EXPECT_EQ(lt_open({}, 3, 2, &f), ier::BADINPUTDATA);
    EXPECT_EQ(lt_open({{"X", 1, 'A'}}, kLineCapacityMax + 1, 2, &f), ier::BADINPUTDATA);
    // A closed table's handle is refused, also once its slot holds another.
    ASSERT_EQ(lt_close(d), 0);
    EXPECT_FALSE(lt_valid(d));
    EXPECT_EQ(lt_count(d), -1);
    EXPECT_EQ(lt_set(d, 1, 1, "x"), ier::BADINPUTDATA);
    ASSERT_EQ(lt_open({{"X", 1, 'A'}}, 3, 2, &f), 0);
    EXPECT_EQ(f.index, d.index);
    EXPECT_FALSE(lt_valid(d));
    EXPECT_EQ(lt_close(d), ier::BADINPUTDATA);
    EXPECT_EQ(lt_count(f), 0);
}

TEST_F(LnTabTest, ExpressionsReadTheBoundTable) {
    Handle h = open();
    fill(h, {{"pen", "2", "1.50"}, {"ink", "3", "4.25"}});
    ASSERT_EQ(lt_set_current(h, 2), 0);
    // Nothing bound: these are array elements (undeclared here).
    const std::string unbound = eval("_GRID9$(1)");
    EXPECT_NE(unbound, "");
    EXPECT_EQ(eval("_GRID1$()"), unbound);
    LtBinding outer;
    ASSERT_EQ(lt_bind(h, &outer), 0);
    EXPECT_EQ(eval("_GRID1$()"), "ink");
    EXPECT_EQ(eval("_GRID3#(1)*2"), "3");
    EXPECT_EQ(eval("_QTY(0)+_QTY(1)"), "5");
    EXPECT_EQ(eval("_GRID9$(1)"), unbound) << "no such column: the array, as unbound";
    // A pad over another table, then back.
    Handle p;
    ASSERT_EQ(lt_open({{"NOTE$", 10, 'A'}}, 3, 1, &p), 0);
    ASSERT_EQ(lt_set(p, 1, 1, "inner"), 0);
    LtBinding inner;
    ASSERT_EQ(lt_bind(p, &inner), 0);
    EXPECT_EQ(eval("_GRID1$()"), "inner");
    lt_unbind(inner);
    EXPECT_EQ(eval("_GRID1$()"), "ink");
    EXPECT_TRUE(lt_bound() == h);
    lt_unbind(outer);
    EXPECT_EQ(hk_get(hook::LineColumn), nullptr);
    ASSERT_EQ(lt_close(p), 0);
}

}  // namespace
}  // namespace rt
