#pragma once
// Qt's warnings and debug lines go nowhere: the code under test warns about every bad reply, and a
// long run would otherwise write tens of megabytes of them. Fatal messages still end the run.

namespace fuzzsupport {

void quietQt();

}  // namespace fuzzsupport
