// The failure messages, in the GBK code page, each a fixed text with one
// subject (a file path, an argument's name, a variable's name) in its middle.
#ifndef MELVARIN_MESSAGES_H
#define MELVARIN_MESSAGES_H

namespace melvarin {

enum class Message {
    kFileExists,           // 用户信息文件%s已经存在
    kExclusiveOpenFailed,  // 独占打开文件%s失败
    kReadOnlyOpenFailed,   // 只读打开文件%s失败
    kWriteFailed,          // 写文件%s失败
    kReadFailed,           // 读文件%s失败
    kNullArgument,         // 参数%s为空
    kBadArgument,          // 参数%s无效
    kBadFileKey,           // 文件密钥设置%s无效：只能是1到32位十进制数字
};

// Writes the message with `subject` in place of %s, NUL-terminated, in at
// most MELVARIN_MESSAGE_SIZE bytes: a subject too long to fit is cut at its
// end so that the fixed text stays whole.
void WriteMessage(char *message, Message id, const char *subject);

}  // namespace melvarin

#endif
