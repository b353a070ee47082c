// An input read through its mapping: a read of a page the file no longer
// has returns to TouchMapping's caller, on the program's thread and on a
// helper thread, however often it comes; every other bus error is still a
// crash; a write from such a page fails; and the pages brought in and let
// go of keep the file's bytes.
#include "host/mapped_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "host/helper_threads.h"
#include "support/child_process.h"
#include "support/scenario.h"

namespace linechop {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Under ThreadSanitizer a bus error never reaches the handler that returns
// to TouchMapping: the process ends on it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitized = true;
#else
constexpr bool kThreadSanitized = false;
#endif
#else
constexpr bool kThreadSanitized = false;
#endif
#define SKIP_WHERE_NO_BUS_ERROR_RETURNS() \
    if (kThreadSanitized) GTEST_SKIP() << "ThreadSanitizer ends the process on a bus error, whatever its handler"

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// Bytes that tell every offset from its neighbours.
std::string Pattern(std::size_t bytes) {
    std::string out(bytes, '\0');
    for (std::size_t k = 0; k < bytes; ++k) out[k] = static_cast<char>((k * 7 + k / 251) & 0xFF);
    return out;
}

// A file of `pages` whole pages of the pattern, open for reading and
// writing, and its mapping; closed and unmapped when it goes.
struct MappedFile {
    testing::ScratchDir dir;
    std::string bytes;
    int handle = -1;
    InputMapping mapping;
    explicit MappedFile(std::size_t pages) : bytes(Pattern(pages * kPage)) {
        handle = ::open((dir.path() / "IN.TXT").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (handle >= 0 && ::write(handle, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()))
            MapInput(handle, bytes.size(), mapping);
    }
    ~MappedFile() {
        UnmapInput(mapping);
        if (handle >= 0) ::close(handle);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    // The file cut to its first `pages` pages: the mapping's pages after them are gone.
    bool CutTo(std::size_t pages) const { return ::ftruncate(handle, static_cast<off_t>(pages * kPage)) == 0; }
};

// What a work reads: every byte of [from, to) of the mapping, summed.
struct Reading {
    const std::uint8_t* bytes = nullptr;
    std::size_t from = 0, to = 0;
    std::uint64_t sum = 0;
    bool reachedTheEnd = false;
};

void ReadBytes(void* context) {
    Reading& r = *static_cast<Reading*>(context);
    const volatile std::uint8_t* bytes = r.bytes;
    for (std::size_t k = r.from; k < r.to; ++k) r.sum += bytes[k];
    r.reachedTheEnd = true;
}

std::uint64_t SumOf(const std::string& bytes, std::size_t from, std::size_t to) {
    std::uint64_t sum = 0;
    for (std::size_t k = from; k < to; ++k) sum += static_cast<std::uint8_t>(bytes[k]);
    return sum;
}

TEST(MappedInput, AReadOfAPageGoneReturnsToTheCaller) {
    SKIP_WHERE_NO_BUS_ERROR_RETURNS();
    ASSERT_TRUE(InputMappingOffered());
    MappedFile file(4);
    ASSERT_NE(file.mapping.bytes, nullptr);
    EXPECT_EQ(file.mapping.length, 4 * kPage);

    // Every page there: the work runs to its end and reads the file's bytes.
    Reading whole{file.mapping.bytes, 0, 4 * kPage};
    EXPECT_TRUE(TouchMapping(file.mapping, ReadBytes, &whole));
    EXPECT_TRUE(whole.reachedTheEnd);
    EXPECT_EQ(whole.sum, SumOf(file.bytes, 0, 4 * kPage));

    // Cut to two pages: a read of the third returns, again and again, and
    // the pages left still read whole.
    ASSERT_TRUE(file.CutTo(2));
    for (int time = 0; time < 3; ++time) {
        SCOPED_TRACE(time);
        Reading past{file.mapping.bytes, kPage, 3 * kPage};
        EXPECT_FALSE(TouchMapping(file.mapping, ReadBytes, &past));
        EXPECT_FALSE(past.reachedTheEnd);
        Reading left{file.mapping.bytes, 0, 2 * kPage};
        EXPECT_TRUE(TouchMapping(file.mapping, ReadBytes, &left));
        EXPECT_EQ(left.sum, SumOf(file.bytes, 0, 2 * kPage));
    }
}

struct OnAHelper {
    const InputMapping* mapping = nullptr;
    Reading past, left;
    bool pastReturned = true, leftReturned = false;
};

void TouchOnAHelper(void* context) {
    OnAHelper& h = *static_cast<OnAHelper*>(context);
    h.pastReturned = TouchMapping(*h.mapping, ReadBytes, &h.past);
    h.leftReturned = TouchMapping(*h.mapping, ReadBytes, &h.left);
}

// A helper thread takes no signal but the faults of its own reads: those
// return to its TouchMapping as on the program's thread.
TEST(MappedInput, AReadOfAPageGoneOnAHelperThreadReturnsToIt) {
    SKIP_WHERE_NO_BUS_ERROR_RETURNS();
    if (!HelperThreadsOffered()) GTEST_SKIP() << "no helper threads on this host";
    MappedFile file(4);
    ASSERT_NE(file.mapping.bytes, nullptr);
    ASSERT_TRUE(file.CutTo(1));
    OnAHelper h;
    h.mapping = &file.mapping;
    h.past = Reading{file.mapping.bytes, 0, 4 * kPage};
    h.left = Reading{file.mapping.bytes, 0, kPage};
    HelperThread helper;
    ASSERT_TRUE(StartHelperThread(helper, TouchOnAHelper, &h));
    JoinHelperThread(helper);
    EXPECT_FALSE(h.pastReturned);
    EXPECT_FALSE(h.past.reachedTheEnd);
    EXPECT_TRUE(h.leftReturned);
    EXPECT_EQ(h.left.sum, SumOf(file.bytes, 0, kPage));
}

// A bus error that is no read of the mapping inside TouchMapping ends the
// process as it would have (under a sanitizer, with its report).
TEST(MappedInput, EveryOtherBusErrorIsStillACrash) {
    SKIP_WHERE_NO_BUS_ERROR_RETURNS();
    struct Case {
        const char* what;
        bool insideTouchMapping;
        bool ofAnotherMapping;
    };
    const Case cases[] = {
        {"a read of the mapping outside TouchMapping", false, false},
        {"a read of another mapping inside TouchMapping", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int result = testing::RunInChild([&] {
            MappedFile file(3);
            MappedFile other(3);
            if (file.mapping.bytes == nullptr || !file.CutTo(1)) return 2;
            const std::uint8_t* read = file.mapping.bytes;
            if (c.ofAnotherMapping) {
                // Mapped as the input is, but not the mapping TouchMapping is given.
                void* at = ::mmap(nullptr, 3 * kPage, PROT_READ, MAP_SHARED, other.handle, 0);
                if (at == MAP_FAILED || !other.CutTo(1)) return 2;
                read = static_cast<const std::uint8_t*>(at);
            }
            Reading past{read, 0, 3 * kPage};
            if (c.insideTouchMapping) TouchMapping(file.mapping, ReadBytes, &past);
            else ReadBytes(&past);
            return 0;  // survived
        });
        ASSERT_NE(result, 2) << "the files could not be made";
        if (kSanitized) {
            EXPECT_NE(result, 0);
        } else {
            EXPECT_EQ(result, 128 + SIGBUS);
        }
    }
}

// A write whose bytes come from a page gone fails with EFAULT; one that
// begins before the page writes the bytes before it.
TEST(MappedInput, AWriteFromAPageGoneFails) {
    MappedFile file(3);
    ASSERT_NE(file.mapping.bytes, nullptr);
    ASSERT_TRUE(file.CutTo(1));
    const int out = ::open((file.dir.path() / "OUT").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    errno = 0;
    EXPECT_EQ(::write(out, file.mapping.bytes + kPage, 100), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(::write(out, file.mapping.bytes + kPage - 10, 100), 10);
    ::close(out);
    std::ifstream written(file.dir.path() / "OUT", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), file.bytes.substr(kPage - 10, 10));
}

// Pages brought in and let go of, whole or in parts that begin and end
// inside a page, or run past the mapping's end: the bytes read stay the file's.
TEST(MappedInput, PagesBroughtInAndLetGoOfKeepTheFilesBytes) {
    MappedFile file(8);
    ASSERT_NE(file.mapping.bytes, nullptr);
    auto expectTheFile = [&] {
        Reading whole{file.mapping.bytes, 0, 8 * kPage};
        EXPECT_TRUE(TouchMapping(file.mapping, ReadBytes, &whole));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.mapping.bytes), 8 * kPage), file.bytes);
    };
    struct Range {
        std::uint64_t offset;
        std::size_t length;
    };
    const Range ranges[] = {{0, 8 * kPage}, {100, 3 * kPage}, {kPage + 1, 1}, {6 * kPage + 5, 64 * kPage}, {0, 0}};
    for (const Range& range : ranges) {
        SCOPED_TRACE(std::to_string(range.offset) + " + " + std::to_string(range.length));
        BringInPages(file.mapping, range.offset, range.length);
        expectTheFile();
        LetGoOfPages(file.mapping, range.offset, range.length);
        expectTheFile();
    }
}

}  // namespace
}  // namespace linechop
