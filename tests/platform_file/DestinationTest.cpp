// Where a save lands: every kind of destination a user (or another user) can put in its way.
#include "Platform/file/AtomicFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sonkara::platform {
namespace {

namespace fs = std::filesystem;

// Runs AtomicFile saves against prepared destinations and checks where the bytes land, which error
// comes back and what else changed in the folder. Each table row has a builder that fills a Scene
// with the path to save to and the expected outcome; one parameterised test builds the scene,
// lists the tree, saves, then compares. Destinations that stream need a reader at the other end,
// so a Drain collects their bytes on its own thread until the last writer closes. Rows that need
// another user's files or a mount are skipped without root. The separate tests at the end cover
// cases the table cannot express: a reader that has left, rewriting gathered bytes, an inherited
// descriptor and a child process without root's rights.
constexpr uid_t kNobody = 65534;

bool root() {
    return ::geteuid() == 0;
}

// Every name under the folder, links not followed.
void walk(const fs::path& folder, const std::string& prefix, std::set<std::string>& names) {
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = prefix + e.path().filename().string();
        names.insert(name);
        // is_directory follows links, so this test has to come first; otherwise the contents of a
        // linked folder would be listed again under the link's name.
        if (e.is_symlink())
            continue;
        if (e.is_directory())
            walk(e.path(), name + "/", names);
    }
}

// Names are relative to the folder and kept in a set, so two listings compare equal whatever order
// the directory returns its entries in.
std::set<std::string> tree(const std::string& folder) {
    std::set<std::string> names;
    walk(folder, "", names);
    return names;
}

// The values start 5, 18, 31 and wrap at 256 (index 20 gives 265, stored as 9). As 13 is odd, 256
// bytes pass before the pattern repeats, so lost or shifted bytes show up in a comparison.
std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return v;
}

const std::vector<std::uint8_t> kOld{'o', 'l', 'd'};

// Reads a pipe or FIFO to its end on a thread of its own while the file is written.
class Drain final {
public:
    // The open happens on the thread because opening a FIFO for reading blocks until a writer
    // opens it; done in the caller, it would hang before the save could start.
    void start(const std::string& path) {
        thread_ = std::thread([this, path] {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            readAll(fd);
        });
    }
    // Takes over the descriptor: readAll closes it at the end, so the caller must not.
    void start(int fd) {
        thread_ = std::thread([this, fd] { readAll(fd); });
    }
    // Waits for the end of the stream, so every writing end must be closed before this is called
    // or it never returns. bytes_ is read only after the join, which is why it needs no lock. A
    // second call skips the join and returns the same bytes.
    std::vector<std::uint8_t> finish() {
        if (thread_.joinable())
            thread_.join();
        return bytes_;
    }
    // Destroying a std::thread that is still joinable ends the process, so a test that leaves
    // early must join here too.
    ~Drain() { finish(); }

private:
    void readAll(int fd) {
        if (fd < 0)
            return;
        std::uint8_t buf[65536];
        // A read of 0 means that the last writer has closed, which is the normal end. An
        // interrupted read is retried; any other error stops the loop and leaves the bytes
        // gathered so far, so the comparison with the saved data fails.
        for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) != 0;) {
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                break;
            bytes_.insert(bytes_.end(), buf, buf + r);
        }
        ::close(fd);
    }
    std::thread thread_;
    std::vector<std::uint8_t> bytes_;
};

// One destination: what is there before the save, what the save is given, and where its
// bytes must land.
struct Scene {
    test::TempDir dir;
    std::string target;    // the path the save is given
    std::string landsAt;   // the regular file that must hold the bytes; empty: none
    std::string created;   // a name the save adds to the tree (relative to dir)
    bool streams = false;  // written straight through
    Drain drain;           // the reader of a pipe or FIFO
    bool drained = false;  // the drain's bytes are checked
    std::string untouched; // a file that must keep kOld
    std::string link;      // a link that must stay a link to linkTo
    std::string linkTo;
    uid_t uid = 0; // owner, group and mode of landsAt afterwards, when mode != 0
    gid_t gid = 0;
    mode_t mode = 0;
    // Undoes what the builder set up outside the folder, such as a mount or an open pipe end. The
    // test may run it early and then leaves it empty.
    std::function<void()> cleanUp;
    // This body runs before the members are destroyed, and that order matters: a pipe's writing
    // end is closed before the drain's destructor waits for the end of the stream, and a tmpfs is
    // unmounted before the temporary folder goes.
    ~Scene() {
        if (cleanUp)
            cleanUp();
    }
};

struct DestinationCase {
    // Also becomes the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    bool needsRoot;
    int error; // 0: written
    // Runs after the test has set its umask, so modes given to mkdir or mkfifo here are cut by it.
    std::function<void(Scene&)> build;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const DestinationCase& c, std::ostream* os) {
    *os << c.name;
}

void symlinkOwned(const std::string& to, const std::string& link, uid_t uid) {
    ASSERT_EQ(::symlink(to.c_str(), link.c_str()), 0);
    // lchown changes the link itself; chown would follow it and give away the target instead.
    ASSERT_EQ(::lchown(link.c_str(), uid, uid), 0);
}

// A folder like /tmp: writable by everybody, with the sticky bit. Giving it to a chosen owner
// needs root. It returns a value, so it can only use EXPECT; the ASSERT macros need a void
// function.
std::string sharedFolder(Scene& s, uid_t owner = 0) {
    const std::string shared = s.dir.file("shared");
    EXPECT_EQ(::mkdir(shared.c_str(), 0777), 0);
    // mkdir's mode is reduced by the umask (0777 less 0027 is 0750), so the full mode has to be
    // set separately.
    EXPECT_EQ(::chmod(shared.c_str(), 01777), 0);
    EXPECT_EQ(::chown(shared.c_str(), owner, owner), 0);
    return shared;
}

// A tmpfs of its own, for a disk that fills or a folder on a read-only file system.
void mountTmpfs(Scene& s, const std::string& at, const char* options, bool readOnly = false) {
    ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
    ASSERT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", 0, options), 0) << std::strerror(errno);
    // Registered as soon as the mount exists, so that a failure in the steps below still unmounts
    // it. MNT_DETACH works even while something holds the file system open.
    s.cleanUp = [at] { ::umount2(at.c_str(), MNT_DETACH); };
    if (readOnly) {
        // The old file has to be written before the remount, after which nothing can be created
        // there.
        test::writeFile(at + "/old.wav", kOld);
        ASSERT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options), 0);
    }
}

const DestinationCase kCases[] = {
    {"a_new_file_gets_0666_less_the_umask", false, 0,
     [](Scene& s) {
         s.target = s.landsAt = s.dir.file("new.wav");
         s.created = "new.wav";
         s.uid = ::geteuid();
         s.gid = ::getegid();
         // 0640 under the test's umask.
         s.mode = 0666 & ~0027;
     }},
    {"a_link_to_a_file_writes_the_file_and_stays_a_link", false, 0,
     [](Scene& s) {
         test::writeFile(s.dir.file("real.wav"), kOld);
         // A relative target is resolved from the folder that holds the link, not from the working
         // directory.
         ASSERT_EQ(::symlink("real.wav", s.dir.file("link.wav").c_str()), 0);
         s.target = s.link = s.dir.file("link.wav");
         s.linkTo = "real.wav";
         s.landsAt = s.dir.file("real.wav");
     }},
    {"a_chain_of_links_across_folders", false, 0,
     [](Scene& s) {
         ASSERT_EQ(::mkdir(s.dir.file("a").c_str(), 0755), 0);
         ASSERT_EQ(::mkdir(s.dir.file("b").c_str(), 0755), 0);
         test::writeFile(s.dir.file("b/real.wav"), kOld);
         // One relative and one absolute link, so following the chain must restart from the right
         // folder at each step: two leads to a/one, and from a/ that leads to b/real.wav.
         ASSERT_EQ(::symlink("../b/real.wav", s.dir.file("a/one").c_str()), 0);
         ASSERT_EQ(::symlink((s.dir.path() + "/a/one").c_str(), s.dir.file("two").c_str()), 0);
         s.target = s.link = s.dir.file("two");
         s.linkTo = s.dir.path() + "/a/one";
         s.landsAt = s.dir.file("b/real.wav");
     }},
    {"a_dangling_link_of_our_own_creates_its_target", false, 0,
     [](Scene& s) {
         ASSERT_EQ(::symlink("made.wav", s.dir.file("link.wav").c_str()), 0);
         s.target = s.link = s.dir.file("link.wav");
         s.linkTo = "made.wav";
         s.landsAt = s.dir.file("made.wav");
         s.created = "made.wav";
     }},
    {"a_link_planted_by_another_user_in_a_shared_folder_is_refused", true, EACCES,
     [](Scene& s) {
         const std::string shared = sharedFolder(s);
         test::writeFile(s.dir.file("secret"), kOld);
         // The test runs as root here, which ignores the mode, so the refusal has to come from who
         // owns the link and not from the file's permissions.
         ASSERT_EQ(::chmod(s.dir.file("secret").c_str(), 0600), 0);
         symlinkOwned(s.dir.file("secret"), shared + "/out.wav", kNobody);
         s.target = s.link = shared + "/out.wav";
         s.linkTo = s.dir.file("secret");
         s.untouched = s.dir.file("secret");
     }},
    {"a_link_of_the_shared_folders_owner_is_followed", true, 0,
     [](Scene& s) {
         // The link and the sticky folder have the same owner, which is what makes this link
         // acceptable although it is not ours.
         const std::string shared = sharedFolder(s, kNobody);
         test::writeFile(s.dir.file("real.wav"), kOld);
         symlinkOwned(s.dir.file("real.wav"), shared + "/out.wav", kNobody);
         s.target = s.link = shared + "/out.wav";
         s.linkTo = s.dir.file("real.wav");
         s.landsAt = s.dir.file("real.wav");
     }},
    {"our_own_link_in_a_shared_folder_is_followed", false, 0,
     [](Scene& s) {
         // Built by hand because this row also runs without root, where sharedFolder could not
         // give the folder to user 0.
         const std::string shared = s.dir.file("shared");
         ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
         ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
         test::writeFile(s.dir.file("real.wav"), kOld);
         ASSERT_EQ(::symlink(s.dir.file("real.wav").c_str(), (shared + "/out.wav").c_str()), 0);
         s.target = s.link = shared + "/out.wav";
         s.linkTo = s.dir.file("real.wav");
         s.landsAt = s.dir.file("real.wav");
     }},
    {"a_planted_link_behind_one_of_our_own_is_refused", true, EACCES,
     [](Scene& s) {
         const std::string shared = sharedFolder(s);
         test::writeFile(s.dir.file("secret"), kOld);
         symlinkOwned(s.dir.file("secret"), shared + "/trap", kNobody);
         // The first link is ours and lies outside the shared folder; only the second step is
         // planted. Checking just the named path would let this one through.
         ASSERT_EQ(::symlink((shared + "/trap").c_str(), s.dir.file("mine.wav").c_str()), 0);
         s.target = s.link = s.dir.file("mine.wav");
         s.linkTo = shared + "/trap";
         s.untouched = s.dir.file("secret");
     }},
    // The kernel checks a link on the way only where fs.protected_symlinks is set.
    {"a_planted_link_to_a_folder_on_the_way_is_refused", true, EACCES,
     [](Scene& s) {
         const std::string shared = sharedFolder(s);
         ASSERT_EQ(::mkdir(s.dir.file("private").c_str(), 0700), 0);
         test::writeFile(s.dir.file("private/victim.wav"), kOld);
         symlinkOwned(s.dir.file("private"), shared + "/d", kNobody);
         s.target = shared + "/d/victim.wav";
         s.link = shared + "/d";
         s.linkTo = s.dir.file("private");
         s.untouched = s.dir.file("private/victim.wav");
     }},
    {"a_planted_link_to_a_folder_makes_no_new_file_there", true, EACCES,
     [](Scene& s) {
         const std::string shared = sharedFolder(s);
         ASSERT_EQ(::mkdir(s.dir.file("private").c_str(), 0700), 0);
         symlinkOwned(s.dir.file("private"), shared + "/d", kNobody);
         s.target = shared + "/d/sub/../new.wav";
         // sub has to exist, so that the link's owner is the only reason to refuse and the error
         // is EACCES rather than ENOENT. A save that got through would leave private/new.wav,
         // which the comparison of the trees would catch.
         ASSERT_EQ(::mkdir(s.dir.file("private/sub").c_str(), 0700), 0);
     }},
    {"our_own_link_to_a_folder_and_dot_dot_go_up_from_its_target", false, 0,
     [](Scene& s) {
         ASSERT_EQ(::mkdir(s.dir.file("a").c_str(), 0755), 0);
         ASSERT_EQ(::mkdir(s.dir.file("a/deep").c_str(), 0755), 0);
         test::writeFile(s.dir.file("a/out.wav"), kOld);
         ASSERT_EQ(::symlink("a/deep", s.dir.file("l").c_str()), 0);
         // l leads to a/deep, so l/.. is a and the file is a/out.wav. Shortening the path as text
         // would drop "l/.." and give out.wav in the top folder instead.
         s.target = s.dir.file("l/../out.wav");
         s.link = s.dir.file("l");
         s.linkTo = "a/deep";
         s.landsAt = s.dir.file("a/out.wav");
     }},
    {"a_hard_link_is_replaced_and_its_twin_keeps_the_old_bytes", false, 0,
     [](Scene& s) {
         test::writeFile(s.dir.file("twin.wav"), kOld);
         // Both names share one inode, so writing in place would change the twin as well; only
         // putting a new file under the name leaves it alone.
         ASSERT_EQ(::link(s.dir.file("twin.wav").c_str(), s.dir.file("hard.wav").c_str()), 0);
         s.target = s.landsAt = s.dir.file("hard.wav");
         s.untouched = s.dir.file("twin.wav");
     }},
    {"another_users_0600_file_keeps_its_owner_and_mode", true, 0,
     [](Scene& s) {
         const std::string f = s.dir.file("theirs.wav");
         test::writeFile(f, kOld);
         ASSERT_EQ(::chown(f.c_str(), kNobody, kNobody), 0);
         ASSERT_EQ(::chmod(f.c_str(), 0600), 0);
         s.target = s.landsAt = f;
         s.uid = s.gid = kNobody;
         s.mode = 0600;
     }},
    {"a_setuid_file_loses_setuid_setgid_and_sticky", true, 0,
     [](Scene& s) {
         const std::string f = s.dir.file("suid.wav");
         test::writeFile(f, kOld);
         ASSERT_EQ(::chown(f.c_str(), kNobody, kNobody), 0);
         // The mode is set after chown, because changing the owner can clear setuid and setgid. Of
         // 07755 only 0755 may be left after the save.
         ASSERT_EQ(::chmod(f.c_str(), 07755), 0);
         s.target = s.landsAt = f;
         s.uid = s.gid = kNobody;
         s.mode = 0755;
     }},
    {"a_fifo_is_written_straight_through", false, 0,
     [](Scene& s) {
         ASSERT_EQ(::mkfifo(s.dir.file("fifo").c_str(), 0600), 0);
         s.target = s.dir.file("fifo");
         s.streams = true;
         s.drained = true;
         s.drain.start(s.target);
     }},
    {"a_link_to_a_pipe_through_dev_fd", false, 0,
     [](Scene& s) {
         int p[2];
         ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
         s.drain.start(p[0]);
         const int w = p[1];
         s.target = "/dev/fd/" + std::to_string(w);
         s.streams = true;
         s.drained = true;
         // The writing end stays open because the target names it by number; it must be closed
         // after the save, or the drain never sees the end.
         s.cleanUp = [w] { ::close(w); };
     }},
    {"a_character_device", false, 0,
     [](Scene& s) {
         s.target = "/dev/null";
         s.streams = true;
     }},
    {"a_full_disk", true, ENOSPC,
     [](Scene& s) {
         mountTmpfs(s, s.dir.file("small"), "size=64k");
         // The tree is listed after the mount, so a partial file left behind on the full disk
         // would show up as an extra name.
         s.target = s.dir.file("small/out.wav");
     }},
    {"a_read_only_file_system", true, EROFS,
     [](Scene& s) {
         mountTmpfs(s, s.dir.file("ro"), "size=64k", true);
         s.target = s.dir.file("ro/old.wav");
     }},
    {"an_empty_name", false, ENOENT, [](Scene& s) { s.target = ""; }},
    // Built, not assigned from "/": GCC 12 warns falsely of an overlapping copy at -O2.
    {"the_root_folder", false, EISDIR, [](Scene& s) { s.target = std::string(1, '/'); }},
    {"a_folder", false, EISDIR,
     [](Scene& s) {
         ASSERT_EQ(::mkdir(s.dir.file("sub").c_str(), 0755), 0);
         s.target = s.dir.file("sub");
     }},
    {"a_name_ending_in_a_slash", false, EISDIR, [](Scene& s) { s.target = s.dir.path() + "/"; }},
    {"a_missing_folder", false, ENOENT, [](Scene& s) { s.target = s.dir.file("none/out.wav"); }},
    {"a_link_loop", false, ELOOP,
     [](Scene& s) {
         ASSERT_EQ(::symlink("b", s.dir.file("a").c_str()), 0);
         ASSERT_EQ(::symlink("a", s.dir.file("b").c_str()), 0);
         s.target = s.link = s.dir.file("a");
         s.linkTo = "b";
     }},
};

class Destinations : public ::testing::TestWithParam<DestinationCase> {};

// Each check depends on which Scene fields the builder filled: an empty string, a mode of 0 or a
// false drained skips its check. The comparison of the trees and the check of the save's result
// always run.
TEST_P(Destinations, TheBytesLandWhereTheUserNamedOrNowhere) {
    const DestinationCase& c = GetParam();
    if (c.needsRoot && !root())
        GTEST_SKIP() << "needs root: files of another user, a mount of its own";
    // The umask belongs to the whole process, so it is put back on the early return as well as
    // after the commit.
    const mode_t oldMask = ::umask(0027);
    Scene s;
    c.build(s);
    // An ASSERT that fails inside a builder returns only from the lambda, so the failure has to be
    // noticed here before the half-built scene is used.
    if (HasFatalFailure()) {
        ::umask(oldMask);
        return;
    }
    const auto before = tree(s.dir.path());
    // Larger than one gathered write, so that a full disk shows in the writes themselves.
    const auto data = counting(AtomicFile::kBatchBytes + 4321);

    AtomicFile file;
    const bool opened = file.open(s.target);
    EXPECT_EQ(opened && file.streams(), s.streams);
    bool written = opened && file.write(data.data(), data.size());
    // commit stands on the left so that it is called even when the open or a write failed.
    written = file.commit() && written;
    ::umask(oldMask);
    if (c.error != 0) {
        EXPECT_FALSE(written);
        EXPECT_EQ(file.error(), c.error) << std::strerror(file.error());
    } else {
        ASSERT_TRUE(opened) << std::strerror(file.error());
        EXPECT_TRUE(written) << std::strerror(file.error());
        EXPECT_EQ(file.error(), 0);
    }
    if (s.drained) {
        // exchange empties cleanUp as it runs it, so the Scene's destructor does not close the
        // same descriptor number twice. This has to come before finish, which waits for the last
        // writer. The FIFO row has no cleanUp: there the commit itself must have closed the save's
        // end, as file is still in scope.
        if (s.cleanUp)
            std::exchange(s.cleanUp, nullptr)(); // the writer's end of the pipe
        EXPECT_EQ(s.drain.finish(), data);
    }

    auto after = before;
    if (!s.created.empty())
        after.insert(s.created);
    EXPECT_EQ(tree(s.dir.path()), after) << "nothing else appears in the folder";
    if (!s.landsAt.empty()) {
        struct stat st {};
        // lstat does not follow links, so a link left in place of the regular file fails the next
        // check.
        ASSERT_EQ(::lstat(s.landsAt.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(test::readFile(s.landsAt), data);
        if (s.mode != 0) {
            EXPECT_EQ(st.st_uid, s.uid);
            EXPECT_EQ(st.st_gid, s.gid);
            EXPECT_EQ(st.st_mode & 07777, s.mode);
        }
    }
    if (!s.untouched.empty()) {
        EXPECT_EQ(test::readFile(s.untouched), kOld);
    }
    if (!s.link.empty()) {
        std::error_code ec;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(s.link, ec))) << "stays a link";
        // Compares the link's text as stored, so a relative link rewritten as an absolute one
        // would fail.
        EXPECT_EQ(fs::read_symlink(s.link, ec).string(), s.linkTo);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Destinations, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A reader that goes away fails the write with EPIPE instead of ending the process.
TEST(Destination, APipeWhoseReaderLeftFailsTheSaveAndSparesTheProcess) {
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    ::close(p[0]);
    AtomicFile file;
    // The path goes through the descriptor number, so p[1] must still be open at this point.
    ASSERT_TRUE(file.open("/proc/self/fd/" + std::to_string(p[1])));
    ::close(p[1]); // the save holds its own descriptor
    EXPECT_TRUE(file.streams());
    const auto data = counting(AtomicFile::kBatchBytes + 1);
    const bool written = file.write(data.data(), data.size());
    // The error may surface in the write or only in the commit, and either will do; commit comes
    // first so that it is called in both cases.
    EXPECT_FALSE(file.commit() && written);
    EXPECT_EQ(file.error(), EPIPE);
}

// A stream cannot take back what it has sent; what is still gathered may change.
TEST(Destination, AStreamChangesOnlyWhatItStillHolds) {
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    Drain drain;
    drain.start(p[0]);
    {
        AtomicFile file;
        ASSERT_TRUE(file.open("/dev/fd/" + std::to_string(p[1])));
        ::close(p[1]);
        const std::uint8_t b[4] = {1, 2, 3, 4};
        ASSERT_TRUE(file.write(b, 4));
        // Puts the 4 over the leading 1 while the bytes are still held, so 4, 2, 3, 4 goes out at
        // the flush. The later attempt to restore the 1 must fail.
        EXPECT_TRUE(file.writeAt(0, b + 3, 1)); // still gathered
        ASSERT_TRUE(file.flush());
        EXPECT_FALSE(file.writeAt(0, b, 1)); // sent
        EXPECT_TRUE(file.commit());
    }
    // By now both p[1] and the save's own descriptor are closed, the latter at the end of the
    // inner block at the latest, so the drain can finish.
    EXPECT_EQ(drain.finish(), (std::vector<std::uint8_t>{4, 2, 3, 4}));
}

// Standard output redirected to a file (/dev/stdout, /proc/self/fd/N): written in place
// from where the descriptor stands, so the header can still be rewritten; in append mode
// every write goes to the end, so it is written in order.
TEST(Destination, AnOwnDescriptorOfAFileIsWrittenInPlaceFromWhereItStands) {
    test::TempDir dir;
    const std::string path = dir.file("out.wav");
    for (const bool append : {false, true}) {
        // O_TRUNC empties the file again for the second round, which uses the same path.
        const int fd = ::open(
            path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | (append ? O_APPEND : 0), 0644);
        ASSERT_GE(fd, 0);
        // Moves the descriptor to offset 5, which is where the save has to begin.
        ASSERT_EQ(::write(fd, "hello", 5), 5);
        const auto data = counting(AtomicFile::kBatchBytes + 99);
        {
            AtomicFile file;
            ASSERT_TRUE(file.open("/dev/fd/" + std::to_string(fd)));
            EXPECT_EQ(file.streams(), append);
            ASSERT_TRUE(file.write(data.data(), data.size()));
            ASSERT_TRUE(file.flush());
            const std::uint8_t x = 'X';
            // Position 0 counts from where the save began, so in place this changes byte 5 of the
            // file and leaves "hello" alone.
            EXPECT_EQ(file.writeAt(0, &x, 1), !append); // in place: the first byte again
            EXPECT_TRUE(file.commit());
        }
        const std::string hello = "hello";
        std::vector<std::uint8_t> expected(hello.begin(), hello.end());
        expected.resize(hello.size() + data.size());
        std::copy(data.begin(), data.end(), expected.begin() + hello.size());
        if (!append)
            expected[5] = 'X';
        EXPECT_EQ(test::readFile(path), expected) << append;
        // The caller's descriptor must stand after the saved bytes, so that anything written
        // through it next follows them; the rewrite of the first byte must not have moved it back.
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(expected.size()));
        EXPECT_EQ(tree(dir.path()), std::set<std::string>{"out.wav"});
        ::close(fd);
    }
}

// Without root the folder's own rights decide: a process of another user may not save
// into a folder it cannot write, nor over a file it cannot write.
TEST(Destination, AnotherUsersFolderAndFileAreRefusedWithPermissionDenied) {
    if (!root())
        GTEST_SKIP() << "needs root to run a child as another user";
    test::TempDir dir;
    // Lets the other user enter the folder but not write in it, so the refusal is about writing
    // and not about reaching the path.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    test::writeFile(dir.file("old.wav"), kOld);
    ASSERT_EQ(::chmod(dir.file("old.wav").c_str(), 0644), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first: once setuid has given up root, the process may no longer
        // change its group.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(10);
        int code = 0;
        for (const std::string& target : {dir.file("new.wav"), dir.file("old.wav")}) {
            AtomicFile file;
            // Each target adds one base-4 digit: 0 for EACCES, 1 for an open that worked, 2 for
            // another error. If the first is refused and the second opens, the code is 0 * 4 + 1 =
            // 1. The child leaves with _exit, so it does not run the destructor that would remove
            // the folder the parent still checks.
            code = code * 4 + (file.open(target) ? 1 : file.error() == EACCES ? 0 : 2);
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status means something only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "both refused with EACCES";
    EXPECT_EQ(tree(dir.path()), std::set<std::string>{"old.wav"});
    EXPECT_EQ(test::readFile(dir.file("old.wav")), kOld);
}

} // namespace
} // namespace sonkara::platform
