// A report of 10,000 records (two block lines of five pictures each, with
// totals) to a text file and to PDF, against the floor of each: the same
// lines written by a bare loop (text) and drawn by a bare libharu loop
// (PDF); and, on the private cluster, psql writing the same rows
// formatted with to_char into a file. The records come from memory, so the
// figures are the engine's and the device's own cost; not a test.
#include <benchmark/benchmark.h>
#include <hpdf.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "runtime/core/env.h"
#include "runtime/core/startup.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/layer.h"
#include "runtime/expr/vars.h"
#include "runtime/report/report.h"
#include "runtime/script/layer.h"
#include "runtime/script/proc.h"

using namespace rt;

namespace {

// This is the number of records each report run reads. The next callback ends the input after this
// many.
constexpr int kRecords = 10000;

// The callbacks share this cursor through ReportRecords::ctx. at is the zero-based index of the
// current record, and on marks that first has run.
struct Rows {
    int at = 0;
    bool on = false;
};

// load puts record at+1 into the variables the document names: K#, N$, A# and B#. For at = 0 that
// gives K# 1, N$ 'Cliente 1' and B# 1.
void load(Rows* r) {
    int i = r->at + 1;
    var_assign(sr("K#"), Value::number(num_from_int(i, num_precis())));
    var_assign(sr("N$"), Value::of_text(sr("Cliente " + std::to_string(i))));
    var_assign(sr("A#"), Value::number(num_from_int(i * 3, num_precis()) + 25));
    var_assign(sr("B#"), Value::number(num_from_int(i % 97, num_precis())));
}

// records wraps Rows in the callbacks rpt_run drives, ignoring the key and file arguments since
// the rows come from memory. first loads record 1. next increments at and returns 2 once at
// reaches kRecords, so records 1 to 10,000 are each loaded exactly once. seek accepts any key
// without moving.
ReportRecords records(Rows* rows) {
    ReportRecords r;
    r.ctx = rows;
    r.has_file = [](void*) { return true; };
    r.first = [](void* c, const std::string&, const std::string&) {
        Rows* p = static_cast<Rows*>(c);
        if (!p->on) {
            p->on = true;
            p->at = 0;
        }
        load(p);
        return static_cast<IER>(0);
    };
    r.next = [](void* c, const std::string&, const std::string&) {
        Rows* p = static_cast<Rows*>(c);
        if (++p->at >= kRecords) return static_cast<IER>(2);
        load(p);
        return static_cast<IER>(0);
    };
    r.key = [](void* c, std::string* out) {
        *out = std::to_string(static_cast<Rows*>(c)->at);
        return static_cast<IER>(0);
    };
    r.seek = [](void*, const std::string&) { return static_cast<IER>(0); };
    return r;
}

// This is the report document that Setup writes as bench.pdc, with its lines, pictures and totals
// for rpt_run to read.
const std::string kDoc =
    " 1  1LISTADO DE CLIENTES|Pag. ###\x17\x17,_DEVPAG\r\n"
    " 3  1#####|\\                  \\|##,###,##0.00|###0.00|##,###,##0.00\x19K#,N$,A#,B#,A#+B# /TOTALBASE%:1\r\n"
    " 4  5\\        \\|###0|#,##0.00|#,##0.00|#,##0.00\x19'  detalle',B#,A#/3,B#/7,A#-B# /TOTALBASE%:10\r\n"
    "60  1Suma y sigue\x17\x17\r\n"
    "62  1TOTAL|##,###,###,##0.00|##,###,##0.00\x17,_#(3),_#(5)\r\n";

// put32 appends v as four bytes, most significant first, the order PNG uses for chunk lengths and
// CRCs.
void put32(std::string* s, uint32_t v) {
    for (int i = 3; i >= 0; i--) *s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A chunk is the data length, then the type and data, then a CRC computed over the type and data
// together but not the length.
void chunk(std::string* png, const char* type, const std::string& data) {
    put32(png, static_cast<uint32_t>(data.size()));
    std::string td = std::string(type) + data;
    *png += td;
    put32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(td.data()), static_cast<uInt>(td.size()))));
}

// white_png builds a PNG in memory: the signature, a header chunk with width 1 and height 1,
// zlib-compressed pixel data, and an empty end chunk.
std::string white_png() {
    std::string png = "\x89PNG\r\n\x1a\n", ihdr;
    put32(&ihdr, 1);
    put32(&ihdr, 1);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    chunk(&png, "IHDR", ihdr);
    std::string raw("\0\xff\xff\xff", 4);
    // compressBound sizes a buffer large enough for any input. compress then sets n to the bytes
    // used, and resize trims the string to that.
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    z.resize(n);
    chunk(&png, "IDAT", z);
    chunk(&png, "IEND", "");
    return png;
}

// Setup installs the core, expression and script layers once and creates a per-process folder
// under the temp folder. It writes the document there and makes that folder the data path.
struct Setup {
    std::string dir;
    Setup() {
        rt_stores_init();
        const Layer* const layers[] = {&kLayerCore, &kLayerExpr, &kLayerScript};
        if (asm_install(layers)) std::abort();
        dir = plat::temp_folder() + "/qvreportbench_" + std::to_string(::getpid());
        plat::make_folder(dir);
        std::ofstream(dir + "/bench.pdc", std::ios::binary) << kDoc;
        // The documents folder, where the PDF device finds pdf_header.png.
        env_set(env::DataPath, sr(dir));
    }
};
// A function-local static means every report benchmark shares one setup, run on first use.
Setup& setup() {
    static Setup s;
    return s;
}

void BM_ReportToText(benchmark::State& state) {
    Setup& s = setup();
    ReportRequest rq;
    rq.document = s.dir + "/bench.pdc";
    std::string out = s.dir + "/out.txt";
    for (auto _ : state) {
        Rows rows;
        // The output argument carries options after the file name. A fresh Rows each iteration
        // makes first start again from record 1.
        IER st = rpt_run(rq, out + " /LP:66 /WD:100", nullptr, records(&rows));
        if (st) state.SkipWithError("report failed");
    }
    // The iteration-invariant rate multiplies kRecords by the iterations and divides by the time
    // taken, giving records per second.
    state.counters["records/s"] = benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReportToText)->Unit(benchmark::kMillisecond)->Repetitions(3)->MeasureProcessCPUTime();

void BM_ReportToPdf(benchmark::State& state) {
    Setup& s = setup();
    // A white page image of one pixel: the PDF device needs one.
    std::string png = s.dir + "/pdf_header.png";
    // The image is written before the timed loop, into the folder set as the data path, where the
    // PDF device looks for pdf_header.png.
    std::ofstream(png, std::ios::binary) << white_png();
    ReportRequest rq;
    rq.document = s.dir + "/bench.pdc";
    for (auto _ : state) {
        Rows rows;
        IER st = rpt_run(rq, s.dir + "/out.pdf /LP:66 /WD:100", nullptr, records(&rows));
        if (st) state.SkipWithError("report failed");
    }
}
BENCHMARK(BM_ReportToPdf)->Unit(benchmark::kMillisecond)->Repetitions(3)->MeasureProcessCPUTime();

// The same rows and lines formatted by snprintf and written by stdio.
void BM_BareTextLoop(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        FILE* f = fopen((s.dir + "/bare.txt").c_str(), "wb");
        for (int i = 1; i <= kRecords; i++) {
            // Each record writes two lines, matching the document's two block lines, with values
            // formatted by printf instead of pictures.
            double a = i * 3 + 0.25, b = i % 97;
            fprintf(f, "%5d %-20s %13.2f %7.2f %13.2f\r\n    %-10s %4.0f %8.2f %8.2f %8.2f\r\n", i,
                    ("Cliente " + std::to_string(i)).c_str(), a, b, a + b, "detalle", b, a / 3, b / 7, a - b);
        }
        fclose(f);
    }
}
BENCHMARK(BM_BareTextLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->MeasureProcessCPUTime();

// The same lines drawn by libharu with nothing around it.
void BM_BareHaruLoop(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        HPDF_Doc doc = HPDF_New(nullptr, nullptr);
        HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
        HPDF_Font font = HPDF_GetFont(doc, "Courier", "CP1252");
        HPDF_Page page = nullptr;
        float y = 0;
        char line[160];
        for (int i = 1; i <= kRecords; i++) {
            for (int k = 0; k < 2; k++) {
                // A new page starts when there is none yet or when the line would fall below 40
                // points. The previous page's text object is ended first, because libharu pairs
                // BeginText and EndText on each page.
                if (!page || y < 40) {
                    if (page) HPDF_Page_EndText(page);
                    page = HPDF_AddPage(doc);
                    HPDF_Page_BeginText(page);
                    HPDF_Page_SetFontAndSize(page, font, 10);
                    // The first line sits 80 points below the top and 80 from the left, and each
                    // following line moves 10 points down.
                    y = HPDF_Page_GetHeight(page) - 80;
                    HPDF_Page_MoveTextPos(page, 80, y);
                }
                double a = i * 3 + 0.25, b = i % 97;
                if (k == 0) snprintf(line, sizeof line, "%5d %-20s %13.2f %7.2f %13.2f", i, "Cliente", a, b, a + b);
                else snprintf(line, sizeof line, "    %-10s %4.0f %8.2f %8.2f %8.2f", "detalle", b, a / 3, b / 7, a - b);
                HPDF_Page_ShowText(page, line);
                HPDF_Page_MoveTextPos(page, 0, -10);
                y -= 10;
            }
        }
        // The last page's text object is closed before saving, since the loop only closes a page
        // when it opens the next.
        if (page) HPDF_Page_EndText(page);
        HPDF_SaveToFile(doc, (s.dir + "/bare.pdf").c_str());
        HPDF_Free(doc);
    }
}
BENCHMARK(BM_BareHaruLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->MeasureProcessCPUTime();

// psql writing the same rows, formatted by the server, into a file (wall
// time: the work is in another process). Needs the private cluster.
void BM_PsqlToChar(benchmark::State& state) {
    Setup& s = setup();
    // Only host and port are checked here. psql reads them, and the user, from the same
    // environment variables.
    if (!std::getenv("PGHOST") || !std::getenv("PGPORT")) {
        state.SkipWithError("no private cluster");
        return;
    }
    std::string sql =
        "\\copy (SELECT to_char(i,'99999') || ' ' || rpad('Cliente ' || i, 20) || to_char(i*3+0.25,'99,999,990.00') || "
        "to_char(i%97,'9990.00') || to_char(i*3+0.25+i%97,'99,999,990.00') || E'\\r\\n    detalle    ' || "
        "to_char(i%97,'9990') || to_char((i*3+0.25)/3,'9,990.00') || to_char((i%97)/7.0,'9,990.00') || "
        "to_char(i*3+0.25-i%97,'9,990.00') FROM generate_series(1," +
        std::to_string(kRecords) + ") i) TO '" + s.dir + "/psql.txt'";
    // -X skips psql's startup file and -q quiets its messages. \copy writes the server's formatted
    // rows to a file on the client side, inside the shared folder.
    std::string cmd = "psql -X -q -d postgres -c \"" + sql + "\" > /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("psql failed");
    }
}
// Real time is used because the formatting and writing happen in psql and the server, not in this
// process.
BENCHMARK(BM_PsqlToChar)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();

}  // namespace
