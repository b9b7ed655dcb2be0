/*
 * Checks the GBK messages by converting them back to UTF-8, first with short subjects and then
 * with one too long for the buffer. In the long case the subject gives way, and the fixed text on
 * both sides of it stays.
 */
#include "messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "melvarin.h"
#include "test_support.h"

namespace melvarin {
namespace {

TEST(MelvarinMessagesTest, GbkTextsAreTheQuotedOnes) {
    struct Case {
        Message id;
        const char *subject;
        const char *utf8;
    } cases[] = {
        {Message::kFileExists, "/tmp/u.dat", "用户信息文件/tmp/u.dat已经存在"},
        {Message::kExclusiveOpenFailed, "/tmp/u.dat", "独占打开文件/tmp/u.dat失败"},
        {Message::kReadOnlyOpenFailed, "/tmp/u.dat", "只读打开文件/tmp/u.dat失败"},
        {Message::kWriteFailed, "/tmp/u.dat", "写文件/tmp/u.dat失败"},
        {Message::kReadFailed, "/tmp/u.dat", "读文件/tmp/u.dat失败"},
        {Message::kNullArgument, "path", "参数path为空"},
        {Message::kBadArgument, "size", "参数size无效"},
        {Message::kBadFileKey, "MELVARIN_FILE_KEY",
         "文件密钥设置MELVARIN_FILE_KEY无效：只能是1到32位十进制数字"},
    };
    for (const Case &c : cases) {
        char message[MELVARIN_MESSAGE_SIZE];
        WriteMessage(message, c.id, c.subject);
        EXPECT_EQ(Utf8FromGbk(message), c.utf8);
    }
}

TEST(MelvarinMessagesTest, LongPathIsCutAndTheTextStaysWhole) {
    const std::string path(3000, 'p');
    // The 16 extra bytes are a guard zone: a write past MELVARIN_MESSAGE_SIZE would change the '#'
    // checked below.
    char message[MELVARIN_MESSAGE_SIZE + 16];
    memset(message, '#', sizeof message);
    WriteMessage(message, Message::kFileExists, path.c_str());
    // The text around the path: 12 bytes before, 8 after, and the NUL.
    ASSERT_EQ(strnlen(message, sizeof message), static_cast<size_t>(MELVARIN_MESSAGE_SIZE - 1));
    EXPECT_EQ(message[MELVARIN_MESSAGE_SIZE], '#');
    // GBK takes two bytes for each of these characters, so six before and four after make the 20
    // bytes subtracted here; the other 1 is the NUL.
    std::string expected =
        "用户信息文件" + std::string(MELVARIN_MESSAGE_SIZE - 1 - 20, 'p') + "已经存在";
    EXPECT_EQ(Utf8FromGbk(message), expected);
}

}  // namespace
}  // namespace melvarin
