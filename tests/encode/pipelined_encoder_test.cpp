#include "encode/pipelined_encoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

namespace ps {
namespace {

std::vector<std::uint8_t> Batch(std::size_t length, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(length);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// A slow sink behind two buffers: the reader has to wait for room, and still every byte
// arrives once and in order; the same pipeline then serves a second stream.
TEST(PipelinedEncoder, DeliversEveryBatchInOrderAcrossStreams) {
    PipelinedEncoder pipeline(2);
    EXPECT_FALSE(pipeline.push(Batch(4, 0).data(), 4)) << "no stream yet";
    for (int stream = 0; stream < 2; ++stream) {
        std::vector<std::uint8_t> received;
        std::vector<std::uint8_t> sent;
        pipeline.start([&](const std::uint8_t* data, std::size_t length) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            received.insert(received.end(), data, data + length);
            return true;
        });
        for (int i = 0; i < 20; ++i) {
            // Batches of changing length, as the rip's last batch of a track is shorter.
            const auto batch =
                Batch(static_cast<std::size_t>(100 + 37 * i), static_cast<std::uint8_t>(i));
            sent.insert(sent.end(), batch.begin(), batch.end());
            ASSERT_TRUE(pipeline.push(batch.data(), batch.size()));
        }
        EXPECT_TRUE(pipeline.finish());
        EXPECT_EQ(received, sent) << "stream " << stream;
        EXPECT_FALSE(pipeline.running());
        EXPECT_FALSE(pipeline.push(sent.data(), 4)) << "the stream is over";
    }
}

// The encoder fails at its third batch: nothing more reaches it, the reader is told at a
// following batch and the end reports the failure.
TEST(PipelinedEncoder, AFailingSinkStopsTheReaderAndTheFinish) {
    PipelinedEncoder pipeline(2);
    int calls = 0;
    pipeline.start([&](const std::uint8_t*, std::size_t) { return ++calls < 3; });
    const auto batch = Batch(64, 0);
    int accepted = 0;
    while (accepted < 100 && pipeline.push(batch.data(), batch.size())) {
        ++accepted;
    }
    // Three batches reach the sink and at most two more wait in the buffers.
    EXPECT_LE(accepted, 5) << "the reader goes on after the failure";
    EXPECT_FALSE(pipeline.finish());
    EXPECT_EQ(calls, 3);
}

// Cancelling drops what is queued: only the batch under way is finished.
TEST(PipelinedEncoder, CancelDropsTheQueuedBatches) {
    PipelinedEncoder pipeline(4);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int calls = 0;
    pipeline.start([&](const std::uint8_t*, std::size_t) {
        if (++calls == 1) {
            entered.set_value();
            released.wait();
        }
        return true;
    });
    const auto batch = Batch(64, 0);
    ASSERT_TRUE(pipeline.push(batch.data(), batch.size()));
    entered.get_future().wait();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(pipeline.push(batch.data(), batch.size()));
    }
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release.set_value();
    });
    pipeline.cancel();
    opener.join();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(pipeline.running());
}

}  // namespace
}  // namespace ps
