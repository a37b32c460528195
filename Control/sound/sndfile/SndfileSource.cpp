#include "Control/sound/sndfile/SndfileSource.h"

#include <climits>
#include <fcntl.h>
#include <mpg123.h>
#include <unistd.h>

namespace sonkara::sndfile {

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
    if (mpg123_init() != MPG123_OK) // once per process in effect; cheap after that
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

} // namespace

OpenedSource OpenSource(const std::string& path) {
    OpenedSource source;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    // The handle owns the descriptor from here, also when the open fails.
    source.file.reset(sf_open_fd(fd, SFM_READ, &source.info, SF_TRUE));
    if (!source.file)
        return {};
    if (isMpeg(source.info.format)) {
        // A descriptor of its own, so libsndfile's stays where libsndfile left it.
        const int scanFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (scanFd >= 0) {
            if (const std::int64_t frames = mpegFramesWithoutInfoFrame(scanFd); frames > 0)
                source.info.frames = frames;
            ::close(scanFd);
        }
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

} // namespace sonkara::sndfile
