// File structures and the data dictionary: the dictionary files, record
// buffers, field references, FILESTRUCT and the start-up load.
#include "runtime/data/dict.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/env.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/vars.h"
#include "runtime/data/layer.h"
#include "runtime/expr/layer.h"
#include "runtime/script/layer.h"
#include "runtime/script/proc.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using test::str;

// Dictionary lines as an editor of dictionaries writes them.
std::string header(int nn, const std::string& folder, int cls, const std::string& name) {
    // Builds a structure header "NN*folder*CCname"; header(1, "DATA", 5, "Orders") gives
    // "01*DATA*05Orders\r\n". The class is padded to two digits by hand, so 12 stays "12".
    char b[16];
    std::snprintf(b, sizeof b, "%02d", nn);
    std::string c = std::to_string(cls);
    if (c.size() < 2) c = "0" + c;
    return std::string(b) + "*" + folder + "*" + c + name + "\r\n";
}
// Columns 10-12 the width, 14 the type, 15 on the name.
std::string field(int width, char type, const std::string& name, int nn = 1) {
    // field(10, 'A', "CODE") gives "01       010 ACODE   \r\n"; the trailing blanks test that the
    // loader trims names.
    char b[32];
    std::snprintf(b, sizeof b, "%02d       %03d %c", nn, width, type);
    return b + name + "   \r\n";
}
std::string key(int nn, const std::string& groups) { return std::to_string(nn) + " <" + groups + ">\r\n"; }
// A key group: four-digit 1-based offset and three-digit length; seg(11, 5) is "0011005", which
// the dictionary holds as offset 10.
std::string seg(int offset1, int length) {
    char b[16];
    std::snprintf(b, sizeof b, "%04d%03d", offset1, length);
    return b;
}

// A key segment as key_of reports it: 0-based offset, length, and the 1-based field the segment is
// mapped to.
struct Seg {
    int offset, length, field;
    bool operator==(const Seg& o) const { return offset == o.offset && length == o.length && field == o.field; }
};
// Lets gtest print Seg vectors when a comparison fails.
std::ostream& operator<<(std::ostream& o, const Seg& s) {
    return o << "{" << s.offset << "," << s.length << " f" << s.field << "}";
}

// The layers of record access, as the programs install them.
const Layer* const kLayers[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql, &kLayerDict, &kLayerRec};

class DictTest : public test::RtTest {
protected:
    void SetUp() override {
        RtTest::SetUp();
        ASSERT_EQ(asm_install(kLayers), 0) << asm_refusal();
        // Dictionary files written by put() land in dir_, which becomes the document path the
        // loader searches.
        env_set(env::DocPath, sr(dir_.path));
        // Scratch memory taken during the test is released to this mark in TearDown, before the
        // dictionary and layers go.
        m_ = scr_mark();
    }
    void TearDown() override {
        scr_release(m_);
        dict_clear();
        script_done();
        asm_reset();
        vars_done();
        RtTest::TearDown();
    }
    void put(const std::string& name, const std::string& text) { dir_.put(name, text); }
    // The default prefix "XX" makes dict_load read XXDICC.DAT and, if present, XXREL.DAT.
    IER load(const char* name = "XX") { return dict_load(sr_c(name)); }
    // dict_key fills at most kKeySegmentsMax segments and returns how many; the field of each
    // comes from dict_key_field with a 1-based segment number.
    std::vector<Seg> key_of(int s, int k) {
        KeySegment sg[kKeySegmentsMax];
        int n = dict_key(s, k, sg);
        std::vector<Seg> out;
        for (int i = 0; i < n; i++) out.push_back({sg[i].offset, sg[i].length, dict_key_field(s, k, i + 1)});
        return out;
    }
    // Buffer 1 is the working record, buffer 2 the copy dict_save_record keeps.
    std::string value(int s, int f, int buffer = 1) {
        StrRef v{};
        EXPECT_EQ(dict_value(s, f, buffer, &v), 0);
        return str(v);
    }
    std::string detail() { return str(err_detail_get()); }
    // Structure 1 "orders" (N_LINE first) and 2 "clients" with N_LINE third.
    void two_structures() {
        put("XXDICC.DAT", header(1, "DATA", 5, "Orders") + field(6, 'N', "N_LINE") + header(2, "C:\\DATA", 7, "CLIENTS") +
                              field(10, 'A', "NAME") + field(8, '2', "AMOUNT") + field(4, 'N', "N_LINE") +
                              field(8, 'D', "DATE") + field(1, 'L', "OK"));
        ASSERT_EQ(load(), 0);
    }

    test::TempDir dir_;
    ScratchMark m_ = 0;
};

// ------------------------------------------------------------ layout

TEST_F(DictTest, FieldsLieEndToEnd) {
    // Blanks around the folder and the name are trimmed, and the lower-case type 'n' comes back as
    // 'N'. Offsets are cumulative: 0, 10, 15, giving a width of 23.
    put("XXDICC.DAT", header(1, " C:\\DATA ", 12, " Clients ") + field(10, 'A', "CODE") + field(5, 'n', "QTY") +
                          field(8, 'D', "WHEN"));
    ASSERT_EQ(load("XXAPP"), 0) << "the prefix is the first two characters";
    ASSERT_EQ(dict_count(), 1);
    EXPECT_EQ(str(dict_name(1)), "clients") << "names are held in lower case";
    EXPECT_EQ(str(dict_folder(1)), "C:\\DATA");
    EXPECT_EQ(dict_class(1), 12);
    EXPECT_EQ(dict_width(1), 23);
    EXPECT_EQ(dict_fields(1), 3);
    struct Want {
        int offset, width;
        char type;
        const char* name;
    } want[] = {{0, 10, 'A', "CODE"}, {10, 5, 'N', "QTY"}, {15, 8, 'D', "WHEN"}};
    for (int f = 1; f <= 3; f++) {
        FieldInfo fi;
        ASSERT_TRUE(dict_field(1, f, &fi));
        EXPECT_EQ(fi.offset, want[f - 1].offset) << f;
        EXPECT_EQ(fi.width, want[f - 1].width) << f;
        EXPECT_EQ(fi.type, want[f - 1].type) << f;
        EXPECT_EQ(str(fi.name), want[f - 1].name) << "trailing blanks go";
    }
    // A field past the last returns false; the out-pointer may then be null.
    EXPECT_FALSE(dict_field(1, 4, nullptr));
    EXPECT_EQ(str(dict_record(1, 1)), std::string(23, ' ')) << "a new record is blank";
    EXPECT_EQ(str(dict_record(1, 2)), std::string(23, ' '));
    EXPECT_EQ(str(st_get(grp::FileNames, 0)), "clients") << "the start-up declares variables from here";
}

TEST_F(DictTest, NamesAsWrittenWithTheAuxstatBit) {
    // With this AUXSTAT bit names keep their case and look-ups compare exactly.
    sysv_set(sysv::AUXSTAT, sysbit_value(AuxBit::NamesAsWritten));
    put("XXDICC.DAT", header(1, "", 0, "Clients") + field(3, 'A', "A"));
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(str(dict_name(1)), "Clients");
    EXPECT_EQ(dict_find(sr("Clients")), 1);
    EXPECT_EQ(dict_find(sr("clients")), 0) << "compared as written";
}

// Twenty-nine structures with a field each; the thirtieth still opens (n reports 30) but takes no
// field, and a thirty-first open is refused.
TEST_F(DictTest, ThirtiethStructureOpensButTakesNoField) {
    for (int i = 1; i <= 29; i++) {
        ASSERT_EQ(dict_open(0, sr("f" + std::to_string(i)), sr_empty()), 0);
        ASSERT_EQ(dict_add_field(sr("X"), 2, 'A'), 0);
    }
    int n = 0;
    ASSERT_EQ(dict_open(0, sr("last"), sr_empty(), &n), 0);
    EXPECT_EQ(n, 30);
    EXPECT_EQ(dict_add_field(sr("X"), 2, 'A'), ier::FILEOUTBOUND);
    EXPECT_EQ(dict_open(0, sr("more"), sr_empty()), ier::FILEOUTBOUND);
    EXPECT_EQ(dict_count(), 30);
    EXPECT_EQ(dict_fields(30), 0);
}

TEST_F(DictTest, ThirtiethStructureOfADictionaryStopsTheLoadAtItsField) {
    std::string d;
    // Thirty structures from a file: the load fails on the thirtieth's field, yet the twenty-nine
    // before it are completed with their default key.
    for (int i = 1; i <= 30; i++) d += header(i, "", 0, "T" + std::to_string(i)) + field(2, 'A', "X");
    put("XXDICC.DAT", d);
    EXPECT_EQ(load(), ier::FILEOUTBOUND);
    EXPECT_EQ(dict_count(), 30);
    EXPECT_EQ(dict_keys(29), 1) << "what was read is complete";
}

TEST_F(DictTest, FieldWidthAndRecordBounds) {
    EXPECT_EQ(dict_add_field(sr("X"), 1, 'A'), ier::FILEOUTBOUND) << "no structure open";
    ASSERT_EQ(dict_open(0, sr("t"), sr_empty()), 0);
    // Widths run from 0 to 32767; the record check comes after.
    EXPECT_EQ(dict_add_field(sr("X"), 32768, 'A'), ier::DATAOUTBOUND);
    EXPECT_EQ(dict_add_field(sr("X"), -1, 'A'), ier::DATAOUTBOUND);
    EXPECT_EQ(dict_add_field(sr("X"), 32767, 'A'), 0);
    EXPECT_EQ(dict_add_field(sr("Y"), 32767, 'A'), 0);
    EXPECT_EQ(dict_add_field(sr("Z"), 2, 'A'), ier::DATAOUTBOUND) << "a record half is at most 65535 bytes";
    // 32767 + 32767 = 65534 fits; two bytes more would make 65536, past the 65535 limit, so Z is
    // refused and the width stays.
    EXPECT_EQ(dict_width(1), 65534);
    EXPECT_EQ(dict_fields(1), 2);
}

// ------------------------------------------------------------ keys

struct KeyCase {
    const char* name;
    std::string dicc, rel;
    std::vector<std::vector<Seg>> keys;  // of structure 1
};

class DictKeys : public DictTest, public ::testing::WithParamInterface<KeyCase> {};

// Each case loads its dictionary and relations and compares every key of structure 1, segment by
// segment.
TEST_P(DictKeys, KeysOfStructureOne) {
    const KeyCase& c = GetParam();
    put("XXDICC.DAT", c.dicc);
    if (!c.rel.empty()) put("XXREL.DAT", c.rel);
    ASSERT_EQ(load(), 0) << str(err_detail_get());
    ASSERT_EQ(dict_keys(1), static_cast<int>(c.keys.size()));
    for (size_t k = 0; k < c.keys.size(); k++) EXPECT_EQ(key_of(1, static_cast<int>(k + 1)), c.keys[k]) << k + 1;
}

// Three fields at offsets 0, 10 and 15, 23 bytes in all; N_LINE is third, so the default key is
// {15, 8, field 3}.
const std::string kThree = header(1, "", 0, "t") + field(10, 'A', "CODE") + field(5, 'N', "QTY") + field(8, 'D', "N_LINE");

// Without declared keys the default is N_LINE, or else the first field. Declared keys replace it
// and keep their order. Only five groups are kept. A segment belongs to the field holding its
// first byte: seg(13, 4) starts at offset 12, inside QTY (10..14), so it maps to field 2 though it
// runs into N_LINE. A missing '>' or blanks in a group still parse.
INSTANTIATE_TEST_SUITE_P(
    Dict, DictKeys,
    ::testing::Values(
        KeyCase{"DefaultOnNLine", kThree, "", {{{15, 8, 3}}}},
        KeyCase{"DefaultOnFirstField", header(1, "", 0, "t") + field(4, 'A', "A") + field(2, 'A', "B"), "", {{{0, 4, 1}}}},
        KeyCase{"DeclaredKeysComeFirstAndNoDefault",
                kThree,
                key(31, seg(11, 5) + seg(1, 10)) + key(31, seg(1, 3)),
                {{{10, 5, 2}, {0, 10, 1}}, {{0, 3, 1}}}},
        KeyCase{"SixGroupsKeepFive",
                kThree,
                key(31, seg(1, 1) + seg(2, 1) + seg(3, 1) + seg(4, 1) + seg(5, 1) + seg(6, 1)),
                {{{0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}}}},
        KeyCase{"SegmentMapsToTheFieldOfItsFirstByte", kThree, key(31, seg(13, 4)), {{{12, 4, 2}}}},
        KeyCase{"KeyLinesInAnyOrder",
                kThree + header(2, "", 0, "u") + field(3, 'A', "A"),
                key(32, seg(1, 3)) + key(31, seg(1, 10)),
                {{{0, 10, 1}}}},
        KeyCase{"KeyLineWithoutCloserOrWithBlanks", kThree, "31<" + seg(1, 10) + "\r\n31<   1 10>   \r\n",
                {{{0, 10, 1}}, {{0, 10, 1}}}}),
    [](const auto& i) { return std::string(i.param.name); });

// Structure 2's key seg(4, 3) becomes offset 3, field B; structure 1 with no key line still gets
// its default.
TEST_F(DictTest, KeysOfAStructureWithoutDeclaredKeysAndOfTheNext) {
    put("XXDICC.DAT", kThree + header(2, "", 0, "u") + field(3, 'A', "A") + field(3, 'A', "B"));
    put("XXREL.DAT", key(32, seg(4, 3)));
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(key_of(1, 1), (std::vector<Seg>{{15, 8, 3}}));
    EXPECT_EQ(key_of(2, 1), (std::vector<Seg>{{3, 3, 2}}));
    EXPECT_EQ(dict_keys(2), 1);
}

struct BadCase {
    const char* name;
    std::string dicc, rel;
    IER status;
    const char* detail;  // part of the detail text
};

class DictBad : public DictTest, public ::testing::WithParamInterface<BadCase> {};

// Each bad file must fail with its status and a detail naming the file and the line, or the
// include.
TEST_P(DictBad, RefusedWithAStatus) {
    const BadCase& c = GetParam();
    put("XXDICC.DAT", c.dicc);
    if (!c.rel.empty()) put("XXREL.DAT", c.rel);
    EXPECT_EQ(load(), c.status);
    EXPECT_NE(detail().find(c.detail), std::string::npos) << detail();
}

INSTANTIATE_TEST_SUITE_P(
    Dict, DictBad,
    ::testing::Values(
        BadCase{"SegmentBeyondTheRecord", kThree, key(31, seg(20, 5)), ier::INTERNALERROR, "XXREL.DAT: line 1"},
        BadCase{"SegmentOutsideEveryField", kThree, key(31, seg(24, 1)), ier::INTERNALERROR, "XXREL.DAT: line 1"},
        BadCase{"OffsetZero", kThree, key(31, seg(0, 1)), ier::BADINPUTDATA, "XXREL.DAT: line 1"},
        BadCase{"HalfAGroup", kThree, "31<000101>\r\n", ier::BADINPUTDATA, "XXREL.DAT: line 1"},
        BadCase{"LettersInAGroup", kThree, "\r\n31<00x1010>\r\n", ier::BADINPUTDATA, "XXREL.DAT: line 2"},
        BadCase{"KeyOfNoStructure", kThree, key(32, seg(1, 1)), ier::BADINPUTDATA, "XXREL.DAT: line 1"},
        BadCase{"RelationOfNoStructure", kThree, "62 rel:x\r\n", ier::BADFILENUMBER, "XXREL.DAT: line 1"},
        BadCase{"WidthNotANumber", header(1, "", 0, "t") + "01       1x0 AX\r\n", "", ier::BADINPUTDATA,
                "XXDICC.DAT: line 2"},
        BadCase{"FieldBeforeAnyStructure", field(3, 'A', "X"), "", ier::FILEOUTBOUND, "XXDICC.DAT: line 1"},
        BadCase{"LineOver512", kThree + "01       001 A" + std::string(499, 'N') + "\r\n", "", ier::STRINGTOOLONG,
                "XXDICC.DAT: line 5"},
        BadCase{"IncludeOfItself", header(1, "$", 0, "XX"), "", ier::BADINPUTDATA, "include of XXDICC.DAT"},
        BadCase{"MissingInclude", kThree + header(2, "$INC", 0, "YY"), "", ier::FileNotFound, "YYDICC.DAT"}),
    [](const auto& i) { return std::string(i.param.name); });

// 14 characters before the name plus 498 make exactly 512, which is still read.
TEST_F(DictTest, LineOf512IsRead) {
    std::string name(498, 'N');
    put("XXDICC.DAT", header(1, "", 0, "t") + "01       001 A" + name + "\r\n");
    ASSERT_EQ(load(), 0);
    FieldInfo fi;
    ASSERT_TRUE(dict_field(1, 1, &fi));
    EXPECT_EQ(fi.name.n, 498);
}

// The detail of a missing dictionary is its file name alone; a relations file may be missing; a
// one-character prefix is refused.
TEST_F(DictTest, MissingDictionaryAndMissingRelations) {
    EXPECT_EQ(load("QQ"), ier::FileNotFound);
    EXPECT_EQ(detail(), "QQDICC.DAT");
    EXPECT_EQ(dict_count(), 0);
    err_detail_clear();
    put("XXDICC.DAT", kThree);
    EXPECT_EQ(load(), 0) << "XXREL.DAT may be missing";
    EXPECT_EQ(dict_load(sr("X")), ier::LOADSTRERROR);
}

// The include fails, but the structure read before it stays and is completed with its default key.
TEST_F(DictTest, StructuresBeforeAMissingIncludeStayOpen) {
    put("XXDICC.DAT", kThree + header(2, "$", 0, "YY") + header(3, "", 0, "never") + field(2, 'A', "A"));
    EXPECT_EQ(load(), ier::FileNotFound);
    EXPECT_EQ(dict_count(), 1);
    EXPECT_EQ(dict_keys(1), 1);
}

// Folder "$" with name "QVshared" loads QVDICC.DAT and QVREL.DAT first, so "shared" is structure 1
// and XX's structures, numbered 1 and 2 in their own file, become 2 and 3. Relation text after the
// first ':' is joined with ':': "own1 first" and "third:part" give "own1 first:third:part", and
// "61 second" adds nothing.
TEST_F(DictTest, IncludesContinueTheNumbering) {
    put("XXDICC.DAT", header(1, "$", 0, "QVshared") + header(1, "", 0, "own1") + field(4, 'A', "A") + field(4, 'A', "B") +
                          header(2, "", 0, "own2") + field(2, 'A', "C"));
    put("XXREL.DAT", key(31, seg(5, 4)) + "61 rel:own1 first\r\n61 second\r\n61:third:part\r\n");
    put("QVDICC.DAT", header(1, "", 3, "shared") + field(6, 'A', "S") + field(3, 'N', "N_LINE"));
    put("QVREL.DAT", key(31, seg(1, 6)) + "61 x:shared\r\n");
    ASSERT_EQ(load(), 0);
    ASSERT_EQ(dict_count(), 3);
    EXPECT_EQ(str(dict_name(1)), "shared");
    EXPECT_EQ(str(dict_name(2)), "own1");
    EXPECT_EQ(str(dict_name(3)), "own2");
    EXPECT_EQ(key_of(1, 1), (std::vector<Seg>{{0, 6, 1}})) << "the included REL names its own structures";
    EXPECT_EQ(key_of(2, 1), (std::vector<Seg>{{4, 4, 2}})) << "line 31 of XXREL.DAT is XX's first structure";
    EXPECT_EQ(key_of(3, 1), (std::vector<Seg>{{0, 2, 1}}));
    EXPECT_EQ(str(dict_relations(1)), "shared");
    EXPECT_EQ(str(dict_relations(2)), "own1 first:third:part") << "a line without ':' adds nothing";
    EXPECT_EQ(str(dict_relations(3)), "");
}

TEST_F(DictTest, LinesOfNoKindAreSkipped) {
    put("XXDICC.DAT", "; a comment\r\n\r\n00 nothing\r\n95 nothing\r\n" + kThree + "x1 *\r\n");
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(dict_count(), 1);
    EXPECT_EQ(dict_fields(1), 3);
}

// What is no dictionary is refused with the file's name, never loaded as
// a dictionary of nothing.
TEST_F(DictTest, FilesThatAreNoDictionaryAreRefused) {
    // Pseudo-random bytes from a fixed seed, so every run feeds the loader the same noise.
    std::string noise;
    unsigned x = 12345;
    for (int i = 0; i < 4096; i++) {
        x = x * 1103515245u + 12345u;
        noise += static_cast<char>(x >> 23);
    }
    struct Case {
        std::string dicc, rel;
        IER st;
        std::string detail;
        int structures;
    } cases[] = {
        {noise, "", ier::BADINPUTDATA, "XXDICC.DAT: line ", 0},
        {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "", ier::BADINPUTDATA, "XXDICC.DAT: line 2: not a text file", 0},
        {"hello\r\nthis is not a dictionary\r\n", "", ier::BADINPUTDATA, "XXDICC.DAT: no dictionary line", 0},
        {kThree + std::string("02 a\0b\r\n", 8), "", ier::BADINPUTDATA, "XXDICC.DAT: line 5: not a text file", 1},
        {kThree, noise, ier::BADINPUTDATA, "XXREL.DAT: line ", 1},
        // Text files stay as they were: an empty dictionary, comments in a
        // relations file, tabs, form feeds and the end-of-file mark.
        {"", "", 0, "", 0},
        {kThree + "\t\f\r\n\x1A", "; relations later\r\n", 0, "", 1},
    };
    // Each case starts from an empty dictionary and detail; the relations file is removed when the
    // case has none.
    for (const Case& c : cases) {
        dict_clear();
        err_detail_clear();
        put("XXDICC.DAT", c.dicc);
        if (c.rel.empty()) std::filesystem::remove(dir_.path + "/XXREL.DAT");
        else put("XXREL.DAT", c.rel);
        EXPECT_EQ(load(), c.st) << c.detail;
        // The detail must begin with the expected text; for the accepted cases the expected text
        // is "", which find always reports at 0.
        EXPECT_EQ(detail().find(c.detail), 0u) << detail();
        EXPECT_EQ(dict_count(), c.structures) << c.detail;
    }
}

TEST_F(DictTest, AddKeyAndRelationByNumber) {
    ASSERT_EQ(dict_open(0, sr("a"), sr_empty()), 0);
    ASSERT_EQ(dict_add_field(sr("N_LINE"), 3, 'N'), 0);
    ASSERT_EQ(dict_open(0, sr("b"), sr_empty()), 0);
    ASSERT_EQ(dict_add_field(sr("X"), 3, 'A'), 0);
    // Offset 0 (0-based), length 3.
    KeySegment s{0, 3};
    EXPECT_EQ(dict_add_key(3, 1, &s), ier::BADINPUTDATA);
    EXPECT_EQ(dict_keys(1), 0);
    // A key for structure 2 completes structure 1, which gets its default key on N_LINE.
    ASSERT_EQ(dict_add_key(2, 1, &s), 0);
    EXPECT_EQ(dict_keys(1), 1) << "the structures before it are completed";
    EXPECT_EQ(dict_add_relation(3, sr("x")), ier::BADFILENUMBER);
    EXPECT_EQ(dict_add_relation(1, sr("x")), 0);
}

// ------------------------------------------------------------ field references

struct RefCase {
    const char* ref;
    IER status;
};

TEST_F(DictTest, FieldReferencesNameTheSameField) {
    two_structures();
    sysv_set(sysv::CURFIL, 2);
    ASSERT_EQ(dict_set(2, 3, sr("77")), 0);
    // The same field five ways: empty braces for the current file, the file number, its name in
    // either case, and a number with a leading zero.
    for (const char* ref : {"N_LINE{}", "N_LINE{2}", "3{2}", "N_LINE{CLIENTS}", "N_LINE{clients}", "3{02}"}) {
        int s = 0, f = 0;
        std::string r = ref;
        size_t open = r.find('{');
        // Splits at '{': the text between the braces names the file and the text before it the
        // field; for "N_LINE{2}" open is 6 and substr(7, 9 - 6 - 2) is "2".
        ASSERT_EQ(dict_resolve(sr(r.substr(open + 1, r.size() - open - 2)), sr(r.substr(0, open)), &s, &f), 0) << ref;
        EXPECT_EQ(s, 2) << ref;
        EXPECT_EQ(f, 3) << ref;
        EXPECT_EQ(str(ex_text(sr(r))), "77") << ref << ": a number field reads as a number";
    }
}

TEST_F(DictTest, BadFieldReferences) {
    two_structures();
    sysv_set(sysv::CURFIL, 2);
    // Field names compare exactly; fields 0 and 7 of a five-field structure are syntax errors,
    // while a bad file part gives FILEOUTBOUND.
    const RefCase cases[] = {
        {"n_line{2}", ier::SINTAXERROR},  // field names compare exactly
        {"0{2}", ier::SINTAXERROR},        {"7{2}", ier::SINTAXERROR},        {"{2}", ier::SINTAXERROR},
        {"N_LINE{3}", ier::FILEOUTBOUND},  {"N_LINE{0}", ier::FILEOUTBOUND},  {"N_LINE{NOSUCH}", ier::FILEOUTBOUND},
        {"N_LINE{2x}", ier::FILEOUTBOUND}, {"N_LINE{2", ier::SINTAXERROR},     {"N_LINE}2{", ier::SINTAXERROR},
    };
    for (const RefCase& c : cases) {
        // Each case evaluates inside its own scratch mark so the scratch it takes is released.
        ScratchMark m = scr_mark();
        err_detail_clear();
        err_origin(2, 0, 0);
        Value v;
        EXPECT_EQ(ex_eval(sr_c(c.ref), &v), c.status) << c.ref;
        if (c.status == ier::SINTAXERROR) {
            EXPECT_NE(detail().find(std::string("Field:") + c.ref), std::string::npos) << c.ref << ": " << detail();
        }
        scr_release(m);
    }
    sysv_set(sysv::CURFIL, 0);
    Value v;
    // With _CURFIL 0, empty braces name no file.
    EXPECT_EQ(ex_eval(sr("N_LINE{}"), &v), ier::FILEOUTBOUND) << "no current file";
}

TEST_F(DictTest, AssigningThroughReferencesFormatsToTheField) {
    two_structures();
    struct Case {
        const char* expr;
        int field;
        const char* stored;
    } cases[] = {
        {"NAME{2}='Smith'", 1, "Smith     "},
        {"NAME{2}='A much longer name'", 1, "A much lon"},
        {"AMOUNT{2}=12.5", 2, "   12.50"},
        {"AMOUNT{2}=-3", 2, "   -3.00"},
        {"AMOUNT{2}=0.005", 2, "    0.01"},
        {"N_LINE{2}=42", 3, "  42"},
        {"DATE{2}='05/03/2024'", 4, "20240503"},
        {"DATE{2}=''", 4, "        "},
        {"OK{2}='yes'", 5, "1"},
    };
    for (const Case& c : cases) {
        ScratchMark m = scr_mark();
        Value v;
        EXPECT_LT(ex_eval(sr_c(c.expr), &v), 128) << c.expr;
        EXPECT_EQ(value(2, c.field), c.stored) << c.expr;
        scr_release(m);
    }
    EXPECT_EQ(str(ex_text(sr("NAME{2}+'|'"))), "A much lon|") << "texts read as stored";
    // AMOUNT holds "    0.01" from the last number case; doubled it prints as .02, with no leading
    // zero.
    EXPECT_EQ(str(ex_text(sr("AMOUNT{2}*2"))), ".02") << "a number field reads as the number stored";
}

TEST_F(DictTest, SetFieldRefusesWithoutTouchingTheNeighbours) {
    two_structures();
    ASSERT_EQ(dict_set(2, 1, sr("left")), 0);
    ASSERT_EQ(dict_set(2, 3, sr("9")), 0);
    std::string before = str(dict_record(2, 1));
    // 123456789 needs nine places where AMOUNT has eight; the refused set leaves NAME and N_LINE
    // as they were.
    EXPECT_EQ(dict_set(2, 2, sr("123456789")), ier::DATAOUTBOUND) << "a number needs more places than 8";
    EXPECT_NE(detail().find("(File:2, Field:2)"), std::string::npos) << detail();
    EXPECT_EQ(str(dict_record(2, 1)), before);
    EXPECT_EQ(dict_set(2, 6, sr("x")), ier::DATAOUTBOUND);
    EXPECT_EQ(dict_set(9, 1, sr("x")), ier::BADFILENUMBER);
    StrRef v{};
    // Field 0, structure 3 of two, and buffer 3 are each refused; the detail names the file and
    // field.
    EXPECT_EQ(dict_value(2, 0, 1, &v), ier::DATAOUTBOUND);
    EXPECT_EQ(dict_value(3, 1, 1, &v), ier::DATAOUTBOUND);
    EXPECT_EQ(dict_value(2, 1, 3, &v), ier::DATAOUTBOUND);
    EXPECT_NE(detail().find("(File:2, Field:1)"), std::string::npos);
}

TEST_F(DictTest, RecordBuffersAndTheSavedCopy) {
    two_structures();
    EXPECT_FALSE(dict_record_changed(2));
    ASSERT_EQ(dict_set(2, 1, sr("Smith")), 0);
    EXPECT_TRUE(dict_record_changed(2));
    // Until dict_save_record the saved copy stays blank.
    EXPECT_EQ(value(2, 1, 2), std::string(10, ' '));
    dict_save_record(2);
    EXPECT_FALSE(dict_record_changed(2));
    EXPECT_EQ(value(2, 1, 2), "Smith     ");
    ASSERT_EQ(dict_set(2, 1, sr("Jones")), 0);
    // dict_restore_record puts the saved copy back into the working buffer.
    dict_restore_record(2);
    EXPECT_EQ(value(2, 1), "Smith     ");
    dict_clear_record(2);
    // Clearing blanks the working buffer and the saved copy, 31 bytes each.
    EXPECT_EQ(str(dict_record(2, 1)) + str(dict_record(2, 2)), std::string(2 * 31, ' ')) << "both halves";
    ASSERT_EQ(dict_put_record(2, sr("Row")), 0);
    EXPECT_EQ(value(2, 1), "Row       ");
    // A shorter record is padded with blanks; 32 bytes exceed the 31-byte width and are refused.
    EXPECT_EQ(dict_put_record(2, sr(std::string(32, 'x'))), ier::DATAOUTBOUND);
}

TEST_F(DictTest, KeyValueAndSettingTheKeyFields) {
    put("XXDICC.DAT", kThree);
    put("XXREL.DAT", key(31, seg(16, 8) + seg(1, 10)));
    ASSERT_EQ(load(), 0);
    // The key's segments are N_LINE (offset 15, 8) then CODE (offset 0, 10); the value is cut in
    // segment order: "20240305" to N_LINE, "ABC" to CODE, padded.
    ASSERT_EQ(dict_set_key(1, 1, sr("20240305ABC")), 0);
    EXPECT_EQ(value(1, 3), "20240305");
    EXPECT_EQ(value(1, 1), "ABC       ");
    StrRef k{};
    ASSERT_EQ(dict_key_value(1, 1, 1, &k), 0);
    EXPECT_EQ(str(k), "20240305ABC       ");
    ASSERT_EQ(dict_key_value(1, 1, 2, &k), 0);
    // The saved copy was never set, so its key is 18 blanks.
    EXPECT_EQ(str(k), std::string(18, ' '));
    // "2024" fills only part of the first segment; CODE, which gets nothing, is emptied.
    ASSERT_EQ(dict_set_key(1, 1, sr("2024")), 0) << "a short value empties the rest";
    EXPECT_EQ(value(1, 1), std::string(10, ' '));
    EXPECT_EQ(dict_key_value(1, 2, 1, &k), ier::DATAOUTBOUND);
}

// ------------------------------------------------------------ file names

TEST_F(DictTest, FileNamesOfTheKinds) {
    // Kinds 1 to 6 give the plain name or the folder plus name with the extensions below; COMPAT 2
    // turns kind 3 into .NDX, and COMPAT 8 cuts the base name to eight characters in file names
    // but not in kind 1.
    put("XXDICC.DAT", header(1, "C:\\DATA", 0, "LongerName") + field(3, 'A', "A"));
    ASSERT_EQ(load(), 0);
    struct Case {
        int compat, kind;
        const char* name;
    } cases[] = {
        {0, 1, "longername"},
        {0, 2, "C:\\DATA\\longername.FD"},
        {0, 3, "C:\\DATA\\longername.DIR"},
        {2, 3, "C:\\DATA\\longername.NDX"},
        {0, 4, "C:\\DATA\\longername.NDX"},
        {0, 5, "C:\\DATA\\longername.TMP"},
        {0, 6, "C:\\DATA\\longername.TXT"},
        {8, 5, "C:\\DATA\\longerna.TMP"},
        {8, 1, "longername"},
    };
    for (const Case& c : cases) {
        sysv_set(sysv::COMPAT, static_cast<int16_t>(c.compat));
        EXPECT_EQ(str(dict_file_name(1, c.kind)), c.name) << c.compat << "/" << c.kind;
    }
    EXPECT_EQ(sr_status(dict_file_name(2, 1)), ier::BADFILENUMBER);
}

// Kind 7 makes a new file under TMPDIR, mode 0600, and pushes its name on the auxiliary stack, so
// two calls add two entries with the latest on top.
TEST_F(DictTest, TemporaryFileNameIsAFreshFileOnStack31) {
    std::string tmp = dir_.path + "/tmp";
    std::filesystem::create_directories(tmp);
    const char* old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    int depth = st_count(grp::StkAux);
    std::string a = str(dict_file_name(1, 7));
    std::string b = str(dict_file_name(1, 7));
    // TMPDIR is restored before any expectation so a failing check cannot leave it changed.
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(tmp + "/", 0), 0u) << a;
    struct stat st;
    ASSERT_EQ(::stat(a.c_str(), &st), 0) << "made, so that no one else can take the name";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st_count(grp::StkAux), depth + 2);
    EXPECT_EQ(str(st_top(grp::StkAux)), b);
}

// ------------------------------------------------------------ FILESTRUCT

class DictProc : public DictTest {
protected:
    // Loads, runs and unloads a procedure; a load failure is returned without running anything.
    IER run(const std::string& text) {
        Handle index;
        IER st = proc_load_text(sr(text), &index);
        if (st) return st;
        st = proc_run(index, 0);
        proc_unload(index);
        return st;
    }
};

TEST_F(DictProc, FilestructDefinesAndRestoreRemoves) {
    two_structures();
    sysv_set(sysv::CURFIL, 1);
    // The structure lives until the end of the run: it is looked at inside.
    ASSERT_EQ(run("FILESTRUCT 'Work','CODE;5;A,QTY;2+3;n,N_LINE;4;N','<0001005,<0011004>'\n"
                  "C=_CURFIL\nCODE{}='ab'\nQTY{WORK}=12\nK=CODE{3}=='ab   '\nQ=QTY{}+1\n"),
              0)
        << detail();
    EXPECT_EQ(dict_count(), 2) << "the run's clean-up removes what it defined";
    EXPECT_EQ(sysv_get(sysv::CURFIL), 1);
    EXPECT_EQ(sysv_get(var_int_find(sr("C"))), 3);
    EXPECT_EQ(sysv_get(var_int_find(sr("K"))), 1) << "a text field reads padded to its width";
    EXPECT_EQ(sysv_get(var_int_find(sr("Q"))), 13);

    // Defined outside a run, it stays until RESTORE.
    ArgumentList a;
    a.count = 3;
    a.arg[0].text = sr("Work");
    a.arg[1].text = sr("CODE;5;A,QTY;2+3;n,N_LINE;4;N");
    a.arg[2].text = sr("<0001005,<0011004>");
    ASSERT_EQ(dict_command(kw::FILESTRUCT, a), 0);
    ASSERT_EQ(dict_count(), 3);
    EXPECT_EQ(str(dict_name(3)), "work");
    EXPECT_EQ(dict_class(3), 0);
    EXPECT_EQ(dict_width(3), 14);
    FieldInfo fi;
    ASSERT_TRUE(dict_field(3, 2, &fi));
    EXPECT_EQ(fi.width, 5);
    EXPECT_EQ(fi.type, 'N');
    EXPECT_EQ(dict_keys(3), 2);
    // The second group <0011004> is offset 10, length 4, inside N_LINE (field 3).
    EXPECT_EQ(key_of(3, 2), (std::vector<Seg>{{10, 4, 3}}));
    EXPECT_EQ(sysv_get(sysv::CURFIL), 3);
    a.count = 1;
    // "restore" is recognised in lower case as well.
    a.arg[0].text = sr("restore");
    ASSERT_EQ(dict_command(kw::FILESTRUCT, a), 0);
    EXPECT_EQ(dict_count(), 2);
    EXPECT_EQ(sysv_get(sysv::CURFIL), 1);
    EXPECT_EQ(st_count(grp::FileNames), 2);
    EXPECT_EQ(dict_keys(2), 1) << "the structures before the mark are as they were";
}

// The structure the run defined is gone after it, so the one made by dict_command is structure 1;
// without keys it gets N_LINE, {3, 2, field 2}.
TEST_F(DictProc, FilestructWithoutKeysGetsTheDefaultKey) {
    ASSERT_EQ(run("FILESTRUCT 'w','A;3;A,N_LINE;2;N',''\nK=_CURFIL\n"), 0);
    ArgumentList a;
    a.count = 2;
    a.arg[0].text = sr("w");
    a.arg[1].text = sr("A;3;A,N_LINE;2;N");
    ASSERT_EQ(dict_command(kw::FILESTRUCT, a), 0);
    EXPECT_EQ(key_of(1, 1), (std::vector<Seg>{{3, 2, 2}}));
}

TEST_F(DictProc, EighthMarkIsRefused) {
    ArgumentList a;
    a.count = 2;
    a.arg[1].text = sr("A;1;A");
    // Each FILESTRUCT outside a run sets a mark; after kDictMarksMax of them another is refused,
    // and each RESTORE removes only the latest mark's structure.
    for (int i = 0; i < kDictMarksMax; i++) {
        a.arg[0].text = sr("t");
        ASSERT_EQ(dict_command(kw::FILESTRUCT, a), 0) << i;
    }
    EXPECT_EQ(dict_command(kw::FILESTRUCT, a), ier::DATAOUTBOUND);
    EXPECT_EQ(dict_count(), kDictMarksMax);
    a.arg[0].text = sr("RESTORE");
    for (int i = kDictMarksMax - 1; i >= 0; i--) {
        ASSERT_EQ(dict_command(kw::FILESTRUCT, a), 0);
        EXPECT_EQ(dict_count(), i);
    }
}

// With no mark, RESTORE removes the loaded structures too, with their file-name entries, and sets
// _CURFIL to 0.
TEST_F(DictProc, RestoreWithoutAMarkRemovesEveryStructure) {
    two_structures();
    sysv_set(sysv::CURFIL, 2);
    ArgumentList a;
    a.count = 1;
    a.arg[0].text = sr("RESTORE");
    ASSERT_EQ(dict_command(kw::FILESTRUCT, a), 0);
    EXPECT_EQ(dict_count(), 0);
    EXPECT_EQ(st_count(grp::FileNames), 0);
    EXPECT_EQ(sysv_get(sysv::CURFIL), 0);
}

TEST_F(DictProc, FailedFilestructLeavesNothingBehind) {
    two_structures();
    // A width over 32767; a key group past the 3-byte record; a width that is text; a group too
    // short. None may leave a structure or a mark behind.
    const char* bad[] = {
        "FILESTRUCT 'w','A;32768;A',''\n",
        "FILESTRUCT 'w','A;3;A','<0003005>'\n",
        "FILESTRUCT 'w','A;''x'';A',''\n",
        "FILESTRUCT 'w','A;3;A','<00031>'\n",
    };
    const IER want[] = {ier::DATAOUTBOUND, ier::INTERNALERROR, ier::TypeMismatch, ier::BADINPUTDATA};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(run(bad[i]), want[i]) << bad[i];
        EXPECT_EQ(dict_count(), 2) << bad[i];
        EXPECT_EQ(dict_marks(), 0) << bad[i];
    }
}

TEST_F(DictProc, LoadstructAndOtherLevelOneCodes) {
    put("XXDICC.DAT", kThree);
    // The two-character prefix is taken from 'XXAPP'; a dictionary loaded by a run survives the
    // run's clean-up.
    ASSERT_EQ(run("LOADSTRUCT 'XXAPP'\n"), 0);
    EXPECT_EQ(dict_count(), 1) << "a loaded dictionary stays after the run";
    EXPECT_EQ(run("LOADSTRUCT 'QQ'\n"), ier::FileNotFound);
    ArgumentList a;
    // Codes that belong to another layer are handed back with NotMine.
    EXPECT_EQ(dict_command(kw::RC_WRITE, a), ier::NotMine);
    EXPECT_EQ(dict_command(kw::RC_DELETE, a), ier::NotMine);
}

// ------------------------------------------------------------ start-up

// The layers may also come in phase 1, with the stores built.
IER install_hook(int phase) {
    // Installs the layers only in phase 1, judged by the low four bits of the phase.
    if ((phase & 15) == 1) return asm_install(kLayers);
    return 0;
}

TEST(DictStartup, LoadsTheDictionaryAndDeclaresAVariablePerFile) {
    test::TempDir d;
    d.put("app/CODICC.DAT", header(1, "", 0, "Orders") + field(6, 'N', "N_LINE") + header(2, "", 0, "CLIENTS") +
                                field(10, 'A', "NAME") + field(4, 'N', "N_LINE"));
    std::string line = "/opt/qv/ledger /DPATH:'" + d.path + "/app'";
    StartRequest rq;
    rq.cmdline = sr(line);
    rq.appcode = sr("COLDGR27K:x");
    rq.flags = kStartLoadDictionary;
    rq.hook = install_hook;
    // kStartLoadDictionary makes start-up load the dictionary found on the /DPATH folder and
    // declare, per structure, a variable named in lower case that holds its number.
    ASSERT_EQ(runtime_start(rq), 0);
    EXPECT_EQ(dict_count(), 2) << "found in the second pass, loaded once";
    EXPECT_EQ(sysv_get(var_int_find(sr("orders"))), 1);
    EXPECT_EQ(sysv_get(var_int_find(sr("clients"))), 2);
    // N_LINE of CLIENTS is blank in a new record, so trimmed it adds nothing to 'x'.
    EXPECT_EQ(str(ex_text(sr("FN$TRIM(N_LINE{CLIENTS})+'x'"))), "x");
    shutdown(nullptr, 0);
    // Stores built again after shutdown start with no dictionary.
    ASSERT_EQ(rt_stores_init(), 0);
    EXPECT_EQ(dict_count(), 0) << "a new build of the stores starts without a dictionary";
    rt_stores_teardown();
    asm_reset();
}

}  // namespace
}  // namespace rt
