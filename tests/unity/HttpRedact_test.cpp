#include <gtest/gtest.h>

#include "Redact.h"

TEST(HttpRedact, MasksSecretValuesInQueriesAndJson)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a=1&token=abc&sign=0f&b=2&", "a=1&token=***&sign=***&b=2&"},
        {"http://h/p?cmd=open&key=K&ts=1", "http://h/p?cmd=open&key=***&ts=1"},
        {"login_token=x-y password=p%20q end", "login_token=*** password=*** end"},
        {R"({"token" : "abc", "code" : 0, "msg" : "ok"})", R"({"token" : "***", "code" : 0, "msg" : "ok"})"},
        {R"({"data":{"SecurityToken":"st","AccessKeySecret":"as","AccessKeyId":"id"}})",
         R"({"data":{"SecurityToken":"***","AccessKeySecret":"***","AccessKeyId":"id"}})"},
        {R"({"sign":12345,"mobile_code":"6789","device_code":"D1"})",
         R"({"sign":***,"mobile_code":"***","device_code":"D1"})"},
        {R"({"esc":"a\"token\":\"no\"","pwd":"p\"w"})", R"({"esc":"a\"token\":\"no\"","pwd":"***"})"},
        {R"({"url":"http://h/x?token=t1&id=2"})", R"({"url":"http://h/x?token=***&id=2"})"},
        {R"({"token":{"inner":"kept"}})", R"({"token":{"inner":"kept"}})"},
        {"nothing secret here: code=5 msg=x", "nothing secret here: code=5 msg=x"},
        {"monkey=1&designer=2", "monkey=1&designer=2"},
        {R"({"box_sign_key":"k1","sharp_account_number":"77","produce_port":1})",
         R"({"box_sign_key":"***","sharp_account_number":"***","produce_port":1})"},  // names that merely contain a secret word
        {R"({"unterminated":"tok)", R"({"unterminated":"tok)"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(redactForLog(c.in), c.out) << c.in;
}
