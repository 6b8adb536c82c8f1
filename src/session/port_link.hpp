// The session's end of its serial worker, and what the worker's events have said about the
// port: whether it is open, when it was opened (the time base) and how many bytes went each
// way.
//
// Every feature of a session reads the port's state here and hands its commands to the
// worker through it. Only the session's event pump changes the state (it is a friend): no
// feature and no panel can mark the port open or move a counter. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serial/worker.hpp"
#include "session/clock.hpp"

namespace velmora::session {

// Reads that a port without flow control (UDP) dropped because the session was behind.
struct DroppedReads {
    uint64_t reads = 0; // datagrams
    uint64_t bytes = 0;
    bool operator==(const DroppedReads&) const = default;
};

class PortLink {
  public:
    // A link whose worker thread starts with the first command (in practice the first open),
    // so that a session costs no thread, no descriptors and no wake-ups until its port is used;
    // the time base is `created`. A thread the system refuses fails that command's open with
    // the system's reason (an error event, as if the worker had reported it); the next command
    // tries again.
    PortLink(serial::WorkerOptions options, TimePoint created);
    // Stops the worker, if it started, and waits for it: the port is free afterwards.
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    // Set by the opened event, cleared by the closed event.
    bool is_open() const { return open_; }
    // An open asked for and not answered yet (a network connect, a server waiting for its
    // client): "关闭串口" then cuts it short. Ended by the opened, closed or error event.
    bool is_opening() const { return opening_; }
    // The port was lost and the worker waits for it to come back ("断线自动重连"): from the
    // lost event to the opened (reconnected) or closed event. "关闭串口" ends the wait.
    bool is_waiting() const { return waiting_; }
    // The port of the last open asked for: the one that is open, being opened or waited for.
    const std::string& port_name() const { return port_name_; }
    // The zero of log time stamps and plot times: the last opening, or the session's creation.
    TimePoint time_base() const { return time_base_; }
    // Bytes of every port data event, also while the logs are paused.
    uint64_t rx_bytes() const { return rx_bytes_; }
    // Bytes written to the port for the session: every byte handed to the worker to write (the
    // send path, Modbus requests manual and polled) less what a close discarded unwritten,
    // and what the worker wrote of its own accord (a transfer's blocks and answers).
    uint64_t tx_bytes() const { return tx_bytes_; }

    // Hands data to the worker for writing, counted as sent. Never blocks; dropped once the
    // worker has ended.
    void write(std::vector<uint8_t> bytes);
    // Hands a Modbus request frame to the worker, counted as sent (polled or not).
    void modbus_request(std::vector<uint8_t> frame, bool polled);
    // Any other command (open, transfers, line control). Never blocks.
    void send(serial::WorkerCommand command);
    // The close of "关闭串口": writes still queued or stalled are dropped (see
    // WorkerLink::request_close).
    void request_close();

    // Whether the user can see the input lines: the worker reads them every 100 ms only then.
    void watch_modem_lines(bool on);

    // Port data queued and not yet taken, with serial::event_overhead per event.
    std::size_t backlog() const { return worker_ ? worker_->backlog() : 0; }
    // Bytes of write commands the worker still holds.
    std::size_t queued_write_bytes() const { return worker_ ? worker_->queued_write_bytes() : 0; }
    // True while a polled Modbus request is queued or running.
    bool poll_in_flight() const { return worker_ && worker_->poll_in_flight(); }
    // True when the worker has queued events that the pump has not taken yet.
    bool events_waiting() const {
        return !refused_.empty() || (worker_ && worker_->events_waiting());
    }
    // True once the worker thread has been started.
    bool worker_started() const { return worker_ != nullptr; }
    // Reads dropped since the last opening: those the worker has told of and those it is
    // dropping now.
    DroppedReads dropped_since_open() const {
        const DroppedReads untold = dropped_untold();
        return {told_since_open_.reads + untold.reads, told_since_open_.bytes + untold.bytes};
    }
    // Reads dropped and not told of yet: while the session is behind, those the worker is
    // dropping now (it tells them once the session has caught up). None before the worker
    // has started.
    DroppedReads dropped_untold() const {
        if (!worker_) return {};
        return {worker_->dropped_reads() - told_.reads, worker_->dropped_bytes() - told_.bytes};
    }

  private:
    friend class Session; // the event pump

    std::optional<serial::WorkerEvent> next_event();
    // The worker, started now if it has not been; null when the system refuses the thread
    // (then `command`'s failure is queued for the pump).
    serial::WorkerLink* worker_for(const serial::WorkerCommand& command);
    void open_requested(std::string port) {
        opening_ = true;
        port_name_ = std::move(port);
    }
    void opened(TimePoint at) {
        open_ = true;
        opening_ = false;
        waiting_ = false;
        time_base_ = at;
        told_since_open_ = {};
    }
    // The lost port is back: the time base stays that of the opening it continues.
    void reopened() {
        open_ = true;
        opening_ = false;
        waiting_ = false;
    }
    void lost() {
        open_ = false;
        opening_ = false;
        waiting_ = true;
    }
    void closed() {
        open_ = false;
        opening_ = false;
        waiting_ = false;
    }
    // An error event: an open that was under way failed.
    void failed() {
        if (!open_) opening_ = false;
    }
    void received(std::size_t n) { rx_bytes_ += n; }
    // The worker wrote `n` bytes of its own accord (a transfer).
    void wrote(uint64_t n) { tx_bytes_ += n; }
    // A close dropped writes of which `counted` bytes had been counted as sent.
    void discarded(uint64_t counted) { tx_bytes_ -= counted < tx_bytes_ ? counted : tx_bytes_; }
    // A dropped reads event.
    void dropped(DroppedReads d) {
        told_.reads += d.reads;
        told_.bytes += d.bytes;
        told_since_open_.reads += d.reads;
        told_since_open_.bytes += d.bytes;
    }

    serial::WorkerOptions options_;
    std::unique_ptr<serial::WorkerLink> worker_;
    // Failures of commands that found no worker (the system refused the thread), for the pump.
    std::deque<serial::WorkerEvent> refused_;
    bool watch_modem_lines_ = false;
    bool open_ = false;
    bool opening_ = false;
    bool waiting_ = false;
    std::string port_name_;
    TimePoint time_base_;
    uint64_t rx_bytes_ = 0;
    uint64_t tx_bytes_ = 0;
    DroppedReads told_;            // since the worker started: its counters count from there
    DroppedReads told_since_open_; // since the last opening
};

} // namespace velmora::session
