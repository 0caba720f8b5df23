// A message from the push server, as the channel reads it: whatever it holds, the reader gives a
// kind and fields and never a row state other than 0, 4 or 5.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "PushMessage.h"
#include "QvrWS.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Qt refuses a larger message before it reaches the reader.
    if (size > QvrWS::kMaxMessageBytes) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const PushMessage message = PushMessage::read(text);
    if (message.row_state != 0 && message.row_state != 4 && message.row_state != 5) std::abort();
    if (message.kind != PushMessage::Kind::Convert && (message.row_state != 0 || !message.document_id.isEmpty()))
        std::abort();
    if (PushMessage::excerpt(text, QvrWS::kLoggedChars).size() > QvrWS::kLoggedChars + 40) std::abort();
    return 0;
}
