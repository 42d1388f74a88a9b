#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "grab/copy_status.h"
#include "support/grab_doubles.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Two encoders beside the read whose runs end when the test says so. A run that ends by
// itself stores its output unless `fails`; nothing is written, the job handles the waves.
class QueueEncoder final : public GrabEncoder {
  public:
    std::set<std::size_t> refused;  // rows whose run does not start
    std::set<std::size_t> fails;    // rows whose run ends without output
    std::map<std::size_t, bool> runs;
    std::vector<std::size_t> completed;  // rows in the order their runs were completed
    std::set<std::size_t> aborted;

    int slots = 2;

    int parallelRuns() override { return slots; }
    int startEncoding(const GrabEncodeRequest&) override { return encoder_start::kNotStarted; }
    bool encoderDone() override { return true; }
    bool startQueued(const GrabEncodeRequest& request) override {
        if (refused.count(request.row) != 0) {
            return false;
        }
        runs[request.row] = false;
        return true;
    }
    void end(std::size_t row) { runs.at(row) = true; }
    bool queuedEnded(std::size_t row) override { return runs.at(row); }
    bool queuedDone(std::size_t row) override {
        if (!runs.at(row)) {
            return false;
        }
        stored_ = aborted.count(row) == 0 && fails.count(row) == 0;
        runs.erase(row);
        completed.push_back(row);
        return true;
    }
    void abortQueued(std::size_t row) override {
        aborted.insert(row);
        runs.at(row) = true;
    }
    bool outputStored() override { return stored_; }

  private:
    bool stored_ = false;
};

class GrabQueueTest : public test::GrabRig {
  protected:
    void SetUp() override {
        GrabRig::SetUp();
        settings.UseL3enc = true;
        settings.DeleteWave = true;
        aspi->tapWrites = true;
    }
    GrabOutcome RunJob(std::function<void()> pump = {}) {
        GrabJobParts parts = Parts(std::move(pump));
        parts.encoder = &queue;
        GrabJob job(parts);
        return job.run(GrabMode::Grab);
    }
    // The sector mark of the wave the `index`th read wrote.
    std::string Mark(std::size_t index) const {
        return "S" + std::to_string(aspi->writes().at(index).startSector);
    }
    // The waves in the destination besides the one being read.
    std::vector<std::string> WavesAside() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Dest())) {
            if (entry.path().filename() != TemporaryWaveName()) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }
    QueueEncoder queue;
};

TEST_F(GrabQueueTest, ARunThatEndsDuringTheNextReadIsStoredBeforeThatReadEnds) {
    std::vector<std::string> asideAtEnd{"not looked at"};
    std::vector<std::size_t> completedAtEnd;
    aspi->beforeRecord = [this](const RecordRequest&) {
        if (aspi->writes().size() == 2) {
            queue.end(0);
        }
    };
    aspi->endOfRecord = [&](const RecordRequest&) {
        if (aspi->writes().size() == 2) {
            asideAtEnd = WavesAside();
            completedAtEnd = queue.completed;
        }
    };
    // The last runs end while the job waits for them.
    EXPECT_EQ(RunJob([this] {
                  for (auto& [row, ended] : queue.runs) {
                      ended = true;
                  }
              }),
              GrabOutcome::Completed);
    // Track 1's output was stored and its wave deleted while track 2 was still being read.
    EXPECT_THAT(completedAtEnd, ElementsAre(0u));
    EXPECT_THAT(asideAtEnd, ElementsAre());
    EXPECT_THAT(queue.completed, ElementsAre(0u, 1u, 2u));
    EXPECT_THAT(Stored(), ElementsAre());
}

// A track whose wave is its only result takes its name in its turn, after the earlier
// tracks' files: a title taken twice is numbered in track order.
TEST_F(GrabQueueTest, AWaveKeptWithoutARunIsStoredInTrackOrder) {
    disc.tracks[3].name = "Song 1";
    struct Case {
        const char* name;
        bool abortWhileWaiting;  // else track 3's encoder does not start
    };
    for (const Case c : {Case{"abort", true}, Case{"refused", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Dest());
        fs::create_directories(Dest());
        aspi->requests.clear();
        queue = QueueEncoder{};
        queue.fails = {0};
        if (!c.abortWhileWaiting) {
            // A free encoder is left, but track 1's run goes on until every track is read.
            queue.slots = 3;
            queue.refused = {2};
        }
        const GrabOutcome outcome = RunJob([this, &c] {
            if (c.abortWhileWaiting) {
                ui.abortAll = true;
            } else if (aspi->writes().size() == 3) {
                for (auto& [row, ended] : queue.runs) {
                    ended = true;
                }
            }
        });
        if (c.abortWhileWaiting) {
            EXPECT_EQ(outcome, GrabOutcome::Aborted);
            EXPECT_THAT(Stored(), ElementsAre("Band - Song 1-1.wav " + Mark(2),
                                              "Band - Song 1.wav " + Mark(0),
                                              "Band - Song 2.wav " + Mark(1)));
            for (const int track : {1, 2, 3}) {
                EXPECT_EQ(Status(track), copy_status::kEncoderAborted) << track;
            }
            // The copies are whole: the log says so, and only the encoding was stopped.
            ASSERT_FALSE(disc.ripLogPath.empty());
            std::ifstream in(disc.ripLogPath);
            const std::string log((std::istreambuf_iterator<char>(in)), {});
            EXPECT_THAT(log, HasSubstr("copied; encoder aborted, the wave is kept")) << log;
            EXPECT_THAT(log, Not(HasSubstr("copy not OK"))) << log;
        } else {
            EXPECT_EQ(outcome, GrabOutcome::Completed);
            EXPECT_THAT(Stored(), ElementsAre("Band - Song 1-1.wav " + Mark(2),
                                              "Band - Song 1.wav " + Mark(0)));
        }
    }
}

}  // namespace
}  // namespace ps
