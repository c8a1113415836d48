// The built-in functions that reach files, data-file records, procedures
// and the string table, called through the evaluator.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/core/hooks.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysvar.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/func.h"
#include "runtime/expr/layer.h"
#include "runtime/expr/recport.h"
#include "runtime/expr/vars.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using test::str;

// Two data files: 1 "clients" with three records and 2 "notes" with none.
// Every call is written to g_log so that a test sees what reached the port.
std::string g_log;

// Only data files 1 and 2 exist for the fake port.
bool known(int file) { return file == 1 || file == 2; }

// Takes a name or its number as text and gives 0 for any other name.
int fake_file_number(StrRef name) {
    std::string n = str(name);
    if (n == "clients" || n == "1") return 1;
    if (n == "notes" || n == "2") return 2;
    return 0;
}
// Writes the count even for an unknown file, then reports FILEOUTBOUND for it.
IER fake_record_count(int file, long long* count) {
    *count = file == 1 ? 3 : 0;
    return known(file) ? IER(0) : IER(ier::FILEOUTBOUND);
}
// Logs every argument that FILEFIND passed on, so a test can see the defaults it filled in. Key A1
// answers 0, ZZ answers 2 and any other key answers 1.
IER fake_find(StrRef key, int file, int index, int flags) {
    g_log = "find " + str(key) + " " + std::to_string(file) + " " + std::to_string(index) + " " + std::to_string(flags);
    if (!known(file)) return ier::FILEOUTBOUND;
    return str(key) == "A1" ? 0 : str(key) == "ZZ" ? 2 : 1;
}
// Answers 3 for every call, so a test can tell a plain relation from the work-relation hook, which
// answers 4.
IER fake_relate(int file, int a, int b, int flags, StrRef raw) {
    g_log = "relate " + std::to_string(file) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
            std::to_string(flags) + " " + str(raw);
    return 3;
}
// Only action 6 answers 2. The log lines in the tests show 'TOP' becoming 2, 'BOTTOM' becoming 6,
// and an empty action or 'nxt' becoming 5.
IER fake_locate(int action, int file) {
    g_log = "locate " + std::to_string(action) + " " + std::to_string(file);
    if (!known(file)) return ier::FILEOUTBOUND;
    return action == 6 ? 2 : 0;  // BOT: the end of the file
}
IER fake_select(StrRef list) {
    g_log = "select " + str(list);
    return 0;
}
IER fake_key_text(int file, int index, int buffer, int segments, StrRef* out) {
    if (!known(file)) return ier::FILEOUTBOUND;
    *out = scr_copy(sr("K" + std::to_string(file) + "." + std::to_string(index) + "." + std::to_string(buffer) +
                       "." + std::to_string(segments)));
    return 0;
}
// File 1 reports 7, so IER() with file 1 current evaluates to 7.
IER fake_last_status(int file, IER* st) {
    *st = file == 1 ? 7 : 0;
    return known(file) ? IER(0) : IER(ier::FILEOUTBOUND);
}
// Accepts only the reference text NAME{clients}. Buffer 2 gives "Old" and any other buffer gives
// "Smith".
IER fake_field_chars(StrRef ref, int buffer, StrRef* out) {
    if (str(ref) != "NAME{clients}") return ier::SINTAXERROR;
    *out = scr_copy(sr(buffer == 2 ? "Old" : "Smith"));
    return 0;
}
// An aggregate initializer, so the functions must appear in the order of RecordPort's members.
const RecordPort kFake{fake_file_number, fake_record_count, fake_find,       fake_relate,     fake_locate,
                       fake_select,      fake_key_text,     fake_last_status, fake_field_chars};

IER fake_work_relation(int file, int a, int b, int flags, StrRef raw) {
    g_log = "work " + std::to_string(file) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
            std::to_string(flags) + " " + str(raw);
    return 4;
}

// A procedure runner: leaves "ran:name:args" on stack 30; the procedure
// FAIL ends with 163.
IER fake_exec(StrRef name, StrRef args) {
    // FAIL returns before pushing, so the results stack is left as it was.
    if (str(name) == "FAIL") return ier::BADINPUTDATA;
    return st_push(grp::StkResults, sr("ran:" + str(name) + ":" + str(args)));
}

// _EMPTY$ gives an empty reference, and a name that does not start with _SCR gives an error value.
// Any other name gives a text carrying the name and the mode it was asked with.
StrRef fake_screen_field(StrRef name, int mode, StrRef) {
    if (str(name) == "_EMPTY$") return sr_empty();
    if (str(name).rfind("_SCR", 0) != 0) return sr_err(ier::BADINPUTDATA);
    return scr_copy(sr("field:" + str(name) + ":" + std::to_string(mode)));
}

// One expression, the value it must print and, optionally, the log it must leave.
struct Case {
    const char* text;
    const char* want;  // a number as printed, a text in quotes, or "error N"
    const char* log = "";  // what reached the record port, when it matters
};

// The expression layer alone, as the programs install it.
const Layer* const kLayers[] = {&kLayerCore, &kLayerExpr};

// Installs the core and expression layers, clears the log and takes a scratch mark before each
// test. TearDown releases the mark and undoes the rest in reverse order.
class FnFileTest : public test::RtTest {
protected:
    void SetUp() override {
        RtTest::SetUp();
        ASSERT_EQ(asm_install(kLayers), 0) << asm_refusal();
        g_log.clear();
        // Marked after the install, so the release frees only what the test itself took.
        m_ = scr_mark();
    }
    void TearDown() override {
        scr_release(m_);
        asm_reset();
        vars_done();
        RtTest::TearDown();
    }
    // The value as rtcli prints it: numbers plainly, texts in quotes.
    std::string eval(const std::string& text) {
        Value v;
        IER s = ex_eval(sr(text), &v);
        // A status of 128 or more is a failure and is shown as "error N". A lower status still
        // yields a value, which is printed.
        if (s >= 128) return "error " + std::to_string(s);
        return v.is_text() ? "'" + str(v.text) + "'" : str(num_plain(v.num, num_precis()));
    }
    void run(std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            g_log.clear();
            EXPECT_EQ(eval(c.text), c.want) << c.text;
            // An empty log text means the case does not check the log.
            if (*c.log) {
                EXPECT_EQ(g_log, c.log) << c.text;
            }
        }
    }
    ScratchMark m_ = 0;
};


// Variables persist from case to case within one run, so _CURFIL=1 also serves the later
// FILELOCATE and KEY$ calls that name no file. FILEREL hands its last argument to the port as raw
// text, not evaluated. With four arguments the file is the current one: FILEREL(2;1;4;X=1) logs
// "relate 1 2 1 4 X=1". A text where a number belongs fails with 128, and a missing relation fails
// with 147.
TEST_F(FnFileTest, RecordFunctionsReachThePort) {
    rec_set_port(&kFake);
    run({
        {"FN#FLEN('clients')", "3"},
        {"FN#FLEN(1)", "3"},
        {"FN#FLEN('notes')", "0"},
        {"FILEFIND('A1';'clients')", "0", "find A1 1 0 0"},
        {"FILEFIND('B';2;3;4)", "1", "find B 2 3 4"},
        {"FILEFIND(12;2)", "1", "find 12 2 0 0"},
        {"_CURFIL=1;FILEFIND('ZZ')", "2", "find ZZ 1 0 0"},  // the current file by default
        {"FILEFIND('A1';'nosuch')", "error 161"},
        {"FILEFIND('A1';7)", "error 161"},
        {"FILELOCATE('TOP';2)", "0", "locate 2 2"},
        {"FILELOCATE('';2)", "0", "locate 5 2"},  // NXT by default
        {"FILELOCATE('nxt')", "0", "locate 5 1"},
        {"FILELOCATE('BOTTOM')", "2", "locate 6 1"},
        {"FILELOCATE(18;1)", "0", "locate 18 1"},
        {"FILELOCATE('XYZ')", "error 147"},
        {"FILELOCATE(19)", "error 147"},
        {"KEY$()", "'K1.0.1.0'"},
        {"KEY$(2;3;2;1)", "'K2.3.2.1'"},
        {"KEY$('notes')", "'K2.0.1.0'"},
        {"KEY$(0)", "''"},
        {"IER()", "7"},
        {"IER('notes')", "0"},
        {"IER(9)", "error 161"},
        {"FILESEL('1;2,3')", "0", "select 1;2,3"},
        {"FN$FLDS(NAME{clients})", "'Smith'"},
        {"FN$FLDS(NAME{clients};1+1)", "'Old'"},
        {"FILEREL(2;1;4;X=1)", "3", "relate 1 2 1 4 X=1"},
        {"FILEREL(2;3;1;0;NAME{clients}='a,b')", "3", "relate 2 3 1 0 NAME{clients}='a,b'"},
        {"FILEREL(2;1;'x';X=1)", "error 128"},
        {"FILEREL(2;1;4)", "error 147"},
    });
}

// No port is set here, so every function that needs a data file fails. The exceptions are FN#FLEN,
// which gives 0, and KEY$() with no file, which gives an empty text.
TEST_F(FnFileTest, WithoutDataLayerNoFileExists) {
    run({
        {"FN#FLEN('clients')", "0"},
        {"FILEFIND('A1')", "error 161"},
        {"FILEFIND('A1';'clients')", "error 161"},
        {"FILELOCATE('NXT')", "error 161"},
        {"KEY$()", "''"},
        {"KEY$(3)", "error 161"},
        {"IER()", "error 161"},
        {"FILESEL('RESTORE')", "error 161"},
        {"FILEREL(1;2;0;X=1)", "error 161"},
        {"FN$FLDS(NAME{clients})", "error 161"},
    });
}

// The work-relation hook gets the call only when _UPSTAT is 4 and the flags carry 4. In every
// other case fake_relate answers.
TEST_F(FnFileTest, WorkRelationDuringAnAccumulation) {
    rec_set_port(&kFake);
    hk_register_as(fake_work_relation, hook::WorkRelation);
    run({
        {"_UPSTAT=4;FILEREL(1;2;3;4;X=1)", "4", "work 1 2 3 4 X=1"},
        {"_UPSTAT=4;FILEREL(1;2;3;1;X=1)", "3", "relate 1 2 3 1 X=1"},  // no create flag
        {"_UPSTAT=1;FILEREL(1;2;3;4;X=1)", "3", "relate 1 2 3 4 X=1"},  // no accumulation
    });
}

// Each call fails on its argument count alone, without any port or file being touched.
TEST_F(FnFileTest, ArgumentCounts) {
    run({
        {"FN#FLEN()", "error 147"},
        {"FN#FLEN(1;2)", "error 147"},
        {"FILEFIND()", "error 147"},
        {"FILEFIND(1;2;3;4;5)", "error 147"},
        {"FILELOCATE()", "error 147"},
        {"FILESEL()", "error 147"},
        {"KEY$(1;2;3;4;5)", "error 147"},
        {"IER(1;2)", "error 147"},
        {"EXEC$()", "error 147"},
        {"READ$()", "error 147"},
        {"WRITE('a';1)", "error 147"},
        {"_$(1;2;3;4)", "error 147"},
        {"FN$FLDS()", "error 147"},
        {"FN$FLDS(X$;1;2)", "error 147"},
    });
}

// A name that no data file matches is measured on disk in bytes, and %TEMP% in the name is taken
// from the environment.
TEST_F(FnFileTest, FileLengthByName) {
    test::TempDir dir;
    test::InFolder in(dir.path);
    dir.put("data.txt", "12345");
    // Points %TEMP% at the test folder. It is unset afterwards so that later tests do not see it.
    setenv("TEMP", dir.path.c_str(), 1);
    run({
        {"FN#FLEN('data.txt')", "5"},
        {"FN#FLEN('%TEMP%/data.txt')", "5"},
        {"FN#FLEN('missing.txt')", "0"},
        {"FN#FLEN('')", "0"},
    });
    unsetenv("TEMP");
    // A data file of that name is counted, not the file on disk.
    dir.put("clients", "123456789");
    // Once the port knows the name, its record count of 3 wins over the 9 bytes on disk.
    rec_set_port(&kFake);
    EXPECT_EQ(eval("FN#FLEN('clients')"), "3");
}

// WRITE with -3 replaces the file and -1 appends to it. A positive offset overwrites at that
// zero-based byte: "hello" plus "!" with "E" at 1 gives "hEllo!". READ$ takes a zero-based offset
// and a length. A number is written as its text, and a missing folder yields 131 as the value, not
// as an error.
TEST_F(FnFileTest, ReadAndWriteNamedFiles) {
    test::TempDir dir;
    test::InFolder in(dir.path);
    run({
        {"WRITE('a.txt';-3;'hello')", "0"},
        {"WRITE('a.txt';-1;'!')", "0"},
        {"WRITE('a.txt';1;'E')", "0"},
        {"READ$('a.txt')", "'hEllo!'"},
        {"READ$('a.txt';2;3)", "'llo'"},
        {"READ$('a.txt';4)", "'o!'"},
        {"READ$('a.txt';0;0)", "''"},
        {"READ$('missing.txt')", "''"},
        {"READ$('a.txt';0;65536)", "error 168"},
        {"WRITE('a.txt';-3;12)", "0"},
        {"READ$('a.txt')", "'12'"},
        {"WRITE('nofolder/a.txt';-1;'x')", "131"},
        {"WRITE('a.txt';-3;'')", "0"},
    });
    // Replacing the content with an empty text removes the file.
    EXPECT_FALSE(dir.exists("a.txt"));
    // A file longer than a string value is refused, never read in part.
    dir.put("big.txt", std::string(70000, 'b'));
    run({
        {"READ$('big.txt')", "error 168"},
        {"READ$('big.txt';69995)", "'bbbbb'"},
        {"READ$('big.txt';0;3)", "'bbb'"},
    });
}

// FILESEL with 8 opens read-only and returns a handle of at least 3. READ$ with -1 reads the next
// line, ending at CRLF or LF. With a length it reads raw bytes from the current position: in
// "one\r\ntwo\nthree", reading 3 at 5 leaves the position at 8, so the next 100 bytes are
// "\nthree". A closed or unknown handle reads as empty. With 2 the file opens for writing, and
// WRITE returns the count of bytes written.
TEST_F(FnFileTest, ReadAndWriteHandles) {
    test::TempDir dir;
    test::InFolder in(dir.path);
    dir.put("l.txt", "one\r\ntwo\nthree");
    run({
        {"H=FILESEL('l.txt';8);H>=3", "1"},
        {"READ$(H)", "'one'"},
        {"READ$(H;-1)", "'two'"},
        {"READ$(H;-1)", "'three'"},
        {"READ$(H;-1)", "''"},
        {"READ$(H)", "'one'"},  // offset 0 by default
        {"READ$(H;0;3)", "'one'"},
        {"READ$(H;5;3)", "'two'"},
        {"READ$(H;-1;100)", "'\nthree'"},
        {"READ$(H;-1;100)", "''"},
        {"READ$(H;0;0)", "''"},
        {"WRITE(H;-1;'x')", "65535"},  // opened read-only
        {"FILESEL(H)", "0"},
        {"READ$(H)", "''"},
        {"FILESEL('missing.txt';8)", "65535"},
        {"W=FILESEL('w.txt';2);WRITE(W;-1;'abc')", "3"},
        {"WRITE(W;1;'Z')", "1"},
        {"READ$(W;0;10)", "'aZc'"},
        {"FILESEL(W)", "0"},
        {"READ$(77)", "''"},
    });
    EXPECT_EQ(dir.read("w.txt"), "aZc");
}

// With -2 the list is merged into the file. Each name=expression entry is evaluated now, and an
// empty value is 0. The entries in the list come first, in their order, followed by the old
// entries the list did not replace. The old line breaks become ";". A text that holds an
// apostrophe is written in double quotes. The merged file is then evaluated.
TEST_F(FnFileTest, WriteMergesEntriesAndEvaluatesTheFile) {
    test::TempDir dir;
    test::InFolder in(dir.path);
    struct Merge {
        const char* old;  // nullptr: no file
        const char* list;
        const char* want;
    };
    for (const Merge& c : std::initializer_list<Merge>{
             {"A=1;B$='old';C=3", "B$=\"new\"+\"!\",D=2*3,E=,C=0", "B$='new!';D=6;E=0;C=0;A=1"},
             {"A=1\r\nB=2\n\nX$='a;b'\n", "B=1/4", "B=.25;A=1;X$='a;b'"},
             {nullptr, "N#=-1/20,T$=S$", "N#=-.05;T$=\"it's\""},
             {"A=1", "", "A=1"},
         }) {
        // Set again on every pass, because the third case reads S$.
        eval("S$=\"it's\"");
        if (c.old) dir.put("cfg.dat", c.old);
        else std::filesystem::remove(std::filesystem::path(dir.path) / "cfg.dat");
        EXPECT_EQ(eval(std::string("WRITE('cfg.dat';-2;'") + c.list + "')"), "0") << c.list;
        EXPECT_EQ(dir.read("cfg.dat"), c.want) << c.list;
    }
    // The file was evaluated: its variables hold the values written.
    run({
        {"N#", "-0.05"},
        {"T$", "'it's'"},
        {"X$", "'a;b'"},
        {"B", "0"},  // an integer variable: .25 is 0
        {"D", "6"},
        {"B$", "'new!'"},
    });
}

// Each failed merge must leave the 50000-byte file exactly as it was, whether the list fails to
// evaluate, lacks '=' or would grow the text past one string value.
TEST_F(FnFileTest, FailedMergeLeavesTheOldFileWhole) {
    test::TempDir dir;
    test::InFolder in(dir.path);
    const std::string old = "A=1;P$='" + std::string(50000, 'p') + "'";
    eval("V$='" + std::string(16000, 'v') + "'");
    struct Fail {
        const char* list;
        const char* want;
    };
    for (const Fail& c : std::initializer_list<Fail>{
             {"A=2,B$=\"x\"+1", "error 128"},   // a value that cannot be evaluated
             {"A=2,B", "error 147"},            // an entry without '='
             {"W$=V$", "error 168"},            // the new text would not fit a string value
         }) {
        dir.put("cfg.dat", old);
        EXPECT_EQ(eval(std::string("WRITE('cfg.dat';-2;'") + c.list + "')"), c.want) << c.list;
        EXPECT_EQ(dir.read("cfg.dat"), old) << c.list;
    }
    // A is still 0, so the old file was not evaluated.
    EXPECT_EQ(eval("A"), "0");  // the file was not evaluated either
    // A folder where the file should be: the replacement fails and leaves
    // the folder, its content and no temporary file behind.
    dir.put("box.dat/inside", "kept");
    EXPECT_EQ(eval("WRITE('box.dat';-2;'A=2')"), "131");
    EXPECT_EQ(dir.read("box.dat/inside"), "kept");
    int entries = 0;
    // Counts the entries other than cfg.dat. Only box.dat may be there, so a leftover temporary
    // file would make the count 2.
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) entries += e.path().filename() != "cfg.dat";
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(eval("A"), "0");
}

TEST_F(FnFileTest, StringTable) {
    run({
        {"_$(9;11;'abc')", "'abc'"},
        {"_$(9;11)", "'abc'"},
        {"_$(9;13)", "''"},
        {"_$(9;12;5)", "'5'"},
        {"_$(9;-1)", "error 147"},
        {"_$(39)", "error 159"},
        {"_$()", "''"},
        {"_$(31;0;'x');_$(31;0;'y')", "'y'"},
        {"_$(31)", "'y'"},
        {"_$(31;-1)", "'x'"},   // pops, then the new top
        {"_$(31;-1)", "''"},
        {"_$(31;-3)", "''"},    // popping an empty stack is no error
        {"_$(31;-2;'z')", "''"},  // pushed, then popped
        {"_$(37;0;'q1');_$(37;0;'q2')", "'q1'"},  // a queue gives its first line
        {"_$(37;-1)", "'q2'"},
        {"_$(.envvar;.dialog;'a,b');_$(.envvar;.dialog)", "'a,b'"},
        // Stack 35 holds the arguments of the calls in progress.
        {"_$(35)", "''"},
        {"_$(35;0;'x')", "error 147"},
        {"_$(35;-1)", "error 147"},
    });
    // No call may leave anything on the argument stack.
    EXPECT_EQ(st_count(grp::StkArgs), 0);
}

TEST_F(FnFileTest, ExecRunsProceduresAndConfigurationFiles) {
    test::TempDir dir;
    test::InFolder in(dir.path);
    dir.put("conf.dat", "Q=4\r\nR$='z'");
    run({
        {"EXEC$('PROC')", "error 148"},
        {"EXEC$('conf.dat')", "''"},
        {"Q", "4"},
        {"R$", "'z'"},
        {"EXEC$('missing.dat')", "error 164"},
    });
    EXPECT_NE(str(err_detail_get()).find("missing.dat"), std::string::npos);
    err_detail_clear();
    EXPECT_EQ(eval("EXEC$('PROC')"), "error 148");
    EXPECT_NE(str(err_detail_get()).find("EXEC$()"), std::string::npos);
    hk_register_as(fake_exec, hook::ExecProc);
    int before = st_count(grp::StkResults);
    run({
        {"EXEC$('PROC';'a,b')", "'ran:PROC:a,b'"},
        {"EXEC$('PROC')", "'ran:PROC:'"},
        {"EXEC$('FAIL')", "error 163"},
    });
    EXPECT_EQ(st_count(grp::StkResults), before);  // the results were taken off
}

// SQLCHILD runs its arguments one level deeper. Inside, _SQLSTK counts the depth, and _CURROW and
// _IER start at 0. After the call they are restored, even when an argument fails. Seven nested
// levels run; at the eighth, nothing runs and M stays 0.
TEST_F(FnFileTest, SqlChildRunsOneLevelDeeper) {
    run({
        {"_CURROW=5;_IER=3;SQLCHILD(A=_SQLSTK;B=_CURROW;_IER=9;_CURROW=8)", "0"},
        {"A", "1"},
        {"B", "0"},
        {"_SQLSTK", "0"},
        {"_CURROW", "5"},
        {"_IER", "3"},
        {"SQLCHILD()", "0"},
        // Seven levels are allowed; the eighth is refused and nothing of it runs.
        {"SQLCHILD(SQLCHILD(SQLCHILD(SQLCHILD(SQLCHILD(SQLCHILD(SQLCHILD(L=_SQLSTK)))))))", "0"},
        {"L", "7"},
        {"M=0;SQLCHILD(SQLCHILD(SQLCHILD(SQLCHILD(SQLCHILD(SQLCHILD(SQLCHILD(SQLCHILD(M=1))))))))", "error 159"},
        {"M", "0"},
        {"_SQLSTK", "0"},
        {"SQLCHILD(_CURROW=2;'a'+1)", "error 128"},
        {"_SQLSTK", "0"},
        {"_CURROW", "5"},
    });
}

// FN$FLDS gives a variable as stored: a text as is, a number as its text, an array element by an
// index expression. Index 9, beyond the size set by N#(4), fails, and so does a wrong count of
// indices. _SCR names go to the field resolver with mode 1 by default. A name the resolver cannot
// give fails with 147.
TEST_F(FnFileTest, FieldsArraysAndVariablesAsStored) {
    hk_register_as(fake_screen_field, hook::FieldResolver);
    run({
        {"X$='a,b';FN$FLDS(X$)", "'a,b'"},
        {"N#=1.5;FN$FLDS(N#)", "'1.5'"},
        {"N#(4);N#(3)=2.5;FN$FLDS(N#(1+2))", "'2.5'"},
        {"FN$FLDS(N#(9))", "error 168"},
        {"FN$FLDS(N#(1;2))", "error 149"},
        {"FN$FLDS(_SCR1$;2)", "'field:_SCR1$:2'"},
        {"FN$FLDS(_SCR1$)", "'field:_SCR1$:1'"},
        {"FN$FLDS(_EMPTY$)", "error 147"},
        {"FN$FLDS(NOPE$)", "error 147"},
    });
}

}  // namespace
}  // namespace rt
