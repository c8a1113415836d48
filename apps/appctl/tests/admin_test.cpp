// appctl against the private cluster (scripts/pgcluster.sh exports PGHOST,
// PGPORT and PGUSER): users, groups, companies built from a dictionary, and
// rights, with the windows answered by a script of answers. Roles belong to
// the whole cluster, so these tests hold the lock "pgroles".
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/appctl/admin.h"
#include "runtime/core/env.h"
#include "runtime/core/list.h"
#include "runtime/core/str.h"
#include "runtime/core/log.h"
#include "runtime/core/msg.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/layer.h"
#include "runtime/core/status.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/sql.h"
#include "tests/support/rtfixture.h"

namespace ap {
namespace {

using rt::test::str;
namespace fs = std::filesystem;

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// ------------------------------------------------------------ scripted windows

struct Asked {
    std::string caption, fields;
};
struct Script {
    std::deque<Names> answers;  // one per Accept window; an empty entry cancels
    std::deque<std::string> choices;  // list items by text; "" closes the list
    std::vector<Asked> asked;
    std::vector<std::string> shown;
    bool yes = true;
};
Script* g_script = nullptr;

IER fake_accept(std::string_view caption, std::string_view fields, Names* values) {
    g_script->asked.push_back({std::string(caption), std::string(fields)});
    if (g_script->answers.empty() || g_script->answers.front().empty()) {
        if (!g_script->answers.empty()) g_script->answers.pop_front();
        return rt::ier::UserCanceled;
    }
    *values = g_script->answers.front();
    g_script->answers.pop_front();
    return 0;
}
// The items as the selection window shows them: a quote-aware split of
// the list, each field trimmed and without its enclosing quotes.
std::vector<std::string> window_items(std::string_view items) {
    std::vector<std::string> out;
    int n = items.empty() ? 0 : rt::lst_count(rt::sr(items));
    for (int i = 1; i <= n; i++)
        out.push_back(str(rt::str_unquote(rt::str_trim(rt::lst_field(rt::sr(items), i)))));
    return out;
}
int fake_select(std::string_view caption, std::string_view items, IER* st) {
    g_script->asked.push_back({std::string(caption), std::string(items)});
    std::string want = g_script->choices.empty() ? "" : g_script->choices.front();
    if (!g_script->choices.empty()) g_script->choices.pop_front();
    std::vector<std::string> shown = window_items(items);
    for (size_t i = 0; i < shown.size() && !want.empty(); i++)
        if (shown[i] == want) return int(i) + 1;
    if (st) *st = rt::ier::UserCanceled;
    return 0;
}
void fake_show(std::string_view text) { g_script->shown.emplace_back(text); }
bool fake_ask(std::string_view text) {
    g_script->shown.emplace_back(text);
    return g_script->yes;
}

// ------------------------------------------------------------ direct SQL

// A statement as the superuser over the socket; the first value, or
// "<error>" on failure.
std::string direct(const std::string& db, const std::string& sql) {
    std::string conninfo = "host='" + env_or_empty("PGHOST") + "' dbname='" + db + "' user='" +
                           env_or_empty("PGUSER") + "' options='-c client_min_messages=warning'";
    PGconn* c = PQconnectdb(conninfo.c_str());
    std::string out;
    if (PQstatus(c) != CONNECTION_OK) {
        out = std::string("<") + PQerrorMessage(c) + ">";
    } else {
        PGresult* r = PQexec(c, sql.c_str());
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {
            for (int i = 0; i < PQntuples(r); i++) out += std::string(i ? "," : "") + PQgetvalue(r, i, 0);
        } else if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            out = std::string("<") + PQresultErrorMessage(r) + ">";
        }
        PQclear(r);
    }
    PQfinish(c);
    return out;
}

// Logs in over TCP with a password, as a person would; "" when it works.
std::string login_works(const std::string& user, const std::string& password, const std::string& db = "postgres") {
    const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
    std::string port = env_or_empty("PGPORT");
    const char* vals[] = {"127.0.0.1", port.c_str(), db.c_str(), user.c_str(), password.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keys, vals, 0);
    std::string out = PQstatus(c) == CONNECTION_OK ? "" : PQerrorMessage(c);
    PQfinish(c);
    return out;
}

// ------------------------------------------------------------ fixture

class Appctl : public rt::test::RtTest {
protected:
    Script script_;
    rt::test::TempDir root_, work_;
    std::string docs_;  // the document folder; the shared data folder is its ../data
    std::unique_ptr<rt::test::InFolder> in_;
    std::vector<std::string> roles_, dbs_;
    std::string host_, super_;
    std::string tag_;

    void SetUp() override {
        host_ = env_or_empty("PGHOST");
        super_ = env_or_empty("PGUSER");
        if (host_.empty() || super_.empty() || env_or_empty("PGPORT").empty())
            GTEST_SKIP() << "no private cluster: eval \"$(scripts/pgcluster.sh start)\"";
        RtTest::SetUp();
        tag_ = std::to_string(::getpid());
        g_script = &script_;
        Dialogs& d = dialogs();
        d = Dialogs{fake_accept, fake_select, fake_show, fake_ask};
        admin_login() = AdminLogin{host_, super_, "", true};
        in_ = std::make_unique<rt::test::InFolder>(work_.path);
        docs_ = root_.path + "/docs";
        fs::create_directories(docs_);
        ASSERT_EQ(rt::env_set(rt::env::DataPath, docs_), 0);
        for (const char* f : {"TSDICC.DAT", "TSREL.DAT", "TSDICC.SQL", "QVDICC.DAT"})
            fs::copy_file(fs::path(QV_APPCTL_FIXTURES) / f, fs::path(docs_) / f);
        drop_groups();
    }

    void TearDown() override {
        if (host_.empty() || super_.empty()) return;
        rt::sql_disconnect_all();
        rt::dict_clear();
        for (const std::string& db : dbs_) direct("postgres", "DROP DATABASE IF EXISTS \"" + db + "\" WITH (FORCE)");
        for (const std::string& r : roles_) direct("postgres", "DROP ROLE IF EXISTS \"" + r + "\"");
        drop_groups();
        in_.reset();
        g_script = nullptr;
        RtTest::TearDown();
    }

    // The four groups belong to the cluster: each test starts without them.
    void drop_groups() {
        for (const std::string& g : groups()) direct("postgres", "DROP ROLE IF EXISTS \"" + g + "\"");
    }
    std::string login(const std::string& base) {
        roles_.push_back(base + "_" + tag_);
        return roles_.back();
    }
    std::string database(const std::string& base) {
        dbs_.push_back(base + "_" + tag_);
        return dbs_.back();
    }
    std::string member_of(const std::string& user) {
        return direct("postgres",
                      "SELECT string_agg(g.rolname, ',' ORDER BY g.rolname) FROM pg_auth_members m "
                      "JOIN pg_roles g ON g.oid = m.roleid JOIN pg_roles u ON u.oid = m.member "
                      "WHERE u.rolname = '" + user + "'");
    }
    IER new_user(const std::string& name, const std::string& pw) {
        script_.answers.push_back({name, pw, pw});
        return user_new();
    }
    IER new_company(const std::string& db) {
        script_.answers.push_back({host_, db, super_, "unused on the socket"});
        return company_new();
    }
    // The installation without a dictionary: the structure from database from.
    IER company_new_from(const std::string& db, const std::string& from) {
        rt::sysbit_set(rt::AuxBit::NoDictionary);
        rt::msg_set_app_block("1001 Copy Structure from this Database");
        script_.answers.push_back({host_, db, super_, "pw"});
        script_.answers.push_back({host_, from, super_, ""});
        return company_new();
    }
    // What a role may do on a table: "W", "R" or "N".
    std::string right(const std::string& db, const std::string& role, const std::string& table) {
        std::string q = "SELECT has_table_privilege('" + role + "', '\"" + table + "\"', 'INSERT')::text || ',' || "
                        "has_table_privilege('" + role + "', '\"" + table + "\"', 'SELECT')::text";
        std::string v = direct(db, q);
        if (v == "true,true") return "W";
        if (v == "false,true") return "R";
        if (v == "false,false") return "N";
        return v;
    }
    std::string log_text() {
        std::ifstream in(work_.path + "/" + str(rt::log_file_name()), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// ------------------------------------------------------------ files, no server

// Lists quote and file names encode, so a name may hold almost anything;
// what no line can hold, and what the server would cut, is refused.
class AppctlNameRules : public rt::test::RtTest {};

TEST_F(AppctlNameRules, NamesThatNoLineCanHoldAreRefusedWithTheReason) {
    struct Case {
        std::string name;
        std::string why;  // "" when accepted
    } cases[] = {
        {"ann", ""}, {"Ann O'Neil", ""}, {"lu,mo", ""}, {"both ' and \"", ""}, {".", ""}, {"..", ""},
        {"a/b", ""}, {"a\\b", ""}, {"a:b", ""}, {std::string(63, 'x'), ""},
        {"", "a name is needed"},
        {"a\nb", "a control character or a line end"},
        {std::string("a\0b", 3), "a control character or a line end"},
        {"\x7f", "a control character or a line end"},
        {std::string(64, 'x'), "at most 63 characters"},
    };
    for (const Case& c : cases) {
        rt::err_detail_clear();
        EXPECT_EQ(name_ok(c.name), c.why.empty()) << c.name;
        IER st = name_check("Login", c.name);
        EXPECT_EQ(st, c.why.empty() ? 0 : rt::ier::BADINPUTDATA) << c.name;
        std::string detail = str(rt::err_detail_get());
        if (!c.why.empty()) {
            EXPECT_NE(detail.find(c.why), std::string::npos) << detail;
            EXPECT_EQ(detail.rfind("Login ", 0), 0u) << detail;
            EXPECT_EQ(detail.find('\n'), std::string::npos) << detail;
        }
    }
}

TEST(AppctlNames, FileNamesKeepNamesApartWhateverTheirCase) {
    struct Case {
        std::string name, part;
    } cases[] = {
        {"ann", "ann"}, {"acme_12-3.x", "acme_12-3.x"}, {"Bob", "+bob"}, {"BOB", "+b+o+b"},
        {"d'arcy", "d=27arcy"}, {"a/b", "a=2fb"}, {"..", ".."}, {"lu,mo", "lu=2cmo"},
        {"a+b=c", "a=2bb=3dc"}, {"caf\xe9", "caf=e9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(name_encode(c.name), c.part) << c.name;
        std::string back;
        EXPECT_TRUE(name_decode(c.part, &back)) << c.part;
        EXPECT_EQ(back, c.name);
    }
    // Names as they were written before the encoding are not encodings.
    for (std::string legacy : {"Bob", "Ann O'Neil", "a=41", "a=", "+B", "a=2B", "x+"}) {
        std::string back;
        EXPECT_FALSE(name_decode(legacy, &back)) << legacy;
    }
    // Every two of these names give file names that differ in more than case.
    std::vector<std::string> names = {"bob", "Bob", "BOB", "bOb", "b+ob", "b=2bob", "+bob", "b o b", "b\xc9"};
    for (size_t i = 0; i < names.size(); i++)
        for (size_t j = i + 1; j < names.size(); j++) {
            std::string a = name_encode(names[i]), b = name_encode(names[j]);
            EXPECT_FALSE(strcasecmp(a.c_str(), b.c_str()) == 0) << names[i] << " " << names[j];
        }
}

TEST(AppctlNames, ColumnTypes) {
    struct Case {
        char type;
        int width;
        std::string want;
    } cases[] = {
        {'A', 10, "character (10)"}, {'D', 8, "character (8)"}, {'F', 6, "character (8)"},
        {'N', 6, "numeric (6)"},     {'2', 10, "numeric (12,2)"}, {'2', 8, "numeric (10,2)"},
        {'3', 6, "numeric (9,3)"},   {'L', 1, "numeric (1)"},
    };
    for (const Case& c : cases) EXPECT_EQ(column_type(c.type, c.width), c.want) << c.type << c.width;
}

// The shared data folder is "..\data" from the document folder.
class AppctlText : public rt::test::RtTest {
protected:
    void SetUp() override {
        RtTest::SetUp();
        const rt::Layer* const layers[] = {&rt::kLayerCore, &rt::kLayerExpr};
        ASSERT_EQ(rt::asm_install(layers), 0) << rt::asm_refusal();
    }
    void TearDown() override {
        rt::asm_reset();
        RtTest::TearDown();
    }
};

TEST_F(AppctlText, DefaultsGiveTheirTextBack) {
    for (std::string v : {"plain", "", "O'Brien", "say \"hi\"", "both ' and \"", "'", "''\"\"'", "a,b:c;d"})
        EXPECT_EQ(str(rt::ex_text(rt::sr(expr_literal(v)))), v) << expr_literal(v);
}

// A value quoted for a list comes back exactly, whatever it holds: the
// values of an Accept window (a password among them) travel that way, with
// a doubled quote standing for one.
TEST_F(AppctlText, QuotedValuesComeBackExactly) {
    struct Case {
        std::string value, quoted;
    } cases[] = {
        {"plain", "'plain'"},     {"p'w\"d", "'p''w\"d'"},  {"trail  ", "'trail  '"},
        {"  lead", "'  lead'"},   {"", "''"},               {"'", "\"'\""},
        {"\"", "'\"'"},           {"a,b", "'a,b'"},         {"don't \"panic\"", "'don''t \"panic\"'"},
        {"''\"\"'", "'''''\"\"'''"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list_item(c.value, true), c.quoted) << c.value;
        EXPECT_EQ(list_value(c.quoted), c.value) << c.quoted;
        EXPECT_EQ(list_value("  " + c.quoted + " "), c.value) << c.quoted;
    }
    // The other quote kind doubled reads the same way.
    EXPECT_EQ(list_value("\"p'w\"\"d\""), "p'w\"d");
    // One field of a values list at a time, as the Accept window gives them.
    std::string values = list_item("p'w\"d", true) + "," + list_item("x,y", true) + "," + list_item(" ", true);
    EXPECT_EQ(rt::lst_count(rt::sr(values)), 3);
    EXPECT_EQ(list_value(str(rt::lst_field(rt::sr(values), 1))), "p'w\"d");
    EXPECT_EQ(list_value(str(rt::lst_field(rt::sr(values), 2))), "x,y");
    EXPECT_EQ(list_value(str(rt::lst_field(rt::sr(values), 3))), " ");
}

class AppctlFiles : public rt::test::RtTest {
protected:
    rt::test::TempDir root_;
    struct {
        rt::test::TempDir* root;
        void put(const std::string& name, const std::string& text) const { root->put("data/" + name, text); }
        std::string read(const std::string& name) const { return root->read("data/" + name); }
    } data_{&root_};
    void SetUp() override {
        RtTest::SetUp();
        ASSERT_EQ(rt::env_set(rt::env::DataPath, root_.path + "/docs"), 0);
    }
};

TEST_F(AppctlFiles, RightsLinesChangeOneSubjectOnly) {
    data_.put("APUSRAUTH.acme.DAT", "ann:WRN\r\nmanagement:WW\r\nbob:R");
    EXPECT_EQ(rights_get("acme", "management"), "WW");
    EXPECT_EQ(rights_get("acme", "nobody"), "");
    ASSERT_EQ(rights_set("acme", "management", "RN"), 0);
    ASSERT_EQ(rights_set("acme", "carl", "W"), 0);
    EXPECT_EQ(data_.read("APUSRAUTH.acme.DAT"), "ann:WRN\r\nmanagement:RN\r\nbob:R\r\ncarl:W");
    ASSERT_EQ(rights_set("acme", "ann", ""), 0);  // removed: the subject stays with an empty list
    EXPECT_EQ(rights_get("acme", "ann"), "");
    EXPECT_EQ(data_.read("APUSRAUTH.acme.DAT"), "ann:\r\nmanagement:RN\r\nbob:R\r\ncarl:W");
}

TEST_F(AppctlFiles, RightsLinesOfASubjectWithAColon) {
    ASSERT_EQ(rights_set("acme", "a:b", "WR"), 0);
    ASSERT_EQ(rights_set("acme", "a", "NN"), 0);
    EXPECT_EQ(rights_get("acme", "a:b"), "WR");
    EXPECT_EQ(rights_get("acme", "a"), "NN");
    EXPECT_EQ(rights_get("acme", "b"), "");
}

// Every name comes back from a list file as it went in, and a selection
// list built from the names shows each of them as one item.
TEST_F(AppctlFiles, ListsGiveEveryNameBack) {
    Names names = {"ann", "d'arcy", "lu,mo", "say \"hi\"", "both ' and \"", " edge ", "a:b", "''", "bob"};
    ASSERT_EQ(list_write(users_file(), names), 0);
    EXPECT_EQ(list_read(users_file()), names);
    // The window shows a name with both quote kinds with its apostrophes
    // doubled, but as one item: the others keep their places.
    EXPECT_EQ(window_items(list_join(names, "New User")), (std::vector<std::string>{
                                                              "New User", "ann", "d'arcy", "lu,mo", "say \"hi\"",
                                                              "both '' and \"", " edge ", "a:b", "''", "bob"}));
    // Plain names are written as before.
    ASSERT_EQ(list_write(companies_file(), {"acme", "zeta"}), 0);
    EXPECT_EQ(data_.read("APCOLIST.DAT"), "acme,zeta");
    ASSERT_EQ(list_write(companies_file(), {"acme", "o'neil", "lu,mo"}), 0);
    EXPECT_EQ(data_.read("APCOLIST.DAT"), "acme,\"o'neil\",'lu,mo'");
}

TEST_F(AppctlFiles, ListsWrittenBeforeQuotingStillRead) {
    struct Case {
        std::string text;
        Names want;
    } cases[] = {
        {"ann,d'arcy,bob", {"ann", "d'arcy", "bob"}},
        {"o'a,b'c,d", {"o'a", "b'c", "d"}},
        {"ann, zeta ,\r\n", {"ann", "zeta"}},
        {"say \"hi\",x", {"say \"hi\"", "x"}},
    };
    for (const Case& c : cases) {
        data_.put("APUSRLIST.DAT", c.text);
        EXPECT_EQ(list_read(users_file()), c.want) << c.text;
    }
}

// "Bob" and "bob" are two users: each has his own details file, although
// file lookup ignores case. Files named before the encoding stay readable.
TEST_F(AppctlFiles, OneDetailsFilePerNameWhateverItsCase) {
    data_.put("APUSRDATA.Ann O'Neil.TXT", "Ann O'Neil\r\n\r\n\r\nadmins\r\nAnn");
    data_.put("APUSRDATA.carl.TXT", "carl\r\n\r\n\r\n\r\nCarl");
    EXPECT_EQ(lines_read(user_details_file("Ann O'Neil")), (Names{"Ann O'Neil", "", "", "admins", "Ann"}));
    EXPECT_EQ(lines_read(user_details_file("carl")), (Names{"carl", "", "", "", "Carl"}));
    EXPECT_TRUE(lines_read(user_details_file("ann o'neil")).empty());
    EXPECT_FALSE(root_.exists("data/APUSRDATA.Ann O'Neil.TXT"));

    ASSERT_EQ(lines_write(user_details_file("Bob"), {"Bob", "", "", "", "Robert"}), 0);
    ASSERT_EQ(lines_write(user_details_file("bob"), {"bob", "", "", "", "Bobby"}), 0);
    ASSERT_EQ(lines_write(user_details_file("BOB"), {"BOB", "", "", "", "B.O.B."}), 0);
    EXPECT_EQ(lines_read(user_details_file("Bob"))[4], "Robert");
    EXPECT_EQ(lines_read(user_details_file("bob"))[4], "Bobby");
    EXPECT_EQ(lines_read(user_details_file("BOB"))[4], "B.O.B.");
    // Companies and rights the same way; a slash stays inside the folder.
    ASSERT_EQ(lines_write(company_details_file("Acme"), {"Acme"}), 0);
    ASSERT_EQ(lines_write(company_details_file("acme"), {"acme"}), 0);
    ASSERT_EQ(rights_set("a/b", "ann", "W"), 0);
    EXPECT_EQ(lines_read(company_details_file("Acme")), Names{"Acme"});
    EXPECT_EQ(rights_get("a/b", "ann"), "W");
    EXPECT_TRUE(root_.exists("data/APUSRAUTH.a=2fb.DAT"));
    ASSERT_EQ(list_write(users_file("Acme"), {"ann"}), 0);
    EXPECT_TRUE(list_read(users_file("acme")).empty());

    // An old file whose name is taken by then goes aside: no lookup of
    // another case of the name may land on it.
    data_.put("APUSRDATA.Dan.TXT", "Dan\r\n\r\n\r\n\r\nold");
    data_.put("APUSRDATA.+dan.TXT", "Dan\r\n\r\n\r\n\r\nnew");
    EXPECT_EQ(lines_read(user_details_file("dan")), Names{});
    EXPECT_EQ(lines_read(user_details_file("Dan"))[4], "new");
    EXPECT_EQ(data_.read("APUSRDATA.+dan.TXT.old"), "Dan\r\n\r\n\r\n\r\nold");
}

TEST_F(AppctlFiles, ListsMergeWithoutDuplicates) {
    data_.put("APCOLIST.DAT", "acme, zeta ,acme");
    EXPECT_EQ(list_read(companies_file()), (Names{"acme", "zeta", "acme"}));
    EXPECT_EQ(merge(list_read(companies_file()), {"postgres", "beta", "zeta", "template1"}, kSkipDatabases),
              (Names{"acme", "zeta", "beta"}));
    EXPECT_TRUE(list_read(users_file()).empty());  // no file yet
}

// ------------------------------------------------------------ users

TEST_F(Appctl, FirstUserCreatesTheGroupsTheSecondDoesNot) {
    rt::sysv_set(rt::sysv::TRACE, 4);  // every statement in the log
    std::string ann = login("ann"), bob = login("bob");
    ASSERT_EQ(new_user(ann, "s3cret pw'"), 0) << str(rt::err_detail_get());
    for (const std::string& g : groups()) EXPECT_EQ(direct("postgres", "SELECT 1 FROM pg_roles WHERE rolname='" + g + "'"), "1") << g;
    EXPECT_EQ(member_of(ann), "management");
    EXPECT_EQ(login_works(ann, "s3cret pw'"), "");
    EXPECT_EQ(list_read(users_file()), Names{ann});

    size_t before = log_text().size();
    ASSERT_EQ(new_user(bob, "other"), 0);
    std::string second = log_text().substr(before);
    EXPECT_EQ(second.find("CREATE ROLE \"management\""), std::string::npos) << second;
    EXPECT_NE(second.find("CREATE ROLE \"" + bob + "\""), std::string::npos) << second;
    EXPECT_EQ(list_read(users_file()), (Names{ann, bob}));
    // Neither password reaches the log.
    std::string all = log_text();
    EXPECT_EQ(all.find("s3cret"), std::string::npos);
    EXPECT_EQ(all.find("other"), std::string::npos);
}

TEST_F(Appctl, NewUserAsksAgainUntilThePasswordsMatch) {
    std::string ann = login("ann");
    script_.answers.push_back({ann, "one", "two"});
    script_.answers.push_back({"", "x", "x"});
    script_.answers.push_back({ann, "same", "same"});
    ASSERT_EQ(user_new(), 0);
    EXPECT_EQ(script_.shown, (std::vector<std::string>{"Passwords do not match", "Passwords do not match"}));
    EXPECT_EQ(login_works(ann, "same"), "");
    // A cancelled window creates nothing.
    script_.answers.push_back({});
    EXPECT_EQ(user_new(), rt::ier::UserCanceled);
    EXPECT_EQ(list_read(users_file()), Names{ann});
}

TEST_F(Appctl, GroupChangesKeepThePassword) {
    std::string ann = login("ann");
    ASSERT_EQ(new_user(ann, "pw1"), 0);
    // Details: login, password, retype, group, then the 9 text lines and Remove.
    Names v = {ann, "", "", "admins", "Ann Smith", "1 Main St", "", "555", "ann@example.com", "", "", "", "", "0"};
    script_.answers.push_back(v);
    bool removed = true;
    ASSERT_EQ(user_details(ann, &removed), 0) << str(rt::err_detail_get());
    EXPECT_FALSE(removed);
    EXPECT_EQ(member_of(ann), "admins");
    EXPECT_EQ(login_works(ann, "pw1"), "");
    Names stored = lines_read(user_details_file(ann));
    ASSERT_GE(stored.size(), 5u);
    EXPECT_EQ(stored[3], "admins");
    EXPECT_EQ(stored[4], "Ann Smith");

    // The window shows the stored lines, never a password, and the login
    // cannot be changed.
    script_.answers.push_back({});
    user_details(ann, &removed);
    const std::string& f = script_.asked.back().fields;
    EXPECT_NE(f.find("'Group [users]:':'A20'::'admins'"), std::string::npos) << f;
    EXPECT_NE(f.find("'Name:':'A80'::'Ann Smith'"), std::string::npos) << f;
    EXPECT_NE(f.find("NOEDIT$=\"_SCRF1$\""), std::string::npos) << f;
    EXPECT_NE(f.find("'Password:':'P30'::''"), std::string::npos) << f;

    // A group that does not exist moves nothing.
    v[3] = "admns";
    script_.answers.push_back(v);
    EXPECT_EQ(user_details(ann, &removed), rt::ier::BADINPUTDATA);
    EXPECT_EQ(member_of(ann), "admins");

    // A new password, typed twice, works at once; the file keeps none.
    v[3] = "admins", v[1] = v[2] = "pw2";
    script_.answers.push_back(v);
    ASSERT_EQ(user_details(ann, &removed), 0);
    EXPECT_EQ(login_works(ann, "pw2"), "");
    stored = lines_read(user_details_file(ann));
    EXPECT_EQ(stored[1], "");
    EXPECT_EQ(stored[2], "");
}

TEST_F(Appctl, RemovingAUserDropsTheRoleFirst) {
    std::string ann = login("ann"), bob = login("bob");
    ASSERT_EQ(new_user(ann, "a"), 0);
    ASSERT_EQ(new_user(bob, "b"), 0);
    Names v(14);
    v[0] = bob, v[13] = "1";
    script_.answers.push_back(v);
    bool removed = false;
    ASSERT_EQ(user_details(bob, &removed), 0) << str(rt::err_detail_get());
    EXPECT_TRUE(removed);
    EXPECT_EQ(direct("postgres", "SELECT count(*) FROM pg_roles WHERE rolname='" + bob + "'"), "0");
    EXPECT_EQ(list_read(users_file()), Names{ann});

    // A role the server refuses to drop (it owns a database) leaves the files.
    std::string db = database("owned");
    ASSERT_EQ(direct("postgres", "CREATE DATABASE \"" + db + "\" OWNER \"" + ann + "\""), "");
    v[0] = ann;
    script_.answers.push_back(v);
    EXPECT_EQ(user_details(ann, &removed), rt::ier::SQLERROR);
    EXPECT_FALSE(removed);
    EXPECT_EQ(list_read(users_file()), Names{ann});
}

// ------------------------------------------------------------ companies

TEST_F(Appctl, CompanyFromTheDictionary) {
    std::string ann = login("ann");
    ASSERT_EQ(new_user(ann, "a"), 0);
    std::string db = database("acme");
    ASSERT_EQ(new_company(db), 0) << str(rt::err_detail_get());
    EXPECT_EQ(list_read(companies_file()), Names{db});

    // The tables of TS, not those of the runtime's own QV dictionary.
    EXPECT_EQ(direct(db, "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE schemaname='public'"),
              "clients,lines,moves");
    EXPECT_EQ(direct(db, "SELECT string_agg(DISTINCT tableowner, ',') FROM pg_tables WHERE schemaname='public'"), ann);
    EXPECT_EQ(direct(db, "SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid='clients'::regclass "
                         "AND attname='BALANCE'"),
              "numeric(12,2)");
    EXPECT_EQ(direct(db, "SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid='clients'::regclass "
                         "AND attname='CODE'"),
              "character(10)");
    // The first index is unique, except with a line number or a date in it.
    EXPECT_EQ(direct(db, "SELECT string_agg(indexname || ':' || (indexdef LIKE 'CREATE UNIQUE%')::text, ',' "
                         "ORDER BY indexname) FROM pg_indexes WHERE schemaname='public'"),
              "clients_ndx1:true,lines_ndx1:false,moves_ndx1:false");
    for (std::string t : {"clients", "lines", "moves"}) {
        EXPECT_EQ(right(db, "management", t), "W") << t;
        EXPECT_EQ(right(db, "admins", t), "W") << t;
        EXPECT_EQ(right(db, "trusts", t), "R") << t;
        EXPECT_EQ(right(db, "externs", t), "R") << t;
    }
    // The script's first statement failed; the second was sent on its own.
    EXPECT_EQ(direct(db, "SELECT \"NAME\" FROM clients"), "First                         ");
    EXPECT_EQ(direct(db, "SELECT current_setting('server_encoding')"), "WIN1252");
    std::string log = log_text();
    EXPECT_NE(log.find("CREATE TABLE \"clients\""), std::string::npos) << log;
    EXPECT_NE(log.find("------- "), std::string::npos) << log;
    ASSERT_FALSE(script_.shown.empty());
    EXPECT_NE(script_.shown[0].find("SQLERROR(SQLEXEC): relation \"nowhere\" does not exist"), std::string::npos)
        << script_.shown[0];
    EXPECT_EQ(log.find("comments between"), std::string::npos) << log;

    // Again: the database work finds everything there, and the company is
    // reported as existing.
    script_.shown.clear();
    script_.yes = false;  // no log viewer
    EXPECT_EQ(new_company(db), 0);
    bool reported = false;
    for (const std::string& s : script_.shown) reported = reported || s == db + ":Data Already exist";
    EXPECT_TRUE(reported) << testing::PrintToString(script_.shown);
    EXPECT_EQ(list_read(companies_file()), Names{db});
}

TEST_F(Appctl, WithoutADictionaryTheStructureComesFromADatabase) {
    for (const char* f : {"TSDICC.DAT", "TSREL.DAT", "TSDICC.SQL", "QVDICC.DAT"}) fs::remove(fs::path(docs_) / f);
    std::string from = database("from"), db = database("copy");
    ASSERT_EQ(direct("postgres", "CREATE DATABASE \"" + from + "\""), "");
    ASSERT_EQ(direct(from, "CREATE TABLE items (\"CODE\" character(6), \"PRICE\" numeric(10,2))"), "");
    EXPECT_EQ(company_new_from(db, from), 0) << str(rt::err_detail_get());
    EXPECT_EQ(direct(db, "SELECT string_agg(attname || ' ' || format_type(atttypid, atttypmod), ',' ORDER BY attnum) "
                         "FROM pg_attribute WHERE attrelid='items'::regclass AND attnum > 0"),
              "CODE character(6),PRICE numeric(10,2)");
    EXPECT_EQ(script_.asked[1].caption, "Copy Structure from this Database");
}

// The refusal names the empty fields, by the labels the window showed.
TEST_F(Appctl, CompanyNeedsEveryValue) {
    struct Case {
        Names values;
        std::string says;
    } cases[] = {
        {{host_, database("x"), super_, ""}, "Password: empty; a new company needs all four values"},
        {{host_, " ", super_, "pw"}, "Database: empty; a new company needs all four values"},
        {{"", "", super_, ""}, "Host, Database, Password: empty"},
        {{host_, std::string(64, 'd'), super_, "pw"}, "Database " + std::string(64, 'd') + ": a name has at most 63"},
    };
    for (const Case& c : cases) {
        rt::err_origin(2, 0, 0);
        rt::err_detail_clear();
        script_.answers.push_back(c.values);
        EXPECT_EQ(company_new(), rt::ier::BADINPUTDATA);
        std::string text = str(rt::error_text(rt::ier::BADINPUTDATA));
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
    EXPECT_TRUE(list_read(companies_file()).empty());
}

TEST_F(Appctl, PermissionsBecomeGrants) {
    std::string ann = login("ann"), bob = login("bob");
    ASSERT_EQ(new_user(ann, "a"), 0);
    ASSERT_EQ(new_user(bob, "b"), 0);
    std::string db = database("perm");
    ASSERT_EQ(new_company(db), 0) << str(rt::err_detail_get());

    script_.shown.clear();
    // Tables in name order: clients, lines, moves. A wrong letter shows the
    // table and asks again; lower case counts.
    script_.answers.push_back({"w", "X", "n", "0"});
    script_.answers.push_back({"w", "r", "N", "0"});
    ASSERT_EQ(permissions(db, bob), 0) << str(rt::err_detail_get());
    EXPECT_EQ(script_.shown, std::vector<std::string>{"lines"});
    EXPECT_EQ(script_.asked.back().caption, "Users Permission - " + bob + " - " + db);
    EXPECT_NE(script_.asked.back().fields.find("'clients(N/R/W):':'A1'::'W'"), std::string::npos);
    // bob is in management too: test his own grants, not what he inherits.
    EXPECT_EQ(direct(db, "SELECT string_agg(table_name || ':' || privilege_type, ',' ORDER BY table_name, "
                         "privilege_type) FROM information_schema.role_table_grants WHERE grantee='" + bob + "'"),
              "clients:DELETE,clients:INSERT,clients:SELECT,clients:UPDATE,lines:SELECT");
    EXPECT_EQ(rights_get(db, bob), "WRN");

    // A group: trusts get write on moves only.
    script_.answers.push_back({"R", "R", "W", "0"});
    ASSERT_EQ(permissions(db, "trusts"), 0);
    EXPECT_EQ(right(db, "trusts", "moves"), "W");
    EXPECT_EQ(right(db, "trusts", "clients"), "R");

    // Names that no file line can hold are refused before anything is asked.
    size_t asked = script_.asked.size();
    for (auto [d, who] :
         {std::pair<std::string, std::string>{"x\ny", bob}, {db, "a\rb"}, {db, std::string(64, 'b')}, {db, ""}})
        EXPECT_EQ(permissions(d, who), rt::ier::BADINPUTDATA) << d << " " << who;
    EXPECT_EQ(script_.asked.size(), asked);

    // Remove: the subject's line stays empty and every right goes.
    script_.answers.push_back({"W", "R", "N", "1"});
    ASSERT_EQ(permissions(db, bob), 0);
    EXPECT_EQ(direct(db, "SELECT count(*) FROM information_schema.role_table_grants WHERE grantee='" + bob + "'"), "0");
    EXPECT_EQ(rights_get(db, bob), "");
}

// A name with a quote or a comma is one item of every list, and choosing
// it acts on that role, never on another whose name is part of it.
TEST_F(Appctl, ListsKeepEveryNameReachable) {
    std::string darcy = login("d'arcy"), lumo = login("lu") + ",mo", bob = login("bob");
    roles_.push_back(lumo);
    std::string lu = lumo.substr(0, lumo.size() - 3);  // an unrelated role named like its first part
    ASSERT_EQ(direct("postgres", "CREATE ROLE \"" + lu + "\""), "");
    ASSERT_EQ(new_user(darcy, "a"), 0);
    ASSERT_EQ(new_user(lumo, "b"), 0) << str(rt::err_detail_get());
    ASSERT_EQ(new_user(bob, "c"), 0);
    EXPECT_EQ(list_read(users_file()), (Names{darcy, lumo, bob}));
    EXPECT_EQ(users_all(), (Names{darcy, lumo, bob}));

    // Users: bob's details (left), then lu,mo's with Remove checked.
    Names remove(14);
    remove[0] = lumo, remove[13] = "1";
    script_.asked.clear();
    script_.choices = {"Users", bob, lumo, "", ""};
    script_.answers = {{}, remove};
    EXPECT_EQ(main_loop(), 0);
    std::vector<std::string> captions;
    for (const Asked& a : script_.asked) captions.push_back(a.caption);
    EXPECT_EQ(captions, (std::vector<std::string>{"Aplication Control - No Selection", "Users", "User Details", "Users",
                                                  "User Details", "Users", "Aplication Control - No Selection"}));
    EXPECT_NE(script_.asked[2].fields.find("'Login:':'A15'::'" + bob + "'"), std::string::npos) << script_.asked[2].fields;
    EXPECT_EQ(direct("postgres", "SELECT count(*) FROM pg_roles WHERE rolname='" + lumo + "'"), "0");
    EXPECT_EQ(direct("postgres", "SELECT count(*) FROM pg_roles WHERE rolname='" + lu + "'"), "1");
    EXPECT_EQ(list_read(users_file()), (Names{darcy, bob}));
    EXPECT_EQ(window_items(script_.asked[5].fields), (std::vector<std::string>{"New User", darcy, bob}));
}

// A table whose name holds a comma gets its own letter, and no other table
// is touched by it.
TEST_F(Appctl, ATableNamedWithACommaGetsItsOwnRights) {
    std::string bob = login("bob");
    ASSERT_EQ(new_user(bob, "b"), 0);
    std::string db = database("comma");
    ASSERT_EQ(new_company(db), 0) << str(rt::err_detail_get());
    ASSERT_EQ(direct(db, "CREATE TABLE \"b\" (x int); CREATE TABLE \"b,c\" (x int)"), "");
    // Tables in name order: b, "b,c", clients, lines, moves.
    script_.answers.push_back({"N", "W", "R", "R", "R", "0"});
    ASSERT_EQ(permissions(db, bob), 0) << str(rt::err_detail_get());
    EXPECT_NE(script_.asked.back().fields.find("'b,c(N/R/W):':'A1'"), std::string::npos) << script_.asked.back().fields;
    EXPECT_EQ(right(db, bob, "b,c"), "W");
    EXPECT_EQ(right(db, bob, "b"), "N");
    EXPECT_EQ(direct(db, "SELECT string_agg(table_name || ':' || privilege_type, ';' ORDER BY table_name, "
                         "privilege_type) FROM information_schema.role_table_grants WHERE grantee='" + bob + "'"),
              "b,c:DELETE;b,c:INSERT;b,c:SELECT;b,c:UPDATE;clients:SELECT;lines:SELECT;moves:SELECT");
    EXPECT_EQ(rights_get(db, bob), "NWRRR");
}

// Passwords reach the server as typed, quotes, blanks and all, and no log,
// file or shown text holds one.
TEST_F(Appctl, PasswordsReachTheServerAsTyped) {
    rt::sysv_set(rt::sysv::TRACE, 4);  // every statement in the log
    const std::vector<std::string> passwords = {"p'w\"dzq1", "zq2  ", "  zq3", "zq4\\", "a,b;zq5:d", "x'' --zq6"};
    std::vector<std::string> users;
    for (size_t i = 0; i < passwords.size(); i++) {
        users.push_back(login("pw" + std::to_string(i)));
        ASSERT_EQ(new_user(users[i], passwords[i]), 0) << passwords[i];
        EXPECT_EQ(login_works(users[i], passwords[i]), "") << passwords[i];
        std::string other = trimmed(passwords[i]) == passwords[i] ? passwords[i] + " " : trimmed(passwords[i]);
        EXPECT_NE(login_works(users[i], other), "") << passwords[i];
    }
    // Changed in the details window, typed twice.
    Names v = {users[0], "zq7 'one\" ", "zq7 'one\" ", "", "", "", "", "", "", "", "", "", "", "0"};
    script_.answers.push_back(v);
    bool removed = false;
    ASSERT_EQ(user_details(users[0], &removed), 0) << str(rt::err_detail_get());
    EXPECT_EQ(login_works(users[0], "zq7 'one\" "), "");
    EXPECT_NE(login_works(users[0], passwords[0]), "");
    // A role that exists already: the refusal is shown without the password.
    script_.answers.push_back({users[1], "zq8 'x' ", "zq8 'x' "});
    script_.answers.push_back({});
    EXPECT_EQ(user_new(), rt::ier::UserCanceled);
    ASSERT_FALSE(script_.shown.empty());
    std::vector<std::string> texts = script_.shown;
    texts.push_back(log_text());
    texts.push_back(root_.read("data/APUSRLIST.DAT"));
    texts.push_back(root_.read("data/APUSRDATA." + users[0] + ".TXT"));
    for (const std::string& t : texts)
        for (std::string pw : {"zq1", "zq2", "zq3", "zq4", "zq5", "zq6", "zq7", "zq8"})
            EXPECT_EQ(t.find(pw), std::string::npos) << pw << " in " << t;
}

// The administrator's password and the new company's are sent as typed,
// trailing blanks included.
TEST_F(Appctl, AdministratorAndCompanyPasswordsAreNotTrimmed) {
    std::string admin = login("adm");
    ASSERT_EQ(direct("postgres", "CREATE ROLE \"" + admin + "\" LOGIN SUPERUSER PASSWORD 'adm pw  '"), "");
    admin_login() = AdminLogin{};
    script_.answers.push_back({"127.0.0.1", admin, "adm pw  "});
    ASSERT_EQ(admin_connect({}), 0) << testing::PrintToString(script_.shown);
    admin_disconnect();
    EXPECT_TRUE(script_.shown.empty()) << testing::PrintToString(script_.shown);
    EXPECT_EQ(admin_login().password, "adm pw  ");

    std::string ann = login("ann");
    ASSERT_EQ(new_user(ann, "a"), 0);
    std::string db = database("pwco");
    script_.answers.push_back({"127.0.0.1", db, admin, "adm pw  "});
    script_.yes = false;
    ASSERT_EQ(company_new(), 0) << str(rt::err_detail_get());
    EXPECT_EQ(direct(db, "SELECT count(*) FROM pg_tables WHERE schemaname='public'"), "3");
}

TEST_F(Appctl, AFailedAdministratorLoginIsShownAndAskedAgain) {
    admin_login() = AdminLogin{};
    script_.answers.push_back({"/nonexistent/socket", super_, ""});
    script_.answers.push_back({host_, super_, ""});
    ASSERT_EQ(admin_connect({}), 0);
    admin_disconnect();
    ASSERT_EQ(script_.shown.size(), 1u);
    EXPECT_NE(script_.shown[0].find("SQLERROR"), std::string::npos) << script_.shown[0];
    // The second dialog offers what was typed; the working host is kept.
    ASSERT_EQ(script_.asked.size(), 2u);
    EXPECT_NE(script_.asked[1].fields.find("'/nonexistent/socket'"), std::string::npos) << script_.asked[1].fields;
    EXPECT_EQ(lines_read(work_.path + "/sqladmprm.dat"), Names{host_});
    EXPECT_TRUE(admin_login().set);
    // Leaving the dialog gives 122 and no login.
    admin_login() = AdminLogin{};
    script_.answers.push_back({});
    EXPECT_EQ(admin_connect({}), rt::ier::UserCanceled);
    EXPECT_FALSE(admin_login().set);
}

TEST_F(Appctl, MainLoopNeedsAUserFirst) {
    script_.choices = {"Company Selection", "Company Details", ""};
    EXPECT_EQ(main_loop(), 0);
    EXPECT_EQ(script_.shown, (std::vector<std::string>{"Please, Create at least one user first (Administrator)",
                                                       "Please, Create at least one user first (Administrator)"}));
    EXPECT_EQ(script_.asked.front().caption, "Aplication Control - No Selection");
    EXPECT_EQ(script_.asked.front().fields, "Users,Company Selection,Company Details,Company Groups,Company Users");
}

}  // namespace
}  // namespace ap
