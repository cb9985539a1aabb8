// A file's transcript: what it writes is held until it goes live, then written in the order it
// came, each stream to its own place; what comes later is written at once.
#include <gtest/gtest.h>

#include "app/console.h"
#include "app/error_report.h"
#include "app/transcript.h"
#include "common/test_support.h"

namespace bsp {
namespace {

TEST(Transcript, HoldsUntilLiveThenWritesInOrderAndAtOnce) {
    test::CapturedOutput console;
    test::CapturedOutput errors;
    test::CapturedOutput out;
    Console real(console.file(), nullptr, false);
    Transcript transcript;
    Console held(transcript, false);
    held.writeLine("Opened File: a.bsp");
    held.writeText("Processing:   0 % complete\r");
    held.flush();
    writeReport(transcript, "warning", "a.bsp: one");
    transcript.add(Transcript::Stream::Output, "{\"event\":\"start\"}\n");
    transcript.add(Transcript::Stream::OutputFlush, {});
    EXPECT_EQ(console.text(), "");
    EXPECT_EQ(errors.text(), "");
    EXPECT_EQ(out.text(), "");

    transcript.goLive(real, errors.file(), out.file());
    EXPECT_EQ(console.text(), "Opened File: a.bsp\r\nProcessing:   0 % complete\r");
    EXPECT_EQ(errors.text(), "bspconvert: warning: a.bsp: one\r\n");
    EXPECT_EQ(out.text(), "{\"event\":\"start\"}\n");

    held.writeLine("File saved as: a_pc.bsp");
    held.flush();
    writeReport(transcript, "note", "a.bsp: two");
    EXPECT_EQ(console.text(), "Opened File: a.bsp\r\nProcessing:   0 % complete\rFile saved as: a_pc.bsp\r\n");
    EXPECT_EQ(errors.text(), "bspconvert: warning: a.bsp: one\r\nbspconvert: note: a.bsp: two\r\n");
}

}  // namespace
}  // namespace bsp
