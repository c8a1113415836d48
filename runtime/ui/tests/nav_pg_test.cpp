// Navigation windows against the private cluster, in-process and headless:
// what an application adds to them (the renumbering of line orders and
// its own handler in front of NavActionWin), and what the window does
// without them. Skipped without a cluster.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"
#include "runtime/core/assembly.h"
#include "runtime/core/hooks.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/layer.h"
#include "runtime/data/rec.h"
#include "runtime/data/sql.h"
#include "runtime/expr/layer.h"
#include "runtime/expr/vars.h"
#include "runtime/script/layer.h"
#include "runtime/script/proc.h"
#include "runtime/ui/layer.h"
#include "runtime/ui/nav.h"
#include "runtime/ui/sevent.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using test::str;

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A statement through psql on a connection of the test's own: rows joined
// by '/', columns by ':'; "ERROR" on failure.
std::string direct(const std::string& db, const std::string& sql) {
    std::string quoted;
    for (char c : sql) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    std::string cmd = "psql -X -q -At -F ':' -R '/' -v ON_ERROR_STOP=1 -d '" + db + "' -c '" + quoted + "' 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return "ERROR";
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int rc = ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '/')) out.pop_back();
    return rc == 0 ? out : "ERROR: " + out;
}

// What the application of these tests registers, and what it saw.
struct App {
    std::string db;
    std::vector<std::string> renumbered;  // the keys handed to the renumbering
    std::vector<int> events;              // the events its handler saw
    bool takes_delete = false;            // its handler keeps DEL for itself
    std::vector<std::string> screens;     // the screen at each Escape
};
App g_app;

// Renumbers the orders of one entry 1, 2, 3, ... in their present order.
IER renumber(int, StrRef key) {
    g_app.renumbered.push_back(str(key));
    std::string entry = str(key).substr(0, 4);
    while (!entry.empty() && entry.back() == ' ') entry.pop_back();
    std::string r = direct(g_app.db,
                           "UPDATE moves m SET \"ORD\" = r.n FROM (SELECT ctid, row_number() OVER "
                           "(ORDER BY \"ORD\", \"TEXT\") AS n FROM moves WHERE \"ENTRY\" = '" + entry +
                               "') r WHERE m.ctid = r.ctid");
    return r.empty() ? IER(0) : IER(ier::SQLERROR);
}

IER front(int sw, int event) {
    g_app.events.push_back(event);
    if (sev_kind(event) == sev::Cancel) g_app.screens.push_back(plat::wnd_dump_screen());
    if (g_app.takes_delete && event == sev_make(sev::Nav, nav::DEL)) return 0;
    return nav_action_win(sw, event);
}

const PortFill kAppPorts[] = {{port::NavOrderUnique, any_fn(renumber)}};
const HookFill kAppHooks[] = {{hook::AppLast, reinterpret_cast<HookFn>(front)}};
const Layer kLayerNavApp = {.name = "navapp", .needs = "screens", .ports = kAppPorts, .hooks = kAppHooks};

const Layer* const kWithApp[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql, &kLayerDict,
                                 &kLayerRec,  &kLayerUi,   &kLayerScreens, &kLayerNavApp};
const Layer* const kWithout[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql,
                                 &kLayerDict, &kLayerRec,  &kLayerUi,     &kLayerScreens};

// The key area (entry) and the lines (order, text, amount) of moves.
constexpr const char* kScreen =
    " 1 BOUNDS$=\"2,4\"\r\n"
    "L0100101Entry:|\r\n"
    "L0110108010104A|\r\n"
    "L0110301010203N|\r\n"
    "L0110305010320A|\r\n"
    "L01103260104102|\r\n";

class NavPg : public test::RtTest {
protected:
    test::TempDir dir_;
    std::string db_;
    ScratchMark m_{};

    void start(bool with_app) {
        if (env_or_empty("PGHOST").empty() || env_or_empty("PGUSER").empty())
            GTEST_SKIP() << "no private cluster: eval \"$(scripts/pgcluster.sh start)\"";
        ASSERT_EQ(with_app ? asm_install(kWithApp) : asm_install(kWithout), 0) << asm_refusal();
        plat::wnd_set_screen_size(24, 80);
        ASSERT_EQ(plat::wnd_init(plat::WND_HEADLESS), plat::WND_OK);
        dict_clear();
        static std::atomic<int> seq{0};
        db_ = "qvn_" + std::to_string(::getpid()) + "_" + std::to_string(seq++);
        g_app = App{};
        g_app.db = db_;
        ASSERT_EQ(direct("postgres", "CREATE DATABASE \"" + db_ +
                                         "\" ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"),
                  "");
        ASSERT_EQ(direct(db_, "CREATE TABLE moves (\"ENTRY\" varchar(4), \"ORD\" numeric(3), \"TEXT\" varchar(20), "
                              "\"AMOUNT\" numeric(10,2));"
                              "INSERT INTO moves VALUES ('E1',1,'rent',100),('E2',1,'sale',250),('E2',2,'vat',52.5),"
                              "('E2',2,'extra',1),('E2',3,'customer',-303.5),('E3',1,'wages',900)"),
                  "");
        ASSERT_EQ(sql_connect(sr(env_or_empty("PGHOST")), sr(db_), sr(env_or_empty("PGUSER")), sr(""), 0), 0);
        int n = 0;
        ASSERT_EQ(dict_open(0, sr("moves"), sr(""), &n), 0);
        ASSERT_EQ(dict_add_field(sr("ENTRY"), 4, 'A'), 0);
        ASSERT_EQ(dict_add_field(sr("ORD"), 3, 'N'), 0);
        ASSERT_EQ(dict_add_field(sr("TEXT"), 20, 'A'), 0);
        ASSERT_EQ(dict_add_field(sr("AMOUNT"), 10, '2'), 0);
        KeySegment key[] = {{0, 4}, {4, 3}};
        ASSERT_EQ(dict_add_key(n, 2, key), 0);
        dict_complete(n);
        ASSERT_EQ(rec_open(n), 0);
        dir_.put("NAV.PPN", kScreen);
        m_ = scr_mark();
    }
    void TearDown() override {
        if (db_.empty()) {
            RtTest::TearDown();
            return;
        }
        scr_release(m_);
        plat::wnd_shutdown();
        rec_reset_all();
        sql_disconnect_all();
        dict_clear();
        script_done();
        asm_reset();
        vars_done();
        sysv_set(sysv::AUXSTAT, 0);
        sysv_set(sysv::SQLSTK, 0);
        direct("postgres", "DROP DATABASE IF EXISTS \"" + db_ + "\" WITH (FORCE)");
        RtTest::TearDown();
    }
    // Runs the window over the key script; its status.
    IER run(const std::string& keys) {
        test::InFolder in(dir_.path);
        plat::wnd_script_set(keys);
        return nav_main(sr("NAV,1"));
    }
    std::string entry(const std::string& e) {
        return direct(db_, "SELECT \"ORD\", \"TEXT\" FROM moves WHERE \"ENTRY\" = '" + e + "' ORDER BY \"ORD\", \"TEXT\"");
    }
};

// Two records with one key under the start key: the application renumbers
// the entry once, the lines are read again and show the new orders.
TEST_F(NavPg, OrderMadeUniqueByTheApplication) {
    start(true);
    if (db_.empty()) return;
    test::BoxRecorder boxes;
    EXPECT_EQ(run("\"E2\" Tab Esc Esc Esc"), 0);
    ASSERT_EQ(g_app.renumbered.size(), 1u);
    EXPECT_EQ(g_app.renumbered[0], "E2    2");
    EXPECT_EQ(entry("E2"), "1:sale/2:extra/3:vat/4:customer");
    ASSERT_FALSE(g_app.screens.empty());
    EXPECT_NE(g_app.screens[0].find(" 1 / 5"), std::string::npos) << g_app.screens[0];
    EXPECT_NE(g_app.screens[0].find("│  4│customer"), std::string::npos) << g_app.screens[0];
    for (const test::Box& b : boxes.boxes) EXPECT_EQ(b.text.find("INDEXCMDERROR"), std::string::npos) << b.text;
}

// With no renumbering registered the read says 144 and nothing changes;
// the lines read are still shown.
TEST_F(NavPg, OrderNotUniqueWithoutTheApplication) {
    start(false);
    if (db_.empty()) return;
    test::BoxRecorder boxes;
    run("\"E2\" Tab Esc Esc Esc");
    bool said = false;
    for (const test::Box& b : boxes.boxes) said = said || b.text.find("INDEXCMDERROR") != std::string::npos;
    EXPECT_TRUE(said) << "the status 144 is shown";
    EXPECT_EQ(entry("E2"), "1:sale/2:extra/2:vat/3:customer");
}

// The application's handler sees every event first and passes on what it
// does not take: here it keeps DEL, so no question is asked and no row
// goes; the lines still move under Down.
TEST_F(NavPg, ApplicationHandlerInFront) {
    start(true);
    if (db_.empty()) return;
    g_app.takes_delete = true;
    test::BoxRecorder boxes;
    boxes.answer = box::Yes;
    EXPECT_EQ(run("\"E3\" Tab F8 Esc Esc"), 0);
    EXPECT_EQ(entry("E3"), "1:wages");
    for (const test::Box& b : boxes.boxes) EXPECT_EQ(b.text.find("Delete Record"), std::string::npos) << b.text;
    bool saw_delete = false, saw_seek = false;
    for (int e : g_app.events) {
        saw_delete = saw_delete || e == sev_make(sev::Nav, nav::DEL);
        saw_seek = saw_seek || e == sev::Seek;
    }
    EXPECT_TRUE(saw_delete);
    EXPECT_TRUE(saw_seek) << "follow-up events pass through it too";
    ASSERT_FALSE(g_app.screens.empty());
    EXPECT_NE(g_app.screens[0].find("Line editing"), std::string::npos) << g_app.screens[0];
}

}  // namespace
}  // namespace rt
