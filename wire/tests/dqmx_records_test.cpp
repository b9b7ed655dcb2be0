/*
 * Checks the fixed-layout records byte by byte at their offsets: first as the Make functions
 * return them, then after FillFragmentDesc has overwritten parts of a message descriptor, and last
 * the four-byte number access that the other checks lean on.
 */
#include "vrsqwire/dqmx_records.h"

#include <gtest/gtest.h>

#include <string>

namespace vrsqwire {
namespace {

std::string At(const char *record, int offset, int size) {
    return std::string(record + offset, static_cast<size_t>(size));
}

TEST(DqmxRecords, Templates) {
    ObjDesc od = MakeObjDesc("A.QUEUE.NAME.LONGER.THAN.32.BYTES.X");
    // An octal escape takes at most three digits, so \000 is the zero byte and the 1 after it is
    // text; the explicit 16 keeps both zero bytes.
    EXPECT_EQ(At(od.bytes, 0, 16), std::string("OD     \0001.0.0.0\0", 16));
    EXPECT_EQ(At(od.bytes, 16, 33), std::string("A.QUEUE.NAME.LONGER.THAN.32.BYTE", 32) + '\1');
    EXPECT_EQ(At(od.bytes, 52, 32), std::string(32, '\0'));

    GetMsgOpts gmo = MakeGetMsgOpts();
    EXPECT_EQ(ReadInt32(gmo.bytes, 16), 8449);
    EXPECT_EQ(At(gmo.bytes, 20, 20), std::string(20, '\0'));

    MsgDesc md = MakeMsgDesc();
    EXPECT_EQ(At(md.bytes, 0, 16), std::string("DQMX   \0001.0.0.0\0", 16));
    EXPECT_EQ(md.bytes[17], 2);
    EXPECT_EQ(ReadInt32(md.bytes, 18), 20000);
    EXPECT_EQ(ReadInt32(md.bytes, 38), 5);
    EXPECT_EQ(At(md.bytes, 42, 372), std::string(372, '\0'));
}

TEST(DqmxRecords, FragmentFields) {
    MsgDesc md = MakeMsgDesc();
    const std::string id(24, 'I');
    FillFragmentDesc(md, 12, id.data(), 4084);
    EXPECT_EQ(md.bytes[17], 1);
    EXPECT_EQ(At(md.bytes, 44, 24), id);
    EXPECT_EQ(At(md.bytes, 68, 24), std::string("12") + std::string(22, '\0'));
    EXPECT_EQ(ReadInt32(md.bytes, 378), 4084);

    // No id: the field is cleared for the middleware to fill.
    FillFragmentDesc(md, 0, nullptr, 126);
    // The same descriptor is filled a second time, so leftovers of the first id or of the 2 in
    // "12" would show here.
    EXPECT_EQ(At(md.bytes, 44, 24), std::string(24, '\0'));
    EXPECT_EQ(At(md.bytes, 68, 24), std::string("0") + std::string(23, '\0'));
    EXPECT_EQ(ReadInt32(md.bytes, 378), 126);
}

TEST(DqmxRecords, Int32IsLittleEndian) {
    char record[8] = {};
    WriteInt32(record, 2, -2);
    EXPECT_EQ(std::string(record, 8), std::string("\0\0\xFE\xFF\xFF\xFF\0\0", 8));
    EXPECT_EQ(ReadInt32(record, 2), -2);
}

}  // namespace
}  // namespace vrsqwire
