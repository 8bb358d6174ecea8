// quillo-book converts books of other formats under the viewer's budget
// (import/conversion_budget.h): a book that passes it ends the command
// with one line and status 1, whatever the command. The budget is lowered
// through its variable so that a book of a few megabytes passes it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "import/conversion_budget.h"
#include "test_support.h"

namespace {

const std::string TOOL = std::string(QUILLO_BINARY_DIR) + "/quillo-book";

struct Result {
    int status;
    std::string err;
};

Result Tool(const TempDir& dir, const std::string& budget, const std::string& args) {
    std::string err = dir.File("stderr");
    std::string command = std::string(CONVERSION_BUDGET_VARIABLE) + "=" + budget + " '" + TOOL +
                          "' " + args + " >/dev/null 2>'" + err + "'";
    int rc = system(command.c_str());
    Result r = {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFileOr(err)};
    return r;
}

std::string LastLine(const std::string& text) {
    size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n') end--;
    size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return text.substr(start, end - start);
}

TEST(BookToolBudget, EveryCommandStopsAtTheBudget) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer reserves its address space up front: no limit bites";
#endif
    TempDir dir(true);
    std::string html = "<!DOCTYPE html><html><body>\n";
    while (html.size() < (24u << 20))
        html += "<p>The lantern keeper climbed the stairs.</p>\n";
    html += "</body></html>\n";
    ASSERT_TRUE(WriteFile("big.html", html));
    const std::string commands[] = {"unpack big.html out.txt", "info big.html",
                                    "pack big.html out.qbk"};
    for (const std::string& command : commands) {
        Result r = Tool(dir, "30,16", command);
        EXPECT_EQ(1, r.status) << command << "\n" << r.err;
        EXPECT_EQ(std::string("quillo-book: big.html: ") + CONVERSION_OVER_BUDGET_TEXT,
                  LastLine(r.err))
            << command;
        Result whole = Tool(dir, "30", command);
        EXPECT_EQ(0, whole.status) << command << ": within the budget\n" << whole.err;
    }
}

}  // namespace
