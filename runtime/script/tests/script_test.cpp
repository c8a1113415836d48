// The procedure compiler and interpreter.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "runtime/core/blocks.h"
#include "runtime/core/env.h"
#include "runtime/core/hooks.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysvar.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/layer.h"
#include "runtime/expr/vars.h"
#include "runtime/script/layer.h"
#include "runtime/script/proc.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using test::str;

// Everything the procedures print is gathered here; SetUp installs capture_print as the print port
// and clears the text for each test.
std::string g_printed;
void capture_print(int, int, StrRef t) { g_printed += str(t); }

// The procedures' layers, as the programs install them.
const Layer* const kLayers[] = {&kLayerCore, &kLayerExpr, &kLayerScript};

// The fixture installs the three layers, sends printing to g_printed, and runs each test in a
// temporary folder that is also the document path.
class ScriptTest : public test::RtTest {
protected:
    void SetUp() override {
        RtTest::SetUp();
        ASSERT_EQ(asm_install(kLayers), 0) << asm_refusal();
        script_ports().print = capture_print;
        g_printed.clear();
        in_ = std::make_unique<test::InFolder>(dir_.path);
        env_set(env::DocPath, sr(dir_.path));
    }
    void TearDown() override {
        in_.reset();
        // Script state is dropped before the layers are reset, and the variables go last.
        script_done();
        asm_reset();
        vars_done();
        RtTest::TearDown();
    }
    std::string put(const std::string& name, const std::string& text) { return dir_.put(name, text); }
    // Compiles text and gives (code, operand) of every instruction.
    std::vector<std::pair<int, int>> compiled(const std::string& text, IER* st = nullptr) {
        Handle index;
        IER s = proc_load_text(sr(text), &index);
        if (st) *st = s;
        std::vector<std::pair<int, int>> out;
        // A failed compile leaves nothing loaded, so there is nothing to read or unload.
        if (s) return out;
        for (int k = 0; k < proc_instructions(index); k++) {
            Instruction in = proc_instruction(index, k);
            out.push_back({in.code, in.operand});
        }
        // Unloading the compiled text keeps proc_count at 0 for the checks that follow.
        proc_unload(index);
        return out;
    }
    // With an empty entry the named file runs from its first statement, and flag 0 means no
    // isolation.
    IER run_file(const std::string& name, const std::string& entry = "") {
        return proc_run_by_name(sr(entry), sr(name), 0);
    }
    std::string var(const std::string& expr) {
        // Each read takes and releases its own scratch mark, so reading many variables does not
        // grow scratch.
        ScratchMark m = scr_mark();
        StrRef t = ex_text(sr(expr));
        std::string r = str(t);
        scr_release(m);
        return r;
    }
    test::TempDir dir_;
    std::unique_ptr<test::InFolder> in_;
};

using Code = std::vector<std::pair<int, int>>;

// Block statements compile to a code and a jump target, and every other statement to (0,0). For IF
// c / X=1 / ELSE / X=2 / ENDIF: IF (10) jumps to 3, just past ELSE; ELSE (9) jumps to 5, just past
// ENDIF; ENDIF (5) points back to ELSE at 2. Loops work the same way: the opener jumps past its
// LOOP, and the closer points back to the opener. Labels, DEF_FN lines, remarks and blank lines
// make no instruction, and a GOTO or GOSUB holds the index of the statement after its label.
TEST_F(ScriptTest, CompiledOperandsOfBlocks) {
    struct Case {
        const char* text;
        Code want;
    } cases[] = {
        {"IF c\nX=1\nELSE\nX=2\nENDIF", {{10, 3}, {0, 0}, {9, 5}, {0, 0}, {5, 2}}},
        {"IF c\nX=1\nENDIF\nY=1", {{10, 3}, {0, 0}, {5, 0}, {0, 0}}},
        {"DO_WHILE I<3\nI=I+1\nLOOP", {{12, 3}, {0, 0}, {6, 0}}},
        {"DO\nI=I+1\nLOOP_UNTIL I>3", {{15, 3}, {0, 0}, {8, 0}}},
        {":top\nX=1\nGOTO top\nGOSUB top", {{0, 0}, {1, 0}, {2, 0}}},
        {"; remark\n# remark\n// remark\n\n   \nREM text", {{0, 0}}},  // REM is an expression
        {"goto Next\n:Next\nGOTO Next", {{1, 1}, {1, 1}}},
        {":a\nX=1\n:a\nGOTO a", {{0, 0}, {1, 0}}},  // the first of two labels
        {":LOOP1 a comment\nGOTO LOOP1", {{1, 0}}},
        {"DEF_FN first\nX=1\nDEF_FN last", {{0, 0}}},
        {"IF(A>1)", {{0, 0}}},  // not the keyword IF
        {"if a\nendif", {{10, 2}, {5, 0}}},
        {"IF a\nX=1", {{10, 2}, {0, 0}}},  // left open: past the end, never back to the start
    };
    // Each case must compile with status 0 and give exactly the listed pairs.
    for (const Case& c : cases) {
        IER st = 0;
        EXPECT_EQ(compiled(c.text, &st), c.want) << c.text;
        EXPECT_EQ(st, 0) << c.text;
    }
}

TEST_F(ScriptTest, CompileErrors) {
    IER st = 0;
    err_detail_clear();
    // Labels are matched by case, so next does not find :Next.
    compiled("X=1\n:Next\nGOTO next", &st);
    EXPECT_EQ(st, ier::SINTAXERROR);
    EXPECT_EQ(str(err_detail_get()), "\r\nLabel 'next' in line 2 (+ remmarks) not found");
    err_detail_clear();
    compiled("; a remark\nX=1\nELSE", &st);
    EXPECT_EQ(st, ier::SINTAXERROR);
    EXPECT_NE(str(err_detail_get()).find("in line 2 (+ remmarks)"), std::string::npos) << str(err_detail_get());
    std::string deep;
    // Sixteen IF openers may be open at once; the 17th is refused.
    for (int i = 0; i < 17; i++) deep += "IF a\n";
    compiled(deep, &st);
    EXPECT_EQ(st, ier::OUTOFMEMORY) << "the 17th nested opener";
    std::string labels;
    // The label table takes 128 labels; the 129th is refused.
    for (int i = 0; i < 129; i++) labels += ":l" + std::to_string(i) + "\n";
    compiled(labels, &st);
    EXPECT_EQ(st, ier::OUTOFMEMORY) << "the 129th label";
    std::string entries;
    // The entry table takes 128 DEF_FN entries in the same way.
    for (int i = 0; i < 129; i++) entries += "DEF_FN e" + std::to_string(i) + "\n";
    compiled(entries, &st);
    EXPECT_EQ(st, ier::OUTOFMEMORY);
    // None of the refused compiles leaves a procedure loaded.
    EXPECT_EQ(proc_count(), 0);
}

TEST_F(ScriptTest, ManyStatementsAreNotBoundByTheStringTable) {
    // 16,383 statements of a file far larger than any string value.
    std::string big;
    // Each X=X+1 line is 6 bytes, so the file is about 98,000 bytes long.
    for (int i = 0; i < 16383; i++) big += "X=X+1\n";
    put("big.prc", big);
    Handle index;
    ASSERT_EQ(proc_load(sr("big.prc"), &index), 0);
    EXPECT_EQ(proc_instructions(index), 16383);
    // Every statement runs once, so X counts up to 16383.
    EXPECT_EQ(proc_run(index, 0), 0);
    EXPECT_EQ(var("X"), "16383");
    proc_unload(index);
    put("big.prc", big + "X=1\n");
    // One statement more than 16,383 is refused, and the table is left as it was.
    EXPECT_EQ(proc_load(sr("big.prc"), &index), ier::OUTOFMEMORY) << "16,384 statements";
    EXPECT_EQ(proc_count(), 0);
}

TEST_F(ScriptTest, MissingFileLeavesTheTableUnchanged) {
    Handle index;
    // An empty file is treated like a missing one.
    put("empty.prc", "");
    EXPECT_EQ(proc_load(sr("nosuch.prc"), &index), ier::FileNotFound);
    // The detail message names the file that was not found.
    EXPECT_EQ(str(err_detail_get()).find("nosuch.prc") != std::string::npos, true);
    EXPECT_EQ(proc_load(sr("empty.prc"), &index), ier::FileNotFound);
    EXPECT_EQ(proc_count(), 0);
    put("sub/found.prc", "X=7");
    // DocPath is a comma list searched in order: the first folder does not exist, and the second
    // is spelled SUB while the folder is sub, yet the file is still found.
    env_set(env::DocPath, sr(dir_.path + "/nothing," + dir_.path + "/SUB"));
    EXPECT_EQ(run_file("found.prc"), 0) << "found in the search path";
    EXPECT_EQ(var("X"), "7");
}

TEST_F(ScriptTest, LoopsAndSubroutinesCompute) {
    put("loops.prc",
        "S=0\nI=1\nDO_WHILE I<=10\n  GOSUB add\n  I=I+1\nLOOP\n"
        "F=1\nDO\n  F=F*2\nLOOP_UNTIL F>=64\n"
        "IF 'text'\n  T$='true'\nELSE\n  T$='false'\nENDIF\n"
        "RETURN\n:add\nS=S+I\nRETURN\n");
    EXPECT_EQ(run_file("loops.prc"), 0);
    EXPECT_EQ(var("S"), "55");
    EXPECT_EQ(var("F"), "64");
    EXPECT_EQ(var("T$"), "false") << "a text condition is false";
}

TEST_F(ScriptTest, CallsWithArgumentsAndLocalVariables) {
    // LOCALVARS takes the call's arguments in order, A# first and then B#.
    put("lib.prc",
        "DEF_FN add2\nLOCALVARS A#,B#\nR#=A#+B#\nEND\n"
        "DEF_FN greet\nLOCALVARS W$\nG$='hello '+W$\nEND\n");
    // A CALL without the third field runs isolated.
    put("isolated.prc", "CALL add2,'lib.prc' 10,20\n");
    EXPECT_EQ(run_file("isolated.prc"), 0);
    EXPECT_EQ(var("R#"), "") << "variables made by an isolated call go with it";
    // The first two calls pass 0 and are not isolated, so R# (first 3.5) and G$ exist before the
    // third, isolated call overwrites R# with 30.
    put("main.prc",
        "CALL add2,'lib.prc',0 1.5,2\n"
        "CALL greet,'lib.prc',0 'world'\n"
        "CALL add2,'lib.prc' 10,20\n");
    EXPECT_EQ(run_file("main.prc"), 0);
    EXPECT_EQ(var("R#"), "30") << "an isolated call still sets variables that existed before it";
    EXPECT_EQ(var("G$"), "hello world");
    EXPECT_EQ(proc_count(), 0) << "what a call loads it unloads";
    // An extra argument: the callee runs, then the call fails.
    put("extra.prc", "CALL add2,'lib.prc',0 1,2,3\n");
    err_detail_clear();
    EXPECT_EQ(run_file("extra.prc"), ier::SINTAXERROR);
    // The surplus argument is reported against LOCALVARS, and the argument stack is left empty.
    EXPECT_NE(str(err_detail_get()).find("LOCALVARS"), std::string::npos);
    EXPECT_EQ(st_count(grp::StkArgs), 0);
    // Too few arguments never take what is not theirs.
    put("few.prc", "CALL add2,'lib.prc',0 1\n");
    // With one argument for two LOCALVARS the call is refused without taking anything from the
    // stack.
    EXPECT_EQ(run_file("few.prc"), ier::SINTAXERROR);
    EXPECT_EQ(st_count(grp::StkArgs), 0);
    std::string many = "CALL add2,'lib.prc',0 1";
    // The first argument plus 16 more makes 17, one more than a call may pass.
    for (int i = 0; i < 16; i++) many += ",1";
    put("many.prc", many + "\n");
    EXPECT_EQ(run_file("many.prc"), ier::SINTAXERROR) << "17 arguments";
}

TEST_F(ScriptTest, EntriesOfLoadedProceduresAndReentry) {
    // A library stays loaded; its entries call each other.
    put("lib.prc",
        "DEF_FN outer\nN=N+1\nCALL inner\nN=N+100\nEND\n"
        "DEF_FN inner\nN=N+10\nEND\n");
    Handle index;
    ASSERT_EQ(proc_load(sr("lib.prc"), &index), 0);
    // With an empty file name the entry is looked up among the loaded procedures. Traced: N
    // becomes 1, then inner adds 10, then outer adds 100, giving 111.
    EXPECT_EQ(proc_run_by_name(sr("outer"), sr_empty(), 0), 0);
    EXPECT_EQ(var("N"), "111") << "the inner entry returned to its caller's position";
    // An unknown entry and an empty entry name are both syntax errors.
    EXPECT_EQ(proc_run_by_name(sr("nosuch"), sr_empty(), 0), ier::SINTAXERROR);
    EXPECT_EQ(proc_run_by_name(sr_empty(), sr_empty(), 0), ier::SINTAXERROR);
    proc_unload(index);
}

// Procedures are named by checked handles: unloading one moves the later
// ones down the table without losing them, and the unloaded one's handle is
// refused even when its table index holds another procedure.
TEST_F(ScriptTest, ProcedureHandlesOutliveMovesAndAreRefusedWhenStale) {
    // Each handle records which procedure it names, so a call with a handle checks that and does
    // not just trust the index.
    Handle a, b, c;
    ASSERT_EQ(proc_load_text(sr("A=1\n"), &a), 0);
    ASSERT_EQ(proc_load_text(sr("B=2\nB=B+1\n"), &b), 0);
    // Unloading a moves b down from index 1 to index 0.
    ASSERT_EQ(proc_unload(a), 0);
    EXPECT_EQ(proc_count(), 1);
    EXPECT_EQ(proc_instructions(b), 2) << "found though its index dropped";
    EXPECT_EQ(proc_run(b, 0), 0);
    EXPECT_EQ(var("B"), "3");
    ASSERT_EQ(proc_load_text(sr("C=4\n"), &c), 0);
    // b now sits at a's old index, so c takes the next index, one above it.
    EXPECT_EQ(c.index, a.index + 1);
    // proc_at gives a fresh handle for what is stored now at a's index, which is b with its two
    // statements.
    EXPECT_EQ(proc_instructions(proc_at(a.index)), 2) << "the old index holds another procedure now";

    // Each use with a refused handle gives a known result: INTERNALERROR, zero, END, an empty
    // statement or -1.
    struct Use {
        const char* what;
        bool (*refused)(Handle);
    } uses[] = {
        {"run", [](Handle h) { return proc_run(h, 0) == ier::INTERNALERROR; }},
        {"unload", [](Handle h) { return proc_unload(h) == ier::INTERNALERROR; }},
        {"instructions", [](Handle h) { return proc_instructions(h) == 0; }},
        {"instruction", [](Handle h) { return proc_instruction(h, 0).code == kw::END; }},
        {"statement", [](Handle h) { return proc_statement(h, 0).n == 0; }},
        {"entry", [](Handle h) { return proc_entry(h, sr("x")) == -1; }},
    };
    for (const Use& u : uses) {
        EXPECT_TRUE(u.refused(a)) << u.what;
        // An empty Handle{} is refused the same way.
        EXPECT_TRUE(u.refused(Handle{})) << u.what << " without a handle";
    }
    EXPECT_EQ(var("A"), "") << "the stale handle never ran the procedure now at its index";
    EXPECT_EQ(proc_count(), 2) << "nor unloaded it";
    EXPECT_EQ(str(proc_statement(c, 0)), "C=4");
    ASSERT_EQ(proc_unload(b), 0);
    ASSERT_EQ(proc_unload(c), 0);
    // Once both are unloaded, index 0 holds nothing.
    EXPECT_TRUE(hnd_none(proc_at(0)));
}

// A procedure unloaded in the middle of its own run (here by a command
// handler) ends the run with 141 instead of reading its freed block.
Handle g_running;
// The handler takes only BOUNDS and unloads the procedure that is running the command; every other
// code passes on with NotMine.
IER unload_running(int code, const ArgumentList&) {
    if (code != kw::BOUNDS) return ier::NotMine;
    return proc_unload(g_running);
}

TEST_F(ScriptTest, AProcedureUnloadedUnderItsRunStops) {
    cmd_register(cmdlevel::Devices, unload_running);  // tried first
    ASSERT_EQ(proc_load_text(sr("X=1\nBOUNDS\nX=2\n"), &g_running), 0);
    // The run stops after BOUNDS with INTERNALERROR, so X=2 never runs.
    EXPECT_EQ(proc_run(g_running, 0), ier::INTERNALERROR);
    EXPECT_EQ(var("X"), "1");
    EXPECT_EQ(proc_count(), 0);
}

TEST_F(ScriptTest, ExecResultIsExactlyOneValue) {
    put("calc.prc", "DEF_FN twice\nV=21\nV*2\nEND\nDEF_FN none\nRETURN\n");
    Handle index;
    ASSERT_EQ(proc_load(sr("calc.prc"), &index), 0);
    // A value pushed before the run stays below the result, so the count shows that exactly one
    // value was added.
    st_push(grp::StkResults, sr("foreign"));
    // With runf::Result, the value of the last expression statement, V*2 = 42, is pushed as the
    // run's result.
    EXPECT_EQ(proc_run_by_name(sr("twice"), sr_empty(), runf::Result), 0);
    EXPECT_EQ(st_count(grp::StkResults), 2);
    EXPECT_EQ(str(st_top(grp::StkResults)), "42");
    st_pop(grp::StkResults);
    EXPECT_EQ(proc_run_by_name(sr("none"), sr_empty(), runf::Result), 0);
    EXPECT_EQ(st_count(grp::StkResults), 2) << "an entry that computed nothing still gives one (empty) result";
    EXPECT_EQ(str(st_top(grp::StkResults)), "");
    // Popping down to 0 empties the results stack for the later tests.
    st_popto(grp::StkResults, 0);
    proc_unload(index);
}

// A procedure file must be a regular file: a device that never ends or a
// pipe nobody writes would hang the program that calls it.
TEST_F(ScriptTest, OnlyRegularFilesAreProcedures) {
    // A FIFO in the test folder stands for a pipe nobody writes.
    std::string fifo = dir_.path + "/pipe.prc";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A device, a FIFO and a folder are each refused, both by CALL from a procedure and by
    // proc_load, and the detail names the path.
    for (std::string name : {std::string("/dev/zero"), fifo, dir_.path}) {
        put("c.prc", "CALL x,'" + name + "'\n");
        err_detail_clear();
        EXPECT_EQ(run_file("c.prc"), ier::FileNotFound) << name;
        EXPECT_NE(str(err_detail_get()).find(name), std::string::npos) << str(err_detail_get());
        Handle index;
        EXPECT_EQ(proc_load(sr(name), &index), ier::FileNotFound) << name;
    }
    EXPECT_EQ(proc_count(), 0);
}

TEST_F(ScriptTest, GosubDepthAndReturnOutside) {
    put("deep.prc", "N=0\n:again\nN=N+1\nGOSUB again\n");
    // GOSUB nests to 64; the 65th is refused with PRCSTCKERROR after N has become 65.
    EXPECT_EQ(run_file("deep.prc"), ier::PRCSTCKERROR);
    EXPECT_EQ(var("N"), "65") << "64 nested GOSUBs, the 65th refused";
    put("ret.prc", "X=1\nRETURN\nX=2\n");
    // A RETURN with no GOSUB ends the run normally, so X=2 never runs.
    EXPECT_EQ(run_file("ret.prc"), 0);
    EXPECT_EQ(var("X"), "1");
    put("remarks.prc", "; nothing\n# at all\n");
    // A file of remarks alone runs as an empty procedure, while an empty file is not found.
    EXPECT_EQ(run_file("remarks.prc"), 0);
}

// The stores as the business programs set them up (512 KiB and 512 marks
// of scratch area).
class ScriptAppStoresTest : public ScriptTest {
protected:
    void SetUp() override {
        // The stores are sized before the base SetUp creates them, and TearDown puts back the
        // default size only after tearing down.
        mem_settings(512, -1);
        ScriptTest::SetUp();
    }
    void TearDown() override {
        ScriptTest::TearDown();
        mem_settings(kScratchDefaultKiB, -1);
    }
};

// A procedure that calls itself, by CALL or through EXEC$, with or without
// arguments, reaches the bound on nested calls and fails with a message;
// the process lives on and the stacks are back where they were.
TEST_F(ScriptAppStoresTest, RecursiveCallsAreBounded) {
    // Detail text expected when the nesting bound is reached.
    const std::string deep = "procedure calls nested deeper than 64";
    struct Case {
        const char* lib;
        const char* start;
        IER want;
        std::string says;
    } cases[] = {
        {"DEF_FN g\nN=N+1\nCALL g\nEND\n", "g", ier::PRCSTCKERROR, deep},
        {"DEF_FN s\nCALL g,'',0 1\nEND\nDEF_FN g\nLOCALVARS A\nN=A\nCALL g,'',0 A+1\nEND\n", "s",
         ier::PRCSTCKERROR, deep},
        {"DEF_FN s\nCALL g 1\nEND\nDEF_FN g\nLOCALVARS A\nN=N+1\nCALL g A+1\nEND\n", "s",
         ier::PRCSTCKERROR, deep},
        {"DEF_FN g\nN=N+1\nEXEC$('g')\nEND\n", "g", ier::PRCSTCKERROR, deep},
        {"DEF_FN g\nN=N+1\nIF EXEC$('h')='x'\nENDIF\nEND\nDEF_FN h\nCALL g\nEND\n", "h",
         ier::PRCSTCKERROR, deep},
        // Each call loads the file again: the block table of the test's
        // stores (64 entries) runs out before the nesting bound.
        {"DEF_FN g\nN=N+1\nCALL g,'rec.prc',0\nEND\n", "g", ier::OUTOFMEMORY, " g,'rec.prc',0"},
    };
    // Each case loads rec.prc, runs it isolated from its start entry, and checks that the failure
    // leaves the argument stack, the results stack, the procedure table and scratch as they were.
    for (const Case& c : cases) {
        put("rec.prc", c.lib);
        Handle index;
        ASSERT_EQ(proc_load(sr("rec.prc"), &index), 0) << c.lib;
        ScratchMark m = scr_mark();
        ex_effect(sr("N=0"));
        err_detail_clear();
        int args = st_count(grp::StkArgs), results = st_count(grp::StkResults);
        EXPECT_EQ(proc_run_by_name(sr(c.start), sr_empty(), runf::Isolate), c.want) << c.lib;
        std::string detail = str(err_detail_get());
        EXPECT_NE(detail.find(c.says), std::string::npos) << c.lib << detail;
        // N counts the levels entered, so it must show real recursion (more than 1) and stay
        // within kProcCallDepth.
        int n = std::atoi(var("N").c_str());
        EXPECT_GT(n, 1) << c.lib;
        EXPECT_LE(n, kProcCallDepth) << c.lib;
        EXPECT_EQ(st_count(grp::StkArgs), args) << c.lib;
        EXPECT_EQ(st_count(grp::StkResults), results) << c.lib;
        EXPECT_EQ(proc_count(), index + 1) << c.lib << ": what the calls loaded went again";
        EXPECT_EQ(scr_mark(), m) << c.lib;
        proc_unload(index);
    }
    // The bound is on nesting, not on the number of calls made one after
    // another; and after a refusal calls work again.
    put("seq.prc", "DEF_FN one\nK=K+1\nEND\nDEF_FN many\nI=0\nDO_WHILE I<200\nCALL one\nI=I+1\nLOOP\nEND\n");
    Handle index;
    ASSERT_EQ(proc_load(sr("seq.prc"), &index), 0);
    ex_effect(sr("K=0"));
    EXPECT_EQ(proc_run_by_name(sr("many"), sr_empty(), 0), 0);
    EXPECT_EQ(var("K"), "200");
    proc_unload(index);
}

TEST_F(ScriptTest, ErrorsReportTheStatement) {
    put("bad.prc", "; first\nX=1\n\nY='a'-1\nZ=3\n");
    err_detail_clear();
    // Text minus number stops the run with TypeMismatch.
    EXPECT_EQ(run_file("bad.prc"), ier::TypeMismatch);
    // The blank line and the remark are not counted: Y='a'-1 is statement 2.
    EXPECT_NE(str(err_detail_get()).find("Line: 2 (+ remmarks):\r\n Y='a'-1"), std::string::npos) << str(err_detail_get());
    EXPECT_EQ(var("Z"), "") << "nothing after the error ran";
    put("cmd.prc", "WINMENU 'a','b'\n");
    err_detail_clear();
    // No registered level takes WINMENU here, so it is a syntax error; once every level is
    // cleared, as in the next test, the same command gives FEATUREREMOVED.
    EXPECT_EQ(run_file("cmd.prc"), ier::SINTAXERROR) << "a command no level takes";
    EXPECT_NE(str(err_detail_get()).find("WINMENU 'a','b'"), std::string::npos) << str(err_detail_get());
    put("shell.prc", "SHELL 'ls'\n");
    // SHELL is refused with FEATUREREMOVED.
    EXPECT_EQ(run_file("shell.prc"), ier::FEATUREREMOVED);
}

int g_seen_code = 0;
std::string g_seen_args;
// The fake level takes only WINMENU and records each argument as t: or n: with its text, so the
// test sees how the arguments were evaluated.
IER fake_level7(int code, const ArgumentList& a) {
    if (code != kw::WINMENU) return ier::NotMine;
    g_seen_code = code;
    g_seen_args.clear();
    for (int i = 0; i < a.count; i++) g_seen_args += (a.arg[i].is_text ? "t:" : "n:") + str(a.arg[i].text) + ";";
    return 0;
}
// Level 1 takes only RC_WRITE, so a command that no level takes still passes on to the next level.
IER fake_level1(int code, const ArgumentList&) { return code == kw::RC_WRITE ? IER(0) : IER(ier::NotMine); }

TEST_F(ScriptTest, CommandChainPassesCodesUpward) {
    cmd_register(cmdlevel::AppFirst + 1, fake_level7);
    cmd_register(cmdlevel::Data, fake_level1);
    // A level number of kCmdLevels or more is ignored, so fake_level7 is registered only once.
    cmd_register(kCmdLevels, fake_level7);  // beyond the last level: ignored
    put("cmds.prc", "WINMENU 'Pick','a,b',1+2\nRC_WRITE 0\n");
    EXPECT_EQ(run_file("cmds.prc"), 0);
    EXPECT_EQ(g_seen_code, kw::WINMENU);
    // The comma inside 'a,b' stays in one text argument, and 1+2 reaches the handler as the number
    // 3.
    EXPECT_EQ(g_seen_args, "t:Pick;t:a,b;n:3;");
    // Clearing every level leaves no handler for either command.
    for (int l = 0; l < kCmdLevels; l++) cmd_register(l, nullptr);
    EXPECT_EQ(run_file("cmds.prc"), ier::FEATUREREMOVED) << "no handler at all";
}

TEST_F(ScriptTest, RuntimeCommands) {
    test::BoxRecorder boxes;
    boxes.answer = 3;  // No
    put("f.txt", "x");
    put("cmds.prc",
        "MESSAGE 'Saved'\nMESSAGE 'Delete?','yes'\nA=_STAT\nKILL 'f.txt'\n"
        "LOCATE 2,5\nPRINT 'ab'\nPRINT 'cd'\nWAIT 1\n");
    EXPECT_EQ(run_file("cmds.prc"), 0);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].caption, "Information Message");
    // The second, two-argument MESSAGE opens a box of another kind (5) than the first.
    EXPECT_EQ(boxes.boxes[1].kind, 5);
    EXPECT_EQ(var("A"), "") << "No: _STAT 0";
    EXPECT_FALSE(dir_.exists("f.txt"));
    // PRINT adds no line break at the print port, so the two texts join.
    EXPECT_EQ(g_printed, "abcd");
}

TEST_F(ScriptTest, TraceWritesOneLinePerStatement) {
    // TRACE set to 9 makes the run write one line per statement executed to PrcLog.txt in the
    // folder.
    sysv_set(sysv::TRACE, 9);
    put("t.prc", "I=0\nDO_WHILE I<2\nI=I+1\nLOOP\n");
    EXPECT_EQ(run_file("t.prc"), 0);
    std::string log = dir_.read("PrcLog.txt");
    // I=0, then twice DO_WHILE, I=I+1, LOOP, then the last DO_WHILE.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 8) << log;
    // Each line starts with the statement number and a tab.
    EXPECT_EQ(log.substr(0, 6), "1\t I=0");
    EXPECT_NE(log.find("2\tDO_WHILE I<2\r\n"), std::string::npos) << log;
}

// The stubs stand in for the cancel request and for closing the script windows; the tests set them
// through script_ports.
bool g_cancel = false;
bool cancel_now() { return g_cancel; }
int g_closed = 0;
void count_close() { g_closed++; }

TEST_F(ScriptTest, CancelAndCleanUp) {
    script_ports().cancel_requested = cancel_now;
    script_ports().close_script_windows = count_close;
    g_cancel = true;
    put("c.prc", "X=1\n");
    // A cancel requested before the first statement ends the run with UserCanceled.
    EXPECT_EQ(run_file("c.prc"), ier::UserCanceled);
    g_cancel = false;
    g_closed = 0;
    put("fail.prc", "X='a'*2\n");
    EXPECT_EQ(run_file("fail.prc"), ier::TypeMismatch);
    EXPECT_EQ(g_closed, 1) << "a failed whole run is cleaned up too";
    put("lib.prc", "DEF_FN e\nX=1\n");
    Handle index;
    ASSERT_EQ(proc_load(sr("lib.prc"), &index), 0);
    g_closed = 0;
    EXPECT_EQ(proc_run_by_name(sr("e"), sr_empty(), 0), 0);
    EXPECT_EQ(g_closed, 0) << "a run started at an entry point cleans nothing";
    proc_unload(index);
}

// A procedure run through EXEC$ that ends with 122 (a menu the person
// left) gives its caller's expression statement a status below 128, which
// the caller ignores; a stop the person asked for (Esc while the callee
// ran) stops every run out to the outermost.
bool cancel_once() {
    // The flag is read and cleared at once, so a request to stop is seen by one check only.
    bool c = g_cancel;
    g_cancel = false;
    return c;
}
// WINMENU ends as a menu the person left; WINSELECT raises the cancel flag, as Esc pressed in that
// window would.
IER menu_left_or_box(int code, const ArgumentList&) {
    if (code == kw::WINMENU) return ier::UserCanceled;
    if (code == kw::WINSELECT) {
        g_cancel = true;  // Esc pressed in the window it selected
        return 0;
    }
    return ier::NotMine;
}

TEST_F(ScriptTest, ExecOfACancelledProcedureLeavesItsCallerRunning) {
    script_ports().cancel_requested = cancel_once;
    // Level 7 takes both commands before any default handling.
    cmd_register(7, menu_left_or_box);
    g_cancel = false;
    put("lib.prc", "DEF_FN pick\nWINMENU 'a','b'\nX=1\nEND\nDEF_FN stop\nWINSELECT 1\nY=1\nEND\n");
    Handle index;
    ASSERT_EQ(proc_load(sr("lib.prc"), &index), 0);
    // The bare EXEC$ and the assigned EXEC$ both run pick, which ends at its menu; the caller goes
    // on, and R$ keeps kept.
    put("caller.prc", "R$='kept'\nEXEC$('pick')\nR$=EXEC$('pick')\nB=2\n");
    EXPECT_EQ(run_file("caller.prc"), 0);
    EXPECT_EQ(var("B"), "2") << "the caller went on";
    EXPECT_EQ(var("X"), "") << "the callee stopped at its menu";
    EXPECT_EQ(var("R$"), "kept") << "a run that gave no result assigns nothing";
    EXPECT_EQ(st_count(grp::StkResults), 0);
    put("stopped.prc", "EXEC$('stop')\nC=3\n");
    // stop raises the flag in WINSELECT, so the callee stops before Y=1, and the stop ends the
    // caller before C=3.
    EXPECT_EQ(run_file("stopped.prc"), ier::UserCanceled);
    EXPECT_EQ(var("Y"), "");
    EXPECT_EQ(var("C"), "") << "the person's stop reached the caller";
    put("after.prc", "D=4\n");
    // cancel_once cleared the flag, so the next run is not stopped.
    EXPECT_EQ(run_file("after.prc"), 0) << "the stop ended with the run it stopped";
    EXPECT_EQ(var("D"), "4");
    proc_unload(index);
}

TEST_F(ScriptTest, ExecFunctionRunsAProcedure) {
    put("calc.prc", "DEF_FN sq\nV=7\nV*V\nEND\n");
    Handle index;
    ASSERT_EQ(proc_load(sr("calc.prc"), &index), 0);
    // EXEC$ gives the last value its entry computed, 7*7 = 49, and takes it off the results stack.
    EXPECT_EQ(var("EXEC$('sq')"), "49");
    EXPECT_EQ(st_count(grp::StkResults), 0);
    proc_unload(index);
}

}  // namespace
}  // namespace rt
