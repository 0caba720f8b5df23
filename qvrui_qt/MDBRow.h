#pragma once
// One result row: its cells in column order.
#include "MDBElement.h"
#include "MDBSequence.h"

class MDBRow : public MDBSequence<MDBElement> {};
