/*
 * A cell kept as two strings, with numeric reads of the value and a packed form for mdbpack.
 */
#pragma once
// One cell of a query result: the column's name and its text (empty for SQL NULL).
#include <cstddef>
#include <cstdint>
#include <string>

class MDBElement {
public:
    MDBElement() = default;
    MDBElement(std::string name, std::string value) : m_name(std::move(name)), m_value(std::move(value)) {}
    virtual ~MDBElement() = default;

    // Both getters return copies.
    std::string name() const { return m_name; }
    std::string value() const { return m_value; }
    // The pointer stays valid only until the value is changed or the cell is destroyed.
    const char* c_str() const { return m_value.c_str(); }
    void set_name(const std::string& name) { m_name = name; }
    void set_value(const std::string& value) { m_value = value; }

    int to_int() const;
    long to_hex() const;
    unsigned long to_uhex() const;
    float to_float() const;
    double to_double() const;

    // 4 covers the two 2-byte lengths; name "id" with value "7" takes 4 + 2 + 1 = 7 bytes.
    size_t packed_size() const { return 4 + m_name.size() + m_value.size(); }
    bool pack(uint8_t*& pos, size_t& left) const;
    bool unpack(const uint8_t*& pos, size_t& left);

private:
    std::string m_name;
    std::string m_value;
};
