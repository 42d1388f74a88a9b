/*
 * Tests TracingPassThrough, which wraps another PassThrough and writes one line per command to a
 * file once that command has its final status. The fixture points at a file in the temporary
 * directory, removed before and after each test. make builds a VirtualPassThrough with one virtual
 * drive whose faults come from a text such as "timeout=40". Each line holds the target triple, the
 * CDB bytes in hex, the direction, the transfer length and the status.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/tracing_pass_through.h"
#include "support/fake_clock.h"
#include "virtual/scsi_helpers.h"
#include "virtual/virtual_pass_through.h"

namespace ps {
namespace {

// A missing file gives an empty vector, since the first getline fails.
std::vector<std::string> lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) {
        out.push_back(l);
    }
    return out;
}

class TracingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = std::filesystem::temp_directory_path() / "ps_scsi_trace.txt";
        // Tracers append to the file, so a leftover file would add its lines to the expected ones.
        std::filesystem::remove(path);
    }
    void TearDown() override { std::filesystem::remove(path); }
    std::unique_ptr<TracingPassThrough> make(const std::string& faults) {
        VirtualFaults f;
        std::string error;
        // An ASSERT cannot return from a function that returns a value, so a bad fault text only
        // marks the test failed.
        EXPECT_TRUE(parseVirtualFaults(faults, f, error));
        auto inner = std::make_unique<VirtualPassThrough>(clock);
        // The drive sits at target 1, which the trace shows as 0:1:0.
        inner->addDrive(std::make_shared<VirtualDrive>(clock, demoDisc(), f), 1);
        return std::make_unique<TracingPassThrough>(std::move(inner), path.string());
    }
    test::FakeClock clock;
    std::filesystem::path path;
};

TEST_F(TracingTest, OneLinePerCommandWithTheFinalStatus) {
    auto pt = make("timeout=40");
    ASSERT_TRUE(pt->tracing());
    test::Command read({0xBE, 0x04, 0, 0, 0, 0, 0, 0, 0x1B, 0x10, 0, 0}, DataDirection::In, 63504,
                       1);
    read.run(*pt);
    test::Command select({0x15, 0x10, 0, 0, 12, 0}, DataDirection::Out, 12, 1);
    // These parameter bytes never reach the trace: the line for this command shows only its six
    // CDB bytes.
    select.data[3] = 8;
    select.data[10] = 0x09;
    select.data[11] = 0x30;
    select.run(*pt);
    test::Command play({0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0, 1);
    play.run(*pt);  // nothing plays: an error status
    // readCd(30, 20) writes 30 and 20 into the CDB as 1E and 14, and its traced CDB has ten bytes.
    test::Command hang = test::readCd(30, 20);
    hang.request.target.targetId = 1;
    hang.request.timeoutMs = 100;
    hang.run(*pt);
    // No drive sits at target 5, yet the command is still traced, as 0:5:0.
    test::Command nobody({0x12, 0, 0, 0, 0x24, 0}, DataDirection::In, 36, 5);
    nobody.run(*pt);
    EXPECT_EQ(lines(path), (std::vector<std::string>{
                               "0:1:0 BE 04 00 00 00 00 00 00 1B 10 00 00 in 63504 status 1",
                               "0:1:0 15 10 00 00 0C 00 out 12 status 1",
                               "0:1:0 4B 00 00 00 00 00 00 00 00 00 none 0 status 4",
                               "0:1:0 BE 04 00 00 00 1E 00 00 14 F0 in 63504 status 9",
                               "0:5:0 12 00 00 00 24 00 in 36 status 82",
                           }));
}

TEST_F(TracingTest, AbandonedRequestsAreTracedAndTheFileIsAppended) {
    {
        auto pt = make("slow=1000");
        test::Command c({0, 0, 0, 0, 0, 0}, DataDirection::None, 0, 1);
        pt->send(c.request);
        EXPECT_EQ(lines(path).size(), 0u);  // not final yet
        pt->abandon(c.request);
    }
    {
        // A second tracer on the same path adds its line after the first tracer's line rather than
        // replacing the file.
        auto pt = make("");
        test::Command c({0, 0, 0, 0, 0, 0}, DataDirection::None, 0, 1);
        // With event notification off, the completion is collected by poll, which still yields a
        // line.
        c.request.eventNotify = false;
        pt->send(c.request);
        pt->poll(c.request);
    }
    EXPECT_EQ(lines(path), (std::vector<std::string>{"0:1:0 00 00 00 00 00 00 none 0 status 0",
                                                     "0:1:0 00 00 00 00 00 00 none 0 status 1"}));
}

TEST_F(TracingTest, LinesKeepTheOrderTheCommandsWereSentIn) {
    auto pt = make("slow=10");
    test::Command first = test::readCd(100, 1);
    test::Command second = test::readCd(200, 1);
    for (test::Command* c : {&first, &second}) {
        c->request.target.targetId = 1;
        c->cdbLength(12);
    }
    pt->send(first.request);
    pt->send(second.request);
    // Collected out of order, as a read sent again after a unit attention is.
    ASSERT_TRUE(pt->wait(second.request, 100));
    // The second read is finished, but its line waits behind the first read, which was sent
    // earlier.
    EXPECT_TRUE(lines(path).empty());
    ASSERT_TRUE(pt->wait(first.request, 100));
    pt->send(first.request);
    ASSERT_TRUE(pt->wait(first.request, 100));
    EXPECT_EQ(lines(path), (std::vector<std::string>{
                               "0:1:0 BE 04 00 00 00 64 00 00 01 F0 00 00 in 63504 status 1",
                               "0:1:0 BE 04 00 00 00 C8 00 00 01 F0 00 00 in 63504 status 1",
                               "0:1:0 BE 04 00 00 00 64 00 00 01 F0 00 00 in 63504 status 1",
                           }));
}

TEST_F(TracingTest, EnvironmentDecidesWhetherToTrace) {
    ::unsetenv("PLATTERSCOOP_SCSI_TRACE");
    auto plain = std::make_unique<VirtualPassThrough>(clock);
    PassThrough* raw = plain.get();
    // Without the variable, the same object comes back unwrapped.
    EXPECT_EQ(traceFromEnvironment(std::move(plain)).get(), raw);
    ::setenv("PLATTERSCOOP_SCSI_TRACE", path.string().c_str(), 1);
    auto traced = traceFromEnvironment(std::make_unique<VirtualPassThrough>(clock));
    EXPECT_NE(dynamic_cast<TracingPassThrough*>(traced.get()), nullptr);
    ::unsetenv("PLATTERSCOOP_SCSI_TRACE");
}

}  // namespace
}  // namespace ps
