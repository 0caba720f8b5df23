#pragma once
// A query result: its rows in the order the database delivered them. Results of several
// statements run into the same object accumulate until clear().
#include "MDBRow.h"
#include "MDBSequence.h"

class MDBData : public MDBSequence<MDBRow> {};
