/*
 * Overwrites a whole text field, so `text` must not lie inside it.
 */
#include "server_entry.h"

#include <cstring>

namespace vrsq {

void CopyTextField(char (&field)[kTextField], const char *text) {
    memset(field, 0, sizeof field);
    memcpy(field, text, strnlen(text, kTextField - 1));
}

}  // namespace vrsq
