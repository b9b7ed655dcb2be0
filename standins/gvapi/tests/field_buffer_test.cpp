/*
 * Exercises the field buffer functions: adding, reading, changing and deleting typed fields,
 * indexing, resizing, and loading a packed copy back. Most tests work on one 1024-byte buffer that
 * the fixture allocates and frees, and teardown then expects no live library blocks, so a test
 * must release whatever else it obtains. Bytes copied into a library block become a usable buffer
 * only after gvapi_fml_prepare accepts them, a rule that several tests check from different sides.
 * Two tests send buffers or sessions through service calls on both transports, and the last ones
 * damage packed bytes at known offsets or at random.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gvapi.h"
#include "gvapi_ordinals.h"
#include "gvapi_testing.h"
#include "transport_fixture.h"

namespace {

// One identifier of each type, 0 to 7.
constexpr int kShort = 1, kLong = 8193, kChar = 16385, kFloat = 24577, kDouble = 32769,
              kString = 40961, kCarray = 49153, kInt = 57345;

std::vector<std::string> CallLog() {
    std::vector<std::string> out;
    for (int i = 0; i < gvapi_testing_call_count(); ++i) {
        out.push_back(gvapi_testing_call(i));
    }
    return out;
}

uint32_t U32At(const void *p, size_t offset) {
    uint32_t v;
    // Copying the bytes out avoids reading through a pointer of another type or of unsuitable
    // alignment. The value comes out in the host's byte order.
    memcpy(&v, static_cast<const unsigned char *>(p) + offset, sizeof v);
    return v;
}

// A buffer of 1024 bytes for each test, and what the tests fill it with.
struct WithBuffer {
    // Owned by the fixture. Realloc and index take its address and may put another block here, so
    // a test must not keep using an old copy of the pointer after them.
    void *fb = nullptr;
    void Allocate() { ASSERT_EQ(gvapi_fml_alloc(&fb, 1024), 0); }
    void Release() {
        // When setup failed or was skipped, fb is still null, and freeing null is accepted. The
        // live block count also covers blocks the test made itself, so a forgotten release shows
        // up here.
        gvapi_fml_free(fb);
        EXPECT_EQ(gvapi_testing_live_blocks(), 0);
    }
    // One occurrence of each type: 125 packed bytes (header 32, entries of
    // 8 bytes' head and their values 2+4+1+4+8+3+3+4).
    void FillEight() {
        short s = -2;
        int l = 100000, i = -7;
        char c = 'x';
        float f = 1.5f;
        double d = -2.25;
        // The int has the highest identifier but goes in first. Entries are kept in order of
        // identifier all the same, which is why the damage test finds the short at offset 32,
        // right after the header.
        ASSERT_EQ(gvapi_fml_add(fb, kInt, &i, 4), 0);  // out of order on purpose
        ASSERT_EQ(gvapi_fml_add(fb, kShort, &s, 2), 0);
        ASSERT_EQ(gvapi_fml_add(fb, kLong, &l, 4), 0);
        ASSERT_EQ(gvapi_fml_add(fb, kChar, &c, 1), 0);
        ASSERT_EQ(gvapi_fml_add(fb, kFloat, &f, 4), 0);
        ASSERT_EQ(gvapi_fml_add(fb, kDouble, &d, 8), 0);
        // The length 2 leaves out the NUL, but the buffer stores one, so this value takes 3 bytes.
        ASSERT_EQ(gvapi_fml_add(fb, kString, "hi", 2), 0);
        ASSERT_EQ(gvapi_fml_add(fb, kCarray, "\x00\x01\x02", 3), 0);
    }
    // The packed form copied into a block of the library's, as a receiver
    // loads it: n bytes and a NUL.
    void *Loaded(const void *bytes, long n) {
        // The memory has to come from the library, since the field functions answer
        // GVAPI_FB_EBLOCK for memory that is not its own. The caller owns the block and must
        // release it. A length of 0 works too and gives a block holding just the NUL.
        void *block = gvapi_mem_alloc(n + 1);
        memcpy(block, bytes, n);
        static_cast<char *>(block)[n] = 0;
        return block;
    }
};

struct FieldBuffer : ::testing::Test, WithBuffer {
    void SetUp() override {
        // The reset comes before the allocation, so state left by an earlier test cannot affect
        // the buffer.
        gvapi_testing_reset();
        Allocate();
    }
    void TearDown() override { Release(); }
};

// The field buffer tests that make service calls, on both transports.
struct FieldBufferCalls : gvapi_test::TransportTest, WithBuffer {
    void SetUp() override {
        TransportTest::SetUp();
        // The base setup may skip the test, and then no buffer is made. Teardown still runs and
        // copes with the null pointer.
        if (!IsSkipped()) {
            Allocate();
        }
    }
    void TearDown() override {
        // The buffer goes first, before the base class takes down what its own setup made.
        Release();
        TransportTest::TearDown();
    }
};
GVAPI_BOTH_TRANSPORTS(FieldBufferCalls);

TEST_F(FieldBuffer, EightTypesGoInAndComeBack) {
    FillEight();
    EXPECT_EQ(gvapi_fml_packed_len(fb), 125);
    // Without an index the unpacked length equals the packed one.
    EXPECT_EQ(gvapi_fml_unpacked_len(fb), 125);
    EXPECT_EQ(gvapi_fml_total_len(fb), 1024);
    short s;
    int l, i;
    char c;
    float f;
    double d;
    EXPECT_EQ(gvapi_fml_get(fb, kShort, 0, &s, nullptr), 0);
    EXPECT_EQ(gvapi_fml_get(fb, kLong, 0, &l, nullptr), 0);
    EXPECT_EQ(gvapi_fml_get(fb, kChar, 0, &c, nullptr), 0);
    EXPECT_EQ(gvapi_fml_get(fb, kFloat, 0, &f, nullptr), 0);
    EXPECT_EQ(gvapi_fml_get(fb, kDouble, 0, &d, nullptr), 0);
    EXPECT_EQ(gvapi_fml_get(fb, kInt, 0, &i, nullptr), 0);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(l, 100000);
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -2.25);
    EXPECT_EQ(i, -7);

    // A null destination with a length pointer only asks for the size. The 3 left in n is then the
    // capacity for the next get, an exact fit for "hi" and its NUL, and the untouched z behind it
    // shows that nothing more was written.
    long n = 0;
    EXPECT_EQ(gvapi_fml_get(fb, kString, 0, nullptr, &n), 0);
    EXPECT_EQ(n, 3);  // with its NUL
    char text[8] = "zzzzzzz";
    EXPECT_EQ(gvapi_fml_get(fb, kString, 0, text, &n), 0);
    EXPECT_EQ(std::string(text, 4), std::string("hi\0z", 4));
    char bytes[2];
    n = sizeof bytes;
    EXPECT_EQ(gvapi_fml_get(fb, kCarray, 0, bytes, &n), GVAPI_FB_ENOSPACE);
    EXPECT_EQ(n, 3);  // the size it needs

    EXPECT_EQ(gvapi_fml_line_count(fb, kString), 1);
    // Another identifier of the string type that is not in the buffer: the count is 0, not an
    // error.
    EXPECT_EQ(gvapi_fml_line_count(fb, kString + 1), 0);
    // The short's entry is 8 + 2 = 10 bytes, so the packed length falls from 125 to 115.
    EXPECT_EQ(gvapi_fml_delete(fb, kShort, 0), 0);
    EXPECT_EQ(gvapi_fml_get(fb, kShort, 0, &s, nullptr), GVAPI_FB_ENOENT);
    EXPECT_EQ(gvapi_fml_packed_len(fb), 115);
    // Emptying the buffer leaves just its 32-byte header in use and keeps the allocated size.
    EXPECT_EQ(gvapi_fml_user_data_init(fb), 0);
    EXPECT_EQ(gvapi_fml_packed_len(fb), 32);
    EXPECT_EQ(gvapi_fml_total_len(fb), 1024);
}

TEST_F(FieldBuffer, EmptyStringAndCarray) {
    ASSERT_EQ(gvapi_fml_add(fb, kString, "", 0), 0);
    // A null value is accepted here because the length is 0; with a length of 4 the refusal test
    // gets GVAPI_EINVAL.
    ASSERT_EQ(gvapi_fml_add(fb, kCarray, nullptr, 0), 0);
    long n = 0;
    EXPECT_EQ(gvapi_fml_get(fb, kString, 0, nullptr, &n), 0);
    EXPECT_EQ(n, 1);
    // Starts at a wrong value so that the 0 must have been written by get. The empty string counts
    // 1 for its NUL, hence 9 bytes against the carray's bare 8-byte head.
    n = 5;
    EXPECT_EQ(gvapi_fml_get(fb, kCarray, 0, nullptr, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(gvapi_fml_packed_len(fb), 32 + 9 + 8);
}

TEST_F(FieldBuffer, ChangeReplacesAndFillsTheGapPastTheLast) {
    ASSERT_EQ(gvapi_fml_add(fb, kString, "one", 3), 0);
    ASSERT_EQ(gvapi_fml_change(fb, kString, 0, "longer one", 10), 0);
    // Occurrence 3 of a field with one: occurrences 1 and 2 come empty.
    ASSERT_EQ(gvapi_fml_change(fb, kString, 3, "four", 4), 0);
    int i = 9;
    // The int field does not exist yet, so changing occurrence 1 creates occurrence 0 as well,
    // with the value 0.
    ASSERT_EQ(gvapi_fml_change(fb, kInt, 1, &i, 4), 0);
    EXPECT_EQ(gvapi_fml_line_count(fb, kString), 4);
    EXPECT_EQ(gvapi_fml_line_count(fb, kInt), 2);
    const char *expected[] = {"longer one", "", "", "four"};
    for (int occ = 0; occ < 4; ++occ) {
        char text[16] = {};
        long n = sizeof text;
        ASSERT_EQ(gvapi_fml_get(fb, kString, occ, text, &n), 0) << occ;
        EXPECT_STREQ(text, expected[occ]);
    }
    // Starts at -1 so that the 0 read back is known to come from the filled gap.
    int got = -1;
    EXPECT_EQ(gvapi_fml_get(fb, kInt, 0, &got, nullptr), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(gvapi_fml_get(fb, kInt, 1, &got, nullptr), 0);
    EXPECT_EQ(got, 9);

    // Later occurrences move down when one goes.
    ASSERT_EQ(gvapi_fml_delete(fb, kString, 1), 0);
    char text[16] = {};
    long n = sizeof text;
    EXPECT_EQ(gvapi_fml_get(fb, kString, 2, text, &n), 0);
    EXPECT_STREQ(text, "four");
}

TEST_F(FieldBuffer, RefusalsChangeNothing) {
    void *small = nullptr;
    // Of the 48 bytes, 32 are header and 10 the string's entry, which leaves 6. Adding "abc" needs
    // 8 + 4 = 12 and cannot fit.
    ASSERT_EQ(gvapi_fml_alloc(&small, 48), 0);
    ASSERT_EQ(gvapi_fml_add(small, kString, "a", 1), 0);  // 32 + 10
    unsigned char before[48];
    // The whole block is copied, unused tail included, so a refused call that writes even past the
    // data is noticed.
    memcpy(before, small, sizeof before);
    int v = 1;
    unsigned char stack_block[64] = {};
    // The calls run in the order listed while the table is built, before the loop looks at a
    // result. An identifier's type is its value divided by 8192, so 65536 is type 8, one past the
    // last. The occurrence 2147483647 would need more bytes than 32 bits can count and must still
    // end as a lack of space. Shrinking to 40 fails because 42 bytes are in use, and 31 is one
    // byte short of a header.
    struct {
        const char *what;
        int result;
        int expected;
    } cases[] = {
        {"add past the room", gvapi_fml_add(small, kString, "abc", 3), GVAPI_FB_ENOSPACE},
        {"gap past the room", gvapi_fml_change(small, kInt, 2147483647, &v, 4), GVAPI_FB_ENOSPACE},
        {"type 8", gvapi_fml_add(small, 65536, &v, 4), GVAPI_FB_ETYPE},
        {"negative id", gvapi_fml_change(small, -1, 0, &v, 4), GVAPI_FB_ETYPE},
        {"negative occurrence", gvapi_fml_change(small, kInt, -1, &v, 4), GVAPI_EINVAL},
        {"null value", gvapi_fml_add(small, kInt, nullptr, 4), GVAPI_EINVAL},
        {"negative length", gvapi_fml_add(small, kCarray, "x", -1), GVAPI_EINVAL},
        {"missing occurrence", gvapi_fml_delete(small, kString, 1), GVAPI_FB_ENOENT},
        {"shrink below the data", gvapi_fml_realloc(&small, 40), GVAPI_FB_ENOSPACE},
        {"tiny buffer", gvapi_fml_alloc(&small, 31), GVAPI_EINVAL},
        {"not ours", gvapi_fml_add(stack_block, kInt, &v, 4), GVAPI_FB_EBLOCK},
        {"free not ours", gvapi_fml_free(stack_block), GVAPI_FB_EBLOCK},
        {"prepare longer than the block", gvapi_fml_prepare(small, 49), GVAPI_EINVAL},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.what;
    }
    // The failed realloc and the failed alloc were both given the address of small, and it must
    // still point to the same intact buffer.
    EXPECT_EQ(memcmp(before, small, sizeof before), 0);
    EXPECT_EQ(gvapi_fml_free(small), 0);
    EXPECT_EQ(gvapi_fml_free(nullptr), 0);
}

TEST_F(FieldBuffer, ReallocKeepsTheFieldsAndMayStartFromNothing) {
    FillEight();
    // Cutting the buffer to exactly its packed length is allowed and leaves no room, so the next
    // add fails. The count of 1 after growing again shows that the failed add left nothing behind.
    ASSERT_EQ(gvapi_fml_realloc(&fb, 125), 0);
    EXPECT_EQ(gvapi_fml_total_len(fb), 125);
    EXPECT_EQ(gvapi_fml_add(fb, kShort, "\1\0", 2), GVAPI_FB_ENOSPACE);
    ASSERT_EQ(gvapi_fml_realloc(&fb, 4096), 0);
    EXPECT_EQ(gvapi_fml_line_count(fb, kShort), 1);
    double d = 0;
    EXPECT_EQ(gvapi_fml_get(fb, kDouble, 0, &d, nullptr), 0);
    EXPECT_EQ(d, -2.25);

    // Realloc on a null pointer allocates a new buffer, which this test has to free itself.
    void *fresh = nullptr;
    ASSERT_EQ(gvapi_fml_realloc(&fresh, 64), 0);
    EXPECT_EQ(gvapi_fml_prepare(fresh, 64), 0);
    EXPECT_EQ(gvapi_fml_total_len(fresh), 64);
    gvapi_fml_free(fresh);
}

TEST_F(FieldBuffer, IndexKeepsEveryBucketthOccurrence) {
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(gvapi_fml_add(fb, kInt, &i, 4), 0);
    }
    ASSERT_EQ(gvapi_fml_add(fb, kShort, "\7\0", 2), 0);
    int packed = gvapi_fml_packed_len(fb);
    ASSERT_EQ(packed, 32 + 10 * 12 + 10);
    // With a bucket of 3 and a count of 0 passed to index, every third occurrence gets a 12-byte
    // index entry: 162 packed bytes become 162 + 60 = 222 unpacked.
    ASSERT_EQ(gvapi_fml_set_index_bucket(fb, 3), 0);
    ASSERT_EQ(gvapi_fml_index(&fb, 0), 0);
    // kShort's occurrence 0; kInt's 0, 3, 6 and 9.
    EXPECT_EQ(gvapi_fml_unpacked_len(fb), packed + 5 * 12);
    for (int i = 0; i < 10; ++i) {
        int v = -1;
        EXPECT_EQ(gvapi_fml_get(fb, kInt, i, &v, nullptr), 0);
        EXPECT_EQ(v, i);
    }
    EXPECT_EQ(gvapi_fml_line_count(fb, kInt), 10);
    // With neither a destination nor a length pointer, get has nothing to fill, and that is
    // reported before the missing occurrence is. Passing a length pointer brings out
    // GVAPI_FB_ENOENT for the same occurrence.
    EXPECT_EQ(gvapi_fml_get(fb, kInt, 10, nullptr, nullptr), GVAPI_EINVAL);
    long n;
    EXPECT_EQ(gvapi_fml_get(fb, kInt, 10, nullptr, &n), GVAPI_FB_ENOENT);
    // A change drops the index.
    ASSERT_EQ(gvapi_fml_delete(fb, kInt, 0), 0);
    EXPECT_EQ(gvapi_fml_unpacked_len(fb), packed - 12);
    EXPECT_EQ(gvapi_fml_set_index_bucket(fb, 0), GVAPI_EINVAL);
    EXPECT_EQ(gvapi_fml_index(&fb, -1), GVAPI_EINVAL);

    // An index that does not fit grows the block.
    ASSERT_EQ(gvapi_fml_index(&fb, 800), 0);
    EXPECT_EQ(gvapi_fml_total_len(fb), packed - 12 + 800 * 12);
    EXPECT_EQ(gvapi_fml_unpacked_len(fb), packed - 12 + 800 * 12);
}

TEST_F(FieldBuffer, PackedFormTravelsAndLoadsBack) {
    FillEight();
    int n = gvapi_fml_packed_len(fb);
    void *block = Loaded(fb, n);
    // The copied header still carries the sender's size of 1024. Preparation sets it to the n
    // bytes loaded, not to the block's n + 1.
    ASSERT_EQ(gvapi_fml_prepare(block, n), 0);
    EXPECT_EQ(gvapi_fml_total_len(block), n);
    ASSERT_EQ(gvapi_fml_index(&block, 800), 0);
    char text[3];
    long len = sizeof text;
    EXPECT_EQ(gvapi_fml_get(block, kString, 0, text, &len), 0);
    EXPECT_STREQ(text, "hi");
    EXPECT_EQ(gvapi_fml_unpacked_len(block), 125 + 800 * 12);
    // The index adds to the unpacked length alone, so the bytes to send stay at 125.
    EXPECT_EQ(gvapi_fml_packed_len(block), 125);
    EXPECT_EQ(gvapi_fml_free(block), 0);  // a block of memory frees like a buffer
}

// Loaded bytes that hold a well-formed buffer are still no field buffer
// before their preparation (nor after a failed one): every function refuses them.
TEST_F(FieldBuffer, LoadedBytesAreRefusedUntilPrepared) {
    FillEight();
    int n = gvapi_fml_packed_len(fb);
    // Cut to its packed form, the buffer's header gives a size that fits
    // the loaded block: the bytes are a well-formed buffer.
    ASSERT_EQ(gvapi_fml_realloc(&fb, n), 0);
    void *block = Loaded(fb, n);
    short s = 0;
    int three = 3;
    // Realloc and index get this copy of the pointer, so a refused call that replaced it would be
    // seen, and block would still be there to release.
    void *moved = block;
    // The last row first makes a preparation fail by announcing one byte too few, then counts. If
    // that preparation gave another result, the row would yield 0 and fail the check below.
    struct {
        const char *function;
        int got;
    } refused[] = {
        {"line count", gvapi_fml_line_count(block, kShort)},
        {"get", gvapi_fml_get(block, kShort, 0, &s, nullptr)},
        {"add", gvapi_fml_add(block, kInt, &three, 4)},
        {"packed length", gvapi_fml_packed_len(block)},
        {"realloc", gvapi_fml_realloc(&moved, 4096)},
        {"index", gvapi_fml_index(&moved, 4)},
        {"line count after a failed preparation", gvapi_fml_prepare(block, n - 1) == GVAPI_FB_ETRUNC
                                                      ? gvapi_fml_line_count(block, kShort)
                                                      : 0},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(r.got, GVAPI_FB_EFORMAT) << r.function;
    }
    EXPECT_EQ(moved, block);
    // The refusals and the failed preparation did no lasting harm: with the right length the same
    // block becomes usable.
    ASSERT_EQ(gvapi_fml_prepare(block, n), 0);
    EXPECT_EQ(gvapi_fml_line_count(block, kShort), 1);
    EXPECT_EQ(gvapi_fml_get(block, kShort, 0, &s, nullptr), 0);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(gvapi_mem_release(block), 0);
}

TEST_P(FieldBufferCalls, TidReinitStoresTheSessionsCallNumber) {
    void *session = Start();
    char *answer;
    long length;
    int files;
    ASSERT_EQ(gvapi_tpcall("ECHO", "", 0, &answer, &length, &files, session), 0);
    ASSERT_EQ(gvapi_tpcall("ECHO", "", 0, &answer, &length, &files, session), 0);
    EXPECT_EQ(gvapi_fml_reinit_tid(fb, session), 0);
    // The call number sits in the last four bytes of the 32-byte header, and two calls were made
    // on this session. The address of files then stands for a pointer that is no session.
    EXPECT_EQ(U32At(fb, 28), 2u);
    EXPECT_EQ(gvapi_fml_reinit_tid(fb, &files), GVAPI_EINVAL);
    gvapi_tpterm(session);
}

TEST_P(FieldBufferCalls, FmlCountServiceAnswersAPackedBuffer) {
    void *session = Start();
    FillEight();
    char *answer;
    long length;
    int files;
    ASSERT_EQ(gvapi_tpcall("FMLCOUNT", static_cast<const char *>(fb), gvapi_fml_packed_len(fb),
                           &answer, &length, &files, session),
              0);
    // The answer is the buffer sent plus one int field, 8 + 4 = 12 bytes. The count it holds is 8,
    // so the added field is not included.
    EXPECT_EQ(length, 125 + 12);
    void *block = Loaded(answer, length);
    ASSERT_EQ(gvapi_fml_prepare(block, length), 0);
    int count = 0;
    EXPECT_EQ(gvapi_fml_get(block, GVAPI_FB_COUNT_FIELD, 0, &count, nullptr), 0);
    EXPECT_EQ(count, 8);
    gvapi_mem_release(block);
    // Twelve bytes are less than a header, and the service's refusal comes back as the result of
    // the call.
    EXPECT_EQ(gvapi_tpcall("FMLCOUNT", "not a buffer", 12, &answer, &length, &files, session),
              GVAPI_FB_ETRUNC);
    gvapi_tpterm(session);
}

TEST_F(FieldBuffer, ScriptsAndTheCallLog) {
    // The log is switched on after setup has allocated the buffer, so its first entry is the index
    // call below. The reset leaves the buffer itself alive, as the later add shows.
    gvapi_testing_reset();
    gvapi_testing_set_call_log(1);
    void *kept = fb;
    // A scripted result replaces the work of the function: the pointer stays as it was, although
    // 800 entries would have made the block grow. Scripted calls are still logged with their
    // arguments.
    gvapi_testing_script_result(GVAPI_ORD_gvapi_fml_index, -42);
    EXPECT_EQ(gvapi_fml_index(&fb, 800), -42);
    EXPECT_EQ(fb, kept);
    gvapi_testing_script_result(GVAPI_ORD_gvapi_mem_alloc, 0);
    EXPECT_EQ(gvapi_mem_alloc(16), nullptr);
    gvapi_testing_script_result(GVAPI_ORD_gvapi_fml_prepare, -7);
    EXPECT_EQ(gvapi_fml_prepare(fb, 1024), -7);
    long n = 0;
    gvapi_testing_script_result(GVAPI_ORD_gvapi_fml_get, -3);
    // The scripted failure leaves n untouched, where a real call would have had something to
    // report about the missing string.
    EXPECT_EQ(gvapi_fml_get(fb, kString, 0, nullptr, &n), -3);
    EXPECT_EQ(n, 0);
    int one = 1;
    EXPECT_EQ(gvapi_fml_add(fb, kInt, &one, 4), 0);
    EXPECT_EQ(gvapi_mem_release(nullptr), 0);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{
                             "fml_index(800)", "mem_alloc(16)", "fml_prepare(1024)",
                             "fml_get(40961, 0, null, 0)",
                             "fml_add(57345, 4, \"\\x01\\x00\\x00\\x00\")", "mem_release(null)"}));
    EXPECT_EQ(gvapi_testing_call_ordinal(0), 96);
}

// A buffer of one field of each type, packed, to damage.
std::vector<unsigned char> PackedEight(void *fb) {
    const auto *p = static_cast<const unsigned char *>(fb);
    return std::vector<unsigned char>(p, p + gvapi_fml_packed_len(fb));
}

TEST_F(FieldBuffer, PreparationRefusesTruncatedAndCorruptedBlocks) {
    FillEight();
    std::vector<unsigned char> good = PackedEight(fb);
    ASSERT_EQ(good.size(), 125u);
    // Offsets in the packed form: the header's fields; the entries of the
    // short at 32 (its length at 36), the long at 42, the string at 91 (its
    // NUL at 101).
    struct {
        const char *what;
        size_t offset;
        uint32_t value;
        size_t width;
        int expected;
    } damage[] = {
        {"magic", 0, 'X', 1, GVAPI_FB_EFORMAT},
        {"packed length past the block", 8, 126, 4, GVAPI_FB_ETRUNC},
        {"packed length inside the header", 8, 4, 4, GVAPI_FB_EFORMAT},
        {"occurrence count", 12, 9, 4, GVAPI_FB_EFORMAT},
        {"bucket 0", 24, 0, 4, GVAPI_FB_EFORMAT},
        {"entry length past the data", 36, 0x7f02, 4, GVAPI_FB_EFORMAT},
        {"short of width 3", 36, 3, 4, GVAPI_FB_EFORMAT},
        {"field type 8", 32, 65537, 4, GVAPI_FB_EFORMAT},
        {"fields out of order", 42, 57345, 4, GVAPI_FB_EFORMAT},
        {"string without its NUL", 101, 'x', 1, GVAPI_FB_EFORMAT},
        {"a value's bytes", 40, 0xff, 1, GVAPI_OK},
    };
    for (const auto &d : damage) {
        std::vector<unsigned char> bad = good;
        // Copies the low bytes of the value over the field, which for a width of 1 relies on a
        // little-endian host. Putting 57345 at offset 42 turns the long into an int that stands
        // before the char, which breaks the order of identifiers.
        memcpy(bad.data() + d.offset, &d.value, d.width);
        void *block = Loaded(bad.data(), static_cast<long>(bad.size()));
        EXPECT_EQ(gvapi_fml_prepare(block, static_cast<long>(bad.size())), d.expected) << d.what;
        // A refused preparation must leave the bytes as they were and the block still unusable as
        // a buffer.
        if (d.expected != GVAPI_OK) {
            EXPECT_EQ(memcmp(block, bad.data(), bad.size()), 0) << d.what;
            EXPECT_EQ(gvapi_fml_line_count(block, kShort), GVAPI_FB_EFORMAT) << d.what;
        }
        gvapi_mem_release(block);
    }
    // Each shorter prefix, from nothing through a partial header to one byte missing, has to be
    // reported as truncated and not as malformed.
    for (long cut = 0; cut < 125; ++cut) {
        void *block = Loaded(good.data(), cut);
        EXPECT_EQ(gvapi_fml_prepare(block, cut), GVAPI_FB_ETRUNC) << cut;
        gvapi_mem_release(block);
    }
    // Loaded but not prepared, with a header whose size fits the block and
    // a short of width 10: get copies no more than the short's 2 bytes.
    {
        std::vector<unsigned char> bad = good;
        uint32_t size = 125, width = 10;
        memcpy(bad.data() + 4, &size, 4);
        memcpy(bad.data() + 36, &width, 4);
        void *block = Loaded(bad.data(), 125);
        unsigned char out[16];
        memset(out, 0xAA, sizeof out);
        // Refused here for want of preparation, and two lines on for the width of 10. The 0xAA
        // fill makes a write past the second byte visible.
        EXPECT_EQ(gvapi_fml_get(block, kShort, 0, out, nullptr), GVAPI_FB_EFORMAT);
        EXPECT_EQ(out[2], 0xAA);
        EXPECT_EQ(gvapi_fml_prepare(block, 125), GVAPI_FB_EFORMAT);
        gvapi_mem_release(block);
    }
    // Loaded but not prepared: its header still names the sender's 1024 bytes.
    void *block = Loaded(good.data(), 125);
    EXPECT_EQ(gvapi_fml_packed_len(block), GVAPI_FB_EFORMAT);
    EXPECT_EQ(gvapi_fml_prepare(block, -1), GVAPI_EINVAL);
    EXPECT_EQ(gvapi_fml_prepare(block, 125), 0);
    EXPECT_EQ(gvapi_fml_packed_len(block), 125);
    gvapi_mem_release(block);
}

// Damaged blocks never lead a function outside the block: prepare a few
// thousand of them and use those it accepts.
TEST_F(FieldBuffer, DamagedBlocksStayInside) {
    FillEight();
    // The bucket is part of the header and so travels in the packed copy, where the random damage
    // can hit it too.
    ASSERT_EQ(gvapi_fml_set_index_bucket(fb, 1), 0);
    std::vector<unsigned char> good = PackedEight(fb);
    // A fixed seed lets a failing round be reproduced.
    std::mt19937 random(6);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<unsigned char> bad = good;
        int hits = 1 + static_cast<int>(random() % 3);
        for (int h = 0; h < hits; ++h) {
            bad[random() % bad.size()] = static_cast<unsigned char>(random());
        }
        // About one round in four also announces and loads a shorter block, of 0 to 124 bytes.
        long length = static_cast<long>(random() % 4 == 0 ? random() % bad.size() : bad.size());
        void *block = Loaded(bad.data(), length);
        if (gvapi_fml_prepare(block, length) == 0) {
            ++accepted;
            int ids[] = {kShort, kLong, kChar, kFloat, kDouble, kString, kCarray, kInt};
            ASSERT_EQ(gvapi_fml_index(&block, 4), 0);
            for (int id : ids) {
                unsigned char value[256];
                long n = sizeof value;
                // The results are ignored, since damage may have removed a field or changed its
                // length. n gives the room in value, so a longer carray is refused and not copied.
                gvapi_fml_get(block, id, 0, value, &n);
                gvapi_fml_line_count(block, id);
            }
            gvapi_fml_add(block, kInt, "\1\2\3\4", 4);
            gvapi_fml_delete(block, kString, 0);
            // After an add and a delete on a damaged but accepted buffer, its packed form must
            // still pass the same checks.
            ASSERT_EQ(gvapi_fml_prepare(block, gvapi_fml_packed_len(block)), 0);
        }
        gvapi_mem_release(block);
    }
    // Damage to the values alone keeps a buffer well-formed.
    EXPECT_GT(accepted, 0);
}

}  // namespace
