/*
 * Writes and reads counts and texts in a byte buffer through a cursor pos and the bytes left, both
 * advanced on success. Each function returns false when the buffer is too short.
 */
#pragma once
// The packed form of query results: every count and length is 2 bytes, big-endian. Readers take
// them as signed, so nothing above 32767 is written.
#include <cstddef>
#include <cstdint>
#include <string>

namespace mdbpack {

inline constexpr size_t kMaxField = 32767;

inline bool putCount(uint8_t*& pos, size_t& left, size_t value)
{
    // Capping at kMaxField keeps the reader's signed read from ever seeing a negative number.
    if (left < 2 || value > kMaxField) return false;
    pos[0] = static_cast<uint8_t>(value >> 8);
    pos[1] = static_cast<uint8_t>(value & 0xff);
    pos += 2;
    left -= 2;
    return true;
}

inline bool getCount(const uint8_t*& pos, size_t& left, int& value)
{
    if (left < 2) return false;
    // Bytes 0x01 0x2C give 300; 0xFF 0xFF would give -1.
    value = static_cast<int16_t>(static_cast<uint16_t>(pos[0] << 8 | pos[1]));
    pos += 2;
    left -= 2;
    return true;
}

inline bool putText(uint8_t*& pos, size_t& left, const std::string& text)
{
    // Room for the length and the bytes is checked before anything is written, so a failed put
    // leaves pos and left unchanged.
    if (left < 2 + text.size() || !putCount(pos, left, text.size())) return false;
    text.copy(reinterpret_cast<char*>(pos), text.size());
    pos += text.size();
    left -= text.size();
    return true;
}

inline bool getText(const uint8_t*& pos, size_t& left, std::string& text)
{
    int length = 0;
    if (!getCount(pos, left, length)) return false;
    // A negative length reads as an empty text.
    if (length < 0) length = 0;
    // A length past the end fails, with pos already moved past the two length bytes.
    if (static_cast<size_t>(length) > left) return false;
    text.assign(reinterpret_cast<const char*>(pos), static_cast<size_t>(length));
    pos += length;
    left -= static_cast<size_t>(length);
    return true;
}

}  // namespace mdbpack
