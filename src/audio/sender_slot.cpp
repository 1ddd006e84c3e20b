/*
 * Empties the slot under one lock from either side, so whichever of take and revoke comes first
 * gets the sender.
 */
#include "audio/sender_slot.hpp"

namespace sorvik::audio {

std::optional<ChunkTx> SenderSlot::take() {
    std::lock_guard lock(mutex_);
    std::optional<ChunkTx> out = std::move(tx_);
    tx_.reset();
    return out;
}

void SenderSlot::revoke() {
    // Declared before the lock, so it is destroyed after the mutex is released and the sender's
    // destructor never runs under it.
    std::optional<ChunkTx> dropped;
    std::lock_guard lock(mutex_);
    dropped = std::move(tx_);
    tx_.reset();
}

}  // namespace sorvik::audio
