/*
 * Announces a cancellation once, setting the flag before the signal goes out.
 */
#include "platform/core/Cancellation.h"

namespace vellor {

void Cancellation::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    emit cancelled();
}

} // namespace vellor
