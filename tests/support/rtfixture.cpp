/*
 * Gives each test a fresh runtime: SetUp builds the stores, and TearDown fails the test on a
 * leaked block or on layers still installed. TempDir makes a unique folder and removes it with its
 * content, InFolder changes the current folder for its lifetime, and BoxRecorder routes message
 * boxes into its list.
 */
#include "tests/support/rtfixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/core/assembly.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/startup.h"

namespace rt::test {

void RtTest::SetUp() { ASSERT_EQ(rt_stores_init(), 0); }

void RtTest::TearDown() {
    EXPECT_EQ(rt_stores_teardown(), 0) << "a block was leaked";
    EXPECT_FALSE(asm_installed("core")) << "the fixture leaves its layers installed: asm_reset()";
}

TempDir::TempDir() {
    const char* t = getenv("TMPDIR");
    // mkdtemp replaces the XXXXXX suffix, and TMPDIR is used only when it is set and not empty.
    std::string pat = std::string(t && *t ? t : "/tmp") + "/qvtest.XXXXXX";
    // mkdtemp rewrites the template in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> buf(pat.begin(), pat.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
    path = buf.data();
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string TempDir::put(const std::string& rel, const std::string& content) const {
    std::filesystem::path p = std::filesystem::path(path) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
}

std::string TempDir::read(const std::string& rel) const {
    std::ifstream f(std::filesystem::path(path) / rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool TempDir::exists(const std::string& rel) const {
    return std::filesystem::exists(std::filesystem::path(path) / rel);
}

InFolder::InFolder(const std::string& path) {
    old = std::filesystem::current_path().string();
    std::filesystem::current_path(path);
}
InFolder::~InFolder() { std::filesystem::current_path(old); }

namespace {
// The port takes a plain function without context, so record_box reaches the current recorder
// through this pointer.
BoxRecorder* g_rec = nullptr;
int record_box(StrRef text, StrRef caption, int kind) {
    g_rec->boxes.push_back({str(caption), str(text), kind});
    return g_rec->answer;
}
}  // namespace

BoxRecorder::BoxRecorder() {
    g_rec = this;
    prev = msgbox_port();
    msgbox_set_port(record_box);
}
BoxRecorder::~BoxRecorder() {
    msgbox_set_port(prev);
    g_rec = nullptr;
}

}  // namespace rt::test
