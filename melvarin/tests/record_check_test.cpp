#include "record_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "file_cipher.h"
#include "platform_calls.h"
#include "user_file_layout.h"

namespace melvarin {
namespace {

// A plain block as a creation leaves it: random filler, then the marker and
// six texts, each as long as its field allows.
std::vector<unsigned char> PlainBlock() {
    std::vector<unsigned char> block(kFileSize);
    for (unsigned char &b : block)
        b = static_cast<unsigned char>(rand() | 1);  // no NUL in the filler
    std::vector<char> record(kRecordSize, '\0');
    for (const RecordField &f : kRecordFields)
        memset(record.data() + f.offset, '\xd6', f.capacity - 1);  // GBK lead bytes
    PlaceRecord(record.data(), block.data());
    return block;
}

TEST(MelvarinRecordCheckTest, MarkerAndFieldEndsDecide) {
    const struct {
        const char *what;
        size_t at;  // byte of the plain block to change
        unsigned char value;
        RecordFault fault;
        int field;
    } cases[] = {
        {"as written", 0, 'M', RecordFault::kNone, 0},
        {"control bytes in a text", 130, '\t', RecordFault::kNone, 0},
        {"a shorter text", 640 + 3, '\0', RecordFault::kNone, 0},
        {"marker changed", 5, 'x', RecordFault::kNoMarker, 0},
        {"marker without its NUL", 12, 'x', RecordFault::kNoMarker, 0},
        {"field 1 one byte past its room", 128 + 30, 'x', RecordFault::kFieldTooLong, 1},
        {"field 5 one byte past its room", 640 + 8, 'x', RecordFault::kFieldTooLong, 5},
        {"field 6 fills its slot", 768 + 127, 'x', RecordFault::kFieldTooLong, 6},
    };
    for (const auto &c : cases) {
        std::vector<unsigned char> block = PlainBlock();
        block[c.at] = c.value;
        RecordCheck check = CheckPlainBlock(block.data());
        EXPECT_EQ(check.fault, c.fault) << c.what;
        EXPECT_EQ(check.field, c.field) << c.what;
    }
}

TEST(MelvarinRecordCheckTest, AFileIsCheckedUnderTheKeyInEffect) {
    std::vector<unsigned char> file = PlainBlock();
    EncipherBlock(file.data(), kFileSize, "80314572", 8);
    const struct {
        const char *key;  // null: the default, the key it was written with
        RecordFault fault;
    } cases[] = {
        {nullptr, RecordFault::kNone},
        {"80314573", RecordFault::kNoMarker},  // one digit apart
        {"1", RecordFault::kNoMarker},
        {"8031457280314572", RecordFault::kNone},  // the same key, repeated
    };
    for (const auto &c : cases) {
        vrsq_test::SetEnv("MELVARIN_FILE_KEY", c.key);
        RecordCheck check;
        ASSERT_TRUE(CheckFileBytes(file.data(), &check));
        EXPECT_EQ(check.fault, c.fault) << (c.key ? c.key : "default");
    }
    vrsq_test::SetEnv("MELVARIN_FILE_KEY", "12x");
    RecordCheck untouched;
    untouched.field = 7;
    EXPECT_FALSE(CheckFileBytes(file.data(), &untouched));
    EXPECT_EQ(untouched.field, 7);
    vrsq_test::SetEnv("MELVARIN_FILE_KEY", nullptr);
}

}  // namespace
}  // namespace melvarin
