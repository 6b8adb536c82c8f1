// The receive log views: the Debug log list, the Monitor view strip and log list with its
// filter, the display sections of both side panels, and saving the Monitor log to a file.
//
// Logs hold up to 5000 entries and an entry's body may span several lines, so the lists lay
// out only the rows in view (ui::TextRows): what the user sees, the scroll range and the
// auto-scroll are those of laying out every row. Rows longer than the list is wide are read by
// scrolling it sideways; its horizontal range is that of the rows in view.
//
// Each session's lists are scroll areas of their own (their identity includes the session),
// so each keeps its own scroll position; a list that comes into view with auto-scroll on
// shows its newest entries.
#include <algorithm>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/fonts.hpp"
#include "app/main_panels.hpp"
#include "base/file_writer.hpp"
#include "base/path_text.hpp"
#include "texts/texts.hpp"

namespace velmora::app {

namespace {

using session::Log;
using session::LogEntry;
using session::LogKind;

std::string_view debug_tag(LogKind kind) {
    switch (kind) {
    case LogKind::RX:
        return tr(Label::DebugRxTag);
    case LogKind::TX:
        return tr(Label::DebugTxTag);
    case LogKind::INFO:
        return tr(Label::InfoTag);
    }
    return tr(Label::InfoTag);
}

std::string_view monitor_tag(LogKind kind) {
    switch (kind) {
    case LogKind::RX:
        return tr(Label::RxTag);
    case LogKind::TX:
        return tr(Label::TxTag);
    case LogKind::INFO:
        return tr(Label::InfoTag);
    }
    return tr(Label::InfoTag);
}

// Call inside the log's scroll area. Notes the bodies added since the list was last drawn
// with the font manager (rows scrolled into view later then find their glyphs in the atlas)
// and tells whether anything was added, which is when auto-scroll follows the bottom.
bool take_new_entries(const Log& log) {
    std::optional<uint64_t> seen = ui::exchange_window_value(&log, log.added());
    uint64_t now = log.added() & 0x7FFFFFFFu;
    if (seen && *seen == now) return false;
    size_t fresh = seen ? static_cast<size_t>((now - *seen) & 0x7FFFFFFFu) : log.size();
    fresh = std::min(fresh, log.size());
    if (FontManager* fonts = ui::font_manager())
        for (size_t i = log.size() - fresh; i < log.size(); ++i) fonts->note_text(log[i].body);
    return true;
}

// Call inside the log's scroll area. True when its horizontal bar came or went since the last
// frame: the rows in view change by the bar's height, so auto-scroll follows the bottom again.
bool sideways_bar_changed() {
    static const char key = 0;
    const bool bar = ui::scroll_area_has_sideways_bar();
    std::optional<uint64_t> before = ui::exchange_window_value(&key, bar ? 1 : 0);
    return before && *before != (bar ? 1u : 0u);
}

// Call inside the log's scroll area. True when the area has another size than in the last
// frame (the window was resized, a panel beside it grew): the rows in view change, so
// auto-scroll follows the bottom again instead of leaving the list where its old scroll
// offset now falls.
bool area_resized() {
    static const char key = 0;
    const ImVec2 size = ImGui::GetWindowSize();
    const uint64_t packed = (static_cast<uint64_t>(std::max(0.0f, size.x)) & 0x7FFF) |
                            (static_cast<uint64_t>(std::max(0.0f, size.y)) & 0xFFFF) << 15;
    std::optional<uint64_t> before = ui::exchange_window_value(&key, packed);
    return before && *before != packed;
}

// What a log list keeps of its entries from frame to frame, so that a frame in which nothing
// arrived costs the same however many and however long the entries are: each entry's line
// count (measured once, when it arrives), its width (measured when it is first drawn, and
// again once the atlas has changed), and the entries that pass the filter (each searched
// once per filter text). Entries are known by their sequence number, added() - size() + i.
struct RowFacts {
    uint32_t lines = 1;
    float width = 0.0f;
    int fonts = -1; // the atlas build the width was measured with
};

struct ListCache {
    bool valid = false;
    uint64_t added = 0; // the log as last seen
    size_t size = 0;
    std::deque<RowFacts> rows;
    std::string filter;
    std::deque<uint64_t> matches; // sequence numbers of the entries that pass `filter`
    int frame = 0;                // the last frame that drew the list
    uint64_t version = 0;         // counts the changes of rows and matches
    ui::TextRows layout;          // the rows listed, measured at `version`
};

thread_local std::unordered_map<const Log*, ListCache> g_caches;

RowFacts facts_of(const LogEntry& e) {
    RowFacts f;
    f.lines = static_cast<uint32_t>(ui::text_line_count(e.body));
    return f;
}

// The cache of `log`, brought up to date with what was added and dropped since the last
// frame. Caches of lists not drawn in the last frame go (a closed session's among them); a
// list shown again is measured afresh.
ListCache& cache_of(const Log& log, const std::string& filter) {
    const int frame = ImGui::GetFrameCount();
    std::erase_if(g_caches,
                  [&](const auto& kv) { return kv.first != &log && kv.second.frame < frame - 1; });
    ListCache& c = g_caches[&log];
    c.frame = frame;
    const uint64_t fresh = log.added() - c.added;
    const size_t first_seq_now = static_cast<size_t>(log.added() - log.size());
    bool rebuild = !c.valid || fresh > log.size() || c.size + fresh < log.size();
    if (rebuild || fresh > 0 || c.size != log.size() || c.filter != filter) ++c.version;
    if (!rebuild) {
        const size_t dropped = static_cast<size_t>(c.size + fresh - log.size());
        c.rows.erase(c.rows.begin(), c.rows.begin() + static_cast<std::ptrdiff_t>(dropped));
        for (size_t i = log.size() - static_cast<size_t>(fresh); i < log.size(); ++i)
            c.rows.push_back(facts_of(log[i]));
        while (!c.matches.empty() && c.matches.front() < first_seq_now) c.matches.pop_front();
    } else {
        c.rows.clear();
        for (const LogEntry& e : log) c.rows.push_back(facts_of(e));
    }
    if (rebuild || c.filter != filter) {
        c.filter = filter;
        c.matches.clear();
        if (!filter.empty())
            for (size_t i = 0; i < log.size(); ++i)
                if (log[i].body.find(filter) != std::string::npos)
                    c.matches.push_back(first_seq_now + i);
    } else if (!filter.empty()) {
        for (size_t i = log.size() - static_cast<size_t>(fresh); i < log.size(); ++i)
            if (log[i].body.find(filter) != std::string::npos)
                c.matches.push_back(first_seq_now + i);
    }
    c.valid = true;
    c.added = log.added();
    c.size = log.size();
    return c;
}

// The body of a row: in the default colour, or in the colours the device chose (escape
// sequences, control characters' marks). Only the part of a long body in view is laid out.
void draw_body(std::string_view body, std::span<const text::StyleRun> runs, RowFacts& facts) {
    const FontManager* fonts = ui::font_manager();
    const int build = fonts ? fonts->builds() : 0;
    if (facts.fonts != build) {
        facts.width = body.size() > 256 || !runs.empty() ? ui::text_width(body) : 0.0f;
        facts.fonts = build;
    }
    ui::label_styled(body, runs, facts.lines, facts.width);
}

// One row: the coloured prefix, then the body. Both are in the regular face, whose Latin part
// is ImGui's monospaced built-in font.
void draw_row(std::string_view prefix, const LogEntry& e, RowFacts& facts) {
    ui::label_colored(prefix, log_kind_color(e.kind));
    ui::same_line();
    draw_body(e.body, e.runs, facts);
}

// The Debug log's last row while a line has not ended: the prefix dimmed, the line so far, and
// a mark that says it is unfinished.
void draw_unfinished_row(std::string_view prefix, const session::UnfinishedLine& line,
                         RowFacts& facts) {
    ui::label_dim(prefix);
    ui::same_line();
    draw_body(line.body, line.runs, facts);
    ui::same_line();
    ui::label_dim(unfinished_mark);
    ui::tooltip(unfinished_tooltip);
}

thread_local std::vector<uint32_t> g_listed;

// "暂停接收", in both display sections, and while it is on how much it has left out.
void pause_checkbox(session::Session& s) {
    bool paused = s.log().paused();
    if (ui::checkbox(tr(Label::PauseReceive), paused)) s.log().set_paused(paused);
    if (s.log().paused()) {
        ui::same_line();
        ui::label_dim(
            texts::format(texts::Msg1::PausedSkipping, std::to_string(s.log().skipped_bytes())));
    }
}

// "ANSI颜色", in both display sections: the colours the device sends, its other escape
// sequences left out; off, an escape shows as its mark and the rest as text.
void ansi_checkbox(session::Session& s) {
    ui::checkbox(tr(Label::AnsiColours), s.settings.ansi);
    ui::tooltip(ansi_tooltip);
}

// The unfinished row of the Debug log, measured when its text changes.
struct UnfinishedCache {
    std::string body;
    RowFacts facts;
};
thread_local std::unordered_map<const session::Session*, UnfinishedCache> g_unfinished;

} // namespace

ui::Rgb log_kind_color(LogKind kind) {
    switch (kind) {
    case LogKind::RX:
        return rx_color;
    case LogKind::TX:
        return tx_color;
    case LogKind::INFO:
        return info_color;
    }
    return info_color;
}

void draw_debug_log(session::Session& s) {
    const Log& log = s.log().debug();
    const std::optional<session::UnfinishedLine>& unfinished = s.log().unfinished();
    ImGui::PushID(&s);
    ui::begin_scroll_area("##debug_log", ImVec2(0.0f, 0.0f), false, true);
    // Each check notes its own state for the next frame, so all of them are made every frame.
    const bool added = take_new_entries(log);
    const bool appearing = ui::scroll_area_appearing();
    const bool bar_changed = sideways_bar_changed();
    const bool resized = area_resized();
    // A line that has begun counts as news too: auto-scroll shows it as it comes.
    static const char unfinished_key = 0;
    const std::optional<uint64_t> had_row =
        ui::exchange_window_value(&unfinished_key, unfinished ? 1 : 0);
    const bool line_begun = unfinished && (!had_row || *had_row == 0);
    const bool follow = added || appearing || bar_changed || resized || line_begun;
    if (log.empty() && !unfinished) {
        g_unfinished.erase(&s);
        ui::label(tr(Label::NoDataYet));
    } else {
        ListCache& cache = cache_of(log, {});
        const size_t rows = log.size() + (unfinished ? 1 : 0);
        UnfinishedCache* row = nullptr;
        if (unfinished) {
            row = &g_unfinished[&s];
            if (row->body != unfinished->body) {
                row->body = unfinished->body;
                row->facts = RowFacts{};
                if (FontManager* fonts = ui::font_manager()) fonts->note_text(row->body);
            }
        } else {
            g_unfinished.erase(&s);
        }
        cache.layout.measure(rows, cache.version, [&](size_t i) {
            return i < log.size() ? cache.rows[i].lines : uint32_t{1};
        });
        std::string prefix;
        cache.layout.draw([&](size_t i) {
            const bool last = i == log.size();
            const std::string& time = last ? unfinished->time : log[i].time;
            prefix.clear();
            if (s.settings.dbg_show_ts) {
                prefix += '[';
                prefix += time;
                prefix += "] ";
            }
            if (last) {
                prefix += debug_tag(LogKind::RX);
                draw_unfinished_row(prefix, *unfinished, row->facts);
                return;
            }
            const LogEntry& e = log[i];
            prefix += debug_tag(e.kind);
            draw_row(prefix, e, cache.rows[i]);
        });
    }
    if (follow && s.settings.autoscroll) ui::scroll_to_bottom();
    ui::end_scroll_area();
    ImGui::PopID();
}

void draw_monitor_view_tabs(session::Session& s) {
    using config::MonitorView;
    if (ui::selectable(tr(Label::ViewLog), s.view() == MonitorView::Log))
        s.set_view(MonitorView::Log);
    ui::same_line();
    if (ui::selectable(tr(Label::ViewPlot), s.view() == MonitorView::Plot))
        s.set_view(MonitorView::Plot);
    ui::same_line();
    if (ui::selectable(tr(Label::ViewModbus), s.view() == MonitorView::Modbus))
        s.set_view(MonitorView::Modbus);
    ui::same_line();
    if (ui::selectable(texts::text(texts::Msg::TermView), s.view() == MonitorView::Terminal))
        s.set_view(MonitorView::Terminal);
}

void draw_monitor_log(session::Session& s) {
    const Log& log = s.log().monitor();
    // The entries the filter lets through: a case-sensitive search of the body only.
    const std::string& filter = s.input.filter;
    const bool all = filter.empty();
    ListCache& cache = cache_of(log, filter);
    g_listed.clear();
    const uint64_t first_seq = log.added() - log.size();
    for (uint64_t seq : cache.matches) g_listed.push_back(static_cast<uint32_t>(seq - first_seq));
    const size_t count = all ? log.size() : g_listed.size();
    auto index = [&](size_t k) -> size_t { return all ? k : g_listed[k]; };
    auto entry = [&](size_t k) -> const LogEntry& { return log[index(k)]; };
    cache.layout.measure(count, cache.version,
                         [&](size_t k) { return cache.rows[index(k)].lines; });

    // The area is only as tall as its rows while they fit, like a list that shrinks to its
    // content (and its horizontal bar, when the rows of the last frame were wider than the
    // area: the bar comes in this frame); an empty log gives an empty area. Reckoned from the
    // bar of the last frame instead, a short list flickers: the bar comes over the rows, no
    // row is in view, the content has no width, the bar goes, and so on each frame.
    ImGui::PushID(&s);
    static const char sideways_bar_key = 0;
    const bool bar_comes = ImGui::GetStateStorage()->GetBool(ImGui::GetID(&sideways_bar_key));
    // A filter that lets nothing through says so, so that an empty list is not taken for a
    // port that has gone quiet.
    const bool no_match = !all && count == 0;
    float avail = ImGui::GetContentRegionAvail().y;
    float rows_height =
        no_match ? ImGui::GetTextLineHeightWithSpacing()
                 : cache.layout.height() + (bar_comes ? ImGui::GetStyle().ScrollbarSize : 0.0f);
    float height = std::clamp(rows_height, 1.0f, std::max(1.0f, avail));
    ui::begin_scroll_area("##monitor_log", ImVec2(0.0f, height), false, true);
    // Each check notes its own state for the next frame, so all of them are made every frame.
    const bool added = take_new_entries(log);
    const bool appearing = ui::scroll_area_appearing();
    const bool bar_changed = sideways_bar_changed();
    const bool resized = area_resized();
    const bool follow = added || appearing || bar_changed || resized;
    if (no_match) ui::label_dim(texts::text(texts::Msg::NoFilterMatch));
    std::string prefix;
    cache.layout.draw([&](size_t k) {
        const LogEntry& e = entry(k);
        prefix.clear();
        prefix += '[';
        prefix += e.time;
        prefix += "] ";
        prefix += monitor_tag(e.kind);
        draw_row(prefix, e, cache.rows[index(k)]);
    });
    if (follow && s.settings.autoscroll) ui::scroll_to_bottom();
    const bool wider = ui::scroll_area_content_is_wider();
    ui::end_scroll_area();
    ImGui::GetStateStorage()->SetBool(ImGui::GetID(&sideways_bar_key), wider);
    ImGui::PopID();
}

void draw_debug_display(session::Session& s, FileDialogs& dialogs) {
    config::SessionConfig& settings = s.settings;
    ui::checkbox(tr(Label::HexDisplay), settings.dbg_hex);
    ansi_checkbox(s);
    ui::checkbox(tr(Label::ShowTimestamps), settings.dbg_show_ts);
    ui::checkbox(tr(Label::ParseNumbers), settings.dbg_parse);
    ui::checkbox(tr(Label::AutoScroll), settings.autoscroll);
    pause_checkbox(s);
    if (ui::button(tr(Label::ClearDebugLog))) s.clear_debug_log();
    ui::same_line();
    if (ui::button(tr(Label::SaveLog))) save_log(s, config::SessionMode::Debug, dialogs);
}

void draw_monitor_display(session::Session& s, FileDialogs& dialogs) {
    using config::MonitorView;
    config::SessionConfig& settings = s.settings;
    ui::checkbox(tr(Label::HexDisplay), settings.hex_mode);
    ansi_checkbox(s);
    ui::checkbox(tr(Label::AutoScroll), settings.autoscroll);
    pause_checkbox(s);
    ui::checkbox(tr(Label::EnablePlot), settings.show_plot);

    ui::label(tr(Label::ShowView));
    ui::same_line();
    if (ui::selectable(tr(Label::TabLog), s.view() == MonitorView::Log))
        s.set_view(MonitorView::Log);
    ui::same_line();
    if (ui::selectable(tr(Label::TabPlot), s.view() == MonitorView::Plot))
        s.set_view(MonitorView::Plot);
    ui::same_line();
    if (ui::selectable(tr(Label::TabModbus), s.view() == MonitorView::Modbus))
        s.set_view(MonitorView::Modbus);
    ui::same_line();
    // The same text as the strip's tab, another identity.
    const std::string terminal = std::string(texts::text(texts::Msg::TermView)) + "##view_row";
    if (ui::selectable(terminal, s.view() == MonitorView::Terminal))
        s.set_view(MonitorView::Terminal);

    // 240 by 20 points (narrower where the panel is): the frame padding makes up the height around
    // the text line.
    const float height = ui::scaled(20.0f);
    ImVec2 pad = ImGui::GetStyle().FramePadding;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(pad.x, (height - ImGui::GetFontSize()) * 0.5f));
    ui::input_text("##filter", s.input.filter, tr(Label::SearchFilter),
                   ui::fit_width(ui::scaled(240.0f)));
    ImGui::PopStyleVar();

    if (ui::button(tr(Label::ClearMonitorLog))) s.log().clear_monitor();
    ui::same_line();
    if (ui::button(tr(Label::SaveLog))) save_log(s, config::SessionMode::Monitor, dialogs);
}

void save_log(session::Session& s, config::SessionMode which, FileDialogs& dialogs) {
    const FileFilter filters[] = {{std::string(tr(Label::TextFiles)), {"*.txt"}},
                                  {std::string(tr(Label::AllFiles)), {"*"}}};
    std::optional<std::filesystem::path> path = dialogs.save_file("serial_log.txt", filters);
    if (!path) return; // cancelled, or the dialog could not open
    // Every entry, whatever the filter shows.
    const std::string text =
        which == config::SessionMode::Debug ? s.log().render_debug() : s.log().render_monitor();
    if (auto failed = base::write_whole_file(*path, text))
        s.set_status(texts::format(texts::Msg1::LogSaveFailed, *failed), true);
    else
        s.set_status(texts::format(texts::Msg1::LogSaved, base::path_text(*path)), false);
}

} // namespace velmora::app
