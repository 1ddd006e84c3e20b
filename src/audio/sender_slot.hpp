// The track's chunk sender on its way to a capture thread, held where the opener can take it back:
// after a start time-out the opener revokes it, so a thread stuck in a platform call cannot keep
// the track writer from ending. The thread takes it only after its successful start.
//
// Thread-safety: take and revoke may race; each runs under the slot's lock.
#pragma once

#include <mutex>
#include <optional>

#include "audio/chunk.hpp"

namespace sorvik::audio {

class SenderSlot {
public:
    explicit SenderSlot(ChunkTx tx) : tx_(std::move(tx)) {}
    // The sender, once; nothing after a revoke.
    std::optional<ChunkTx> take();
    void revoke();

private:
    std::mutex mutex_;
    std::optional<ChunkTx> tx_;
};

}  // namespace sorvik::audio
