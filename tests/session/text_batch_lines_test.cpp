/*
 * Runs a table of texts through cut_batch_lines and compares the lines that come back with the
 * expected ones, printing the text itself when a case fails.
 */
#include "session/batch_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::session {
namespace {

struct BatchCase {
    std::string text;
    std::vector<std::string> lines;
};

TEST(CutBatchLines, Cases) {
    // One CR goes with its LF, so "\r\r\n" leaves a CR. White-space lines, U+3000 included, give
    // nothing.
    const std::vector<BatchCase> cases = {
        {"AT\r\n\r\nAT+RST\r\n   \r\n", {"AT", "AT+RST"}},
        {"", {}},
        {"\n", {}},
        {"\n\n \t\n\u3000\n", {}},
        {"one", {"one"}},
        {"one\ntwo", {"one", "two"}},
        {"one\ntwo\n", {"one", "two"}},
        {"  lead and trail  \n", {"  lead and trail  "}},
        {"mid\rCR\n", {"mid\rCR"}},
        {"only one CR\r\r\n", {"only one CR\r"}},
        {"last CR stays\r", {"last CR stays\r"}},
        {"\u00A0x\u2028", {"\u00A0x\u2028"}},
        {"\xFF\n", {"\xFF"}},
        {"01 03\n0A", {"01 03", "0A"}},
    };
    for (const auto& c : cases) EXPECT_EQ(cut_batch_lines(c.text), c.lines) << c.text;
}

} // namespace
} // namespace velmora::session
