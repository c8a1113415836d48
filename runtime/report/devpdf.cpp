// Pages: the PDF device and printed pages. Both take the text other devices
// take, line by line with CR LF and the printer control characters still in
// it, and lay it out on pages through libharu. A PDF file draws every page
// over the report's page image in Courier; a printed page is laid out on a
// virtual 600-dpi A4 sheet in the metrics of a fixed-pitch printer font and
// sent to the spooler as a PDF job.
//
// Every libharu call is checked: after one error the library refuses every
// later call, so a missing image or a full disk must stop the device with a
// status rather than leave an empty or missing file behind a 0.
#include <hpdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "runtime/core/env.h"
#include "runtime/core/list.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/report/devimpl.h"
#include "runtime/script/child.h"

namespace rt {
namespace {

constexpr std::string_view kHeaderImage = "pdf_header.png";
constexpr std::string_view kControlChars = "\x0F\x12\x0E\x14\x10\x11\x1C\x1D\x1E\x1F";
constexpr float kPdfMargin = 80, kPdfPitch = 10, kPdfBottom = 10;
constexpr float kPdfDefaultSize = 10;
constexpr int kLinePrealloc = 384;

// Printed pages: a virtual printer of 600 dots per inch.
constexpr float kDpi = 600, kPointsPerInch = 72;
constexpr int kCellNarrow = 64, kCellWide = 208, kCellBaseAt600 = 108;  // width parameters at 600 dpi
constexpr int kLinesPortrait = 64, kLinesLandscape = 36;

enum Cell { Normal, Narrow, Wide };

struct PageDoc {
    bool used = false;
    bool printer = false;     // printed pages, else a PDF file
    bool landscape = false;
    HPDF_Doc doc = nullptr;
    HPDF_Page page = nullptr;
    bool in_text = false;     // a text object is open on the page
    int pages = 0;
    std::string line;         // text of the current line not yet shown
    int last_row = 0, last_col = 0;
    float size = kPdfDefaultSize, after_size = 0;
    std::string image_path;   // the image drawn on every page
    HPDF_Image image = nullptr;
    float page_w = 0, page_h = 0, y = 0;
    // printed pages
    float x = 0, cell = 0, line_h = 0, left = 0, top = 0, page_end = 0, font_h = 0;
    Cell cell_kind = Normal;
    bool bold = false, italic = false, underline = false;
};

PageDoc g_docs[kPdfDocsMax];
std::string g_page_image;

float px(float dots) { return dots * kPointsPerInch / kDpi; }

void error_handler(HPDF_STATUS, HPDF_STATUS, void*) {}  // every call's status is checked instead

IER fail(OutputDevice* d, IER st, const std::string& words) {
    err_detail(st, words);
    d->status = st;
    return st;
}

// The first existing file of a name: data folder, documents folder, then
// the search path.
std::string find_image(std::string_view name) {
    ScratchMark m = scr_mark();
    std::string found;
    for (int kind : {folder::Data, folder::Docs}) {
        StrRef f = env_folder(kind);
        if (!sr_ok(f) || !f.n) continue;
        std::string path = plat::os_path(sv(path_join(f, sr(name))));
        if (plat::file_exists(path)) {
            found = path;
            break;
        }
    }
    if (found.empty()) {
        StrRef f = env_find(sr(name));
        if (sr_ok(f) && f.n) found = plat::os_path(sv(f));
    }
    scr_release(m);
    return found;
}

const char* font_name(const PageDoc& p) {
    if (!p.printer) return "Courier";
    if (p.bold && p.italic) return "Courier-BoldOblique";
    if (p.bold) return "Courier-Bold";
    if (p.italic) return "Courier-Oblique";
    return "Courier";
}

IER set_font(OutputDevice* d, PageDoc& p) {
    HPDF_Font font = HPDF_GetFont(p.doc, font_name(p), "CP1252");
    if (!font) return fail(d, ier::DEVICEIOERROR, "PDF font: " + d->path);
    float size = p.printer ? p.font_h : p.size;
    if (HPDF_Page_SetFontAndSize(p.page, font, size) != HPDF_OK) return fail(d, ier::DEVICEIOERROR, "PDF font: " + d->path);
    if (p.printer) {
        // The cell's advance, from the base width (narrow and wide scale
        // with it, so they stay narrower and wider at any resolution).
        float base = p.cell;
        float advance = p.cell_kind == Narrow ? base * kCellNarrow / kCellBaseAt600
                        : p.cell_kind == Wide ? base * kCellWide / kCellBaseAt600 : base;
        float natural = 0.6f * size;  // Courier is 600 units wide
        if (HPDF_Page_SetHorizontalScalling(p.page, advance / natural * 100) != HPDF_OK)
            return fail(d, ier::DEVICEIOERROR, "PDF font: " + d->path);
    }
    return 0;
}

IER start_page(OutputDevice* d, PageDoc& p) {
    if (p.in_text) {
        if (HPDF_Page_EndText(p.page) != HPDF_OK) return fail(d, ier::DEVICEIOERROR, d->path);
        p.in_text = false;
    }
    if (!p.printer && !p.image) {
        // The image is found and loaded once per document, when the first
        // page is made: a device opened before a report gets its image.
        p.image_path = g_page_image.empty() ? find_image(kHeaderImage) : g_page_image;
        if (p.image_path.empty() || !plat::file_exists(p.image_path))
            return fail(d, ier::FileNotFound, std::string(kHeaderImage));
        p.image = HPDF_LoadPngImageFromFile(p.doc, p.image_path.c_str());
        if (!p.image) return fail(d, ier::BADINPUTDATA, "Not a PNG image: " + p.image_path);
    }
    p.page = HPDF_AddPage(p.doc);
    if (!p.page) return fail(d, ier::DEVICEIOERROR, d->path);
    if (HPDF_Page_SetSize(p.page, HPDF_PAGE_SIZE_A4, p.landscape ? HPDF_PAGE_LANDSCAPE : HPDF_PAGE_PORTRAIT) != HPDF_OK)
        return fail(d, ier::DEVICEIOERROR, d->path);
    p.page_w = HPDF_Page_GetWidth(p.page);
    p.page_h = HPDF_Page_GetHeight(p.page);
    p.pages++;
    if (p.image) {
        float iw = static_cast<float>(HPDF_Image_GetWidth(p.image)), ih = static_cast<float>(HPDF_Image_GetHeight(p.image));
        if (HPDF_Page_DrawImage(p.page, p.image, 0, p.page_h - ih, iw, ih) != HPDF_OK)
            return fail(d, ier::DEVICEIOERROR, d->path);
    }
    if (p.printer) {
        float H = p.page_w * kDpi / kPointsPerInch, V = p.page_h * kDpi / kPointsPerInch;
        int w = static_cast<int>(V < H ? H * 175 / 13600 : H * 175 / 8000) & 0xFF;
        int lines = V < H ? kLinesLandscape : kLinesPortrait;
        p.cell = px(static_cast<float>(w) / 2);
        p.font_h = px(static_cast<float>(w * 3 / 4));
        p.line_h = px(static_cast<float>(static_cast<int>(V * 92 / 100) / lines));
        p.left = px(static_cast<float>(static_cast<int>(V * 4 / 100)));
        p.top = px(static_cast<float>(static_cast<int>(V * 5 / 100)));
        p.page_end = px(static_cast<float>(static_cast<int>(V * 97 / 100)));
        p.x = p.left;
        p.y = p.top;
        return 0;
    }
    if (HPDF_Page_BeginText(p.page) != HPDF_OK) return fail(d, ier::DEVICEIOERROR, d->path);
    p.in_text = true;
    p.y = p.page_h - kPdfMargin;
    if (HPDF_Page_MoveTextPos(p.page, kPdfMargin, p.y) != HPDF_OK) return fail(d, ier::DEVICEIOERROR, d->path);
    return set_font(d, p);
}

float size_of(char c) {
    switch (c) {
        case '\x0F': return 6;
        case '\x0E': return 14;
        default: return 10;  // 0x12, 0x14
    }
}

bool is_size_code(char c) { return c == '\x0F' || c == '\x12' || c == '\x0E' || c == '\x14'; }

std::string strip_controls(std::string_view s) {
    std::string out;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
    return out;
}

// A PDF file's line: shown where the text position stands, then one pitch
// down; a line that would fall below the page starts a new page.
IER show_pdf_line(OutputDevice* d, PageDoc& p) {
    std::string text = p.line;
    p.line.clear();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    float after = 0;
    if (!text.empty() && is_size_code(text.back())) {
        after = size_of(text.back());
        text.pop_back();
    }
    if (!p.page && start_page(d, p)) return d->status;
    if (p.y < kPdfBottom) {
        if (start_page(d, p)) return d->status;
    }
    text = strip_controls(text);
    if (!text.empty() && HPDF_Page_ShowText(p.page, text.c_str()) != HPDF_OK)
        return fail(d, ier::DEVICEIOERROR, d->path);
    if (HPDF_Page_MoveTextPos(p.page, 0, -kPdfPitch) != HPDF_OK) return fail(d, ier::DEVICEIOERROR, d->path);
    p.y -= kPdfPitch;
    if (after > 0) {
        p.size = after;
        if (set_font(d, p)) return d->status;
    }
    return 0;
}

IER write_pdf(OutputDevice* d, PageDoc& p, std::string_view text) {
    if (text == "\r\n") return show_pdf_line(d, p);
    std::string t(text);
    // Forms drawn in the image replace ruled lines.
    if (t.find('=') != std::string::npos && !p.image_path.empty() &&
        t.find_first_not_of("= ") == std::string::npos)
        t.clear();
    if (!t.empty() && is_size_code(t.front())) {
        p.size = size_of(t.front());
        t.erase(0, 1);
        if (p.page && set_font(d, p)) return d->status;
    }
    // The device moved back up: a new page.
    if (p.page && (d->row < p.last_row || (d->row == p.last_row && d->col < p.last_col))) {
        if (!p.line.empty() && show_pdf_line(d, p)) return d->status;
        if (start_page(d, p)) return d->status;
    }
    if (!p.page && start_page(d, p)) return d->status;
    p.last_row = d->row;
    p.last_col = d->col;
    p.line += t;
    return 0;
}

// ---- printed pages

IER draw_piece(OutputDevice* d, PageDoc& p, const std::string& text) {
    if (text.empty()) return 0;
    if (set_font(d, p)) return d->status;
    float baseline = p.page_h - (p.y + p.font_h);
    if (HPDF_Page_BeginText(p.page) != HPDF_OK || HPDF_Page_TextOut(p.page, p.x, baseline, text.c_str()) != HPDF_OK ||
        HPDF_Page_EndText(p.page) != HPDF_OK)
        return fail(d, ier::DEVICEIOERROR, "Printed page: text not drawn");
    float advance = HPDF_Page_TextWidth(p.page, text.c_str());
    if (p.underline) {
        if (HPDF_Page_SetLineWidth(p.page, 0.5f) != HPDF_OK || HPDF_Page_MoveTo(p.page, p.x, baseline - 1.5f) != HPDF_OK ||
            HPDF_Page_LineTo(p.page, p.x + advance, baseline - 1.5f) != HPDF_OK || HPDF_Page_Stroke(p.page) != HPDF_OK)
            return fail(d, ier::DEVICEIOERROR, "Printed page: text not drawn");
    }
    p.x += advance;
    return 0;
}

IER write_printer(OutputDevice* d, PageDoc& p, std::string_view text) {
    bool up = p.page && (d->row < p.last_row || (d->row == p.last_row && d->col < p.last_col));
    if (!p.page || up || p.y >= p.page_end) {
        if (start_page(d, p)) return d->status;
    }
    p.last_row = d->row;
    p.last_col = d->col;
    if (text == "\r\n") {
        p.y += p.line_h;
        p.x = p.left;
        return 0;
    }
    std::string piece;
    size_t i = 0;
    for (; i < text.size() && kControlChars.find(text[i]) != std::string_view::npos; i++) {
        switch (text[i]) {
            case '\x0F': p.cell_kind = Narrow; p.bold = p.italic = p.underline = false; break;
            case '\x0E': p.cell_kind = Wide; p.bold = p.italic = p.underline = false; break;
            case '\x12':
            case '\x14': p.cell_kind = Normal; p.bold = p.italic = p.underline = false; break;
            case '\x10': p.underline = true; break;
            case '\x1C': p.bold = true; break;
            case '\x1E': p.italic = true; break;
            default: break;
        }
    }
    return draw_piece(d, p, strip_controls(text.substr(i)));
}

PageDoc* doc_of(OutputDevice* d) {
    if (d->doc < 0 || d->doc >= kPdfDocsMax || !g_docs[d->doc].used) return nullptr;
    return &g_docs[d->doc];
}

}  // namespace

void pdf_set_page_image(std::string_view path) { g_page_image = std::string(path); }
std::string pdf_page_image() { return g_page_image; }

void pdf_find_page_image(std::string_view document) {
    std::string base(document);
    size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base.erase(0, slash + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.erase(dot);
    ScratchMark m = scr_mark();
    std::string db(sv(str_unquote(lst_field(env_get(env::Database), 2))));
    scr_release(m);
    std::string found;
    if (!db.empty()) found = find_image("pdf_" + db + "_" + base + ".png");
    if (found.empty()) found = find_image("pdf_" + base + ".png");
    if (found.empty()) {
        // "@" in an image's name stands for any one character.
        std::string want = "pdf_" + base + ".png";
        for (int kind : {folder::Data, folder::Docs}) {
            ScratchMark m2 = scr_mark();
            StrRef f = env_folder(kind);
            std::string folder_path = sr_ok(f) && f.n ? plat::os_path(sv(f)) : std::string();
            scr_release(m2);
            if (folder_path.empty()) continue;
            std::vector<std::string> names = plat::find_files(folder_path + "/pdf_*.png");
            std::sort(names.begin(), names.end());
            for (const auto& path : names) {
                std::string name = path.substr(path.find_last_of('/') + 1);
                std::string pattern = name;
                std::replace(pattern.begin(), pattern.end(), '@', '?');
                if (plat::wild_match(pattern, want)) {
                    found = path;
                    break;
                }
            }
            if (!found.empty()) break;
        }
    }
    g_page_image = found;
}

IER pdf_open(OutputDevice* d, bool printer) {
    int slot = -1;
    for (int i = 0; i < kPdfDocsMax; i++)
        if (!g_docs[i].used) {
            slot = i;
            break;
        }
    if (slot < 0) return fail(d, ier::OUTOFMEMORY, "Eight PDF documents are open");
    PageDoc& p = g_docs[slot];
    p = PageDoc{};
    p.doc = HPDF_New(error_handler, nullptr);
    if (!p.doc) return fail(d, ier::OUTOFMEMORY, "PDF document");
    p.used = true;
    p.printer = printer;
    p.landscape = printer && d->landscape;
    p.line.reserve(kLinePrealloc);
    d->doc = slot;
    if (HPDF_SetCompressionMode(p.doc, HPDF_COMP_ALL) != HPDF_OK) return fail(d, ier::DEVICEIOERROR, d->path);
    return 0;
}

IER pdf_write(OutputDevice* d, std::string_view text) {
    PageDoc* p = doc_of(d);
    if (!p) return fail(d, ier::DEVICEIOERROR, d->path);
    return p->printer ? write_printer(d, *p, text) : write_pdf(d, *p, text);
}

IER pdf_close(OutputDevice* d, const std::string& target) {
    PageDoc* p = doc_of(d);
    if (!p) return d->status;
    IER st = d->status;
    if (st == 0) {
        if (!p->line.empty()) show_pdf_line(d, *p);
        if (!p->page) start_page(d, *p);  // an empty report is one empty page
        st = d->status;
    }
    if (st == 0 && p->in_text && HPDF_Page_EndText(p->page) != HPDF_OK) st = fail(d, ier::DEVICEIOERROR, target);
    if (st == 0) {
        // Saved under a temporary name beside the target and renamed: an old
        // file stays whole until the new one is, and a failed save leaves
        // nothing half written.
        std::string tmp = target + ".XXXXXX";
        int fd = ::mkstemp(tmp.data());
        if (fd < 0) {
            st = fail(d, ier::DEVICEIOERROR, target);
        } else {
            // A document kept or sent is read by others as a text file is.
            ::fchmod(fd, 0644);
            ::close(fd);
            if (HPDF_SaveToFile(p->doc, tmp.c_str()) != HPDF_OK || ::rename(tmp.c_str(), target.c_str()) != 0) {
                ::unlink(tmp.c_str());
                st = fail(d, ier::DEVICEIOERROR, target);
            }
        }
    }
    HPDF_Free(p->doc);
    *p = PageDoc{};
    d->doc = -1;
    g_page_image.clear();
    return st;
}

}  // namespace rt
