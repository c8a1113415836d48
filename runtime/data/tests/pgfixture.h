// A database of its own on the private cluster for each test, the
// statements the connection layer sends (its statement hook), and file
// structures over the test's tables. Skipped without a cluster.
#pragma once
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/core/scratch.h"
#include "runtime/core/types.h"
#include "runtime/data/dict.h"
#include "tests/support/rtfixture.h"

namespace rt::test {

using Lines = std::vector<std::string>;

// A statement on a connection of the test's own: all rows, columns joined
// by '|', rows by '\n'; "ERROR: ..." on failure.
std::string pg_direct(const std::string& db, const std::string& sql);

class DataPg : public RtTest {
protected:
    std::string db_;
    TempDir dir_;
    std::unique_ptr<InFolder> in_;
    ScratchMark m_{};

    // Creates the database, runs `tables` in it, connects.
    void SetUp() override;
    void TearDown() override;
    bool skipped() const { return db_.empty(); }
    void tables(const std::string& sql_text);

    std::string sql(const std::string& s) { return pg_direct(db_, s); }
    using Field = std::tuple<std::string, int, char>;
    int structure(const std::string& name, const std::vector<Field>& fields, std::vector<KeySegment> key);
    void set(int file, int k, const std::string& v);
    std::string field(int file, int k);  // trimmed
    std::string record(int file);        // stored fields, trimmed, joined by '|'
    IER command(const std::string& text);  // one procedure line run
    Lines sent();                          // and forget them
    size_t count_of(const Lines& s, const std::string& prefix);
};

}  // namespace rt::test
