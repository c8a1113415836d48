// Work files: records kept by key in local private files while an
// accumulation runs.
#include "runtime/data/workfile.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/layer.h"
#include "runtime/data/rec.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/func.h"
#include "runtime/expr/layer.h"
#include "runtime/expr/vars.h"
#include "runtime/core/startup.h"
#include "runtime/script/layer.h"
#include "runtime/script/proc.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using test::str;

constexpr int kMoveTop = 0x24, kMoveNext = 0x12, kMovePrev = 0x16, kMoveBottom = 0x20;

// Names of the files in a folder.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

// The layers of record access, as the programs install them.
const Layer* const kLayers[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql, &kLayerDict, &kLayerRec};

class WorkFileTest : public test::RtTest {
protected:
    void SetUp() override {
        RtTest::SetUp();
        ASSERT_EQ(asm_install(kLayers), 0) << asm_refusal();
        m_ = scr_mark();
        const char* t = std::getenv("TMPDIR");
        old_tmp_ = t ? t : "";
        had_tmp_ = t != nullptr;
        setenv("TMPDIR", tmp_.path.c_str(), 1);
        // W: K (4), NAME (5), AMT (6); key 1 on K, key 2 on NAME.
        ASSERT_EQ(dict_open(0, sr("W"), sr_empty(), &file_), 0);
        ASSERT_EQ(dict_add_field(sr("K"), 4, 'A'), 0);
        ASSERT_EQ(dict_add_field(sr("NAME"), 5, 'A'), 0);
        ASSERT_EQ(dict_add_field(sr("AMT"), 6, 'N'), 0);
        KeySegment k1{0, 4}, k2{4, 5};
        ASSERT_EQ(dict_add_key(file_, 1, &k1), 0);
        ASSERT_EQ(dict_add_key(file_, 1, &k2), 0);
        dict_complete(file_ + 1);
    }
    void TearDown() override {
        wf_close_all();
        if (had_tmp_) setenv("TMPDIR", old_tmp_.c_str(), 1);
        else unsetenv("TMPDIR");
        scr_release(m_);
        dict_clear();
        script_done();
        asm_reset();
        vars_done();
        RtTest::TearDown();
    }
    IER put(const std::string& k, const std::string& name, const std::string& amt = "0") {
        dict_clear_record(file_);
        dict_set(file_, 1, sr(k));
        dict_set(file_, 2, sr(name));
        dict_set(file_, 3, sr(amt));
        return wf_insert(file_);
    }
    std::string field(int f) {
        StrRef v{};
        EXPECT_EQ(dict_value(file_, f, 1, &v), 0);
        std::string s = str(v);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        while (!s.empty() && s.front() == ' ') s.erase(0, 1);
        return s;
    }
    // "K/NAME" of every record by next moves from the first, on key k.
    std::string walk(int key = 1) {
        std::string out;
        IER st = wf_find(file_, key, sr_empty(), 0x02);  // the first entry
        if (st > 1) return out;
        for (;;) {
            out += field(1) + "/" + field(2) + " ";
            if (wf_move(file_, kMoveNext)) break;
        }
        return out;
    }
    test::TempDir tmp_;
    std::string old_tmp_;
    bool had_tmp_ = false;
    int file_ = 0;
    ScratchMark m_ = 0;
};

TEST_F(WorkFileTest, EqualKeysKeepTheirOrderOfInsertion) {
    ASSERT_EQ(wf_open(file_, 0), 2) << "a new work file is empty";
    EXPECT_EQ(put("B", "n1"), 0);
    EXPECT_EQ(put("A", "n2"), 0);
    EXPECT_EQ(put("B", "n3"), 6) << "a repeated key is reported";
    EXPECT_EQ(put("C", "n4"), 0);
    EXPECT_EQ(put("B", "n5"), 6);
    EXPECT_EQ(wf_count(file_), 5);
    EXPECT_EQ(walk(), "A/n2 B/n1 B/n3 B/n5 C/n4 ");
    EXPECT_EQ(walk(2), "B/n1 A/n2 B/n3 C/n4 B/n5 ");
    EXPECT_EQ(wf_find(file_, 1, sr("B"), 0), 0);
    EXPECT_EQ(field(2), "n1") << "Find gives the first of equal keys";
    EXPECT_EQ(wf_find(file_, 1, sr("AB"), 0), 1) << "none equal: on the next greater";
    EXPECT_EQ(wf_find(file_, 1, sr("Z"), 0), 2);
}

TEST_F(WorkFileTest, MovesStopAtBothEnds) {
    ASSERT_EQ(wf_open(file_, 0), 2);
    EXPECT_EQ(wf_move(file_, kMoveTop), 2) << "an empty work file";
    for (const char* k : {"A", "B", "C"}) put(k, k);
    struct Step {
        int flags;
        IER want;
        const char* key;  // the record shown after the step ("" cleared)
    } steps[] = {
        // previous carries the read-next bit: it stays on the first record
        {kMoveTop, 0, "A"},  {kMovePrev, 1, "A"}, {kMoveNext, 0, "B"}, {kMoveBottom, 0, "C"},
        {kMoveNext, 2, ""},  {kMovePrev, 0, "B"}, {0x01, 3, ""},       {kMoveTop, 0, "A"},
        {0x14, 1, ""},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(wf_move(file_, s.flags), s.want) << std::hex << s.flags;
        EXPECT_EQ(field(1), s.key) << std::hex << s.flags;
    }
}

TEST_F(WorkFileTest, FindOfAnEmptyValueSearchesOneBlank) {
    ASSERT_EQ(wf_open(file_, 0), 2);
    put("B", "b");
    EXPECT_EQ(wf_find(file_, 1, sr_empty(), 0), 1);
    EXPECT_EQ(wf_find(file_, 1, sr_empty(), 0x02), 1);
    EXPECT_EQ(field(1), "B") << "status 1 with ReadNext reads the next greater";
    put(" ", "blank");
    EXPECT_EQ(wf_find(file_, 1, sr_empty(), 0), 0);
    EXPECT_EQ(field(2), "blank");
    // Not found with Clear: a record ready to insert under that key.
    EXPECT_EQ(wf_find(file_, 1, sr("Q"), 0x01), 2);
    EXPECT_EQ(field(1), "Q");
    EXPECT_EQ(field(2), "");
}

// The lists start with room for 64 entries: the 65th insertion writes the
// index out (free count, record count, free list, key lists) and reads it
// back with twice the room; the order of the records does not change.
TEST_F(WorkFileTest, TheIndexGrowsThroughItsFile) {
    ASSERT_EQ(wf_open(file_, 0), 2);
    std::string bytes;
    for (int i = 64; i >= 1; i--) ASSERT_EQ(put("K" + std::to_string(100 + i), "n" + std::to_string(i)), 0);
    ASSERT_EQ(wf_index_bytes(file_, &bytes), 0);
    EXPECT_EQ(bytes.size(), 0u) << "nothing spilled while the room lasts";
    ASSERT_EQ(put("K000", "n0"), 0);
    ASSERT_EQ(wf_index_bytes(file_, &bytes), 0);
    ASSERT_EQ(bytes.size(), (2 + 2 * 64) * 4u);
    std::vector<uint32_t> ints(bytes.size() / 4);
    std::memcpy(ints.data(), bytes.data(), bytes.size());
    EXPECT_EQ(ints[0], 0u) << "free count";
    EXPECT_EQ(ints[1], 64u) << "record count";
    // Key 1 was inserted in descending order: record 63 (K101) first.
    for (uint32_t i = 0; i < 64; i++) EXPECT_EQ(ints[2 + i], 63 - i) << i;
    // Key 2 (NAME n64..n1 as text) is sorted by its text.
    std::vector<uint32_t> k2(ints.begin() + 66, ints.end());
    EXPECT_TRUE(std::is_permutation(k2.begin(), k2.end(), ints.begin() + 2));
    std::string w = walk();
    EXPECT_EQ(w.substr(0, 18), "K000/n0 K101/n1 K1");
    EXPECT_EQ(wf_count(file_), 65);
    // A thousand more keep their order (the room doubles each time).
    for (int i = 999; i >= 0; i--) ASSERT_EQ(put("Y" + std::to_string(1000 + i).substr(1), "m"), 0);
    ASSERT_EQ(wf_find(file_, 1, sr("Y301"), 0), 0);
    ASSERT_EQ(wf_move(file_, kMoveNext), 0);
    EXPECT_EQ(field(1), "Y302");
    EXPECT_EQ(wf_count(file_), 1065);
}

TEST_F(WorkFileTest, WriteMovesTheRecordInTheChangedKeyOnly) {
    ASSERT_EQ(wf_open(file_, 0), 2);
    put("A", "x");
    put("B", "y");
    put("C", "z");
    ASSERT_EQ(wf_find(file_, 1, sr("B"), 0), 0);
    EXPECT_EQ(wf_write(file_), 0) << "an unchanged record writes nothing";
    dict_set(file_, 2, sr("a"));
    ASSERT_EQ(wf_write(file_), 0);
    EXPECT_EQ(walk(1), "A/x B/a C/z ");
    EXPECT_EQ(walk(2), "B/a A/x C/z ");
    ASSERT_EQ(wf_find(file_, 1, sr("A"), 0), 0);
    dict_set(file_, 1, sr("D"));
    ASSERT_EQ(wf_write(file_), 0);
    EXPECT_EQ(walk(1), "B/a C/z D/x ");
}

// A scan whose expression raises the key visits each record once and ends.
TEST_F(WorkFileTest, KeyScanThatRewritesKeysVisitsEachRecordOnce) {
    ASSERT_EQ(wf_open(file_, 0), 2);
    put("A1", "a");
    put("A2", "b");
    put("A3", "c");
    put("B1", "d");
    ASSERT_EQ(wf_find(file_, 1, sr("B1"), 0), 0);
    ASSERT_EQ(wf_key_scan(file_, 1, sr("A"), 0, sr("K{W}='AZ',AMT{W}=AMT{W}+1")), 0);
    EXPECT_EQ(field(1), "B1") << "the file's record comes back";
    EXPECT_EQ(walk(), "AZ/a AZ/b AZ/c B1/d ");
    for (const char* k : {"a", "b", "c"}) {
        ASSERT_EQ(wf_find(file_, 2, sr(k), 0), 0);
        EXPECT_EQ(field(3), "1") << k;
    }
    // A missing key is inserted when asked for, and scanned.
    sysv_set(sysv::RELRES, 0);
    ASSERT_EQ(wf_key_scan(file_, 1, sr("C7"), 0x04, sr("AMT{W}=AMT{W}+5")), 0);
    EXPECT_EQ(sysv_get(sysv::RELRES), kRelresInserted);
    ASSERT_EQ(wf_find(file_, 1, sr("C7"), 0), 0);
    EXPECT_EQ(field(3), "5");
    // Without the flag nothing is added.
    ASSERT_EQ(wf_key_scan(file_, 1, sr("C8"), 0, sr("AMT{W}=1")), 0);
    EXPECT_EQ(wf_find(file_, 1, sr("C8"), 0), 2);
}

TEST_F(WorkFileTest, NoFileIsLeftBehind) {
    ASSERT_EQ(wf_open(file_, 0), 2);
    put("A", "a");
    EXPECT_TRUE(files_in(tmp_.path).empty()) << "the files are private to this process from the start";
    EXPECT_EQ(wf_close(file_), 0);
    EXPECT_TRUE(files_in(tmp_.path).empty());
    EXPECT_FALSE(wf_is_open(file_));
    // A process killed with its work file open leaves nothing either.
    pid_t pid = fork();
    if (pid == 0) {
        if (wf_open(file_, 0) != 2 || put("A", "a") != 0) _exit(1);
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(files_in(tmp_.path).empty());
}

TEST_F(WorkFileTest, AnUnusableTemporaryFolderGives138) {
    setenv("TMPDIR", (tmp_.path + "/missing").c_str(), 1);
    int16_t upstat = sysv_get(sysv::UPSTAT);
    EXPECT_EQ(wf_open(file_, 0), ier::DISKOPENERROR);
    EXPECT_FALSE(wf_is_open(file_));
    EXPECT_EQ(sysv_get(sysv::UPSTAT), upstat) << "the busy bit is put back";
    EXPECT_TRUE(files_in(tmp_.path).empty());
}

TEST_F(WorkFileTest, ReopenWithTheSameFlagsKeepsTheRecords) {
    ASSERT_EQ(wf_open(file_, 1), 2);
    put("A", "a");
    EXPECT_EQ(wf_open(file_, 1), 0);
    EXPECT_EQ(wf_count(file_), 1);
    EXPECT_EQ(wf_open(file_, 0), 2) << "other flags: a new, empty work file";
    EXPECT_EQ(wf_count(file_), 0);
}

}  // namespace
}  // namespace rt
