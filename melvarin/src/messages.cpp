#include "messages.h"

#include <cstring>

#include "melvarin.h"

namespace melvarin {

namespace {

struct MessageText {
    const char *before;  // the text before the subject
    const char *after;   // the text after it
};

// Indexed by Message. GBK bytes; a literal is split where a hex escape would
// otherwise swallow the digit that follows it.
constexpr MessageText kMessageTexts[] = {
    // 用户信息文件 %s 已经存在
    {"\xd3\xc3\xbb\xa7\xd0\xc5\xcf\xa2\xce\xc4\xbc\xfe", "\xd2\xd1\xbe\xad\xb4\xe6\xd4\xda"},
    // 独占打开文件 %s 失败
    {"\xb6\xc0\xd5\xbc\xb4\xf2\xbf\xaa\xce\xc4\xbc\xfe", "\xca\xa7\xb0\xdc"},
    // 只读打开文件 %s 失败
    {"\xd6\xbb\xb6\xc1\xb4\xf2\xbf\xaa\xce\xc4\xbc\xfe", "\xca\xa7\xb0\xdc"},
    // 写文件 %s 失败
    {"\xd0\xb4\xce\xc4\xbc\xfe", "\xca\xa7\xb0\xdc"},
    // 读文件 %s 失败
    {"\xb6\xc1\xce\xc4\xbc\xfe", "\xca\xa7\xb0\xdc"},
    // 参数 %s 为空
    {"\xb2\xce\xca\xfd", "\xce\xaa\xbf\xd5"},
    // 参数 %s 无效
    {"\xb2\xce\xca\xfd", "\xce\xde\xd0\xa7"},
    // 文件密钥设置 %s 无效：只能是1到32位十进制数字
    {"\xce\xc4\xbc\xfe\xc3\xdc\xd4\xbf\xc9\xe8\xd6\xc3",
     "\xce\xde\xd0\xa7\xa3\xba\xd6\xbb\xc4\xdc\xca\xc7"
     "1"
     "\xb5\xbd"
     "32"
     "\xce\xbb\xca\xae\xbd\xf8\xd6\xc6\xca\xfd\xd7\xd6"},
};

}  // namespace

void WriteMessage(char *message, Message id, const char *subject) {
    const MessageText &text = kMessageTexts[static_cast<int>(id)];
    size_t before = strlen(text.before);
    size_t after = strlen(text.after);
    size_t room = MELVARIN_MESSAGE_SIZE - 1 - before - after;
    size_t middle = strnlen(subject, room);
    memcpy(message, text.before, before);
    memcpy(message + before, subject, middle);
    memcpy(message + before + middle, text.after, after);
    message[before + middle + after] = '\0';
}

}  // namespace melvarin
