// "导出CSV..." with the real save dialog (GTK's chooser under a virtual X server), answered
// with a key as a person would: the file lands where the dialog put it, named as proposed,
// and holds the chart's points.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "app/file_dialogs.hpp"
#include "plot/csv.hpp"
#include "program_window.hpp"

namespace velmora::test {
namespace {

TEST(PlotExportWindow, SaveDialogChoosesTheFileAndTheChartIsWritten) {
    if (auto m = missing_tool({"Xvfb", "xdotool"}); !m.empty())
        GTEST_SKIP() << m << " is not installed";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    TempDir home;
    show_dialogs_on(display, home);
    // The chooser starts in the working folder.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(home.path());

    session::ManualClock clock;
    session::SessionContext ctx{&clock, [] { return std::vector<std::string>{}; }};
    config::AppConfig cfg;
    cfg.sessions.resize(1);
    cfg.sessions[0].tab_str = "Plot";
    session::AppState state = session::AppState::from_config(cfg, ctx);
    session::Session& s = state.active_session();
    for (int i = 0; i < 200; ++i) {
        const std::string line = "t=" + std::to_string(i % 50) + ".5 p=0x" +
                                 std::to_string(10 + i % 7) + " e=" + std::to_string(i) + "e-3\n";
        s.on_received({reinterpret_cast<const uint8_t*>(line.data()), line.size()});
        clock.advance(std::chrono::milliseconds(50));
    }

    app::testing::UiHarness ui({1040, 720});
    ui.set_frame([&] { app::frame(state, app::native_dialogs()); });
    ui.run_frames(2);
    ASSERT_NE(ui.find("导出CSV..."), nullptr);

    // Once the dialog is mapped, Return takes the proposed name.
    std::thread answer = answer_dialog_with(display, home, "Return");
    ASSERT_TRUE(ui.click("导出CSV..."));
    answer.join();
    ASSERT_TRUE(wait_until([&] {
        ui.run_frames(1);
        return !s.plot().exporting();
    }));
    std::filesystem::current_path(cwd);

    ASSERT_FALSE(s.status_error()) << s.status();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(s.status(), m,
                                 std::regex(R"(已导出CSV: (.*/plot_\d{8}-\d{6}\.csv)（200 行）)")))
        << s.status();
    const std::filesystem::path file = m[1].str();
    EXPECT_EQ(std::filesystem::canonical(file.parent_path()),
              std::filesystem::canonical(home.path()));
    const std::string text = read_file(file);
    EXPECT_EQ(text, plot::csv_text(s.plot().series().channels()));
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "time_s,通道 1,通道 2,通道 3\n");
    EXPECT_NE(text.find("\n0.05,1.5,17,0.001\n"), std::string::npos) << text.substr(0, 200);
}

} // namespace
} // namespace velmora::test
