#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace sonkara::soak {

// Runs member sequences on a fresh control each and checks the rules every sequence
// keeps, whatever its order:
//  - no Err that the sequence does not explain: a play command on a file that cannot be
//    played, a conversion that cannot be opened, or a device call the test made fail;
//  - every playback ends in exactly one DonePlay, unless DeInit ended it first or the
//    test made a device call fail during it, and no DonePlay comes without a playback;
//  - IsPlaying and DonePlay always answer opposite values;
//  - Init, OpenGraph and OpenFile report what their file and state call for;
//  - a save of a freshly opened file that nothing else touched holds the stretch asked
//    for, byte for byte, and ends with Done (Aborted after a Cancel);
//  - nothing is left open once the control is gone.
// Memory errors and leaks are the sanitizers' to find.
//
// A sequence is a byte string, one operation after another: an opcode byte (its top bit
// asks for the operation to run inside the next event the control raises, as a host's
// handler would) and the operation's argument bytes. Any byte string is a sequence.
class SequenceRunner final {
public:
    // Scripted: buffers come back when the sequence says so, the play timer ticks only
    // when the sequence says so, and device calls can be made to fail; a run depends on its
    // bytes alone. Null: the null device plays in real time on its own thread.
    enum class Device { Scripted, Null };

    // Writes the files a sequence can name into `folder` (made when missing), which stays
    // the caller's. Needs a QApplication.
    SequenceRunner(Device device, const std::string& folder);
    ~SequenceRunner();
    SequenceRunner(const SequenceRunner&) = delete;
    SequenceRunner& operator=(const SequenceRunner&) = delete;

    struct Outcome {
        std::vector<std::string> violations; // empty when every rule held
        std::string listing; // the calls as made, as a script for the command-line host
    };
    Outcome run(std::span<const std::uint8_t> sequence);

    // Also writes each line of the listing to stderr as the call is made, so that a run
    // that a sanitizer stops still shows how it got there.
    void setTrace(bool on) { trace_ = on; }

    // A random sequence of `ops` operations, weighted towards what users do.
    static std::vector<std::uint8_t> randomSequence(std::mt19937& rng, int ops);

    struct Files;

private:
    Device device_;
    std::unique_ptr<Files> files_;
    bool trace_ = false;
};

} // namespace sonkara::soak
