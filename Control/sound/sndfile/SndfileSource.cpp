#include "Control/sound/sndfile/SndfileSource.h"

#include "Platform/base/LittleEndian.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mpg123.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sonkara::sndfile {

class BufferedInput final {
public:
    BufferedInput(int fd, std::int64_t size) : fd_(fd), size_(size), buffer_(kBlock) {}
    ~BufferedInput() { ::close(fd_); }
    BufferedInput(const BufferedInput&) = delete;
    BufferedInput& operator=(const BufferedInput&) = delete;

    static SF_VIRTUAL_IO* calls() {
        static SF_VIRTUAL_IO io{length, seek, read, write, tell};
        return &io;
    }

private:
    static constexpr std::size_t kBlock = 256 * 1024;

    static BufferedInput& of(void* user) { return *static_cast<BufferedInput*>(user); }
    static sf_count_t length(void* user) { return of(user).size_; }
    static sf_count_t tell(void* user) { return of(user).at_; }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }

    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        BufferedInput& in = of(user);
        const sf_count_t base = whence == SEEK_CUR ? in.at_ : whence == SEEK_END ? in.size_ : 0;
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
            return -1;
        if (offset > 0 ? base > INT64_MAX - offset : base + offset < 0)
            return -1;
        in.at_ = base + offset;
        return in.at_;
    }

    static sf_count_t read(void* ptr, sf_count_t count, void* user) {
        BufferedInput& in = of(user);
        auto* out = static_cast<std::uint8_t*>(ptr);
        sf_count_t done = 0;
        while (done < count) {
            if (in.at_ < in.start_ || in.at_ >= in.start_ + in.filled_) {
                // Large requests go straight to the caller's memory.
                if (count - done >= static_cast<sf_count_t>(kBlock)) {
                    const ssize_t n = preadFully(in.fd_, out + done,
                                                 static_cast<std::size_t>(count - done), in.at_);
                    if (n <= 0)
                        break;
                    done += n;
                    in.at_ += n;
                    continue;
                }
                in.start_ = in.at_;
                const ssize_t n = preadFully(in.fd_, in.buffer_.data(), kBlock, in.at_);
                in.filled_ = n > 0 ? n : 0;
                if (n <= 0)
                    break;
            }
            const sf_count_t n = std::min(count - done, in.start_ + in.filled_ - in.at_);
            std::copy_n(in.buffer_.data() + (in.at_ - in.start_), n, out + done);
            done += n;
            in.at_ += n;
        }
        return done;
    }

    // Up to n bytes at offset, fewer only at the end of the file; -1 on a failure.
    static ssize_t preadFully(int fd, std::uint8_t* to, std::size_t n, sf_count_t offset) {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd, to + got, n - got, offset + static_cast<off_t>(got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return got > 0 ? static_cast<ssize_t>(got) : -1;
            if (r == 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        return static_cast<ssize_t>(got);
    }

    int fd_;
    sf_count_t size_;
    sf_count_t at_ = 0;    // where libsndfile stands
    sf_count_t start_ = 0; // the file offset of buffer_[0]
    sf_count_t filled_ = 0;
    std::vector<std::uint8_t> buffer_;
};

SndfileHandle::SndfileHandle() = default;

SndfileHandle::~SndfileHandle() {
    reset();
}

SndfileHandle::SndfileHandle(SndfileHandle&& other) noexcept = default;

SndfileHandle& SndfileHandle::operator=(SndfileHandle&& other) noexcept {
    if (this != &other) {
        reset();
        input_ = std::move(other.input_);
        file_ = std::move(other.file_);
    }
    return *this;
}

void SndfileHandle::reset() noexcept {
    file_.reset(); // before the input it reads through
    input_.reset();
}

namespace {

bool isMpeg(int sfFormat) {
    const int sub = sfFormat & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_MPEG_LAYER_I || sub == SF_FORMAT_MPEG_LAYER_II ||
           sub == SF_FORMAT_MPEG_LAYER_III;
}

struct Mpg123Closer {
    void operator()(mpg123_handle* h) const { mpg123_delete(h); }
};

// The frames an MPEG stream decodes to, as mpg123's gapless decoding gives them; -1 when
// mpg123 cannot tell. libsndfile takes the length from the encoder's info frame where
// there is one, and that is exact; without one (a plain CBR stream, MP3 in a WAV file) it
// guesses from the file's size and the first frame's bit rate, often a frame or more
// off. Only then are the frame headers counted, which reads the whole file.
std::int64_t mpegFramesWithoutInfoFrame(int fd) {
    if (mpg123_init() != MPG123_OK) // a no-op since mpg123 1.27, which older ones need
        return -1;
    int err = 0;
    std::unique_ptr<mpg123_handle, Mpg123Closer> h(mpg123_new(nullptr, &err));
    if (!h)
        return -1;
    mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    if (mpg123_open_fd(h.get(), fd) != MPG123_OK)
        return -1;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    long delay = -1;
    double unused = 0;
    std::int64_t frames = -1;
    if (mpg123_getformat(h.get(), &rate, &channels, &encoding) == MPG123_OK &&
        mpg123_getstate(h.get(), MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay < 0 &&
        mpg123_scan(h.get()) == MPG123_OK)
        frames = mpg123_length(h.get());
    mpg123_close(h.get()); // leaves the descriptor open: it is only read through
    return frames > 0 ? frames : -1;
}

// The graph and OpenFile each open a file: its count is made once per version of the file
// (device, inode, size and change time), not once per opening.
struct CountedFile {
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec changed;
    std::int64_t frames;
    bool same(const struct stat& st) const {
        return dev == st.st_dev && ino == st.st_ino && size == st.st_size &&
               changed.tv_sec == st.st_ctim.tv_sec && changed.tv_nsec == st.st_ctim.tv_nsec;
    }
};

std::int64_t countedMpegFrames(const std::string& path, const struct stat& st) {
    static std::mutex guard;
    static std::vector<CountedFile> counted; // the latest few
    {
        std::lock_guard lock(guard);
        for (const CountedFile& c : counted)
            if (c.same(st))
                return c.frames;
    }
    // A descriptor of its own, so libsndfile's stays where libsndfile left it.
    const int scanFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (scanFd < 0)
        return -1;
    const std::int64_t frames = mpegFramesWithoutInfoFrame(scanFd);
    ::close(scanFd);
    std::lock_guard lock(guard);
    if (counted.size() >= 8)
        counted.erase(counted.begin());
    counted.push_back({st.st_dev, st.st_ino, st.st_size, st.st_ctim, frames});
    return frames;
}

} // namespace

OpenedSource OpenSource(const std::string& path, std::int64_t knownFrames) {
    OpenedSource source;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return {};
    }
    // The input owns the descriptor from here, also when the open fails.
    source.file.input_ = std::make_unique<BufferedInput>(fd, static_cast<std::int64_t>(st.st_size));
    source.file.file_.reset(
        sf_open_virtual(BufferedInput::calls(), SFM_READ, &source.info, source.file.input_.get()));
    if (!source.file)
        return {};
    if (isMpeg(source.info.format) && knownFrames > 0) {
        source.info.frames = knownFrames;
    } else if (isMpeg(source.info.format)) {
        if (const std::int64_t frames = countedMpegFrames(path, st); frames > 0)
            source.info.frames = frames;
    }
    const SF_INFO& i = source.info;
    // The control counts frames and milliseconds in 32 bits; an unknown length (a stream)
    // cannot be addressed by frame.
    const bool usable = i.channels >= 1 && i.channels <= kMaxChannels && i.samplerate > 0 &&
                        i.samplerate <= 768000 && i.seekable && i.frames > 0 &&
                        i.frames <= INT32_MAX &&
                        static_cast<double>(i.frames) * 1000.0 / i.samplerate < INT32_MAX;
    if (!usable)
        return {};
    // Float sources beyond full scale are clipped, not wrapped, on the way to integers.
    sf_command(source.file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return source;
}

bool SeekExactly(SNDFILE* file, int sfFormat, std::int64_t frame) {
    if ((sfFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS && frame != 0 &&
        sf_seek(file, 0, SEEK_SET) != 0)
        return false;
    return sf_seek(file, static_cast<sf_count_t>(frame), SEEK_SET) == frame;
}

SampleLayout LayoutOf(int sfFormat) {
    switch (sfFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return {8, false};
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_DWVW_24:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
        return {24, false};
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
        return {32, false};
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return {32, true};
    default: // 16-bit PCM and every lossy or companded coding
        return {16, false};
    }
}

std::uint16_t FormatCode(int sfFormat) {
    switch (sfFormat & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
        return 0xF1AC;
    default:
        break;
    }
    switch (sfFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return 0x0003;
    case SF_FORMAT_ALAW:
        return 0x0006;
    case SF_FORMAT_ULAW:
        return 0x0007;
    case SF_FORMAT_MS_ADPCM:
        return 0x0002;
    case SF_FORMAT_IMA_ADPCM:
        return 0x0011;
    case SF_FORMAT_GSM610:
        return 0x0031;
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
        return 0x0050;
    case SF_FORMAT_MPEG_LAYER_III:
        return 0x0055;
    case SF_FORMAT_VORBIS:
        return 0x674F;
    case SF_FORMAT_OPUS:
        return 0x704F;
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
        return 0x6C61;
    default:
        return 0x0001; // PCM of every depth
    }
}

bool IsLossless(int sfFormat) {
    switch (sfFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
        return true;
    default:
        return false;
    }
}

std::int64_t DecodeRecord(SNDFILE* file, const SampleLayout& layout, int channels,
                          std::uint8_t* out, std::int64_t frames, DecodeScratch& scratch) {
    const auto n = static_cast<std::size_t>(frames * channels);
    sf_count_t got = 0;
    if (layout.bits == 16 && !layout.isFloat) {
        scratch.shorts.resize(n);
        const std::int16_t* s = scratch.shorts.data();
        got = sf_readf_short(file, scratch.shorts.data(), frames);
        for (std::int64_t i = 0; i < got * channels; ++i)
            writeLE16(out + 2 * i, static_cast<std::uint16_t>(s[i]));
    } else if (layout.isFloat) {
        scratch.floats.resize(n);
        const float* s = scratch.floats.data();
        got = sf_readf_float(file, scratch.floats.data(), frames);
        for (std::int64_t i = 0; i < got * channels; ++i) {
            std::uint32_t bitsOf = 0;
            std::memcpy(&bitsOf, &s[i], 4);
            writeLE32(out + 4 * i, bitsOf);
        }
    } else {
        // Integers come on the 32-bit scale: the source's own bits are the top ones.
        scratch.ints.resize(n);
        got = sf_readf_int(file, scratch.ints.data(), frames);
        for (std::int64_t i = 0; i < got * channels; ++i) {
            const auto v = static_cast<std::uint32_t>(scratch.ints[static_cast<std::size_t>(i)]);
            switch (layout.bits) {
            case 8: // WAV's 8-bit samples are unsigned
                out[i] = static_cast<std::uint8_t>((v >> 24) ^ 0x80);
                break;
            case 24:
                out[3 * i] = static_cast<std::uint8_t>(v >> 8);
                out[3 * i + 1] = static_cast<std::uint8_t>(v >> 16);
                out[3 * i + 2] = static_cast<std::uint8_t>(v >> 24);
                break;
            default:
                writeLE32(out + 4 * i, v);
                break;
            }
        }
    }
    return got < 0 ? 0 : got;
}

} // namespace sonkara::sndfile
