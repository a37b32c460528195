#include "Platform/file/ByteReader.h"
#include "Platform/base/RuntimeError.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBuilder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sonkara;
using sonkara::platform::ByteReader;

namespace {

std::int32_t failureOf(auto&& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.number();
    }
    return 0;
}

} // namespace

TEST(ByteReader, ReadsAtOneBasedPositionsAcrossPageBoundaries) {
    test::TempDir dir;
    std::vector<std::uint8_t> bytes(10000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    test::writeFile(dir.file("f"), bytes);

    ByteReader r;
    r.open(dir.file("f"));
    EXPECT_EQ(r.position(), 1);
    EXPECT_EQ(r.readByte(), bytes[0]);
    EXPECT_EQ(r.position(), 2);

    std::uint8_t out[8];
    r.readAt(4093, out, 8); // straddles the 4096-byte page edge
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], bytes[4092 + i]);
    EXPECT_EQ(r.position(), 4101);

    r.seek(9999);
    EXPECT_EQ(r.readInt16(), static_cast<std::int16_t>(bytes[9998] | (bytes[9999] << 8)));
    EXPECT_EQ(r.position(), 10001);
}

TEST(ByteReader, AReadPastTheEndFailsAndLeavesThePosition) {
    test::TempDir dir;
    test::writeFile(dir.file("f"), {1, 2, 3, 4, 5, 6});
    ByteReader r;
    r.open(dir.file("f"));
    r.seek(4);
    EXPECT_EQ(failureOf([&] { r.readInt32(); }), RuntimeError::InputPastEnd);
    EXPECT_EQ(r.position(), 4);
    EXPECT_EQ(r.readInt16(), 4 | (5 << 8));
    EXPECT_EQ(r.readByte(), 6);
    EXPECT_EQ(failureOf([&] { r.readByte(); }), RuntimeError::InputPastEnd);
    r.seek(1000);
    EXPECT_EQ(failureOf([&] { r.readByte(); }), RuntimeError::InputPastEnd);
}

TEST(ByteReader, OnlyRegularFilesOpen) {
    test::TempDir dir;
    ::mkfifo(dir.file("fifo").c_str(), 0600); // would block a plain open
    ByteReader r;
    for (const std::string& p : {dir.file("missing"), dir.path(), dir.file("fifo")}) {
        EXPECT_EQ(failureOf([&] { r.open(p); }), RuntimeError::FileNotFound) << p;
        EXPECT_FALSE(r.isOpen());
    }
    EXPECT_EQ(failureOf([&] { r.readByte(); }), RuntimeError::BadFileMode);
}
