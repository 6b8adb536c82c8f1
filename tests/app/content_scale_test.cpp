// The style and text scale for a monitor's content scale (high-DPI screens).
#include <gtest/gtest.h>

#include <cmath>

#include <imgui.h>

#include "app/window.hpp"
#include "harness.hpp"

namespace velmora::test {
namespace {

TEST(ContentScale, SizesAndTextFollowTheMonitorAndReturnUnchanged) {
    app::testing::UiHarness ui({1040, 720});
    const ImGuiStyle base = ImGui::GetStyle();
    ASSERT_GT(base.FramePadding.x, 0.0f);
    struct Case {
        float monitor;
        float expected;
    };
    // Each case starts from the style the previous one left: scaling must not compound.
    const Case cases[] = {{1.5f, 1.5f}, {2.0f, 2.0f}, {1.0f, 1.0f}, {0.5f, 1.0f}, {1.25f, 1.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.monitor);
        app::apply_content_scale(c.monitor, base);
        const ImGuiStyle& now = ImGui::GetStyle();
        EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, c.expected);
        // ImGui rounds scaled sizes down to whole pixels.
        EXPECT_FLOAT_EQ(now.FramePadding.x, std::floor(base.FramePadding.x * c.expected));
        EXPECT_FLOAT_EQ(now.ItemSpacing.y, std::floor(base.ItemSpacing.y * c.expected));
        EXPECT_FLOAT_EQ(now.ScrollbarSize, std::floor(base.ScrollbarSize * c.expected));
        // Colours are not sizes.
        EXPECT_EQ(now.Colors[ImGuiCol_Text].x, base.Colors[ImGuiCol_Text].x);
    }
    // A frame at a scale draws text that much larger.
    app::apply_content_scale(1.0f, base);
    ui.set_frame([] {
        ImGui::Begin("w");
        ImGui::TextUnformatted("刷新");
        ImGui::End();
    });
    ui.run_frames(1);
    const float line = ImGui::GetTextLineHeight();
    app::apply_content_scale(2.0f, base);
    ui.run_frames(1);
    EXPECT_FLOAT_EQ(ImGui::GetTextLineHeight(), line * 2.0f);
    app::apply_content_scale(1.0f, base);
}

} // namespace
} // namespace velmora::test
