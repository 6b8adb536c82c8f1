// The session's terminal: the device's console as a VT100/xterm screen (term::Terminal), fed
// the same received bytes as the logs, and the keys typed into the terminal view sent to the
// port through the send path.
//
// The terminal starts the first time the view shows it (start()). Until then nothing is run
// through libvterm, so a session that never uses the view receives at the logs' own rate; the
// most recent received bytes are kept (tail_limit), and start() runs them through first, so
// the view opens on what the device drew last (answers owed to requests among them are not
// sent: they are old). From then on the terminal takes everything received, whichever view is
// shown and whether the port is open or not, until the session ends; "清屏" and "重置" act on
// its screen only.
//
// Received bytes are decoded in the session's encoding and queued in the terminal; the frame
// runs the queue through libvterm in bounded steps (feed()). When the queue is full the text
// it could not take is held here, and the event pump takes no more events until it has gone
// in (holding()), so a flood leaves its rest in the worker's queue, where backpressure holds
// the device: nothing received is lost and memory stays bounded.
//
// User-interface thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "config/schema.hpp"
#include "session/port_link.hpp"
#include "session/send_pipeline.hpp"
#include "session/status_line.hpp"
#include "term/terminal.hpp"
#include "text/decoder.hpp"

namespace velmora::session {

class TerminalFeed {
  public:
    // Enter sends `settings.term_enter`; keys and answers go out through `sender`.
    TerminalFeed(PortLink& link, SendPipeline& sender, StatusLine& status,
                 const config::SessionConfig& settings);

    // Received bytes kept for the terminal before it starts, at most.
    static constexpr std::size_t tail_limit = std::size_t{64} << 10;

    // --- The terminal -------------------------------------------------------------------
    // Starts the terminal at `cols` x `rows` (clamped by the engine) when it has not started,
    // and runs the kept tail through it; returns it.
    term::Terminal& start(int cols, int rows);
    bool started() const { return terminal_ != nullptr; }
    // The terminal once started, else null.
    term::Terminal* terminal() { return terminal_.get(); }
    const term::Terminal* terminal() const { return terminal_.get(); }

    // --- The event pump's part ----------------------------------------------------------
    // Bytes the worker read: into the terminal's queue (or the tail before it starts).
    void on_received(std::span<const uint8_t> bytes);
    // True while decoded text waits for room in the terminal's queue: the pump takes no more
    // events until it has gone in.
    bool holding() const { return !held_.empty(); }
    // Runs the queue through the terminal for at most `budget` (at least one step when bytes
    // are queued), taking held text in as room comes; the terminal's answers go to the port.
    void feed(std::chrono::nanoseconds budget);
    // True while bytes wait to be run through the terminal (the window keeps its frames
    // coming).
    bool busy() const;

    // --- Keys -------------------------------------------------------------------------------
    // The bytes a key or a typed character sends with the settings of the moment ("回车发送",
    // "退格发送") and the modes the device set; empty before start().
    std::string key(term::Key key, term::Mods mods = {});
    std::string character(char32_t c, term::Mods mods = {});
    // The bytes a paste of `utf8` sends (bracketed when the device asked for it).
    std::string paste(std::string_view utf8);
    // Sends what the keys above gave, as typed: encoded in the session's encoding, logged as
    // TX, counted. With the port closed nothing is sent ("串口未打开"); the scrollback view
    // returns to the screen, as a terminal does when the user types.
    void type(std::string_view utf8);

    // "退格发送": DEL (0x7F, the default) or BS (0x08). Kept for the session's run, not stored.
    term::BackspaceKey backspace() const { return backspace_; }
    void set_backspace(term::BackspaceKey b) { backspace_ = b; }

  private:
    text::Encoding encoding() const;
    void push_held();
    void send_answers();

    PortLink& link_;
    SendPipeline& sender_;
    StatusLine& status_;
    const config::SessionConfig& settings_;
    std::unique_ptr<term::Terminal> terminal_;
    text::Decoder decoder_;
    std::string held_;      // decoded, not yet taken by the terminal's queue
    std::string decoded_;   // reused for each read
    std::string answers_;   // what the terminal owes the device, sent after each feed
    std::string tail_;      // received before the start, the newest at the end
    bool tail_cut_ = false; // the tail lost its beginning
    term::BackspaceKey backspace_ = term::BackspaceKey::Del;
};

} // namespace velmora::session
