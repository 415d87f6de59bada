// Photo blocks both ways: block counts, numbers and lengths, subfolders, and every way a
// transfer can fail without losing or leaving behind a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "keymaterial.h"
#include "memory_channel.h"
#include "photo_support.h"
#include "support.h"

using namespace quenda;
using namespace wire;
using qtest::Bytes;
namespace fs = std::filesystem;

namespace {

struct ParsedBlock {
    std::string name;
    std::string key;
    char flag;
    std::int32_t file_len, number, count;
    Bytes data;
};

// Splits what an upload sent into blocks, checking both checksums of each.
std::vector<ParsedBlock> ParseBlocks(const unsigned char* p, std::size_t n) {
    std::vector<ParsedBlock> blocks;
    constexpr std::size_t kLeast = kBlockHeadSize + kChecksumSize;  // a block without data
    std::size_t at = 0;
    while (at < n) {
        EXPECT_GE(n - at, kLeast);
        if (n - at < kLeast) break;
        const unsigned char* h = p + at;
        EXPECT_EQ(qtest::Crc(h, kBlockHeadChecksumAt), qtest::GetLe32(h + kBlockHeadChecksumAt));
        ParsedBlock b;
        b.flag = static_cast<char>(h[kBlockFlagAt]);
        const char* name = reinterpret_cast<const char*>(h + kBlockFileNameAt);
        b.name.assign(name, strnlen(name, kBlockFileNameSize));
        b.key.assign(reinterpret_cast<const char*>(h + kBlockKeyTextAt), kBlockKeyTextSize);
        EXPECT_EQ(h[kBlockKeyTextAt + kBlockKeyTextSize], 0);
        std::memcpy(&b.file_len, h + kBlockFileLenAt, sizeof b.file_len);
        std::memcpy(&b.number, h + kBlockNoAt, sizeof b.number);
        std::memcpy(&b.count, h + kBlockDataLenAt, sizeof b.count);
        EXPECT_EQ(qtest::GetLe32(h + kBlockReservedAt), 0u);
        if (b.count < 0 || at + kLeast + static_cast<std::size_t>(b.count) > n) {
            ADD_FAILURE() << "block count " << b.count;
            break;
        }
        b.data.assign(h + kBlockDataAt, h + kBlockDataAt + b.count);
        EXPECT_EQ(qtest::Crc(b.data), qtest::GetLe32(h + kBlockDataAt + b.count));
        blocks.push_back(b);
        at += kLeast + static_cast<std::size_t>(b.count);
    }
    return blocks;
}

class PhotoTest : public ::testing::Test {
protected:
    qtest::TempDir dir;
    fs::path up = dir / "UpFiles";
    fs::path down = dir / "DownFiles";
    void SetUp() override {
        fs::create_directories(up / "sub");
        fs::create_directories(down / "sub");
    }
};

}  // namespace

TEST_F(PhotoTest, UploadSendsCountedNumberedBlocksAndKeepsTheFile) {
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<std::int32_t> counts;
        const char* announced;
        // clang-format off
    } cases[] = {
        {"empty.jpg", 0, {}, ""},
        {"one.jpg", 1024, {1024}, "one.jpg"},
        {"three.jpg", 2500, {1024, 1024, 452}, "three.jpg"},
        {"sub\\deep.jpg", 1500, {1024, 476}, "deep.jpg"},
        {"a-name-of-exactly-forty-characters-0.jpg", 10, {10}, "a-name-of-exactly-forty-characters-0.jpg"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string native = c.name;
        std::replace(native.begin(), native.end(), '\\', '/');
        const Bytes content = qtest::Pattern(c.size, static_cast<unsigned>(c.size));
        qtest::WriteBytes(up / native, content);

        std::vector<unsigned char> out(8192);
        MemoryChannel ch(nullptr, 0, out.data(), out.size());
        ASSERT_EQ(qtest::SendFromFolder(ch, up.string().c_str(), c.name), 0);
        auto blocks = ParseBlocks(out.data(), ch.sent());
        ASSERT_EQ(blocks.size(), c.counts.size());
        Bytes joined;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].flag, '0');
            EXPECT_EQ(blocks[i].name, c.announced);
            EXPECT_EQ(blocks[i].key, OZMIC_CHECK_TEXT);
            EXPECT_EQ(blocks[i].file_len, static_cast<std::int32_t>(c.size));
            EXPECT_EQ(blocks[i].number, static_cast<std::int32_t>(i));
            EXPECT_EQ(blocks[i].count, c.counts[i]);
            joined.insert(joined.end(), blocks[i].data.begin(), blocks[i].data.end());
        }
        EXPECT_EQ(joined, content);
        // Deleting is the exchange's business, once the answer has been checked.
        EXPECT_TRUE(fs::exists(up / native));
    }
}

// A PhotoFile padded with blanks (a fixed-width database column) or ending in dots names the
// file Windows opens for it: the name without them, for an upload and a download alike. The
// block heads still carry the name as the record gives it; a sent photo is deleted under the
// name that was opened.
TEST_F(PhotoTest, TrailingBlanksAndDotsOfANameAreDroppedAsWindowsDoes) {
    struct Case {
        const char* name;  // PhotoFile
        const char* file;  // the file it names, under the folder
        const char* announced;
        // clang-format off
    } cases[] = {
        {"padded.jpg          ", "padded.jpg", "padded.jpg          "},
        {"dotted.jpg...", "dotted.jpg", "dotted.jpg..."},
        {"sub\\mixed.jpg . .", "sub/mixed.jpg", "mixed.jpg . ."},
        {"a-name-of-exactly-forty-chars-padded    ", "a-name-of-exactly-forty-chars-padded",
         "a-name-of-exactly-forty-chars-padded    "},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes content = qtest::Pattern(1500, 7);
        qtest::WriteBytes(up / c.file, content);
        std::vector<unsigned char> out(8192);
        MemoryChannel ch(nullptr, 0, out.data(), out.size());
        PhotoToSend photo;
        ASSERT_EQ(OpenPhotoToSend(photo, up.string().c_str(), c.name), 0);
        ASSERT_EQ(SendPhotoFile(ch, photo), 0);
        const auto blocks = ParseBlocks(out.data(), ch.sent());
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[0].name, c.announced);
        EXPECT_EQ(blocks[0].file_len, 1500);
        DeleteSentPhoto(photo, up.string().c_str());
        EXPECT_FALSE(fs::exists(up / c.file)) << "the sent photo is deleted";

        Bytes wire = qtest::Block({1500, 0, 1024, Bytes(content.begin(), content.begin() + 1024)});
        const Bytes rest = qtest::Block({1500, 1, 476, Bytes(content.begin() + 1024, content.end())});
        wire.insert(wire.end(), rest.begin(), rest.end());
        MemoryChannel in(wire.data(), wire.size());
        ASSERT_EQ(ReceivePhotoFile(in, down.string().c_str(), c.name), 0);
        EXPECT_EQ(qtest::ReadBytes(down / c.file), content);
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(down))
            if (e.is_regular_file()) files.push_back(e.path());
        EXPECT_EQ(files, std::vector<fs::path>{down / c.file}) << "no other file was made";
        fs::remove(down / c.file);
    }
}

TEST_F(PhotoTest, UploadFailuresLoseNothing) {
    const Bytes content = qtest::Pattern(3000);
    qtest::WriteBytes(up / "p.jpg", content);
    qtest::WriteBytes(dir / "outside.jpg", content);
    unsigned char out[8192];

    // Names that leave the folder are refused before anything is opened.
    for (const char* name :
         {"..\\outside.jpg", "sub\\..\\..\\outside.jpg", "\\outside.jpg", "/outside.jpg", "C:outside.jpg", ""}) {
        SCOPED_TRACE(name);
        MemoryChannel ch(nullptr, 0, out, sizeof out);
        EXPECT_EQ(qtest::SendFromFolder(ch, up.string().c_str(), name), -4);
        EXPECT_EQ(ch.sent(), 0u);
    }
    EXPECT_EQ(qtest::ReadBytes(dir / "outside.jpg"), content);

    {
        MemoryChannel ch(nullptr, 0, out, sizeof out);
        EXPECT_EQ(qtest::SendFromFolder(ch, up.string().c_str(), "missing.jpg"), -4);
    }
    // A file that cannot be opened for writing is refused and left where it is.
    qtest::WriteBytes(up / "locked.jpg", content);
    plat::set_read_only((up / "locked.jpg").string().c_str(), true);
    {
        MemoryChannel ch(nullptr, 0, out, sizeof out);
        EXPECT_EQ(qtest::SendFromFolder(ch, up.string().c_str(), "locked.jpg"), -4);
        EXPECT_TRUE(fs::exists(up / "locked.jpg"));
    }
    plat::set_read_only((up / "locked.jpg").string().c_str(), false);

    // The peer stops taking bytes in the second block: the file stays for the repetition,
    // and its handle is closed (Windows refuses to delete a file that is still open).
    {
        MemoryChannel ch(nullptr, 0, out, 1500);
        EXPECT_EQ(qtest::SendFromFolder(ch, up.string().c_str(), "p.jpg"), -1);
    }
    EXPECT_EQ(qtest::ReadBytes(up / "p.jpg"), content);
    std::string native = (up / "p.jpg").string();
    EXPECT_EQ(plat::delete_file(native.c_str()), plat::kOk);
}

TEST_F(PhotoTest, DownloadStoresWholeFilesInTheFolderAndSubfolders) {
    auto blocks_for = [](const Bytes& content) {
        Bytes wire;
        std::int32_t number = 0;
        for (std::size_t at = 0; at < content.size(); at += 1024, ++number) {
            std::size_t n = std::min<std::size_t>(1024, content.size() - at);
            Bytes part(content.begin() + static_cast<std::ptrdiff_t>(at),
                       content.begin() + static_cast<std::ptrdiff_t>(at + n));
            Bytes b =
                qtest::Block({static_cast<std::int32_t>(content.size()), number, static_cast<std::int32_t>(n), part});
            wire.insert(wire.end(), b.begin(), b.end());
        }
        if (content.empty()) wire = qtest::Block({0, 0, 0, {}});
        Bytes head_only(wire.begin(),
                        wire.begin() + (content.empty() ? kBlockHeadSize : static_cast<std::ptrdiff_t>(wire.size())));
        return head_only;
    };
    struct Case {
        const char* name;
        std::size_t size;
    } cases[] = {{"empty.jpg", 0}, {"one.jpg", 1024}, {"three.jpg", 2500}, {"sub\\deep.jpg", 1500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string native = c.name;
        std::replace(native.begin(), native.end(), '\\', '/');
        // An earlier file of that name is replaced.
        qtest::WriteBytes(down / native, qtest::Pattern(5000, 99));
        const Bytes content = qtest::Pattern(c.size, 5);
        const Bytes wire = blocks_for(content);
        MemoryChannel ch(wire.data(), wire.size(), nullptr, 0, 333);
        ASSERT_EQ(ReceivePhotoFile(ch, down.string().c_str(), c.name), 0);
        EXPECT_EQ(ch.consumed(), wire.size());
        EXPECT_EQ(qtest::ReadBytes(down / native), content);
    }

    // More data than announced: reading stops once the length is reached or passed, and
    // nothing past the announced length is written.
    Bytes wire = qtest::Block({1500, 0, 1024, qtest::Pattern(1024)});
    Bytes second = qtest::Block({1500, 1, 1024, qtest::Pattern(1024, 1)});
    Bytes third = qtest::Block({1500, 2, 10, qtest::Pattern(10)});
    wire.insert(wire.end(), second.begin(), second.end());
    const std::size_t two_blocks = wire.size();
    wire.insert(wire.end(), third.begin(), third.end());
    MemoryChannel ch(wire.data(), wire.size());
    ASSERT_EQ(ReceivePhotoFile(ch, down.string().c_str(), "over.jpg"), 0);
    EXPECT_EQ(ch.consumed(), two_blocks);
    EXPECT_EQ(qtest::ReadBytes(down / "over.jpg").size(), 1500u);
}

TEST_F(PhotoTest, DownloadFailuresLeaveNoPartialFile) {
    const Bytes first = qtest::Block({2000, 0, 1024, qtest::Pattern(1024)});
    auto with_second = [&](const Bytes& second) {
        Bytes b = first;
        b.insert(b.end(), second.begin(), second.end());
        return b;
    };
    Bytes bad_data = with_second(qtest::Block({2000, 1, 976, qtest::Pattern(976)}));
    bad_data[first.size() + 100] ^= 1;
    Bytes bad_head = with_second(qtest::Block({2000, 1, 976, qtest::Pattern(976)}));
    bad_head[first.size() + 5] ^= 1;
    Bytes short_data = with_second(qtest::Block({2000, 1, 976, qtest::Pattern(976)}));
    short_data.resize(short_data.size() - 10);
    Bytes lying_count = with_second(qtest::Block({2000, 1, 2000, qtest::Pattern(976)}));

    struct Case {
        const char* name;
        Bytes wire;
        // clang-format off
    } cases[] = {
        {"count 0", with_second(qtest::Block({2000, 1, 0, {}}))},
        {"count -1", with_second(qtest::Block({2000, 1, -1, {}}))},
        {"count 1025", with_second(qtest::Block({2000, 1, 1025, qtest::Pattern(1025)}))},
        {"count 0 in the first block", qtest::Block({2000, 0, 0, {}})},
        {"count beyond the data sent", lying_count},
        {"data checksum wrong", bad_data},
        {"second head checksum wrong", bad_head},
        {"closed inside the data", short_data},
        {"closed after the first block", first},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryChannel ch(c.wire.data(), c.wire.size());
        EXPECT_EQ(ReceivePhotoFile(ch, down.string().c_str(), "p.jpg"), -1);
        EXPECT_FALSE(fs::exists(down / "p.jpg"));
    }

    // A first head that fails or announces a negative length touches no file.
    const Bytes keep = qtest::Pattern(77);
    qtest::WriteBytes(down / "keep.jpg", keep);
    Bytes bad_first = first;
    bad_first[kBlockHeadChecksumAt] ^= 1;
    for (const Bytes& wire :
         {bad_first, Bytes(first.begin(), first.begin() + 40), qtest::Block({-5, 0, 10, qtest::Pattern(10)})}) {
        MemoryChannel ch(wire.data(), wire.size());
        EXPECT_EQ(ReceivePhotoFile(ch, down.string().c_str(), "keep.jpg"), -1);
        EXPECT_EQ(qtest::ReadBytes(down / "keep.jpg"), keep);
    }
}

TEST_F(PhotoTest, DownloadNamesCannotLeaveTheFolderOrDestroyWhatIsThere) {
    const Bytes wire = qtest::Block({10, 0, 10, qtest::Pattern(10)});
    const Bytes outside = qtest::Pattern(33);
    qtest::WriteBytes(dir / "outside.jpg", outside);
    for (const char* name :
         {"..\\outside.jpg", "sub\\..\\..\\outside.jpg", "\\outside.jpg", "/outside.jpg", "C:outside.jpg", "..", ""}) {
        SCOPED_TRACE(name);
        MemoryChannel ch(wire.data(), wire.size());
        EXPECT_EQ(ReceivePhotoFile(ch, down.string().c_str(), name), -2);
        EXPECT_EQ(ch.consumed(), 0u);
    }
    EXPECT_EQ(qtest::ReadBytes(dir / "outside.jpg"), outside);

    // A name that cannot be created (here a folder stands at the path) fails, and whatever
    // stands there stays.
    fs::create_directories(down / "taken");
    MemoryChannel ch(wire.data(), wire.size());
    EXPECT_EQ(ReceivePhotoFile(ch, down.string().c_str(), "taken"), -2);
    EXPECT_TRUE(fs::is_directory(down / "taken"));
}

namespace {

// Blocks of `count` data bytes each (the last one shorter) announcing `announced` bytes.
Bytes BlocksOf(const Bytes& content, std::int32_t announced, std::size_t count = 1024) {
    Bytes wire;
    std::int32_t number = 0;
    for (std::size_t at = 0; at < content.size(); at += count, ++number) {
        const std::size_t n = std::min(count, content.size() - at);
        Bytes b = qtest::Block({announced, number, static_cast<std::int32_t>(n),
                                Bytes(content.begin() + static_cast<std::ptrdiff_t>(at),
                                      content.begin() + static_cast<std::ptrdiff_t>(at + n))});
        wire.insert(wire.end(), b.begin(), b.end());
    }
    return wire;
}

}  // namespace

// A data service chooses the name, the announced length and the blocks of a download. An
// earlier good file of that name survives every failure, nothing past the announced length
// reaches the disk, and a link planted at the name is replaced, never followed.
TEST_F(PhotoTest, DownloadsReplaceTheFileWholeOrNotAtAll) {
    const Bytes earlier = qtest::Pattern(777, 9);
    const Bytes photo = qtest::Pattern(2500, 4);
    Bytes broken = BlocksOf(photo, 2500);
    constexpr std::size_t kFullBlock = kBlockHeadSize + kBlockData + kChecksumSize;
    broken.resize(kFullBlock + kBlockHeadSize + 500);  // the connection ends inside the second block
    Bytes bad_second = BlocksOf(photo, 2500);
    bad_second[kFullBlock + kBlockDataAt + 7] ^= 1;
    const Bytes huge = qtest::Block({0x7FFFFFFF, 0, 1024, qtest::Pattern(1024)});
    const Bytes past_limit = qtest::Block({kMaxPhotoBytes + 1, 0, 1024, qtest::Pattern(1024)});
    const Bytes tiny_blocks = BlocksOf(qtest::Pattern(kMaxPhotoBlocks + 1, 2), kMaxPhotoBlocks + 1, 1);
    const Bytes two_blocks = qtest::Pattern(2048, 6);
    const Bytes overlong = BlocksOf(two_blocks, 1500);
    const Bytes largest = qtest::Pattern(16 << 20, 3);  // 16 MiB, the most a download takes
    struct Row {
        const char* name;
        Bytes wire;
        int rc;
        bool link;       // face.jpg is a link to a file outside the folder
        Bytes expected;  // what face.jpg holds afterwards
        // clang-format off
    } rows[] = {
        {"cut off in the second block: the earlier file stays", broken, -1, false, earlier},
        {"second block fails its checksum: the earlier file stays", bad_second, -1, false, earlier},
        {"announces 2^31-1 bytes: refused before a byte is written", huge, -1, false, earlier},
        {"announces one byte more than 16384 full blocks (16 MiB): refused", past_limit, -1, false, earlier},
        {"more than 16384 blocks: refused", tiny_blocks, -1, false, earlier},
        {"16 MiB in full blocks, the largest: stored whole", BlocksOf(largest, 16 << 20), 0, false, largest},
        {"blocks carry more than announced: exactly the announced bytes are kept", overlong, 0, false,
         Bytes(two_blocks.begin(), two_blocks.begin() + 1500)},
        {"whole: replaces the earlier file", BlocksOf(photo, 2500), 0, false, photo},
#ifndef _WIN32
        {"a link planted at the name is replaced, its target untouched", BlocksOf(photo, 2500), 0, true, photo},
#endif
    };
    // clang-format on
    const Bytes outside = qtest::Pattern(55, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(down / "sub");
        fs::create_directories(down / "sub");
        qtest::WriteBytes(dir / "outside.jpg", outside);
        if (row.link) {
            fs::create_symlink(dir / "outside.jpg", down / "sub" / "face.jpg");
        } else {
            qtest::WriteBytes(down / "sub" / "face.jpg", earlier);
        }
        MemoryChannel ch(row.wire.data(), row.wire.size(), nullptr, 0, 700);
        EXPECT_EQ(ReceivePhotoFile(ch, down.string().c_str(), "sub\\face.jpg"), row.rc);
        EXPECT_EQ(qtest::FilesIn(down / "sub"), std::vector<std::string>{"face.jpg"}) << "no temporary file stays";
        EXPECT_FALSE(fs::is_symlink(down / "sub" / "face.jpg"));
        EXPECT_EQ(qtest::ReadBytes(down / "sub" / "face.jpg"), row.expected);
        EXPECT_EQ(qtest::ReadBytes(dir / "outside.jpg"), outside);
    }
}

#ifndef _WIN32
namespace {

// The bytes of a download, with something done to the folders as the last of them arrives:
// between the temporary file and the rename.
class LastByteChannel final : public Channel {
public:
    LastByteChannel(const Bytes& in, std::function<void()> at_end) : in_(in), at_end_(std::move(at_end)) {}
    std::ptrdiff_t send(const void*, std::size_t) override { return plat::kClosed; }
    std::ptrdiff_t recv(void* buffer, std::size_t count) override {
        const std::size_t n = std::min(count, in_.size() - at_);
        std::memcpy(buffer, in_.data() + at_, n);
        at_ += n;
        if (at_ == in_.size() && at_end_) std::exchange(at_end_, nullptr)();
        return static_cast<std::ptrdiff_t>(n);
    }
    int wait_readable(unsigned) override { return 1; }
    void shutdown(plat::Shut) override {}

private:
    const Bytes& in_;
    std::size_t at_ = 0;
    std::function<void()> at_end_;
};

}  // namespace

// A subfolder of the download folder that is a link (planted by whoever may write there)
// leads nowhere: neither the temporary file nor the rename reaches through it, also when it
// is swapped in after the temporary file was made. The photo is refused, not written.
TEST_F(PhotoTest, DownloadsReachNoFolderThroughALink) {
    const Bytes photo = qtest::Pattern(2500, 4);
    const Bytes wire = BlocksOf(photo, 2500);
    const fs::path elsewhere = dir / "elsewhere";
    for (const bool swapped_late : {false, true}) {
        SCOPED_TRACE(swapped_late ? "swapped in before the rename" : "there from the start");
        fs::remove_all(down / "sub");
        fs::remove_all(down / "sub-was");
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        fs::create_directories(down / "sub");
        auto plant = [&] {
            fs::rename(down / "sub", down / "sub-was");
            fs::create_directory_symlink(elsewhere, down / "sub");
        };
        if (!swapped_late) plant();
        LastByteChannel ch(wire, swapped_late ? std::function<void()>(plant) : nullptr);
        EXPECT_EQ(ReceivePhotoFile(ch, down.string().c_str(), "sub\\face.jpg"), -2);
        EXPECT_EQ(qtest::FilesIn(elsewhere), std::vector<std::string>{}) << "written through the link";
        EXPECT_TRUE(fs::is_symlink(down / "sub"));
    }
}
#endif
