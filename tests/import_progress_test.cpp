// The progress a conversion tells its caller: from the reading of the file
// to its end, never backwards and never past the whole, with the entries
// of an EPUB archive in between.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "import/import.h"

namespace {

typedef std::vector<std::pair<uint64_t, uint64_t>> Reports;

void Record(void* context, uint64_t done, uint64_t total) {
    static_cast<Reports*>(context)->push_back({done, total});
}

TEST(ImportProgress, RisesToTheWholeOnce) {
    const char* books[] = {"harbour.epub", "verses.fb2", "ferry.html", "keys.mobi"};
    for (const char* name : books) {
        std::string path = std::string(QUILLO_SOURCE_DIR) + "/demo/samples/" + name;
        Reports reports;
        ImportProgress progress = {Record, &reports};
        ImportedBook book;
        std::string error;
        ASSERT_TRUE(ImportBookFile(path.c_str(), IMPORT_NONE, &book, &error, &progress))
            << name << ": " << error;
        ASSERT_FALSE(reports.empty()) << name;
        double last = 0;
        int between = 0;
        for (const auto& report : reports) {
            ASSERT_GT(report.second, 0u) << name;
            ASSERT_LE(report.first, report.second) << name;
            double share = (double)report.first / report.second;
            EXPECT_GE(share, last) << name;
            if (share > 0.5 && share < 1) between++;
            last = share;
        }
        EXPECT_EQ(reports.back().first, reports.back().second) << name << ": ends whole";
        EXPECT_EQ(1.0, last);
        if (std::string(name) == "harbour.epub") {
            EXPECT_GT(between, 1) << "the archive's documents are told as they are read";
        }
    }
}

}  // namespace
