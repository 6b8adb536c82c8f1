// The "Modbus 主站" view: the request settings, the manual send, polling, and the result
// line of the last answer. The session does the work (building, sending, timing, decoding);
// this file only draws its state and writes the user's choices back.
#include <array>
#include <string_view>

#include "app/ui.hpp"
#include "app/views.hpp"
#include "modbus/function_table.hpp"

namespace velmora::app {

namespace {

constexpr ui::Rgb result_failed_color{220, 80, 80};
constexpr ui::Rgb result_ok_color{90, 200, 130};

// Field widths in points; the toolkit's default (a share of the window) would push the
// rows far past the view.
constexpr float small_field_width = 64.0f;
constexpr float wide_field_width = 90.0f;
constexpr float function_combo_width = 190.0f;

// The panel labels of the function table, in combo order, in the language chosen.
std::array<std::string_view, modbus::kModbusFunctions.size()> function_labels() {
    std::array<std::string_view, modbus::kModbusFunctions.size()> labels{};
    for (size_t i = 0; i < labels.size(); ++i)
        labels[i] = modbus::kModbusFunctions[i].panel_label();
    return labels;
}

// A plain label, then a drag field on the same row.
template <class Draw> void labelled_field(std::string_view label, Draw&& draw) {
    ui::label(label);
    ui::same_line();
    draw();
}

bool current_is_read(const session::Session& s) {
    return modbus::is_read_function(modbus::modbus_function(s.settings.mb_func_idx).code);
}

} // namespace

void draw_modbus_panel(session::Session& s) {
    if (!s.is_open()) {
        ui::label(tr(Label::OpenPortAbove));
        return;
    }
    config::SessionConfig& settings = s.settings;
    session::ModbusMaster& master = s.modbus();

    // Row 1: slave and function.
    ui::align_text_to_frame();
    labelled_field(tr(Label::SlaveAddress), [&] {
        ui::drag_u8("##mb_slave", settings.mb_slave, 0, 247, 0.25f, ui::scaled(small_field_width));
    });
    ui::same_line();
    ui::label(tr(Label::FunctionCode));
    ui::same_line();
    ui::index_combo("", function_labels(), settings.mb_func_idx, ui::scaled(function_combo_width));

    // Only reads can be polled; a write chosen just now stops polling in this very frame.
    bool is_read = current_is_read(s);
    if (!is_read) master.set_polling(false);

    // Row 2: address, quantity, value.
    ui::align_text_to_frame();
    labelled_field(tr(Label::StartAddress), [&] {
        ui::drag_u16("##mb_addr", settings.mb_addr, 0, 65535, 0.25f, ui::scaled(wide_field_width));
    });
    ui::same_line();
    labelled_field(tr(Label::Quantity), [&] {
        ui::drag_u16("##mb_qty", settings.mb_qty, 1, 125, 0.25f, ui::scaled(small_field_width));
    });
    ui::same_line();
    labelled_field(tr(Label::WriteValue), [&] {
        ui::drag_u16("##mb_write_value", s.input.mb_write_value, 0, 65535, 0.25f,
                     ui::scaled(wide_field_width));
    });

    // Row 3: the manual send, then polling (inert for writes).
    if (ui::button(tr(Label::SendRequest))) master.send_request();
    ui::same_line();
    ui::begin_disabled(!is_read);
    bool polling = master.polling();
    if (ui::checkbox(tr(Label::AutoPoll), polling)) master.set_polling(polling);
    ui::same_line();
    ui::drag_u64("##mb_interval_ms", settings.mb_interval_ms, 50, 10000, 0.25f,
                 ui::scaled(wide_field_width));
    ui::end_disabled();

    ui::separator();

    ui::label_bold(tr(Label::LastResult));
    ui::same_line();
    ui::label_colored_wrapped(master.last_result(),
                              master.last_result_failed() ? result_failed_color : result_ok_color);
    ui::gap(ui::scaled(8.0f));
    ui::label_dim_wrapped(tr(Label::ModbusHint));
}

} // namespace velmora::app
