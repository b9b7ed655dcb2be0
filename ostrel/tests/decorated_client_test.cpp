// A client of Ostrel.dll as the platform's compiler builds one: linked
// against the import library that holds only the decorated names (ostrel.h
// gives GCC those names), it makes a whole session with the simulated
// platform, and calls the class's members as that compiler does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ostrel.h"
#include "platform_calls.h"
#include "simulator_testing.h"
#include "vrsqcrypt.h"
#include "vrsqwire/msg_header.h"

// nOstrel as a client of the platform's compiler reaches it (ostrel.h marks
// it dllimport there): through the import library's pointer to it.
extern int *const nOstrel_import __asm__("\"__imp_?nOstrel@@3HA\"");

// The members under their decorated names, called with `this` in ECX.
void *__attribute__((thiscall)) DecoratedConstructor(void *self) __asm__("\"??0COstrel@@QAE@XZ\"");
void *__attribute__((thiscall))
DecoratedAssign(void *self, const void *other) __asm__("\"??4COstrel@@QAEAAV0@ABV0@@Z\"");

namespace {

constexpr char kIp[] = "127.0.0.1";
constexpr int kPort = 14181;
constexpr char kRequestQ[] = "DECORATED.REQUEST";
constexpr char kAnswerQ[] = "DECORATED.ANSWER";

TEST(DecoratedClient, WholeSession) {
    vrsq_test::SetEnv(VRSQCRYPT_KEY_VARIABLE, nullptr);
    simulator::SimulatorHandle sim;
    ASSERT_TRUE(simulator::StartServing(&sim, kIp, kPort, kRequestQ));
    void *h = nullptr;
    ASSERT_EQ(VRSQ_Connect(&h, 0, const_cast<char *>(kIp), kPort, const_cast<char *>("demo"),
                           const_cast<char *>("demo-pass-12"), const_cast<char *>(kRequestQ),
                           const_cast<char *>(kAnswerQ)),
              0);
    int32_t timeout = 0;
    int length = 4;
    EXPECT_EQ(VRSQ_GetOption(h, 1, &timeout, &length), 0);
    int32_t on = 1;
    EXPECT_EQ(VRSQ_SetOption(h, 5, &on, 4), 0);

    vrsqwire::MsgHeader header;
    memset(&header, 0, sizeof header);
    strcpy(header.FuncID, "ECHO");
    strcpy(header.UserID, "demo");
    header.BodyLen = 5;
    std::string request(vrsqwire::kHeaderSize, ' ');
    vrsqwire::BuildHeader(&request[0], header);
    request += "hello";
    char msg_id[25] = {};
    ASSERT_EQ(VRSQ_Send(h, &request[0], static_cast<int>(request.size()), msg_id), 0);
    char *answer = nullptr;
    int answer_length = 0;
    ASSERT_EQ(VRSQ_Recv(h, &answer, &answer_length, msg_id), 0);
    ASSERT_EQ(answer_length, 4 + 126 + 5);
    EXPECT_EQ(std::string(answer + 4 + 126, 5), "hello");
    free(answer);

    EXPECT_EQ(VRSQ_DisConnect(h), 0);
    sim.reset();
}

TEST(DecoratedClient, VariableAndClassMembers) {
    EXPECT_EQ(nOstrel, 0);
    ASSERT_EQ(nOstrel_import, &nOstrel) << "one variable, the DLL's, by either way";
    EXPECT_EQ(*nOstrel_import, 0);
    alignas(8) unsigned char a[8], b[8];
    EXPECT_EQ(DecoratedConstructor(a), a) << "the constructor returns this";
    EXPECT_EQ(DecoratedConstructor(b), b);
    EXPECT_EQ(DecoratedAssign(a, b), a);
}

}  // namespace
