/*
 * Reads a cell's text as numbers and packs or unpacks the cell with mdbpack.
 */
#include "MDBElement.h"

#include <cstdlib>

#include "MDBPack.h"

int MDBElement::to_int() const
{
    // atoi gives 0 for text that is not a number and reports no error.
    return std::atoi(m_value.c_str());
}

long MDBElement::to_hex() const
{
    // Base 16: "ff" gives 255, and "0x1A" is accepted as 26.
    return std::strtol(m_value.c_str(), nullptr, 16);
}

unsigned long MDBElement::to_uhex() const
{
    return std::strtoul(m_value.c_str(), nullptr, 16);
}

float MDBElement::to_float() const
{
    return static_cast<float>(std::atof(m_value.c_str()));
}

double MDBElement::to_double() const
{
    return std::atof(m_value.c_str());
}

bool MDBElement::pack(uint8_t*& pos, size_t& left) const
{
    // Name first, then value; fails when the buffer is too short for either.
    return mdbpack::putText(pos, left, m_name) && mdbpack::putText(pos, left, m_value);
}

bool MDBElement::unpack(const uint8_t*& pos, size_t& left)
{
    return mdbpack::getText(pos, left, m_name) && mdbpack::getText(pos, left, m_value);
}
