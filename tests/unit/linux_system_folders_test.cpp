// Which folders the Linux backend counts as the system's own: the dynamic loader's cache read
// from images made here (never the machine's own cache), and the decision on folders that every
// Linux has or that this test makes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/linux_ld_cache.h"
#include "platform/loaded_modules.h"

namespace {

using Bytes = std::vector<unsigned char>;

void put32(Bytes& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

void putText(Bytes& bytes, size_t offset, const std::string& text) {
    std::memcpy(&bytes[offset], text.data(), text.size());
}

// A cache of the current format listing `paths`, their strings after the entries. `count`
// overrides the number of entries the header claims.
Bytes currentCache(const std::vector<std::string>& paths, int count = -1) {
    const size_t entries = 48 + 24 * paths.size();
    Bytes bytes(entries);
    putText(bytes, 0, "glibc-ld.so.cache1.1");
    put32(bytes, 20, count >= 0 ? count : static_cast<uint32_t>(paths.size()));
    for (size_t i = 0; i < paths.size(); ++i) {
        put32(bytes, 48 + 24 * i + 8, static_cast<uint32_t>(bytes.size()));
        bytes.insert(bytes.end(), paths[i].begin(), paths[i].end());
        bytes.push_back(0);
    }
    return bytes;
}

// The old format's header and `old_entries` entries (12 bytes each) before `current`, padded to
// 8 bytes as ldconfig pads it.
Bytes oldThenCurrent(uint32_t old_entries, const Bytes& current) {
    Bytes bytes(16 + 12 * old_entries);
    putText(bytes, 0, "ld.so-1.7.0");
    put32(bytes, 12, old_entries);
    bytes.resize((bytes.size() + 7) / 8 * 8);
    bytes.insert(bytes.end(), current.begin(), current.end());
    return bytes;
}

size_t readBytes(void* context, uint64_t offset, void* out, size_t size) {
    const Bytes& bytes = *static_cast<const Bytes*>(context);
    if (offset >= bytes.size()) {
        return 0;
    }
    const size_t got = bytes.size() - offset < size ? bytes.size() - offset : size;
    std::memcpy(out, &bytes[offset], got);
    return got;
}

void collect(const char* path, void* data) {
    static_cast<std::vector<std::string>*>(data)->push_back(path);
}

std::vector<std::string> listedPaths(Bytes bytes) {
    std::vector<std::string> paths;
    ldCacheLibraryPaths(readBytes, &bytes, collect, &paths);
    return paths;
}

struct CacheCase {
    const char* name;
    Bytes image;
    std::vector<std::string> listed;
};

const std::string kLibc = "/lib/x86_64-linux-gnu/libc.so.6";
const std::string kLibm = "/usr/lib/x86_64-linux-gnu/libm.so.6";

std::vector<CacheCase> cacheCases() {
    std::vector<CacheCase> cases;
    cases.push_back({"current_format", currentCache({kLibc, kLibm}), {kLibc, kLibm}});
    // Its paths count from the current header, not the file's start.
    cases.push_back(
        {"after_the_old_format", oldThenCurrent(3, currentCache({kLibc, kLibm})), {kLibc, kLibm}});
    cases.push_back({"old_format_alone", oldThenCurrent(2, {}), {}});
    cases.push_back({"no_cache", Bytes(100, 'x'), {}});
    cases.push_back({"empty", {}, {}});
    cases.push_back({"more_entries_claimed_than_held", currentCache({kLibc}, 1000000), {kLibc}});
    Bytes outside = currentCache({kLibc, kLibm});
    put32(outside, 48 + 8, 0x7fffffff);
    cases.push_back({"path_outside_the_cache", outside, {kLibm}});
    // The last path runs to the cache's end without its closing zero.
    Bytes unterminated = currentCache({kLibc, kLibm});
    unterminated.pop_back();
    cases.push_back({"path_without_its_end", unterminated, {kLibc}});
    const std::string too_long = "/" + std::string(kLdCachePathBytes, 'x') + "/libx.so";
    cases.push_back({"path_longer_than_a_path", currentCache({too_long, kLibc}), {kLibc}});
    return cases;
}

class LdCache : public ::testing::TestWithParam<CacheCase> {};

TEST_P(LdCache, ListsTheLibraryPathsItHolds) {
    EXPECT_EQ(listedPaths(GetParam().image), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(Images, LdCache, ::testing::ValuesIn(cacheCases()),
                         [](const ::testing::TestParamInfo<CacheCase>& info) {
                             return std::string(info.param.name);
                         });

// /usr/lib is a default folder on every Linux; the file itself need not exist. A folder made
// here is none of the system's, unless a link leads it to one.
TEST(SystemLibraryFolder, DefaultFoldersCountAndFoldersLinkedToThem) {
    char folder[] = "/tmp/system_folders_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string own = std::string(folder) + "/lib";
    const std::string linked = std::string(folder) + "/linked";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(symlink("/usr/lib", linked.c_str()), 0);

    EXPECT_TRUE(platformInSystemLibraryFolder("/usr/lib/libnothing_here.so"));
    EXPECT_TRUE(platformInSystemLibraryFolder((linked + "/libnothing_here.so").c_str()));
    EXPECT_FALSE(platformInSystemLibraryFolder((own + "/libvendor_core.so").c_str()));
    EXPECT_FALSE(platformInSystemLibraryFolder("/no_such_folder_here/libc.so.6"));

    EXPECT_EQ(unlink(linked.c_str()), 0);
    EXPECT_EQ(rmdir(own.c_str()), 0);
    EXPECT_EQ(rmdir(folder), 0);
}

}  // namespace
