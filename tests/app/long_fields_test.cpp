// Texts of any length from a configuration file (a port name of megabytes) through the real
// frame function: each field draws only what fits its width, so a frame costs the same, and
// the whole text stays the session's.
#include <gtest/gtest.h>

#include "window_fixture.hpp"

namespace velmora::app {
namespace {

using testing::AppWindow;

struct LongFields : ::testing::Test, AppWindow {};

// The tab's title, the port combo's text and the status line that quotes the name: each ends
// in "…" within its place (the title at most a tab's width, the combo its own, the status the
// window's edge), the status's tooltip shows the first kilobytes, and the name itself is kept.
TEST_F(LongFields, AHugePortNameIsDrawnCutAtTheWidthOfEachField) {
    const std::string huge = "/dev/" + std::string(8u << 20, 'x');
    config::AppConfig cfg;
    cfg.sessions.resize(1);
    cfg.sessions[0].port = huge;
    start(cfg);
    s().set_status("无法打开 " + huge + ": No such file or directory", true);
    ui.run_frames(2);
    const float window_width = 1040.0f;

    const auto tabs = ui.find_containing(" ○");
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0]->text.rfind("/dev/xxx", 0), 0u);
    EXPECT_NE(tabs[0]->text.find("… ○"), std::string::npos) << tabs[0]->text.substr(0, 80);
    EXPECT_LT(tabs[0]->text.size(), 400u);
    EXPECT_LT(tabs[0]->max.x, window_width);

    const ui::WidgetInfo* combo = nullptr;
    for (const auto& w : ui.widgets())
        if (w.kind == ui::WidgetKind::Combo && w.id_label == "##port_cb") combo = &w;
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->value.rfind("/dev/xxx", 0), 0u);
    EXPECT_TRUE(combo->value.ends_with("…")) << combo->value.substr(0, 80);
    EXPECT_LT(ui::text_width(combo->value), combo->max.x - combo->min.x);

    const ui::WidgetInfo* status = status_label();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text.rfind("状态: 无法打开 /dev/xxx", 0), 0u);
    EXPECT_TRUE(status->text.ends_with("…"));
    EXPECT_LE(status->max.x, window_width + 1.0f);
    EXPECT_LT(status->tooltip.size(), 4200u);
    EXPECT_EQ(status->tooltip.rfind("状态: 无法打开 /dev/xxx", 0), 0u);

    EXPECT_LE(s().title().size(), 4096u + std::string("…").size()) << "no frame copies it whole";
    EXPECT_EQ(s().settings.port, huge) << "only the drawing is cut";
    EXPECT_EQ(state.to_config().sessions[0].port, huge);

    // A short name is drawn whole, as before.
    s().settings.port = "/dev/ttyUSB0";
    ui.run_frames(2);
    for (const auto& w : ui.widgets())
        if (w.kind == ui::WidgetKind::Combo && w.id_label == "##port_cb") {
            EXPECT_EQ(w.value, "/dev/ttyUSB0");
        }
}

} // namespace
} // namespace velmora::app
