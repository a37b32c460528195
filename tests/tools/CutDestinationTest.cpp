// sonkara cut -o OUT for every kind of OUT a user (or another user) can put in its way:
// where the bytes land, what stays as it was, and the one line a refusal prints.
#include "tests/acm/SoxTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"
#include "tests/tools/HostProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sonkara::test;

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Entry names without their folder, and not recursive: a file inside a subfolder goes unseen. A
// set makes the order in which the folder is walked irrelevant.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// Builds the number from its highest byte, at + 3, down: 40 1F 00 00 gives 0x1F40 = 8000. The cast
// to unsigned char stops a byte of 0x80 or more from being sign-extended over the higher bits. The
// caller makes sure that four bytes are there.
std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// A WAV file as the control writes it (an 18-byte "fmt " chunk) whose sizes hold, with
// `sound` as its data.
void expectWav(const std::string& f, const std::vector<std::uint8_t>& sound) {
    // 12 bytes of RIFF header, 8 + 18 of "fmt " chunk and 8 of data chunk header come before the
    // sound. For the 8000-byte cut that is 8046 bytes in all, with 8038 in the RIFF size. A wrong
    // length returns here, before the reads at fixed offsets below; the calling test still goes
    // on.
    ASSERT_EQ(f.size(), 46 + sound.size());
    EXPECT_EQ(f.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(f, 4), f.size() - 8);
    EXPECT_EQ(le32(f, 42), sound.size());
    // The file's bytes are char, which may be signed: without the cast, a sound byte of 0x80 would
    // compare as 128 against -128.
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), f.begin() + 46, [](std::uint8_t a, char b) {
        return a == static_cast<std::uint8_t>(b);
    }));
}

std::string text(const std::vector<std::uint8_t>& v) {
    return {v.begin(), v.end()};
}

// In: 2 s of 8 kHz 16-bit mono; the cut is 500 ms from 1000 ms.
constexpr std::size_t kFrom = 16000, kBytes = 8000;
const std::vector<std::uint8_t> kOld{'o', 'l', 'd'};

// What one case sets up and what has to hold after the run. The case's build function fills in the
// parts that apply; an empty string, a false flag or a zero mode leaves out the matching check.
struct Scene {
    TempDir dir;
    std::string out;               // -o
    std::vector<std::string> more; // further options
    std::string landsAt;           // a regular file that must hold the cut
    std::string untouched;         // a file that must keep kOld
    std::string link;              // stays a link
    std::string fifo;              // read while the cut runs
    bool toStdout = false;         // the cut comes on standard output
    uid_t uid = 0;                 // owner, group and mode of landsAt, when mode != 0
    mode_t mode = 0;
    std::function<void()> cleanUp;
    // The body of a destructor runs before the members are destroyed, so a mount made inside dir
    // is gone before dir itself goes.
    ~Scene() {
        if (cleanUp)
            cleanUp();
    }
    std::string in() const { return dir.file("in.wav"); }
};

// One row of the table. build runs once in.wav is written, and line is compared only when status
// is not 0.
struct OutCase {
    const char* name;
    bool needsRoot;
    int status;
    const char* line; // the error after "sonkara: ", with OUT in place of %s
    std::function<void(Scene&)> build;
};
void PrintTo(const OutCase& c, std::ostream* os) {
    *os << c.name;
}

// Mounts a tmpfs of 4 KiB holding an old out.wav, too small for the cut's 8046 bytes. Mounting
// takes root, so the cases that use it set needsRoot. A failed ASSERT here leaves only this
// helper; the test notices it through HasFatalFailure.
void mountTmpfs(Scene& s, const std::string& at, bool readOnly) {
    ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
    ASSERT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=4k"), 0) << std::strerror(errno);
    // Set as soon as the mount exists, so that a failure further down still unmounts it. The path
    // is captured by value because the caller's string is gone when the scene is torn down.
    s.cleanUp = [at] { ::umount2(at.c_str(), MNT_DETACH); };
    writeFile(at + "/out.wav", kOld);
    // Read-only comes last, by remounting: out.wav could not be written afterwards.
    if (readOnly) {
        ASSERT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=4k"), 0);
    }
}

const OutCase kCases[] = {
    {"a_link_to_a_file", false, 0, "",
     [](Scene& s) {
         writeFile(s.dir.file("real.wav"), kOld);
         // The target is relative, so it is looked up in the link's own folder.
         ASSERT_EQ(::symlink("real.wav", s.dir.file("link.wav").c_str()), 0);
         s.out = s.link = s.dir.file("link.wav");
         s.landsAt = s.dir.file("real.wav");
     }},
    {"a_link_planted_in_a_shared_folder", true, 1,
     "cannot write %s: Permission denied (error 70): Permission denied",
     [](Scene& s) {
         const std::string shared = s.dir.file("shared");
         ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
         // mkdir's mode is cut down by the umask (0777 becomes 0755 under 022); chmod sets the
         // mode exactly, sticky bit included.
         ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
         writeFile(s.dir.file("secret"), kOld);
         ASSERT_EQ(::symlink(s.dir.file("secret").c_str(), (shared + "/out.wav").c_str()), 0);
         // lchown gives away the link itself, where chown would follow it and change the owner of
         // secret. The link then belongs neither to the folder's owner nor to the user who runs
         // the cut.
         ASSERT_EQ(::lchown((shared + "/out.wav").c_str(), kNobody, kNobody), 0);
         s.out = s.link = shared + "/out.wav";
         s.untouched = s.dir.file("secret");
     }},
    {"a_link_to_a_folder_planted_in_a_shared_folder", true, 1,
     "cannot write %s: Permission denied (error 70): Permission denied",
     [](Scene& s) {
         const std::string shared = s.dir.file("shared");
         ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
         ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
         ASSERT_EQ(::mkdir(s.dir.file("private").c_str(), 0700), 0);
         writeFile(s.dir.file("private/out.wav"), kOld);
         // Here the link is in the middle of the path: out.wav is a regular file, and looking at
         // the last name alone would find no link.
         ASSERT_EQ(::symlink(s.dir.file("private").c_str(), (shared + "/d").c_str()), 0);
         ASSERT_EQ(::lchown((shared + "/d").c_str(), kNobody, kNobody), 0);
         s.out = shared + "/d/out.wav";
         s.untouched = s.dir.file("private/out.wav");
     }},
    {"a_link_to_the_source", false, 1, "%s is IN itself (--overwrite replaces it)",
     [](Scene& s) {
         ASSERT_EQ(::symlink("in.wav", s.dir.file("link.wav").c_str()), 0);
         s.out = s.link = s.dir.file("link.wav");
     }},
    {"a_hard_link_of_the_source", false, 1, "%s is IN itself (--overwrite replaces it)",
     [](Scene& s) {
         // A hard link has a name of its own and no target to resolve, so only the identity of the
         // file shows that it is the source.
         ASSERT_EQ(::link(s.in().c_str(), s.dir.file("hard.wav").c_str()), 0);
         s.out = s.dir.file("hard.wav");
     }},
    {"the_source_itself", false, 1, "%s is IN itself (--overwrite replaces it)",
     [](Scene& s) { s.out = s.in(); }},
    {"the_source_itself_with_overwrite", false, 0, "",
     [](Scene& s) {
         // With landsAt equal to in(), the test leaves out its check that the source is unchanged.
         s.out = s.landsAt = s.in();
         s.more = {"--overwrite"};
     }},
    {"a_hard_link_of_another_file", false, 0, "",
     [](Scene& s) {
         writeFile(s.dir.file("twin.wav"), kOld);
         // Both names start as one file. For hard.wav to hold the cut while twin.wav keeps its
         // bytes, the name has to be given a new file; writing into the existing one would change
         // both.
         ASSERT_EQ(::link(s.dir.file("twin.wav").c_str(), s.dir.file("hard.wav").c_str()), 0);
         s.out = s.landsAt = s.dir.file("hard.wav");
         s.untouched = s.dir.file("twin.wav");
     }},
    {"dev_stdout", false, 0, "",
     [](Scene& s) {
         s.out = "/dev/stdout";
         s.toStdout = true;
     }},
    {"dash", false, 0, "",
     [](Scene& s) {
         s.out = "-";
         s.toStdout = true;
     }},
    {"a_fifo", false, 0, "",
     [](Scene& s) {
         s.fifo = s.out = s.dir.file("fifo");
         ASSERT_EQ(::mkfifo(s.fifo.c_str(), 0600), 0);
     }},
    {"another_users_0600_file", true, 0, "",
     [](Scene& s) {
         s.out = s.landsAt = s.dir.file("theirs.wav");
         writeFile(s.out, kOld);
         ASSERT_EQ(::chown(s.out.c_str(), kNobody, kNobody), 0);
         ASSERT_EQ(::chmod(s.out.c_str(), 0600), 0);
         s.uid = kNobody;
         s.mode = 0600;
     }},
    {"a_setuid_file", true, 0, "",
     [](Scene& s) {
         s.out = s.landsAt = s.dir.file("suid.wav");
         writeFile(s.out, kOld);
         ASSERT_EQ(::chown(s.out.c_str(), kNobody, kNobody), 0);
         // After the chown, because Linux clears the setuid and setgid bits of an executable file
         // when its owner changes.
         ASSERT_EQ(::chmod(s.out.c_str(), 06755), 0);
         s.uid = kNobody;
         // The file starts as 06755: the permission bits have to survive, the setuid and setgid
         // bits do not.
         s.mode = 0755;
     }},
    {"a_full_disk", true, 1, "cannot write %s: Disk full (error 61): No space left on device",
     [](Scene& s) {
         mountTmpfs(s, s.dir.file("small"), false);
         s.out = s.untouched = s.dir.file("small/out.wav");
     }},
    {"a_read_only_folder", true, 1,
     "cannot write %s: Permission denied (error 70): Read-only file system",
     [](Scene& s) {
         mountTmpfs(s, s.dir.file("ro"), true);
         s.out = s.untouched = s.dir.file("ro/out.wav");
     }},
    {"the_root_folder", false, 1,
     "cannot write %s: Path/File access error (error 75): Is a directory",
     [](Scene& s) { s.out = "/"; }},
    {"an_empty_name", false, 2, "-o needs a file name", [](Scene& s) { s.out = ""; }},
};

class CutDestinations : public ::testing::TestWithParam<OutCase> {};

TEST_P(CutDestinations, LandWhereNamedOrRefuseInOneLine) {
    const OutCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs root: files of another user, a mount of its own";
    Scene s;
    const auto sound = pattern(32000);
    writeFile(s.in(), pcmWav(1, 8000, 16, sound));
    // An ASSERT that fails inside build returns from that function only, so the test has to ask
    // for the failure and stop by itself.
    c.build(s);
    if (HasFatalFailure())
        return;
    const auto inBefore = readFile(s.in());
    // Taken after build, so the files and links of the case count as expected.
    const auto before = namesIn(s.dir.path());
    std::string streamed;
    std::thread reader;
    // Opening a FIFO for writing blocks until someone opens it for reading, so the reader has to
    // be running before the cut starts.
    if (!s.fifo.empty())
        reader = std::thread([&] {
            const int fd = ::open(s.fifo.c_str(), O_RDONLY | O_CLOEXEC);
            char buf[65536];
            // Ends when read returns 0, once the last writer has closed, or on an error.
            for (ssize_t r; fd >= 0 && (r = ::read(fd, buf, sizeof buf)) > 0;)
                streamed.append(buf, static_cast<std::size_t>(r));
            if (fd >= 0)
                ::close(fd);
        });
    std::vector<std::string> args{"cut", s.in(), "--from", "1000", "--length", "500", "-o", s.out};
    args.insert(args.end(), s.more.begin(), s.more.end());
    const HostResult r = runHost(args);
    // streamed belongs to the reader until this join. No ASSERT may come between the start and the
    // join: returning with a joinable thread ends the whole test program.
    if (reader.joinable())
        reader.join();

    EXPECT_EQ(r.status, c.status) << r.err;
    // 1000 ms of 8 frames per ms and 2 bytes per frame is byte 16000; 500 ms more ends the cut at
    // byte 24000.
    const std::vector<std::uint8_t> cut(sound.begin() + kFrom, sound.begin() + kFrom + kBytes);
    if (c.status == 0) {
        EXPECT_EQ(r.err, "");
    } else {
        // IN first: the path put in for %s may itself hold those letters.
        std::string line = c.line;
        if (const auto at = line.find("IN"); at != std::string::npos)
            line.replace(at, 2, s.in());
        if (const auto at = line.find("%s"); at != std::string::npos)
            line.replace(at, 2, s.out);
        // Compares up to and including the first newline. With no newline, npos + 1 wraps to 0,
        // the left side is empty and the check fails.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "sonkara: " + line + "\n");
    }
    if (s.toStdout)
        expectWav(r.out, cut);
    else
        EXPECT_EQ(r.out, "");
    if (!s.fifo.empty())
        expectWav(streamed, cut);
    if (!s.landsAt.empty()) {
        expectWav(text(readFile(s.landsAt)), cut);
        struct stat st {};
        ASSERT_EQ(::stat(s.landsAt.c_str(), &st), 0);
        if (s.mode != 0) {
            EXPECT_EQ(st.st_uid, s.uid);
            EXPECT_EQ(st.st_gid, s.uid);
            // The mask keeps the setuid, setgid and sticky bits in the comparison, so a leftover
            // 04755 does not pass for 0755.
            EXPECT_EQ(st.st_mode & 07777, s.mode);
        }
    }
    if (s.landsAt != s.in()) {
        EXPECT_EQ(readFile(s.in()), inBefore) << "the source is never written";
    }
    if (!s.untouched.empty()) {
        EXPECT_EQ(readFile(s.untouched), kOld);
    }
    if (!s.link.empty()) {
        // symlink_status looks at the link itself; status would follow it and report the target.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(s.link))) << "stays a link";
    }
    // Holds for successful cuts too, since each landsAt file already exists before the run.
    EXPECT_EQ(namesIn(s.dir.path()), before) << "nothing else appears in the folder";
    struct stat devStdout {};
    EXPECT_EQ(::lstat("/dev/stdout", &devStdout), 0);
    EXPECT_TRUE(S_ISLNK(devStdout.st_mode)) << "/dev/stdout stays a link";
}

// The case name becomes the end of the test's name, so it may hold only letters, digits and
// underscores and must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Table, CutDestinations, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// `-` is a pipe into sox, which reads the format from the stream itself.
TEST(CutDestination, DashPipesIntoSox) {
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    TempDir dir;
    // Several of the writer's batches, so the stream is more than one write.
    const auto sound = pattern(std::size_t{44100} * 4 * 12);
    writeFile(dir.file("in.wav"), pcmWav(2, 44100, 16, sound));
    const std::string command = std::string(SONKARA_BIN_DIR) + "/sonkara cut " +
                                dir.file("in.wav") + " --from 1000 -o - | sox - -t raw " +
                                dir.file("out.raw");
    // A pipeline returns the status of its last command, here sox; a cut that failed shows up in
    // the comparison of the samples below.
    ASSERT_EQ(std::system(("QT_QPA_PLATFORM=offscreen " + command).c_str()), 0) << command;
    // One second at 44100 frames of 4 bytes is 176400 bytes, and without --length the cut runs to
    // the end.
    EXPECT_TRUE(readFile(dir.file("out.raw")) ==
                std::vector<std::uint8_t>(sound.begin() + 176400, sound.end()));
}

// A reader that stops early (head) fails the cut, which says so, and ends it normally.
TEST(CutDestination, APipeWhoseReaderLeavesFailsTheCutWithBrokenPipe) {
    TempDir dir;
    // 30 s make 5,292,000 bytes, far more than a pipe buffers, so the cut is still writing when
    // head has gone.
    writeFile(dir.file("in.wav"), pcmWav(2, 44100, 16, pattern(std::size_t{44100} * 4 * 30)));
    const std::string command = "QT_QPA_PLATFORM=offscreen " + std::string(SONKARA_BIN_DIR) +
                                "/sonkara cut " + dir.file("in.wav") + " -o - 2>" +
                                dir.file("err.txt") + "; echo $? >" + dir.file("status.txt");
    // The pipeline's own status is that of head, hence the status file written inside the
    // parentheses. It reads 1 for a normal exit; death by SIGPIPE would leave 141.
    ASSERT_EQ(std::system(("(" + command + ") | head -c 100 >/dev/null").c_str()), 0);
    EXPECT_EQ(text(readFile(dir.file("status.txt"))), "1\n");
    EXPECT_EQ(text(readFile(dir.file("err.txt"))),
              "sonkara: cannot write -: Path/File access error (error 75): Broken pipe\n");
}

// kill -9 in the middle of a cut: the unnamed file goes with the process, and the earlier
// OUT.wav stays as it was.
TEST(CutDestination, AKilledCutLeavesNothingBehind) {
    TempDir dir;
    const std::string in = dir.file("long.wav"), out = dir.file("out.wav");
    // 600 s, about 106 MB, keep the cut busy long enough for the signal to arrive in the middle.
    writeFile(in, pcmWav(2, 44100, 16, pattern(std::size_t{44100} * 4 * 600)));
    writeFile(out, kOld);
    HostOptions o;
    // The progress bar, whose "%" triggers the kill, is drawn only on a terminal.
    o.terminal = true;
    bool sent = false;
    o.onErr = signalOnceShown("%", SIGKILL, sent);
    const HostResult r = runHost({"cut", in, "-o", out}, o);
    // If the cut ended before the signal went out, the checks below would prove nothing about a
    // kill.
    ASSERT_TRUE(sent) << r.err;
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(readFile(out), kOld);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"long.wav", "out.wav"}));
}

// A picture over the file it draws would destroy it, through any name of it.
TEST(CutDestination, RenderRefusesToWriteOverItsInput) {
    TempDir dir;
    const auto wav = pcmWav(1, 8000, 16, pattern(16000));
    writeFile(dir.file("in.wav"), wav);
    // The link ends in .png, so its name gives no hint that it leads to the source.
    ASSERT_EQ(::symlink("in.wav", dir.file("link.png").c_str()), 0);
    for (const std::string& out : {dir.file("in.wav"), dir.file("link.png")}) {
        const HostResult r = runHost({"render", dir.file("in.wav"), "-o", out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "sonkara: " + out + " is " + dir.file("in.wav") +
                             " itself: the picture would replace it\n");
        EXPECT_EQ(readFile(dir.file("in.wav")), wav);
    }
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"in.wav", "link.png"}));
}

// A name with a newline or an escape in it stays on the one line of the message.
TEST(CutDestination, ControlCharactersInNamesAreEscaped) {
    TempDir dir;
    writeFile(dir.file("in.wav"), pcmWav(1, 8000, 16, pattern(16000)));
    // The folder is never created, so the cut fails and has to print the name. The hex escape ends
    // at "[", which is no hex digit.
    const std::string bad = dir.file("two\nlines\x1b[31m/out.wav");
    const HostResult r = runHost({"cut", dir.file("in.wav"), "-o", bad});
    EXPECT_EQ(r.status, 1);
    // The doubled backslashes expect the escapes spelled out as visible characters, while the
    // message's real newline comes only at its end.
    EXPECT_EQ(r.err, "sonkara: cannot write " + dir.path() +
                         "/two\\nlines\\x1b[31m/out.wav: Path not found (error 76): No such file "
                         "or directory\n");
}

} // namespace
