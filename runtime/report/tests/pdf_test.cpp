// PDF files and printed pages, read back with the poppler tools and qpdf as
// a person's viewer would read them.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/core/env.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnlib.h"
#include "runtime/data/layer.h"
#include "runtime/expr/layer.h"
#include "runtime/expr/vars.h"
#include "runtime/report/layer.h"
#include "runtime/script/layer.h"
#include "runtime/report/device.h"
#include "runtime/script/proc.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using test::str;

struct Rgb {
    unsigned char r, g, b;
};

// Appends v in big-endian order: 0x0102 gives the bytes 00 00 01 02.
void put32(std::string* s, uint32_t v) {
    for (int i = 3; i >= 0; i--) *s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Writes a PNG chunk: the data length, then type and data, then a CRC over type and data only,
// without the length.
void chunk(std::string* png, const char* type, const std::string& data) {
    put32(png, static_cast<uint32_t>(data.size()));
    std::string td = std::string(type) + data;
    *png += td;
    put32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(td.data()), static_cast<uInt>(td.size()))));
}

// A PNG of one colour.
std::string make_png(int w, int h, Rgb c) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(&ihdr, static_cast<uint32_t>(w));
    put32(&ihdr, static_cast<uint32_t>(h));
    // Bit depth 8, colour type 2 (RGB), then zero compression, filter and interlace methods.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    chunk(&png, "IHDR", ihdr);
    std::string raw;
    for (int y = 0; y < h; y++) {
        // Each scanline begins with filter type 0, so the raw pixels follow unchanged.
        raw += '\0';
        for (int x = 0; x < w; x++) raw += std::string{static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    }
    // compressBound sizes the buffer for the worst case; compress sets n to the real length, which
    // resize then keeps.
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    z.resize(n);
    chunk(&png, "IDAT", z);
    chunk(&png, "IEND", "");
    return png;
}

// Runs a command with stderr merged into stdout and returns all of its output; empty if popen
// fails.
std::string shell(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The report layer and the layers below it, as the programs install them.
const Layer* const kLayers[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql, &kLayerDict, &kLayerRec, &kLayerReport};

// Same setup as the device tests; a PDF device reads its page image from the docs folder.
class PdfTest : public test::RtTest {
protected:
    void SetUp() override {
        RtTest::SetUp();
        ASSERT_EQ(asm_install(kLayers), 0) << asm_refusal();
        m_ = scr_mark();
        docs_ = dir_.path + "/docs";
        dir_.put("docs/.keep", "");
        env_set(env::DataPath, sr(docs_));
        env_set(env::CommandLine, "/opt/qv/ledger");
        cwd_ = std::make_unique<test::InFolder>(docs_);
        dev_reset();
    }
    void TearDown() override {
        dev_close_all();
        dev_reset();
        cwd_.reset();
        scr_release(m_);
        script_done();
        asm_reset();
        vars_done();
        RtTest::TearDown();
    }
    IER run(const std::string& text) {
        dir_.put("docs/t.prc", text);
        return proc_run_by_name(sr_empty(), sr(docs_ + "/t.prc"), 0);
    }
    // _STAT as an integer in the current precision, so "164" for a missing file.
    std::string stat_var() {
        Value v;
        ex_eval(sr("_STAT"), &v);
        return std::to_string(num_int_part(v.num, num_precis()));
    }
    std::string path(const std::string& name) { return docs_ + "/" + name; }
    // The colour of the pixel at (x, y) of page 1 rendered at 72 dpi.
    Rgb pixel(const std::string& pdf, int x, int y) {
        std::string out = dir_.path + "/page";
        // -singlefile makes pdftoppm write out.ppm without a page number; at 72 dpi one pixel is
        // one point, so an A4 page is about 595 pixels wide.
        shell("pdftoppm -r 72 -f 1 -l 1 -singlefile " + pdf + " " + out);
        std::string ppm = dir_.read("page.ppm");
        // "P6\n<w> <h>\n255\n" then the pixels
        int w = 0, h = 0, maxv = 0, used = 0;
        // %n records where the header ends, and the + 1 skips the one whitespace after maxval; at
        // width 595, pixel (2,2) starts (2*595+2)*3 = 3576 bytes further on.
        if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxv, &used) != 3) return {1, 2, 3};
        size_t at = static_cast<size_t>(used) + 1 + (static_cast<size_t>(y) * w + x) * 3;
        // The sentinel {1,2,3} passes none of the colour checks, so a missing or short render
        // fails the test.
        if (at + 2 >= ppm.size()) return {1, 2, 3};
        return {static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
                static_cast<unsigned char>(ppm[at + 2])};
    }
    test::TempDir dir_;
    std::string docs_;
    std::unique_ptr<test::InFolder> cwd_;
    ScratchMark m_ = 0;
};

// The page count pdfinfo reports.
int pages(const std::string& pdf) {
    std::string info = shell("pdfinfo " + pdf);
    size_t at = info.find("Pages:");
    // -1 when pdfinfo prints no Pages line, such as when the file does not exist.
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

bool reddish(Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }
bool greenish(Rgb c) { return c.g > 100 && c.r < 60 && c.b < 60; }
bool bluish(Rgb c) { return c.b > 200 && c.r < 60 && c.g < 60; }
bool white(Rgb c) { return c.r > 240 && c.g > 240 && c.b > 240; }

TEST_F(PdfTest, NoPageImageNoFile) {
    // The first text needs the page: the statement fails with 164.
    EXPECT_EQ(run("DEVICE 'out.pdf'\nDPRINT 'text'\n"), ier::FileNotFound);
    EXPECT_EQ(stat_var(), "164");
    // ENDDEVICE reports the same 164 yet still empties the stack, and no file is written.
    EXPECT_EQ(run("ENDDEVICE\n"), ier::FileNotFound);
    EXPECT_EQ(dev_depth(), 0);
    EXPECT_FALSE(dir_.exists("docs/out.pdf"));
    // A file that is no PNG is 163, and no file either.
    dir_.put("docs/pdf_header.png", "not a picture");
    EXPECT_EQ(run("DEVICE 'out.pdf'\nDPRINT 'text'\n"), ier::BADINPUTDATA);
    EXPECT_EQ(run("ENDDEVICE\n"), ier::BADINPUTDATA);
    EXPECT_FALSE(dir_.exists("docs/out.pdf"));
}

TEST_F(PdfTest, OnePageOverItsHeaderImage) {
    dir_.put("docs/pdf_header.png", make_png(200, 100, {230, 0, 0}));
    ASSERT_EQ(run("DEVICE 'out.pdf'\nDPRINT 'Balance de sumas y saldos'\nDLOCATE 3,1\nDPRINT '=========='\n"
                  "DLOCATE 4,1\nDPRINT \"A\xF1o \x80" "5\"\nDLOCATE 5,1\nDPRINT 'small\x0F'\nDLOCATE 6,1\n"
                  "DPRINT 'tiny'\nENDDEVICE\n"),
              0);
    EXPECT_EQ(stat_var(), "0");
    std::string pdf = path("out.pdf");
    std::string info = shell("pdfinfo " + pdf);
    EXPECT_EQ(pages(pdf), 1);
    // An A4 page in points.
    EXPECT_NE(info.find("595.276 x 841.89"), std::string::npos) << info;
    struct stat sb{};
    ASSERT_EQ(::stat(pdf.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0644u) << "a document kept or mailed is readable as a text file is";
    std::string text = shell("pdftotext -layout " + pdf + " -");
    EXPECT_NE(text.find("Balance de sumas y saldos"), std::string::npos) << text;
    EXPECT_NE(text.find("A\xC3\xB1o \xE2\x82\xAC" "5"), std::string::npos) << "CP1252 comes out as the same letters";
    EXPECT_EQ(text.find("==="), std::string::npos) << "ruled lines give way to the image";
    // The red header image covers the top left corner while the middle of the page stays white.
    EXPECT_TRUE(reddish(pixel(pdf, 2, 2)));
    EXPECT_TRUE(white(pixel(pdf, 300, 600)));
    EXPECT_NE(shell("qpdf --check " + pdf).find("No syntax or stream encoding errors"), std::string::npos);
    EXPECT_NE(shell("grep -c FlateDecode " + pdf), "0\n") << "streams are compressed";
    // The line that ends in the small-print code prints at 10 points, the
    // following at 6.
    std::string qdf = shell("qpdf --qdf --object-streams=disable " + pdf + " - | grep -a ' Tf'");
    EXPECT_NE(qdf.find("10 Tf"), std::string::npos) << qdf;
    EXPECT_NE(qdf.find("6 Tf"), std::string::npos) << qdf;
}

TEST_F(PdfTest, PageImageLookup) {
    // One image per lookup case: with a database, without one, and through the '@' wildcard.
    dir_.put("docs/pdf_demo_inv.png", make_png(40, 40, {0, 0, 230}));
    dir_.put("docs/pdf_inv.png", make_png(40, 40, {0, 160, 0}));
    dir_.put("docs/pdf_in@.png", make_png(40, 40, {230, 0, 0}));
    auto colour_for = [&](const char* doc) {
        pdf_find_page_image(doc);
        EXPECT_EQ(run("DEVICE 'look.pdf'\nDPRINT 'x'\nENDDEVICE\n"), 0);
        // pdf_find_page_image chooses the image for the next document only.
        EXPECT_TRUE(pdf_page_image().empty()) << "the page image is forgotten after the document";
        return pixel(path("look.pdf"), 1, 1);
    };
    // With a database text set, demo from it is put into the image name, and the document's folder
    // and extension are dropped: C:\apps\inv.pdc finds pdf_demo_inv.png.
    env_set(env::Database, "host,'demo',user");
    EXPECT_TRUE(bluish(colour_for("C:\\apps\\inv.pdc")));
    env_set(env::Database, "");
    EXPECT_TRUE(greenish(colour_for("inv.pdc")));
    EXPECT_TRUE(reddish(colour_for("INX.pdc"))) << "'@' stands for one character, case aside";
    // No image matches, and the lookup leaves an empty name.
    pdf_find_page_image("other.pdc");
    EXPECT_EQ(pdf_page_image(), "");
}

TEST_F(PdfTest, PagesBreakByRowAndByTheBottom) {
    dir_.put("docs/pdf_header.png", make_png(10, 10, {255, 255, 255}));
    std::string proc = "DEVICE 'lp20.pdf /LP:20'\n";
    for (int i = 1; i <= 45; i++) proc += "DPRINT 'line " + std::to_string(i) + "'+.lf$\n";
    proc += "ENDDEVICE\nDEVICE 'lp0.pdf /LP:0'\n";
    // /LP:0 sets no row limit, so pages break at the bottom: 200 rows are 76 + 76 + 48, three
    // pages.
    for (int i = 1; i <= 200; i++) proc += "DPRINT 'row " + std::to_string(i) + "'+.lf$\n";
    proc += "ENDDEVICE\n";
    ASSERT_EQ(run(proc), 0);
    EXPECT_EQ(pages(path("lp20.pdf")), 3);
    std::string page2 = shell("pdftotext -f 2 -l 2 -layout " + path("lp20.pdf") + " -");
    EXPECT_EQ(page2.substr(page2.find_first_not_of(" \n"), 7), "line 21") << page2;
    std::string all = shell("pdftotext -layout " + path("lp0.pdf") + " -");
    // The trailing new line keeps "row 1" from matching "row 150"; rows 76 and 77 sit on either
    // side of the first break.
    for (int i : {1, 76, 77, 150, 200}) EXPECT_NE(all.find("row " + std::to_string(i) + "\n"), std::string::npos) << i;
    EXPECT_EQ(pages(path("lp0.pdf")), 3) << "76 lines a page";
}

TEST_F(PdfTest, ViewerAndFailedSaves) {
    dir_.put("docs/pdf_header.png", make_png(10, 10, {255, 255, 255}));
    // The viewer command's %s stands for the written file; here it copies the file so the test can
    // see the viewer was started.
    setenv("QV_VIEWER_3", ("cp %s " + dir_.path + "/viewed.pdf").c_str(), 1);
    ASSERT_EQ(run("DEVICE 'v.pdf /VW:Y'\nDPRINT 'seen'\nENDDEVICE\n"), 0);
    unsetenv("QV_VIEWER_3");
    // Polls for up to 5 seconds (50 times 100 ms), since the run does not wait for the viewer.
    for (int i = 0; i < 50 && !dir_.exists("viewed.pdf"); i++) usleep(100000);
    EXPECT_TRUE(dir_.exists("viewed.pdf"));
    // A folder that cannot hold the file: a status, and no file.
    dir_.put("docs/plainfile", "x");
    EXPECT_EQ(run("DEVICE 'plainfile/x.pdf'\nDPRINT 'lost'\nENDDEVICE\n"), ier::DEVICEIOERROR);
    EXPECT_EQ(stat_var(), "172");
    EXPECT_EQ(dev_depth(), 0);
}

class PrintedTest : public PdfTest {
protected:
    void SetUp() override {
        PdfTest::SetUp();
        bin_ = dir_.path + "/bin";
        // Here the default destination is lab, and the job file is kept as job.pdf.
        dir_.put("bin/lpstat", "#!/bin/sh\n[ \"$1\" = -e ] && { echo office; echo lab; exit 0; }\n"
                               "echo 'system default destination: lab'\n");
        dir_.put("bin/lp", "#!/bin/sh\nd=$(dirname \"$0\")\necho \"$@\" > \"$d/args\"\n"
                           "for f; do last=$f; done\ncp \"$last\" \"$d/job.pdf\"\nexit 0\n");
        chmod((bin_ + "/lp").c_str(), 0755);
        chmod((bin_ + "/lpstat").c_str(), 0755);
        const char* p = std::getenv("PATH");
        old_path_ = p ? p : "";
        setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
        sysv_set(sysv::SYSCOMPAT, sysbit_value(SysCompatBit::WindowsPrinters));
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        sysv_set(sysv::SYSCOMPAT, 0);
        PdfTest::TearDown();
    }
    std::string bin_, old_path_;
};

TEST_F(PrintedTest, SheetsOf64LinesAsPdfJobs) {
    std::string proc = "DEVICE 'WINPRN'\n";
    // 65 lines on sheets of 64 give 2 pages; the code before "bold" makes Courier-Bold appear in
    // the fonts of the job.
    for (int i = 1; i <= 65; i++) proc += "DPRINT '\x1C" "bold \x12normal " + std::to_string(i) + "'+.lf$\n";
    proc += "ENDDEVICE\n";
    ASSERT_EQ(run(proc), 0);
    EXPECT_EQ(stat_var(), "0");
    std::string args = dir_.read("bin/args");
    // WINPRN goes to the spooler's default printer as a PDF job, without the raw option.
    EXPECT_NE(args.find("-d lab"), std::string::npos) << "the default printer: " << args;
    EXPECT_EQ(args.find("raw"), std::string::npos) << args;
    std::string job = bin_ + "/job.pdf";
    EXPECT_EQ(dir_.read("bin/job.pdf").substr(0, 5), "%PDF-");
    EXPECT_EQ(pages(job), 2);
    std::string text = shell("pdftotext -f 2 -l 2 " + job + " -");
    EXPECT_NE(text.find("normal 65"), std::string::npos) << text;
    EXPECT_NE(shell("pdffonts " + job).find("Courier-Bold"), std::string::npos);

    // Landscape turns the page to 841.89 by 595.276 points, and 37 lines already need a second
    // sheet.
    proc = "DEVICE 'WINPRN /LANDSCAPE'\n";
    for (int i = 1; i <= 37; i++) proc += "DPRINT 'across " + std::to_string(i) + "'+.lf$\n";
    proc += "ENDDEVICE\n";
    ASSERT_EQ(run(proc), 0);
    std::string info = shell("pdfinfo " + job);
    EXPECT_EQ(pages(job), 2);
    EXPECT_NE(info.find("841.89 x 595.276"), std::string::npos) << info;
}

}  // namespace
}  // namespace rt
