#include "Platform/file/MappedFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sonkara::platform {

namespace {

// One guarded section of one thread: the bytes it may fault on and where to go back to.
struct Guard {
    sigjmp_buf env;
    const std::uint8_t* lo;
    const std::uint8_t* hi;
    Guard* outer;
};

// A plain pointer: no constructor, so reading it in the handler runs no TLS wrapper.
thread_local Guard* tGuard = nullptr;

struct sigaction gPrevious {};
std::once_flag gInstalled;

void passOn(int sig, siginfo_t* info, void* context) {
    const bool fault = info != nullptr && info->si_code > 0;
    if (gPrevious.sa_flags & SA_SIGINFO) {
        gPrevious.sa_sigaction(sig, info, context);
        return;
    }
    if (gPrevious.sa_handler == SIG_IGN && !fault)
        return;
    if (gPrevious.sa_handler == SIG_DFL || gPrevious.sa_handler == SIG_IGN) {
        // The default action: a fault comes back as soon as this returns, a sent signal is
        // sent again (blocked until then).
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
        if (!fault)
            ::raise(sig);
        return;
    }
    gPrevious.sa_handler(sig);
}

void onBusError(int sig, siginfo_t* info, void* context) {
    // Only a fault the kernel raised for an address inside a guarded range of this thread.
    if (info != nullptr && info->si_code > 0) {
        const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
        for (Guard* g = tGuard; g != nullptr; g = g->outer)
            if (at >= g->lo && at < g->hi) {
                tGuard = g->outer;
                siglongjmp(g->env, 1);
            }
    }
    passOn(sig, info, context);
}

void installHandler() {
    std::call_once(gInstalled, [] {
        struct sigaction sa {};
        sa.sa_sigaction = onBusError;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGBUS, &sa, &gPrevious);
    });
}

std::size_t pageSize() noexcept {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

struct CopyJob {
    const std::uint8_t* from;
    std::uint8_t* to;
    std::size_t n;
};

void copyBytes(void* context) {
    auto* job = static_cast<CopyJob*>(context);
    std::memcpy(job->to, job->from, job->n);
}

} // namespace

MappedFile::MappedFile(MappedFile&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), mapped_(std::exchange(other.mapped_, 0)),
      data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        close();
        base_ = std::exchange(other.base_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool MappedFile::open(int fd, std::int64_t offset, std::size_t length) noexcept {
    close();
    if (fd < 0 || offset < 0 || length == 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || offset > st.st_size ||
        length > static_cast<std::uint64_t>(st.st_size - offset))
        return false;
    installHandler();
    const std::size_t lead = static_cast<std::size_t>(offset) % pageSize();
    void* p = ::mmap(nullptr, length + lead, PROT_READ, MAP_SHARED, fd,
                     static_cast<off_t>(offset) - static_cast<off_t>(lead));
    if (p == MAP_FAILED)
        return false;
    base_ = p;
    mapped_ = length + lead;
    data_ = static_cast<const std::uint8_t*>(p) + lead;
    size_ = length;
    return true;
}

void MappedFile::close() noexcept {
    if (base_ != nullptr)
        ::munmap(base_, mapped_);
    base_ = nullptr;
    mapped_ = 0;
    data_ = nullptr;
    size_ = 0;
}

bool MappedFile::advise(Advice advice, std::size_t from, std::size_t n) const noexcept {
    if (!isOpen() || from >= size_ || n == 0)
        return false;
    n = std::min(n, size_ - from);
    // madvise takes a page-aligned start; the pages around the range hold it too.
    const auto start = reinterpret_cast<std::uintptr_t>(data_ + from) & ~(pageSize() - 1);
    const std::size_t len = reinterpret_cast<std::uintptr_t>(data_ + from + n) - start;
    void* at = reinterpret_cast<void*>(start);
    switch (advice) {
    case Advice::Sequential:
        return ::madvise(at, len, MADV_SEQUENTIAL) == 0;
    case Advice::WillNeed:
        return ::madvise(at, len, MADV_WILLNEED) == 0;
    case Advice::DontNeed:
        return ::madvise(at, len, MADV_DONTNEED) == 0;
    case Advice::PopulateRead:
#if defined(MADV_POPULATE_READ)
        if (::madvise(at, len, MADV_POPULATE_READ) == 0)
            return true;
        // EFAULT: part of the range is past the file's end now; a kernel before 5.14
        // answers EINVAL and gets the read-ahead instead.
        if (errno != EINVAL)
            return false;
#endif
        return ::madvise(at, len, MADV_WILLNEED) == 0;
    }
    return false;
}

bool MappedFile::run(void (*fn)(void*), void* context) const noexcept {
    if (!isOpen())
        return false;
    Guard g;
    g.lo = static_cast<const std::uint8_t*>(base_);
    g.hi = g.lo + mapped_;
    g.outer = tGuard;
    if (sigsetjmp(g.env, 1) != 0)
        return false; // the handler has already popped this guard
    tGuard = &g;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    fn(context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tGuard = g.outer;
    return true;
}

bool MappedFile::copy(std::size_t from, std::uint8_t* out, std::size_t n) const noexcept {
    if (!isOpen() || from > size_ || n > size_ - from)
        return false;
    if (n == 0)
        return true;
    CopyJob job{data_ + from, out, n};
    return run(copyBytes, &job);
}

} // namespace sonkara::platform
