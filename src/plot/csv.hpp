// The points of a chart as CSV, for "导出CSV...".
//
// A header "time_s,通道 1,...,通道 n" (one column per channel), then one row per received
// line that gave points, oldest first: the line's time in seconds and, per channel, the
// line's value or an empty cell where the line had none for that channel. UTF-8, commas,
// dot decimals (each number the shortest text that reads back as it, never in exponent
// form), every row ended by "\n". Pure: the caller decides where the text goes.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plot/series.hpp"

namespace velmora::plot {

// Hands the CSV of `channels` to `write` in pieces of about 64 KiB, in order. Returns the
// number of rows below the header, or nothing as soon as `write` returns false.
std::optional<std::size_t> write_csv(std::span<const Channel> channels,
                                     const std::function<bool(std::string_view)>& write);

// The whole CSV as one text.
std::string csv_text(std::span<const Channel> channels);

} // namespace velmora::plot
