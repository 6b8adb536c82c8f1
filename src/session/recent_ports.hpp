// The network port names used recently ("tcp://host:port", ...), offered as the "网络" group of
// every session's port combo. The list is shared by the sessions of the program; it begins
// with the network names the saved sessions are on (so it carries over from one run to the
// next without a list of its own in the configuration) and takes every network name chosen or
// opened since, the latest first. User-interface thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::session {

class RecentPorts {
  public:
    // Names kept; the oldest goes when one more comes.
    static constexpr std::size_t capacity = 8;

    // Puts `name` first when it is a well-formed network port name (a name that could not
    // open is not worth offering); any other name changes nothing.
    void note(std::string_view name);
    // Adds `name` last, behind those there already are, under the same rule (the saved
    // sessions' names at start-up, in tab order, without pushing each other back).
    void add_last(std::string_view name);

    // The latest first.
    const std::vector<std::string>& names() const { return names_; }

  private:
    std::vector<std::string> names_;
};

} // namespace velmora::session
