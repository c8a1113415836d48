// A delimited import of 100,000 rows of five typed columns into a table with
// a unique and a second index: the transfer's COPY path against psql's
// \copy of the same file into the same table, three runs each (min, median,
// max), then the record-by-record path once, and the export that wrote the
// file. Runs on the private cluster (eval "$(scripts/pgcluster.sh start)");
// prints figures, asserts nothing.
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/assembly.h"
#include "runtime/core/startup.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/layer.h"
#include "runtime/data/rec.h"
#include "runtime/data/sql.h"
#include "runtime/data/trans.h"
#include "runtime/expr/layer.h"
#include "runtime/script/layer.h"

using namespace rt;

namespace {

// This is the number of rows generated in src and expected in t5 after each import.
constexpr int kRows = 100000;
// This is the number of timed runs of each import path. With three runs, index 1 of a sorted list
// is the median.
constexpr int kRuns = 3;

std::string env(const char* n) {
    const char* v = std::getenv(n);
    return v ? v : "";
}

// Host, port and user come from the environment, and an unset one becomes an empty string. The
// WIN1252 client encoding matches the database main creates.
PGconn* open_db(const std::string& db) {
    std::string host = env("PGHOST"), user = env("PGUSER"), port = env("PGPORT");
    const char* keys[] = {"host", "port", "dbname", "user", "client_encoding", nullptr};
    const char* vals[] = {host.c_str(), port.c_str(), db.c_str(), user.c_str(), "WIN1252", nullptr};
    return PQconnectdbParams(keys, vals, 0);
}

// exec prints the server's message for a failed statement to stderr, then frees the result and
// returns whether it succeeded.
bool exec(PGconn* c, const std::string& s) {
    PGresult* r = PQexec(c, s.c_str());
    ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) std::fprintf(stderr, "%s\n", PQresultErrorMessage(r));
    PQclear(r);
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

// The target emptied and its statistics fresh before each run.
void empty(PGconn* c) {
    // TRUNCATE keeps both indexes and VACUUM ANALYZE refreshes statistics, so every run starts
    // from the same empty, indexed table.
    exec(c, "TRUNCATE t5;");
    exec(c, "VACUUM ANALYZE t5;");
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// report takes the times by value and sorts them. For times {2.1, 1.8, 2.4} it prints min 1.8,
// median t[1] 2.1 and max 2.4.
void report(const char* what, std::vector<double> t) {
    std::sort(t.begin(), t.end());
    std::printf("%-34s min %7.3f s  median %7.3f s  max %7.3f s  (%zu runs)\n", what, t.front(), t[t.size() / 2],
                t.back(), t.size());
}

}  // namespace

// main creates a process-named database with target t5 and source src, installs the layers
// including transfer, and exports src to a CSV file. It then times the COPY-path import against
// psql's \copy and finally runs the record path once. Without PGHOST, PGPORT and PGUSER it prints
// a hint and exits 0.
int main() {
    if (env("PGHOST").empty() || env("PGPORT").empty() || env("PGUSER").empty()) {
        std::fprintf(stderr, "no private cluster: eval \"$(scripts/pgcluster.sh start)\"\n");
        return 0;
    }
    std::string db = "qvtrbench_" + std::to_string(::getpid());
    PGconn* admin = open_db("postgres");
    exec(admin, "CREATE DATABASE " + db + " ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
    PGconn* c = open_db(db);
    // ok reflects the last result PQexec returns for this multi-statement text. NAME holds quotes
    // and a comma, so for i = 5 it is name "5", ok, and the delimited file must quote it.
    bool ok = exec(c,
                   "CREATE TABLE t5 (\"CODE\" varchar(10), \"NAME\" varchar(30), \"QTY\" integer, "
                   "\"PRICE\" numeric(12,2), \"DAY\" date);"
                   "CREATE UNIQUE INDEX t5_code ON t5 (\"CODE\");"
                   "CREATE INDEX t5_name ON t5 (\"NAME\");"
                   "CREATE TABLE src (LIKE t5);"
                   "CREATE INDEX src_code ON src (\"CODE\" NULLS FIRST);"
                   "INSERT INTO src SELECT 'C' || lpad(i::text, 8, '0'), 'name \"' || (i % 977) || '\", ok', i % 500, "
                   "(i % 10000) / 100.0, DATE '2026-01-01' + (i % 365) FROM generate_series(1, " +
                       std::to_string(kRows) + ") i;");
    rt_stores_init();
    const Layer* const layers[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql,
                                   &kLayerDict, &kLayerRec,  &kLayerTrans};
    if (asm_install(layers)) std::abort();
    ok = ok && sql_connect(sr(env("PGHOST")), sr(db), sr(env("PGUSER")), sr(""), 0) == 0;
    // Both tables get the same five-field dictionary and key 1, so the export reads src and the
    // imports write t5 through matching layouts.
    int files[2] = {0, 0};
    const char* names[2] = {"src", "t5"};
    for (int i = 0; i < 2; i++) {
        dict_open(0, sr(names[i]), sr(""), &files[i]);
        dict_add_field(sr("CODE"), 10, 'A');
        dict_add_field(sr("NAME"), 30, 'A');
        dict_add_field(sr("QTY"), 8, 'N');
        dict_add_field(sr("PRICE"), 12, '2');
        dict_add_field(sr("DAY"), 8, 'D');
        KeySegment key{0, 10};
        dict_add_key(files[i], 1, &key);
        dict_complete(files[i]);
        rec_open(files[i]);
    }
    if (!ok) {
        std::fprintf(stderr, "setup failed\n");
        return 1;
    }
    std::string file = "/tmp/" + db + ".csv";
    TrDef out;
    out.p[trp::File] = "src";
    out.p[trp::TarPath] = file;
    auto t0 = std::chrono::steady_clock::now();
    TrResult res;
    // This exports src into the file in delimited stream form. It is timed once and printed, but
    // not compared.
    IER st = tr_run(out, trm::ExternFile | trm::Stream | trm::Delimited, 0, &res);
    double export_s = seconds_since(t0);
    std::printf("export of %lld rows (delimited): %.3f s, status %d\n", res.count, export_s, st);

    std::vector<double> ours, theirs;
    TrDef in;
    in.p[trp::File] = "t5";
    in.p[trp::TarPath] = file;
    // Every import uses this mode. Only the options argument changes, to tro::RecordPath, for the
    // final record-by-record run.
    const int import_mode = trm::Import | trm::ExternFile | trm::Stream | trm::Delimited | trm::BatchMode;
    // The command is built once and passed to the shell on each run. It loads the same file as CSV
    // into the same table.
    std::string psql = "psql -q -X -h '" + env("PGHOST") + "' -p " + env("PGPORT") + " -U " + env("PGUSER") +
                       " -d " + db + " -c \"\\copy t5 FROM '" + file + "' WITH (FORMAT csv)\"";
    // t5 is emptied before each contender, so neither inherits the other's rows and the unique
    // index on CODE never meets a duplicate.
    for (int run = 0; run < kRuns; run++) {
        empty(c);
        t0 = std::chrono::steady_clock::now();
        st = tr_run(in, import_mode, 0, &res);
        ours.push_back(seconds_since(t0));
        // A failed or short import is printed, but its time is still kept in the figures.
        if (st || res.count != kRows) std::printf("import run %d: status %d, %lld rows\n", run, st, res.count);
        empty(c);
        t0 = std::chrono::steady_clock::now();
        int rc = std::system(psql.c_str());
        theirs.push_back(seconds_since(t0));
        if (rc) std::printf("psql run %d: exit %d\n", run, rc);
    }
    // The loop's last step was psql's copy, so this count checks psql's load; 0 means every src
    // row arrived.
    PGresult* r = PQexec(c, "SELECT COUNT(*) FROM (SELECT * FROM src EXCEPT SELECT * FROM t5) d");
    std::printf("rows of src missing after psql's copy: %s\n", PQgetvalue(r, 0, 0));
    PQclear(r);
    report("import, COPY path", ours);
    report("psql \\copy of the same file", theirs);
    std::vector<double> ratio;
    // Ratios pair each run's times, ours over psql's. A value of 1.20 means the COPY path took 20%
    // longer in that run.
    for (int i = 0; i < kRuns; i++) ratio.push_back(ours[static_cast<size_t>(i)] / theirs[static_cast<size_t>(i)]);
    std::sort(ratio.begin(), ratio.end());
    std::printf("ratio ours/psql per run: min %.2f  median %.2f  max %.2f\n", ratio.front(), ratio[1], ratio.back());

    empty(c);
    t0 = std::chrono::steady_clock::now();
    // The record-by-record path is timed once, into an emptied t5, and checked by the same EXCEPT
    // count afterwards.
    st = tr_run(in, import_mode, tro::RecordPath, &res);
    double rec_s = seconds_since(t0);
    std::printf("import, record by record: %.3f s (%lld rows, status %d)\n", rec_s, res.count, st);
    r = PQexec(c, "SELECT COUNT(*) FROM (SELECT * FROM src EXCEPT SELECT * FROM t5) d");
    std::printf("rows of src missing after our import: %s\n", PQgetvalue(r, 0, 0));
    PQclear(r);

    // The runtime's connections are closed first. FORCE on the drop ends any session that is still
    // attached.
    sql_disconnect_all();
    PQfinish(c);
    ::unlink(file.c_str());
    exec(admin, "DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
    PQfinish(admin);
    return 0;
}
