// Where a save of the control lands, and what the host hears when it cannot.
#include "Control/core/cAudioEditor.h"
#include "Control/sound/EncWAV.h"
#include "Platform/base/LittleEndian.h"
#include "tests/support/EventLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sonkara;
using namespace sonkara::test;

namespace {

namespace fs = std::filesystem;

// A source of one second, 44.1 kHz 16-bit stereo; the stretch saved is 250 ms from 500 ms.
constexpr std::size_t kSecond = 176400;
// Both are byte offsets on 4-byte frames: 500 ms starts at byte 88200 and 250 ms take 44100 bytes,
// which is 11025 frames.
constexpr std::size_t kFrom = kSecond / 2, kBytes = kSecond / 4;

// A WAV file as the encoder writes it (an 18-byte "fmt " chunk) whose sizes hold.
void expectWav(const std::vector<std::uint8_t>& f, const std::vector<std::uint8_t>& sound) {
    // The header is 46 bytes: 12 for RIFF and WAVE, 8 + 18 for "fmt ", 8 for the head of "data",
    // whose size field is therefore at offset 42.
    ASSERT_EQ(f.size(), 46 + sound.size());
    EXPECT_EQ(readLE32(f.data() + 4), f.size() - 8);
    EXPECT_EQ(readLE32(f.data() + 42), sound.size());
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), f.begin() + 46));
}

struct Where {
    TempDir dir;
    std::string destination;
    std::string landsAt; // a regular file that must hold the stretch; empty: none
    std::string link;    // stays a link
    std::string fifo;    // read while the save runs
    // Runs in the destructor's body, so before `dir` is destroyed: a mount inside the folder is
    // detached first.
    std::function<void()> cleanUp;
    ~Where() {
        if (cleanUp)
            cleanUp();
    }
};

struct SaveCase {
    const char* name;
    bool needsRoot;
    std::int32_t result; // SaveSelection's, and the Error event's number when not 0
    const char* text;
    std::function<void(Where&)> build;
};
void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

// An ASSERT in here returns from this helper only; the test has to ask HasFatalFailure()
// afterwards to stop as well.
void mountTmpfs(Where& w, const std::string& at, bool readOnly) {
    ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
    // 32 KiB are fewer than the 44146 bytes of the saved file (46 + 44100), which is what makes
    // the "small" mount run full.
    ASSERT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=32k"), 0) << std::strerror(errno);
    // Set once the mount exists and before the remount, so a failing remount is still undone. The
    // path is captured by value because the caller's string is gone when the destructor runs.
    w.cleanUp = [at] { ::umount2(at.c_str(), MNT_DETACH); };
    if (readOnly) {
        ASSERT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=32k"), 0);
    }
}

// Each row's `build` sets up the folder and names the destination. `result` and `text` together
// must give the last event, for example: Error 76 "Path not found".
const SaveCase kCases[] = {
    {"an_empty_name", false, 76, "Path not found", [](Where& w) { w.destination = ""; }},
    {"the_root_folder", false, 75, "Path/File access error", [](Where& w) { w.destination = "/"; }},
    {"a_folder", false, 75, "Path/File access error",
     [](Where& w) { w.destination = w.dir.path(); }},
    {"a_missing_folder", false, 76, "Path not found",
     [](Where& w) { w.destination = w.dir.file("none/out.wav"); }},
    {"a_read_only_file_system", true, 70, "Permission denied",
     [](Where& w) {
         mountTmpfs(w, w.dir.file("ro"), true);
         w.destination = w.dir.file("ro/out.wav");
     }},
    {"a_full_disk", true, 61, "Disk full",
     [](Where& w) {
         mountTmpfs(w, w.dir.file("small"), false);
         w.destination = w.dir.file("small/out.wav");
     }},
    {"a_link_planted_in_a_shared_folder", true, 70, "Permission denied",
     [](Where& w) {
         const std::string shared = w.dir.file("shared");
         ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
         // mkdir's mode is cut by the umask, so the sticky, world-writable mode is set again
         // explicitly.
         ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
         writeFile(w.dir.file("secret"), {'s'});
         ASSERT_EQ(::symlink(w.dir.file("secret").c_str(), (shared + "/out.wav").c_str()), 0);
         // lchown changes the link itself, not the file it points to. The link then belongs to
         // neither the folder's owner nor the saving process, and giving it away is why the row
         // needs root.
         ASSERT_EQ(::lchown((shared + "/out.wav").c_str(), 65534, 65534), 0);
         w.destination = w.link = shared + "/out.wav";
     }},
    // The control reads from the source it already opened, so it may replace it.
    {"a_link_to_the_source", false, 0, "",
     [](Where& w) {
         // The target is relative, so it resolves beside the link. After the save src.wav itself
         // must hold just the stretch.
         ASSERT_EQ(::symlink("src.wav", w.dir.file("link.wav").c_str()), 0);
         w.destination = w.link = w.dir.file("link.wav");
         w.landsAt = w.dir.file("src.wav");
     }},
    {"a_fifo", false, 0, "",
     [](Where& w) {
         w.fifo = w.dir.file("fifo");
         ASSERT_EQ(::mkfifo(w.fifo.c_str(), 0600), 0);
         w.destination = w.fifo;
     }},
    {"a_character_device", false, 0, "", [](Where& w) { w.destination = "/dev/null"; }},
};

class SaveDestinations : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveDestinations, LandWhereNamedOrNameTheirProblem) {
    const SaveCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs root: a mount of its own, a link of another user";
    Where w;
    const auto data = pattern(kSecond);
    writeFile(w.dir.file("src.wav"), pcmWav(2, 44100, 16, data));
    c.build(w);
    // Failed ASSERTs inside `build` ended only that lambda, so the test stops here before it saves
    // to a half-built destination.
    if (HasFatalFailure())
        return;
    // Taken after `build`, so links, pipes and mount folders count as present already; a leftover
    // temporary file would show as a difference.
    const auto before = w.dir.names();
    std::vector<std::uint8_t> streamed;
    std::thread reader;
    // A FIFO needs both ends open, so the reader has to run beside the save. It collects bytes
    // until read returns 0, when the writing end has been closed.
    if (!w.fifo.empty())
        reader = std::thread([&] {
            const int fd = ::open(w.fifo.c_str(), O_RDONLY | O_CLOEXEC);
            std::uint8_t buf[65536];
            for (ssize_t r; fd >= 0 && (r = ::read(fd, buf, sizeof buf)) > 0;)
                streamed.insert(streamed.end(), buf, buf + r);
            if (fd >= 0)
                ::close(fd);
        });

    cAudioEditor control;
    EventLog log(&control);
    ASSERT_EQ(control.Init(), 0);
    ASSERT_EQ(control.OpenGraph(QString::fromStdString(w.dir.file("src.wav"))), 0);
    ASSERT_EQ(control.OpenFile(QString::fromStdString(w.dir.file("src.wav"))), 0);
    // Drops what opening the source raised, so that the events checked below come from the save.
    log.clear();
    control.setDestination(QString::fromStdString(w.destination));
    control.setSaveFrom(500);
    control.setSaveLength(250);
    EXPECT_EQ(control.SaveSelection(), c.result);
    // Joined before `streamed` is looked at: the thread has then seen the end of the stream and no
    // longer touches the vector.
    if (reader.joinable())
        reader.join();

    const std::vector<std::uint8_t> stretch(data.begin() + kFrom, data.begin() + kFrom + kBytes);
    if (c.result != 0) {
        ASSERT_FALSE(log.events.empty());
        EXPECT_EQ(log.events.back(), "Error " + std::to_string(c.result) + " \"" + c.text + "\"");
    } else {
        EXPECT_EQ(log.events.back(), "Done");
    }
    EXPECT_EQ(w.dir.names(), before) << "nothing else appears in the folder";
    if (!w.landsAt.empty())
        expectWav(readFile(w.landsAt), stretch);
    if (!w.fifo.empty()) // straight through, the header first: its sizes known in advance
        expectWav(streamed, stretch);
    if (!w.link.empty()) {
        // symlink_status looks at the link and does not follow it; a file renamed over the link
        // would show up here as a regular file.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(w.link))) << "stays a link";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SaveDestinations, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream's header goes out first with the sizes announced: RIFF while they fit, RF64
// with its "ds64" sizes once they pass 4 GiB.
TEST(SaveDestination, AStreamStatesTheSizesAnnouncedRf64PastFourGiB) {
    int p[2];
    // The test keeps the write end open, so a read from an empty pipe would wait forever. With
    // O_NONBLOCK it fails at once and the size check reports it.
    ASSERT_EQ(::pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string stream = "/dev/fd/" + std::to_string(p[1]);
    EncWAV encoder;
    encoder.SetFormatX(44100, 2, 16);
    std::int32_t block = 0;
    // The most whole frames a RIFF file can hold behind a 46-byte header.
    const std::int64_t most = (0xFFFFFFFFll - 38) / 4 * 4;
    // `most` is 4294967256, so the RIFF size is 4294967294. One more 4-byte frame would make it
    // 4294967298, which no longer fits in 32 bits.
    encoder.ExpectSourceBytes(most);
    ASSERT_EQ(encoder.Init(stream, 44100, 2, 16, block), SOUND_OK);
    // No sound is written between Init and DeInit: the header alone is under test, and DeInit
    // still returns 0.
    EXPECT_EQ(encoder.DeInit(), 0);
    std::uint8_t riff[46] = {};
    ASSERT_EQ(::read(p[0], riff, sizeof riff), 46);
    EXPECT_EQ(std::memcmp(riff, "RIFF", 4), 0);
    EXPECT_EQ(readLE32(riff + 4), most + 38);
    EXPECT_EQ(readLE32(riff + 42), most);

    const std::int64_t past = std::int64_t{1} << 32;
    encoder.ExpectSourceBytes(past);
    ASSERT_EQ(encoder.Init(stream, 44100, 2, 16, block), SOUND_OK);
    EXPECT_EQ(encoder.DeInit(), 0);
    std::uint8_t rf64[82] = {};
    // The pipe keeps its order, so anything the first run had left behind its 46 bytes would stand
    // here in place of "RF64". The 82 bytes are 12 + 36 for "ds64" + 26 for "fmt " + 8.
    ASSERT_EQ(::read(p[0], rf64, sizeof rf64), 82);
    EXPECT_EQ(std::memcmp(rf64, "RF64", 4), 0);
    // In RF64 the 32-bit size fields hold all ones, which sends a reader to the 64-bit sizes in
    // "ds64".
    EXPECT_EQ(readLE32(rf64 + 4), 0xFFFFFFFFu);
    EXPECT_EQ(std::memcmp(rf64 + 12, "ds64", 4), 0);
    const auto le64 = [&](int at) {
        return std::uint64_t{readLE32(rf64 + at)} | std::uint64_t{readLE32(rf64 + at + 4)} << 32;
    };
    // The 64-bit sizes are, in order, the file less 8 bytes (4294967370), the sound (4294967296)
    // and the frames (1073741824).
    EXPECT_EQ(le64(20), static_cast<std::uint64_t>(82 + past - 8));
    EXPECT_EQ(le64(28), static_cast<std::uint64_t>(past));
    EXPECT_EQ(le64(36), static_cast<std::uint64_t>(past / 4));
    EXPECT_EQ(std::memcmp(rf64 + 74, "data", 4), 0);
    EXPECT_EQ(readLE32(rf64 + 78), 0xFFFFFFFFu);
    ::close(p[0]);
    ::close(p[1]);
}

} // namespace
