/*
 * Unequal lengths return at once; equal ones go through CRYPTO_memcmp, whose timing ignores
 * content.
 */
#include "ConstantTime.h"

#include <openssl/crypto.h>

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
