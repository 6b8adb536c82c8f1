// Which serial ports the machine has.
//
// Each call looks afresh; nothing is cached. Blocks only for the short file-system or
// registry reads it makes; callable from any thread.
#pragma once

#include "serial/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::serial {

// The names the program opens ports by, in the order the system gives them:
// - Linux: device paths ("/dev/ttyACM0", "/dev/ttyS2", "/dev/ttyUSB0"...) of the terminals
//   under /sys/class/tty that have a driver behind them, in natural order (list_tty_ports).
// - Windows: the COM names of HARDWARE\DEVICEMAP\SERIALCOMM in registry order.
// A failure of the enumeration itself is an error; a machine without ports is an empty list.
Result<std::vector<std::string>> list_ports();

// The Linux listing with its roots as parameters, so it can run on a prepared tree:
// `sysfs` stands for /sys, `dev` for /dev. A terminal counts when
// <sysfs>/class/tty/<name>/device/driver exists; a serial-core terminal counts only when its
// UART type is known (its `type` attribute is not 0), which leaves out the ttyS entries the
// kernel creates for UARTs that are not there.
Result<std::vector<std::string>> list_tty_ports(const std::filesystem::path& sysfs,
                                                const std::filesystem::path& dev);

// The stable names of the machine's serial devices, so the user can pick an adapter by what
// it is rather than by the order it was plugged in:
// - Linux: the links in /dev/serial/by-id (full paths, in natural order); none when the
//   folder is missing (no USB serial adapter) or cannot be read.
// - Windows: none; COM names already stay with their device.
std::vector<std::string> list_port_aliases();

// The Linux listing with the folder as a parameter: every entry of `by_id_dir` that resolves
// to a character device (udev's links; anything else there is left out), as
// `by_id_dir / name`, in natural order.
std::vector<std::string> list_by_id_links(const std::filesystem::path& by_id_dir);

// The port name for what the user typed in the port combo's field: blanks around it are
// dropped, and a leading "~/" (or "~" alone) stands for `home` when that is not empty, as a
// shell would read it (socat links such as "~/ttyV0"). Empty when nothing but blanks was
// typed.
std::string typed_port_name(std::string_view typed, std::string_view home);

// Whether the system's serial device `name` is there now (a lost port is watched for this
// way until it comes back):
// - POSIX: the path resolves to something: a device node, a /dev/serial/by-id link, a typed
//   path or a socat link whose terminal exists;
// - Windows: the COM name (with or without "\\.\") is in the port list (list_ports(),
//   compared without regard to case); a listing that fails counts as there, so the open is
//   tried.
bool system_port_present(const std::string& name);

// Natural order: runs of digits compare by their value, so "ttyS2" comes before "ttyS10".
bool natural_less(std::string_view a, std::string_view b);

} // namespace velmora::serial
